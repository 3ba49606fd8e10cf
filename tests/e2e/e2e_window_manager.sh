#!/bin/bash
# The alarm window under one window manager, DESKTOP_WM (icewm unless set; CTest runs
# this once for each, see CMakeLists.txt), where an operator works on it:
# - an alarm is up on workspace 1 and the operator switches to workspace 2; the next
#   alarm is seen there, at the screen's centre, and has the focus;
# - minimised by the operator, the alarm window comes back with the next alarm;
# - five alarms, each closed with "Fechar", come up at the same centred place; moved by
#   the operator, the window comes back where it was put, alarm after alarm.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin_on_window_manager "$@"
# Only icewm has a notification area here; elsewhere the program waits for one.
if [ "$DESKTOP_WM" = icewm ]; then
  check "no tray icon" wait_zelvo_tray_icons "$RECEIVER_PID" 1
fi

# Sends an alarm from PLACE and waits until the alarm window shows, painted and in a
# place it keeps; leaves its id in WINDOW and its client area's place in PLACE_X PLACE_Y.
alarm_settled() {
  send_alarm --local "$1" "$RX_ADDR" "${2:-Teste}"
  WINDOW=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window for the alarm from $1"
  wait_until 15 _painted "$WINDOW" || fail "the alarm window was never painted red or yellow"
  wait_window_settled "$WINDOW" || fail "the alarm window kept moving"
  read -r PLACE_X PLACE_Y _ _ <<<"$WINDOW_PLACE"
}
_painted() {
  local colour
  colour=$(alarm_background "$1") && [[ $colour = red || $colour = yellow ]]
}

close_alarms() {
  alarm_close_all "$1" "$RECEIVER_PID" || fail "Fechar did not close the alarms"
}

# Whether both screen pixels 250 to the left and right of the screen's centre are the
# alarm window's background: the window, 586 wide, covers the centre.
_seen_at_centre() {
  local width height cx cy colour x
  read -r width height <<<"${DESKTOP_SIZE/x/ }"
  cx=$((width / 2))
  cy=$((height / 2))
  for x in $((cx - 250)) $((cx + 250)); do
    colour=$(screen_pixel "$x" "$cy")
    pixel_near "$colour" 255 0 0 || pixel_near "$colour" 255 255 0 || return 1
  done
}
_minimised() {
  xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic' && ! _seen_at_centre
}
_is_active() {
  [ "$(active_window)" = "$1" ]
}

step "an alarm on workspace 1, the operator goes to workspace 2, a new alarm"
check "could not go to workspace 1" desktop_switch_workspace 0
alarm_settled "Sala 1" "No primeiro"
check "the alarm is not seen on workspace 1" _seen_at_centre
echo "on workspace 1: _NET_WM_DESKTOP $(window_workspace "$WINDOW"); $(xprop -id "$WINDOW" _NET_WM_STATE)"
check "could not go to workspace 2" desktop_switch_workspace 1
sleep 0.5
if _seen_at_centre; then
  echo "on workspace 2 before the new alarm: seen"
else
  echo "on workspace 2 before the new alarm: not seen"
fi
send_alarm --local "Sala 2" "$RX_ADDR" "No segundo"
if wait_until 15 _seen_at_centre; then
  echo "ok: the new alarm is seen on workspace 2"
else
  record_failure "the new alarm is not seen on workspace 2 (workspace shown: $(desktop_current_workspace))"
fi
expect "the window manager went to workspace $(desktop_current_workspace)" _desktop_workspace_is 1
WINDOW=$(visible_windows "$ALARM_TITLE" "$RECEIVER_PID" | head -n 1)
[ -n "$WINDOW" ] || WINDOW=$(xdotool search --name "$ALARM_TITLE" | head -n 1)
expect "the alarm window $WINDOW is not active (active: $(active_window))" wait_until 15 _is_active "$WINDOW"
echo "after the new alarm: _NET_WM_DESKTOP $(window_workspace "$WINDOW"), active $(active_window)"

# Both alarms are pending: the window goes after the second "Fechar", on workspace 1
# (also where the window did not follow the operator).
check "could not go back to workspace 1" desktop_switch_workspace 0
WINDOW=$(wait_alarm_window "$RECEIVER_PID" 10) || fail "no alarm window on workspace 1"
close_alarms "$WINDOW"

step "minimised by the operator, the alarm window comes back with the next alarm"
alarm_settled "Sala 3" "Antes de minimizar"
check "the alarm window was not active" wait_until 15 _is_active "$WINDOW"
xdotool windowminimize "$WINDOW" || fail "could not minimise the alarm window"
# The window has no minimise box; icewm takes that as a window that cannot be minimised.
if wait_until 10 _minimised "$WINDOW"; then
  send_alarm --local "Sala 4" "$RX_ADDR" "Depois de minimizar"
  check "the new alarm is not seen" wait_until 15 _seen_at_centre
  check "the alarm window is not active (active: $(active_window))" wait_until 15 _is_active "$WINDOW"
  echo "ok: back and active"
else
  echo "NOTE: $DESKTOP_WM does not minimise the alarm window; nothing to bring back"
fi
close_alarms "$WINDOW"

step "five alarms, each closed with Fechar: the same centred place each time"
places=()
for i in 1 2 3 4 5; do
  alarm_settled "Sala $i" "Alarme $i"
  places+=("$PLACE_X $PLACE_Y")
  if ((i == 1)); then
    read -r left right top bottom < <(window_frame_extents "$WINDOW") || fail "no frame extents"
    read -r ax ay aw ah < <(desktop_workarea) || fail "no work area"
    off_x=$(((PLACE_X - left) - (ax + (aw - (586 + left + right)) / 2)))
    off_y=$(((PLACE_Y - top) - (ay + (ah - (363 + top + bottom)) / 2)))
    echo "first: client at $PLACE_X,$PLACE_Y, frame $left $right $top $bottom, work area $ax $ay $aw $ah: off centre by $off_x,$off_y"
    expect "the frame is off the work area's centre by $off_x,$off_y" test "${off_x#-}" -le 2 -a "${off_y#-}" -le 2
  fi
  close_alarms "$WINDOW"
done
echo "places of the client area: ${places[*]/%/;}"
read -r first_x first_y <<<"${places[0]}"
for place in "${places[@]}"; do
  read -r x y <<<"$place"
  expect "the window came up at $x,$y after $first_x,$first_y" test "$((x - first_x))" -le 2 -a "$((first_x - x))" -le 2 -a "$((y - first_y))" -le 2 -a "$((first_y - y))" -le 2
done

step "moved by the operator, it comes back where it was put"
alarm_settled "Sala 6" "Para mover"
read -r left right top bottom < <(window_frame_extents "$WINDOW") || fail "no frame extents"
title_bar_drag "$PLACE_X" "$PLACE_Y" "$top" -200 -120 || fail "could not drag the title bar"
wait_window_settled "$WINDOW" || fail "the alarm window kept moving"
read -r PLACE_X PLACE_Y _ _ <<<"$WINDOW_PLACE"
moved="$PLACE_X $PLACE_Y"
echo "moved from ${places[0]} to $moved"
[ "$moved" != "${places[0]}" ] || fail "the drag on the title bar did not move the window"
close_alarms "$WINDOW"
for i in 7 8; do
  alarm_settled "Sala $i" "Depois de mover"
  echo "alarm $i: at $PLACE_X $PLACE_Y"
  expect "after the move the window came up at $PLACE_X $PLACE_Y, not $moved" test "$PLACE_X $PLACE_Y" = "$moved"
  close_alarms "$WINDOW"
done

check "the program ended" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
