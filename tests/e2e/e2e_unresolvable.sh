#!/bin/bash
# When the host's own name does not resolve, the program says so in an error box whose
# text begins "Socket Error # ", shows no tray icon, and exits 0 once the box is gone.
source "$(dirname "$0")/bench.sh"
bench_begin "$@"

# A host whose hosts file knows only localhost, with no DNS server and no other source.
netns_create rx || fail "could not make the namespace"
netns_exec rx getent hosts "$(hostname)" && fail "the host name resolves in the namespace after all"

zelvo_start rx
pid=$ZELVO_PID
box=$(wait_error_box "$pid") || fail "no error box titled Zelvo"
if desktop_can_read_text; then
  text=$(error_box_text "$box") || fail "no text could be read in the error box"
  echo "the box says: $text"
  [[ $text == "Socket Error # "* ]] || fail "the box's text does not begin with 'Socket Error # '"
else
  echo "NOTE: the box's text was not checked: no OCR (tesseract) on this machine"
fi
[ "$(zelvo_tray_icon_count "$pid")" -eq 0 ] || fail "a tray icon appeared"

check "could not type into the error box" window_keys "$box" Return
zelvo_wait_exit "$pid" 30 || fail "the program still runs after its box was dismissed"
[ "$ZELVO_STATUS" -eq 0 ] || fail "exit code $ZELVO_STATUS"
[ "$(zelvo_tray_icon_count "$pid")" -eq 0 ] || fail "a tray icon was left behind"
zelvo_check_stderr "$pid"
pass
