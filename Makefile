# `make run` and `make test` do all the set-up on a fresh Debian 12 machine; `make demo`
# shows the receiver at work where there is no desktop.
# BUILD, the build directory, may be relative (to this directory) or absolute.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run demo test build build-deps demo-deps test-deps clean deb

# Without a desktop there is nothing to show the program on: say so before building.
run:
	@./scripts/check-desktop.sh
	@$(MAKE) --no-print-directory build
	$(BUILD)/app/zelvo

# The receiver on a private desktop and sound server, one drill alarm; the picture, the
# siren and the acknowledgement land in $(BUILD)/demo.
demo:
	@./tools/demo.sh --check
	@$(MAKE) --no-print-directory demo-deps build
	./tools/demo.sh $(BUILD)/app/zelvo $(BUILD)/send/zelvo-send $(BUILD)/demo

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

demo-deps:
	./scripts/install-deps.sh demo

test-deps:
	./scripts/install-deps.sh test

clean:
	rm -rf $(BUILD)
