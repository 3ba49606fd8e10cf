#!/bin/bash
# A second copy on the same host cannot bind the port: it shows the bind error box, puts
# no icon in the tray, and ends with exit code 0 once the box is dismissed, or at once on
# SIGTERM, SIGINT or SIGHUP with the box still up (a logout, a stop). The first copy goes
# on serving.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
zelvo_start rx
first=$ZELVO_PID
check "the first copy shows no tray icon" wait_zelvo_tray_icons "$first" 1
check "the first copy never bound UDP port 4000" wait_until 30 netns_udp_port_bound rx 4000

step "the second copy shows the bind error box"
zelvo_start rx
second=$ZELVO_PID
box=$(wait_error_box "$second") || fail "no error box titled Zelvo from the second copy"
[ "$(window_title "$box")" = Zelvo ] || fail "the error box is titled '$(window_title "$box")'"
if desktop_can_read_text; then
  text=$(error_box_text "$box") || fail "no text could be read in the error box"
  echo "the box says: $text"
  [[ $text == *"$BIND_ERROR_TEXT"* ]] || fail "the box does not say '$BIND_ERROR_TEXT'"
else
  echo "NOTE: the box's text was not checked: no OCR (tesseract) on this machine"
fi
[ "$(zelvo_tray_icon_count "$second")" -eq 0 ] || fail "the second copy put an icon in the tray"

step "Return dismisses the box and the second copy ends with 0"
check "could not type into the error box" window_keys "$box" Return
zelvo_wait_exit "$second" 30 || fail "the second copy still runs after its box was dismissed"
[ "$ZELVO_STATUS" -eq 0 ] || fail "the second copy exited with $ZELVO_STATUS"
[ "$(zelvo_tray_icon_count "$second")" -eq 0 ] || fail "the second copy left an icon in the tray"
zelvo_check_stderr "$second"

for signal in TERM INT HUP; do
  step "SIG$signal with the box up: the copy ends at once with 0, the box with it"
  zelvo_start rx
  copy=$ZELVO_PID
  box=$(wait_error_box "$copy") || fail "no error box from the copy for SIG$signal"
  kill -s "$signal" "$copy"
  zelvo_wait_exit "$copy" 30 || fail "SIG$signal did not end the copy whose box is up"
  [ "$ZELVO_STATUS" -eq 0 ] || fail "SIG$signal: the copy exited with $ZELVO_STATUS"
  [ -z "$(visible_windows "$ERROR_BOX_TITLE" "$copy")" ] || fail "SIG$signal: the error box stayed"
  zelvo_check_stderr "$copy"
done

step "the first copy goes on"
check "the first copy ended" zelvo_running "$first"
[ "$(zelvo_tray_icon_count "$first")" -eq 1 ] || fail "the first copy's tray icon is gone"
send_alarm "$RX_ADDR" "still there?"
zelvo_check_stderr "$first"
finish
