#!/bin/bash
# The package's user unit and its autostart entry, as installed from the .deb:
# - `systemd-analyze --user verify` finds nothing to say about the unit (it returns 0
#   even after warnings, so its standard error must be empty);
# - systemd's autostart generator skips the autostart entry (the unit starts the program
#   where the session target runs), and the entry is valid;
# - the unit restarts after failures only, not after 69 (display gone), with a watchdog;
# - the package's maintainer scripts enable the unit for every user at installation and
#   take the enablement away at purge (deb-systemd-helper against a scratch root).
# Usage: deb_systemd.sh DEB
set -euo pipefail
# shellcheck source=tests/install/lib.sh
. "$(dirname "$0")/lib.sh"

deb=$1
[ -f "$deb" ] || fail "$deb is missing: the install_deb test makes it"
need dpkg-deb systemd-analyze desktop-file-validate deb-systemd-helper
generator=/lib/systemd/user-generators/systemd-xdg-autostart-generator
[ -x "$generator" ] || fail "$generator is missing (package systemd)"

work=$(mktemp -d)
at_exit "rm -rf '$work'"
root=$work/root
dpkg-deb --extract "$deb" "$root"
dpkg-deb --control "$deb" "$work/control"
unit=$root/usr/lib/systemd/user/zelvo.service
[ -f "$unit" ] || fail "the package has no usr/lib/systemd/user/zelvo.service"
for file in usr/bin/zelvo-session etc/sway/config.d/60-zelvo.conf etc/xdg/autostart/zelvo.desktop; do
    [ -e "$root/$file" ] || record_failure "the package has no $file"
done
[ -x "$root/usr/bin/zelvo-session" ] || record_failure "usr/bin/zelvo-session is not executable"

unit_value() {
    sed -n "s/^$1=//p" "$unit" | tail -n 1
}
[ "$(unit_value ExecStart)" = /usr/bin/zelvo ] || record_failure "ExecStart is not /usr/bin/zelvo: $(unit_value ExecStart)"
expect "Type is not notify" test "$(unit_value Type)" = notify
expect "Restart is not on-failure" test "$(unit_value Restart)" = on-failure
expect "exit 69 (display gone) would be restarted" test "$(unit_value RestartPreventExitStatus)" = 69
watchdog=$(unit_value WatchdogSec)
[[ "$watchdog" =~ ^[0-9]+$ ]] && [ "$watchdog" -ge 5 ] && [ "$watchdog" -le 30 ] \
    || record_failure "WatchdogSec is not 5 to 30 seconds: '$watchdog'"
expect "not bound to the graphical session" grep -qx 'PartOf=graphical-session.target' "$unit"
expect "not wanted by the graphical session" grep -qx 'WantedBy=graphical-session.target' "$unit"

# verify wants the program where ExecStart says; a copy of the unit that names the
# extracted one, checked with systemd's own user units beside it.
mkdir -p "$work/units"
sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit" >"$work/units/zelvo.service"
# A user manager's checks want a runtime directory.
mkdir -m 700 "$work/runtime"
if ! (cd "$work/units" && XDG_RUNTIME_DIR=$work/runtime systemd-analyze --user --man=no verify zelvo.service) >"$work/verify.out" 2>"$work/verify.err"; then
    record_failure "systemd-analyze verify fails: $(cat "$work/verify.out" "$work/verify.err")"
elif [ -s "$work/verify.err" ]; then
    record_failure "systemd-analyze verify warns: $(cat "$work/verify.err")"
fi

entry=$root/etc/xdg/autostart/zelvo.desktop
report=$(desktop-file-validate "$entry" 2>&1) || record_failure "desktop-file-validate rejects the autostart entry: $report"
[ -z "$report" ] || record_failure "desktop-file-validate says: $report"
mkdir -p "$work/xdg" "$work/gen"
cp -r "$root/etc/xdg/autostart" "$work/xdg/"
generated=$(PATH="$root/usr/bin:$PATH" XDG_CONFIG_DIRS="$work/xdg" XDG_CONFIG_HOME="$work/config-home" SYSTEMD_LOG_LEVEL=debug \
    "$generator" "$work/gen" "$work/gen" "$work/gen" 2>&1) || record_failure "the generator failed: $generated"
echo "$generated"
grep -q 'zelvo.desktop: not generating unit, marked as skipped' <<<"$generated" \
    || record_failure "the generator does not say it skips zelvo.desktop"
if find "$work/gen" -name '*zelvo*' | grep -q .; then
    record_failure "the generator made a unit of the autostart entry: $(find "$work/gen" -name '*zelvo*')"
fi

# Installation enables the unit for every user; purge takes that away.
link=$root/etc/systemd/user/graphical-session.target.wants/zelvo.service
run_script() {
    DPKG_ROOT=$root DPKG_MAINTSCRIPT_PACKAGE=zelvo sh "$work/control/$1" "$2" >"$work/$1.log" 2>&1 \
        || record_failure "$1 $2 failed: $(cat "$work/$1.log")"
}
[ -x "$work/control/postinst" ] || fail "the package has no postinst"
run_script postinst configure
[ -L "$link" ] || record_failure "postinst configure made no link $link"
[ "$(readlink "$link" 2>/dev/null)" = /usr/lib/systemd/user/zelvo.service ] \
    || record_failure "the link points at '$(readlink "$link" 2>/dev/null)', not the package's unit"
run_script postrm remove
run_script postrm purge
[ ! -e "$link" ] && [ ! -L "$link" ] || record_failure "purge left $link"
leftover=$(find "$root/etc/systemd/user" "$root/var/lib/systemd" -name '*zelvo*' 2>/dev/null || true)
[ -z "$leftover" ] || record_failure "purge left: $leftover"

finish
