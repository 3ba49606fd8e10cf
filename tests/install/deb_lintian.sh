#!/bin/bash
# Lintian on the package that deb_build.sh made: every tag is shown; an error fails.
# Usage: deb_lintian.sh DEB
set -euo pipefail
# shellcheck source=tests/install/lib.sh
. "$(dirname "$0")/lib.sh"
need lintian

deb=$1
[ -f "$deb" ] || fail "$deb is missing: the install_deb test makes it"

# Exit status 1 means tags at the --fail-on level; anything above, that lintian broke.
status=0
report=$(lintian --fail-on error --display-info --tag-display-limit 0 "$deb" 2>&1) || status=$?
echo "$report"
[ "$status" -le 1 ] || fail "lintian itself failed (exit status $status)"
errors=$(grep -c '^E: ' <<<"$report" || true)
warnings=$(grep -c '^W: ' <<<"$report" || true)
echo "lintian: $errors error(s), $warnings warning(s)"
if [ "$errors" -ne 0 ] || [ "$status" -ne 0 ]; then
    record_failure "lintian reports errors"
fi

finish
