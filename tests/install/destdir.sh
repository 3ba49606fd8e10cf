#!/bin/bash
# `cmake --install` into a staging root (DESTDIR) with the prefix /usr, as the package
# does: the programs, the menu and autostart entries, the icons, the manual pages and
# the package documentation land where XDG desktops and man look for them, and nothing
# else gets installed. Then the autostart entry's place for other prefixes.
# Usage: destdir.sh BUILD_DIR VERSION
set -euo pipefail
# shellcheck source=tests/install/lib.sh
. "$(dirname "$0")/lib.sh"
need cmake desktop-file-validate file gzip man

build=$1
version=$2
work=$(mktemp -d)
at_exit 'rm -rf "$work"'

install_into() { # ROOT PREFIX
    if ! DESTDIR=$1 cmake --install "$build" --prefix "$2" >"$work/install.log" 2>&1; then
        cat "$work/install.log" >&2
        fail "cmake --install --prefix $2 failed"
    fi
}

root=$work/root
install_into "$root" /usr

for program in zelvo zelvo-send; do
    [ -f "$root/usr/bin/$program" ] && [ -x "$root/usr/bin/$program" ] \
        || record_failure "usr/bin/$program is missing or not executable"
done

menu=$root/usr/share/applications/zelvo.desktop
autostart=$root/etc/xdg/autostart/zelvo.desktop
for entry in "$menu" "$autostart"; do
    if [ ! -f "$entry" ]; then
        record_failure "${entry#"$root"/} is missing"
        continue
    fi
    report=$(desktop-file-validate "$entry" 2>&1) || record_failure "${entry#"$root"/} does not validate: $report"
    exec_name=$(desktop_value "$entry" Exec)
    [ -x "$root/usr/bin/${exec_name%% *}" ] || record_failure "${entry#"$root"/}: Exec=$exec_name is not an installed program"
    icon=$(desktop_value "$entry" Icon)
    [ -f "$root/usr/share/icons/hicolor/48x48/apps/$icon.png" ] \
        || record_failure "${entry#"$root"/}: Icon=$icon is not in the hicolor theme"
done

for size in 16 22 24 32 48 64 128 256; do
    icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/zelvo.png
    if [ ! -f "$icon" ]; then
        record_failure "${icon#"$root"/} is missing"
        continue
    fi
    description=$(file -b "$icon")
    [[ "$description" == "PNG image data, $size x $size,"* ]] \
        || record_failure "${icon#"$root"/} is not a ${size}x$size PNG: $description"
done

for page in zelvo zelvo-send zelvo-session; do
    manual=$root/usr/share/man/man1/$page.1.gz
    if [ ! -f "$manual" ]; then
        record_failure "${manual#"$root"/} is missing"
        continue
    fi
    gzip -t "$manual" || record_failure "${manual#"$root"/} is not valid gzip"
    # gzip -n: no file name or time stamp in the header, so builds are reproducible.
    [[ "$(file -b "$manual")" != *'was "'* ]] || record_failure "${manual#"$root"/} keeps a file name (gzip without -n)"
    rendered=$work/$page.txt
    if ! warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$manual" 2>&1 >"$rendered"); then
        record_failure "man cannot render ${manual#"$root"/}: $warnings"
    elif [ -n "$warnings" ]; then
        record_failure "man warns about ${manual#"$root"/}:"$'\n'"$warnings"
    fi
    grep -q "^NAME" "$rendered" && grep -q "^ *$page - " "$rendered" \
        || record_failure "${manual#"$root"/} has no NAME line for $page"
done

doc=$root/usr/share/doc/zelvo
[ -s "$doc/copyright" ] || record_failure "usr/share/doc/zelvo/copyright is missing"
if [ -f "$doc/changelog.gz" ]; then
    first=$(gzip -dc "$doc/changelog.gz" | head -n 1)
    [[ "$first" == "zelvo ($version) "* ]] || record_failure "the changelog's latest entry is not $version: $first"
else
    record_failure "usr/share/doc/zelvo/changelog.gz is missing"
fi

# Nothing else: no static libraries, build tools or test programs.
while IFS= read -r path; do
    case "$path" in
        usr/bin/zelvo | usr/bin/zelvo-send | etc/xdg/autostart/zelvo.desktop) ;;
        usr/bin/zelvo-session | usr/lib/systemd/user/zelvo.service | etc/sway/config.d/60-zelvo.conf) ;;
        usr/share/applications/zelvo.desktop | usr/share/icons/hicolor/*/apps/zelvo.png) ;;
        usr/share/man/man1/*.1.gz | usr/share/doc/zelvo/*) ;;
        *) record_failure "installed but not part of Zelvo's layout: $path" ;;
    esac
done < <(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)

while IFS= read -r path; do
    record_failure "installed with a mode other than 0644/0755: $path"
done < <(cd "$root" && find . ! -type d ! -perm 0644 ! -perm 0755)

# Other prefixes put the autostart entry where GNUInstallDirs puts configuration files.
other=$work/local
install_into "$other" /usr/local
[ -f "$other/usr/local/etc/xdg/autostart/zelvo.desktop" ] \
    || record_failure "with --prefix /usr/local the autostart entry is not in /usr/local/etc/xdg/autostart"
[ ! -e "$other/etc" ] || record_failure "with --prefix /usr/local something was installed into /etc"
other=$work/opt
install_into "$other" /opt/zelvo
[ -f "$other/etc/opt/zelvo/xdg/autostart/zelvo.desktop" ] \
    || record_failure "with --prefix /opt/zelvo the autostart entry is not in /etc/opt/zelvo/xdg/autostart"

finish
