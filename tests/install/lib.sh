# shellcheck shell=bash
# Shared by the install tests: failure reporting and the tools they need.

failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Ends the test: CTest reads 77 as skipped (SKIP_RETURN_CODE).
skip() {
    echo "SKIP: $*"
    exit 77
}

need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 \
            || { echo "FAIL: '$tool' is missing; 'make test-deps' installs it" >&2; exit 1; }
    done
}

finish() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}

# The value of KEY in a desktop entry's main group.
desktop_value() {
    sed -n "/^\[Desktop Entry\]/,/^\[/{s/^$2=//p}" "$1" | head -n 1
}
