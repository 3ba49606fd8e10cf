#!/bin/bash
# The alarms pending outlive every end of the program but "Fechar", without a service
# manager: SIGTERM, SIGHUP, SIGINT and the window manager's close each end it with exit
# code 0 and nothing on stderr, and the next copy comes up with every alarm still
# pending: the window with the newest one and the pending line (read by OCR), centred in
# the work area as every alarm's window is, the siren, the blinking, and no "ACK" sent
# again for them (a listener on the sender's port hears nothing). A second copy that cannot bind the port leaves the journal as it was. The
# last "Fechar" removes the journal, and the next copy comes up idle.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_use_sound
e2e_begin "$@"
desktop_can_read_text || fail "no OCR (tesseract with English): install the test packages (scripts/install-deps.sh test)"
netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
siren_record_start
pending_file=$XDG_RUNTIME_DIR/zelvo/pending

# Checks how the running copy ended once CAUSE was under way: exit code 0, nothing on
# stderr, COUNT alarms left in the journal.
check_clean_end() {
  local cause=$1 count=$2
  zelvo_check_exit_zero "$RECEIVER_PID" "$cause"
  zelvo_check_stderr "$RECEIVER_PID"
  [ -s "$pending_file" ] || fail "$cause: no journal left at $pending_file"
  [ "$(journal_pending_count "$pending_file")" -eq "$count" ] ||
    fail "$cause: the journal lists $(journal_pending_count "$pending_file") alarms, not $count"
}

# Whether WINDOW's frame (icewm tells its extents) is in the middle of the work area (the
# screen less the taskbar); halving an odd difference may put it one pixel off. Leaves
# what was seen in CENTRED.
frame_centred() {
  local x y w h left right top bottom ax ay aw ah off_x off_y
  read -r x y w h < <(window_geometry "$1") || return 1
  read -r left right top bottom < <(window_frame_extents "$1") || return 1
  read -r ax ay aw ah < <(desktop_workarea) || return 1
  off_x=$(((x - left) - (ax + (aw - (w + left + right)) / 2)))
  off_y=$(((y - top) - (ay + (ah - (h + top + bottom)) / 2)))
  CENTRED="frame $((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top)) in the work area ${aw}x$ah+$ax+$ay, off centre by $off_x,$off_y"
  ((off_x >= -2 && off_x <= 2 && off_y >= -2 && off_y <= 2))
}

# Starts the next copy and checks that it comes up with the alarms pending: the newest
# one's place PLACE and the pending line MORE, the window where every alarm's goes, the
# siren, the blinking, and that no answer reaches the sender meanwhile. Sets RECEIVER_PID
# and WINDOW.
next_copy_shows() {
  local place=$1 more=$2 started
  ack_listen_start
  started=$(epoch_now)
  zelvo_start rx
  RECEIVER_PID=$ZELVO_PID
  WINDOW=$(wait_alarm_window "$RECEIVER_PID") || fail "the alarms pending did not come back"
  alarm_wait_text "$WINDOW" "$LOCAL_BOX" "$place" || fail "the newest alarm's place reads '$ALARM_TEXT', not '$place'"
  alarm_wait_text "$WINDOW" "$PENDING_BOX" "$more" || fail "the pending line reads '$ALARM_TEXT', not '$more'"
  CENTRED=unknown
  wait_until 10 frame_centred "$WINDOW" || fail "the window of the alarms taken over is not centred: $CENTRED"
  echo "ok: $CENTRED"
  siren_wait_heard "$started" 1 || fail "no siren for the alarms taken over"
  check "the alarm window vanished" blink_watch_start "$WINDOW"
  blink_wait_seen 3 10 || fail "the window taken over is not blinking: $(blink_show "$started")"
  echo "ok: $place, '$more', the siren and the blinking $(calc "$(epoch_now) - $started") s after the start"
  # Shown, sounded and blinking for two seconds: an answer for them would be here.
  ack_listen_stop
  [ "$(ack_count)" -eq 0 ] || fail "the alarms taken over were answered again: $(cat "$ACK_LOG")"
}

step "two alarms pending, SIGTERM: exit 0, both kept"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "no tray icon" wait_zelvo_tray_icons "$RECEIVER_PID" 1
send_alarm --local "Caixa 1" "$RX_ADDR" "Assalto"
send_alarm --local "Caixa 2" "$RX_ADDR" "Fogo"
WINDOW=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
alarm_wait_text "$WINDOW" "$PENDING_BOX" "Mais 1 alarme" || fail "the pending line reads '$ALARM_TEXT'"
kill -TERM "$RECEIVER_PID"
check_clean_end SIGTERM 2

step "the next copy shows both"
next_copy_shows "Caixa 2" "Mais 1 alarme"

step "a third alarm, SIGHUP: exit 0, the three kept"
send_alarm --local "Caixa 3" "$RX_ADDR" "Desmaio"
alarm_wait_text "$WINDOW" "$LOCAL_BOX" "Caixa 3" || fail "the third alarm's place reads '$ALARM_TEXT'"
kill -HUP "$RECEIVER_PID"
check_clean_end SIGHUP 3

step "the next copy shows the three"
next_copy_shows "Caixa 3" "Mais 2 alarmes"

step "a second copy that cannot bind the port leaves the journal alone"
journal_before=$(stat -c '%i %s %Y' "$pending_file")$(sha256sum <"$pending_file")
first=$RECEIVER_PID
zelvo_start rx
second=$ZELVO_PID
box=$(wait_error_box "$second") || fail "no bind error box from the second copy"
check "could not type into the error box" window_keys "$box" Return
zelvo_wait_exit "$second" 30 || fail "the second copy still runs after its box was dismissed"
[ "$ZELVO_STATUS" -eq 0 ] || fail "the second copy exited with $ZELVO_STATUS"
zelvo_check_stderr "$second"
[ "$(stat -c '%i %s %Y' "$pending_file")$(sha256sum <"$pending_file")" = "$journal_before" ] ||
  fail "the second copy changed the journal"
check "the first copy ended" zelvo_running "$first"

step "SIGINT: exit 0, the three kept, and shown by the next copy"
kill -INT "$RECEIVER_PID"
check_clean_end SIGINT 3
next_copy_shows "Caixa 3" "Mais 2 alarmes"

step "Fechar on one, then the window manager's close: exit 0, the two left kept"
check "could not click Fechar" alarm_click_fechar "$WINDOW"
alarm_wait_text "$WINDOW" "$LOCAL_BOX" "Caixa 2" || fail "after Fechar the place reads '$ALARM_TEXT'"
alarm_wait_text "$WINDOW" "$PENDING_BOX" "Mais 1 alarme" || fail "after Fechar the pending line reads '$ALARM_TEXT'"
check "could not ask the window manager to close the window" alarm_window_close "$WINDOW"
check_clean_end "the window manager's close" 2
next_copy_shows "Caixa 2" "Mais 1 alarme"

step "Fechar on both: the journal goes, and the next copy comes up idle"
check "could not close the alarms" alarm_close_all "$WINDOW" "$RECEIVER_PID"
check "the tray icon did not come back" wait_zelvo_tray_icons "$RECEIVER_PID" 1
check "the journal stayed after the last Fechar" wait_until 5 test ! -e "$pending_file"
kill -TERM "$RECEIVER_PID"
zelvo_check_exit_zero "$RECEIVER_PID" "SIGTERM"
zelvo_check_stderr "$RECEIVER_PID"
[ ! -e "$pending_file" ] || fail "SIGTERM with nothing pending left a journal"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "no tray icon" wait_zelvo_tray_icons "$RECEIVER_PID" 1
# Answered, and the listener that heard nothing so far hears it.
ack_listen_start
send_alarm_datagram "Caixa 4" "Depois"
check "the new alarm's answer did not reach the sender's port" wait_until 10 eval '[ "$(ack_count)" -eq 1 ]'
ack_listen_stop
WINDOW=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window for a new alarm"
alarm_wait_text "$WINDOW" "$LOCAL_BOX" "Caixa 4" || fail "the new alarm's place reads '$ALARM_TEXT'"
alarm_wait_text "$WINDOW" "$PENDING_BOX" "" || fail "beside the new alarm the pending line reads '$ALARM_TEXT'"
zelvo_check_stderr "$RECEIVER_PID"
finish
