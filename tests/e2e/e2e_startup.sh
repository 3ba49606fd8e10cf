#!/bin/bash
# At start only the tray icon shows: the window hides itself at its first paint, and the
# icon sits in icewm's notification area. An alarm maps the alarm window, titled
# "Zelvo 1.00", on top of the others.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID

step "the tray icon appears in icewm's notification area"
check "no tray icon of the receiver in the notification area" wait_zelvo_tray_icons "$RECEIVER_PID" 1
read -r icon x y w h < <(tray_icons "$TRAY_CLASS" "$RECEIVER_PID")
echo "tray icon $icon at $x,$y (${w}x$h)"
[ "$(xwininfo -id "$icon" | awk '/Map State:/ { print $3 }')" = IsViewable ] || fail "the tray icon is not viewable"

step "the window is hidden and stays hidden"
check "the window is still shown after start-up" wait_until 30 eval '! alarm_window_visible "$RECEIVER_PID"'
if wait_until 2 alarm_window_visible "$RECEIVER_PID"; then
  fail "the window showed again without an alarm"
fi
check "the tray icon went away" wait_zelvo_tray_icons "$RECEIVER_PID" 1 1

step "an alarm maps the alarm window on top"
send_alarm --local "Recepção" "$RX_ADDR" "Teste de alarme"
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window after the alarm"
[ "$(window_title "$window")" = "Zelvo 1.00" ] || fail "the alarm window is titled '$(window_title "$window")'"
check "the alarm window is not kept above the others" wait_until 10 window_has_state "$window" _NET_WM_STATE_ABOVE
read -r wx wy ww wh < <(window_geometry "$window")
[ "$ww $wh" = "$ALARM_CLIENT_SIZE" ] || fail "the alarm window's client area is ${ww}x$wh"

colour=$(alarm_background "$window")
[ "$colour" = red ] || [ "$colour" = yellow ] || fail "the alarm window's background is $colour, not red or yellow"

check "the receiver ended" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
