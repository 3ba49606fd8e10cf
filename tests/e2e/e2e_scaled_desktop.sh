#!/bin/bash
# A scaled desktop: the program drawn at twice its size (QT_SCALE_FACTOR=2, as a desktop
# set to 200 % gives it) under a window manager that frames it (DESKTOP_WM, icewm unless
# set). The window manager's frame comes in the screen's pixels, Qt's places in its own
# scaled ones: the frame must still be centred in the work area, alarm after alarm.
DESKTOP_SIZE=2560x1600
source "$(dirname "$0")/../lib/e2e.sh"
desktop_require_wm
e2e_begin "$@"
echo "window manager: $DESKTOP_WM"
export QT_SCALE_FACTOR=2
# The window and its buttons in the screen's pixels.
ALARM_CLIENT_SIZE="1172 726"
FECHAR_BUTTON="606 640 234 50"

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
check "the start-up window did not go away" wait_until 30 _window_gone "$ALARM_TITLE" "$RECEIVER_PID"

for i in 1 2 3; do
  step "alarm $i: the frame centred in the work area"
  send_alarm --local "Sala $i" "$RX_ADDR" "Ecrã ampliado"
  window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
  wait_window_settled "$window" || fail "the alarm window kept moving"
  read -r x y w h <<<"$WINDOW_PLACE"
  [ "$w $h" = "$ALARM_CLIENT_SIZE" ] || fail "the window is ${w}x$h, not scaled to $ALARM_CLIENT_SIZE"
  read -r left right top bottom < <(window_frame_extents "$window") || fail "no frame extents"
  read -r ax ay aw ah < <(desktop_workarea) || fail "no work area"
  off_x=$(((x - left) - (ax + (aw - (w + left + right)) / 2)))
  off_y=$(((y - top) - (ay + (ah - (h + top + bottom)) / 2)))
  echo "client $x,$y ${w}x$h, frame $left $right $top $bottom, work area $ax $ay $aw $ah: off centre by $off_x,$off_y"
  expect "the frame is off the work area's centre by $off_x,$off_y" test "${off_x#-}" -le 2 -a "${off_y#-}" -le 2
  check "Fechar did not close the alarm" alarm_close_all "$window" "$RECEIVER_PID"
done

check "the program ended" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
