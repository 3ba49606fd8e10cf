#!/bin/bash
# The alarm window as the operator sees it: titled "Zelvo 1.00", on top of the others,
# centred in the work area, its texts those of the alarm, its background red at once
# and then alternating with yellow every second. Later alarms replace the texts without
# breaking the blinking's pace, and the texts are drawn as they came, never as markup.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"

start_receiver_with_tray

if desktop_can_read_text; then
  ocr=1
else
  ocr=
  echo "NOTE: the texts are not read: no OCR (tesseract) on this machine"
fi

step "the first alarm shows the window, red"
sent=$(epoch_now)
send_alarm --local "Sala 12 - Bloco B" "$RX_ADDR" "Paciente caiu no corredor."
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
check "the alarm window vanished" blink_watch_start "$window"
# The first colour seen, then two changes: red, yellow, red.
blink_wait_seen 3 15 || { blink_show "$sent"; fail "the background did not change twice within 15 s"; }
echo "colours after the alarm was sent:"
blink_show "$sent"
[ "$(blink_colour 0) $(blink_colour 1) $(blink_colour 2)" = "red yellow red" ] ||
  fail "the colours came in the order $(blink_colour 0), $(blink_colour 1), $(blink_colour 2)"
# Red holds for a second from the alarm on, so the first colour seen within it is the
# one shown right after the alarm.
check_range "first red seen after the alarm (s)" "$(calc "$(blink_time 0) - $sent")" 0 1.5
# The timer starts with the alarm: the first change comes a second after it.
check_range "first change to yellow after the alarm (s)" "$(calc "$(blink_time 1) - $sent")" 0.5 2.5
blink_check_pace

step "its title, stacking, size and place"
title=$(window_title "$window")
[ "$title" = "Zelvo 1.00" ] || fail "the window is titled '$title'"
check "the window is not kept above the others" window_has_state "$window" _NET_WM_STATE_ABOVE
read -r x y w h < <(window_geometry "$window") || fail "the window's geometry could not be read"
[ "$w $h" = "$ALARM_CLIENT_SIZE" ] || fail "the client area is ${w}x$h, not ${ALARM_CLIENT_SIZE/ /x}"
# icewm reports the frame it puts around the window (_NET_FRAME_EXTENTS), so the frame's
# own rectangle is known and is what must sit in the middle of the work area (the
# screen less the taskbar). Halving an odd difference may put it one pixel off.
frame_centred() {
  local left right top bottom ax ay aw ah
  read -r x y w h < <(window_geometry "$window") || return 1
  read -r left right top bottom < <(window_frame_extents "$window") || return 1
  read -r ax ay aw ah < <(desktop_workarea) || return 1
  frame="$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))"
  area="${aw}x$ah+$ax+$ay"
  off_x=$(((x - left) - (ax + (aw - (w + left + right)) / 2)))
  off_y=$(((y - top) - (ay + (ah - (h + top + bottom)) / 2)))
  ((off_x >= -2 && off_x <= 2 && off_y >= -2 && off_y <= 2))
}
frame=unknown area=unknown off_x=? off_y=?
[ -n "$(window_frame_extents "$window")" ] || fail "the window manager reports no frame extents"
wait_until 10 frame_centred || fail "the frame $frame is not centred in the work area $area (off by $off_x, $off_y)"
echo "ok: frame $frame in work area $area, off centre by $off_x, $off_y"
check "the tray icon stayed while the window shows" wait_zelvo_tray_icons "$RECEIVER_PID" 0

if [ -n "$ocr" ]; then
  step "its texts"
  alarm_wait_text "$window" "$LOCAL_BOX" "Sala 12 - Bloco B" || fail "the location reads '$ALARM_TEXT'"
  alarm_wait_text "$window" "$MESSAGE_BOX" "Paciente caiu no corredor." || fail "the message reads '$ALARM_TEXT'"
fi

step "a second alarm replaces both texts"
send_alarm --local "Portaria Norte" "$RX_ADDR" "Visitante passou mal na entrada"
if [ -n "$ocr" ]; then
  alarm_wait_text "$window" "$LOCAL_BOX" "Portaria Norte" || fail "the location reads '$ALARM_TEXT'"
  alarm_wait_text "$window" "$MESSAGE_BOX" "Visitante passou mal na entrada" ||
    fail "the message reads '$ALARM_TEXT'"
fi
[ "$(visible_windows "$ALARM_TITLE" "$RECEIVER_PID")" = "$window" ] ||
  fail "the second alarm did not keep the one alarm window shown"

step "alarms while it blinks keep the blinking's pace"
# Alarms well under a second apart for several seconds: were the timer restarted by
# each, the colour would not change at all meanwhile. At least nine, and for at least
# 3.5 s: three changes a second apart take more than three seconds to see, whatever the
# moment the first alarm came in the blinking's second.
blink_watch_start "$window" || fail "the alarm window vanished"
started=$(epoch_now)
previous=$started
widest=0
alarms_sent=0
while ((alarms_sent < 9)) || awk -v s="$(calc "$(epoch_now) - $started")" 'BEGIN { exit !(s < 3.5) }'; do
  send_alarm --local "Portaria Norte" "$RX_ADDR" "Visitante passou mal na entrada"
  alarms_sent=$((alarms_sent + 1))
  now=$(epoch_now)
  widest=$(calc "($now - $previous > $widest) ? $now - $previous : $widest")
  previous=$now
  blink_watch 0.3
done
echo "colours while alarms came at most $widest s apart:"
blink_show "$started"
# Alarms a second or more apart cannot tell a restarted timer from one that kept its
# pace; a loaded machine can make the bench that slow, and then this step says so and
# proves nothing (tst_mainform checks the timer itself).
if awk -v w="$widest" 'BEGIN { exit !(w < 0.95) }'; then
  changes=$((${#BLINK_SEEN[@]} - 1))
  ((changes >= 3)) || fail "the colour changed $changes times in $(calc "$(epoch_now) - $started") s of alarms"
  blink_check_pace
  echo "blink period measured: $(calc "($(blink_time "$changes") - $(blink_time 1)) / ($changes - 1)") s per colour"
else
  echo "NOTE: the bench sent the alarms up to $widest s apart, too slow to tell; pace not checked"
fi

if [ -n "$ocr" ]; then
  step "the texts are drawn as they came, not as markup"
  # "&" marks the next letter for underlining, as in a button's label, and is not drawn;
  # "&&" draws one "&"; a tag is text like any other.
  send_alarm --local "Sala &Bloco" "$RX_ADDR" "<b>x</b> && <i>y</i>"
  alarm_wait_text "$window" "$LOCAL_BOX" "Sala Bloco" || fail "the location reads '$ALARM_TEXT'"
  alarm_wait_text "$window" "$MESSAGE_BOX" "<b>x</b> & <i>y</i>" || fail "the message reads '$ALARM_TEXT'"
fi

check "the program ended" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
