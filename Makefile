# `make run` and `make test` do all the set-up on a fresh Debian 12 machine.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test build build-deps test-deps clean deb

run: build
	./$(BUILD)/app/zelvo

test: test-deps build
	cd $(BUILD) && ctest --output-on-failure -j1

build: build-deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

# The Debian package, $(BUILD)/zelvo_<version>_<arch>.deb (dpkg-shlibdeps comes with
# the test packages).
deb: test-deps build
	cd $(BUILD) && cpack -G DEB

build-deps:
	./scripts/install-deps.sh build

test-deps:
	./scripts/install-deps.sh test

clean:
	rm -rf $(BUILD)
