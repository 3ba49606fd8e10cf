#!/bin/bash
# desktop-file-validate on the menu entry and the autostart entry: no error, no warning.
# Then what the validator cannot know: both start the program (the autostart entry through
# its launcher, and only where the session does not start zelvo.service) by installed name,
# with its themed icon and Portuguese texts, and the autostart entry is not switched off.
# Usage: desktop_entries.sh MENU_ENTRY AUTOSTART_ENTRY
set -euo pipefail
# shellcheck source=tests/install/lib.sh
. "$(dirname "$0")/lib.sh"
need desktop-file-validate

menu=$1
autostart=$2

for entry in "$menu" "$autostart"; do
    if ! report=$(desktop-file-validate "$entry" 2>&1); then
        record_failure "desktop-file-validate rejects $entry:"$'\n'"$report"
    elif grep -qiE 'error|warning' <<<"$report"; then
        record_failure "desktop-file-validate warns about $entry:"$'\n'"$report"
    elif [ -n "$report" ]; then
        echo "$report"
    fi
    [ "$(desktop_value "$entry" Type)" = Application ] || record_failure "$entry: Type is not Application"
    [ "$(desktop_value "$entry" Name)" = Zelvo ] || record_failure "$entry: Name is not Zelvo"
    [ "$(desktop_value "$entry" Icon)" = zelvo ] || record_failure "$entry: Icon is not the themed 'zelvo'"
    [ "$(desktop_value "$entry" Terminal)" = false ] || record_failure "$entry: Terminal is not false"
    [[ "$(desktop_value "$entry" Comment)" == *"alarmes de pânico"* ]] \
        || record_failure "$entry: Comment is not the Portuguese 'Receptor de alarmes de pânico...'"
done

[ "$(desktop_value "$menu" Exec)" = zelvo ] || record_failure "$menu: Exec is not the installed 'zelvo'"
# The autostart entry starts the user unit (or the program where no user manager
# answers); sessions that start the unit themselves skip it.
[ "$(desktop_value "$autostart" Exec)" = zelvo-session ] || record_failure "$autostart: Exec is not the installed 'zelvo-session'"
[ "$(desktop_value "$autostart" X-GNOME-HiddenUnderSystemd)" = true ] \
    || record_failure "$autostart: gnome-session would start a second copy beside zelvo.service"
[ "$(desktop_value "$autostart" X-systemd-skip)" = true ] \
    || record_failure "$autostart: systemd's autostart generator would start a second copy beside zelvo.service"

[ -n "$(desktop_value "$menu" Categories)" ] || record_failure "$menu: no Categories, so no menu shows it"
[ "$(desktop_value "$menu" NoDisplay)" != true ] || record_failure "$menu: hidden from the menus"
for key in Hidden X-GNOME-Autostart-enabled; do
    value=$(desktop_value "$autostart" "$key")
    case "$key=$value" in
        Hidden=true | X-GNOME-Autostart-enabled=false) record_failure "$autostart: $key=$value switches autostart off" ;;
    esac
done
for key in OnlyShowIn NotShowIn; do
    [ -z "$(desktop_value "$autostart" "$key")" ] || record_failure "$autostart: $key would keep some sessions from starting it"
done

finish
