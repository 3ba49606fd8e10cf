# shellcheck shell=bash
# Shared by the install tests: the tools they need and what desktop entries say. A
# finding is recorded with record_failure and the test goes on, so that one run lists
# them all; finish fails the test if any was. What keeps the test from going on (a
# missing tool, a build that fails) ends it at once with fail. These words, and skip,
# are the same in every test: ../lib/common.sh.

# shellcheck source=tests/lib/common.sh
. "$(dirname "${BASH_SOURCE[0]}")/../lib/common.sh"

need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || fail "'$tool' is missing; 'make test-deps' installs it"
    done
}

# The value of KEY in a desktop entry's main group.
desktop_value() {
    sed -n "/^\[Desktop Entry\]/,/^\[/{s/^$2=//p}" "$1" | head -n 1
}
