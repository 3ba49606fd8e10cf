#!/bin/bash
# The journal of the alarms pending stays within what the next copy reads back (8 MiB)
# through a storm of the largest alarms: 100 distinct alarms of about 8,000 characters,
# every one outside ASCII but a few (so each takes three bytes in the journal), 157
# repeats of them, then 99 closed with real clicks on "Fechar". Every change is watched
# on the file: it never reaches 8 MiB, and each click closes one alarm. Killed (kill -9)
# with the last alarm pending, the program's next copy shows that alarm and complains of
# nothing.
#
# The clicks are as quick as the window takes them: it ignores its buttons for a second
# after "Fechar" brings up the next alarm, a second counted from after the closed alarm
# left the journal, so each click waits for the file to change and a second and a bit
# more from then.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"
desktop_can_read_text || fail "no OCR (tesseract with English): install the test packages (scripts/install-deps.sh test)"
start_receiver_with_tray
pending_file=$XDG_RUNTIME_DIR/zelvo/pending
# What the program reads back at most (PendingJournal::MaxFileSize).
read_limit=$((8 << 20))

# 7,992 characters of ISO 8859-1 outside ASCII, sent as they are (zelvo-send reads them
# in the locale's character set): with "Alarme NNN " before them, 8,003 bytes.
body=$(printf 'áéíóúâêôãõçÀ%.0s' $(seq 666))
message() {
  printf 'Alarme %s %s' "$1" "$body"
}

# The journal's size and file, and the largest size seen.
largest=0
rewrites=0
journal_state() {
  stat -c '%i %s' "$pending_file" 2>/dev/null
}
# Notes the journal's size now; counts a new file (a rewrite) when its inode changed
# since STATE (optional).
note_size() {
  local now inode size
  now=$(journal_state) || fail "no journal at $pending_file"
  read -r inode size <<<"$now"
  [ -n "${1:-}" ] && [ "${1%% *}" != "$inode" ] && rewrites=$((rewrites + 1))
  ((size > largest)) && largest=$size
  ((size < read_limit)) || fail "the journal is $size bytes, past the $read_limit that is read back"
  JOURNAL_STATE=$now
}

step "100 distinct alarms of 8,003 bytes, then 157 repeats of them"
JOURNAL_STATE=
for n in $(seq -f %03g 1 100) $(seq -f %03g 1 100) $(seq -f %03g 1 57); do
  LC_ALL=C.UTF-8 send_from tx --tries 3 --timeout 2 --local "Sala $n" "$RX_ADDR" "$(message "$n")"
  [ "$SEND_STATUS" -eq 0 ] || fail "the alarm from Sala $n was not acknowledged (exit $SEND_STATUS): $SEND_ERR"
  note_size "$JOURNAL_STATE"
done
echo "figure: journal after the storm: ${JOURNAL_STATE#* } bytes, largest $largest, rewritten $rewrites times"
[ "$(journal_pending_count "$pending_file")" -eq 100 ] || fail "the journal lists $(journal_pending_count "$pending_file") alarms, not 100"
WINDOW=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
# The repeats made Sala 001 to 057 the newest, in that order.
alarm_wait_text "$WINDOW" "$LOCAL_BOX" "Sala 057" || fail "the newest alarm's place reads '$ALARM_TEXT'"
alarm_wait_text "$WINDOW" "$PENDING_BOX" "Mais 99 alarmes" || fail "the pending line reads '$ALARM_TEXT'"

step "99 closed with Fechar, the journal watched at every one"
read -r fx fy fw fh <<<"$FECHAR_BUTTON"
read -r wx wy _ _ < <(window_geometry "$WINDOW") || fail "the alarm window vanished"
fechar_x=$((wx + fx + fw / 2))
fechar_y=$((wy + fy + fh / 2))
journal_changed() {
  [ "$(journal_state)" != "$1" ]
}
check "the window's first second did not end" alarm_input_guard_wait
ignored=0
closes_started=$(epoch_now)
for closed in $(seq 1 99); do
  before=$JOURNAL_STATE
  check "could not click Fechar" click_at "$fechar_x" "$fechar_y"
  # A click inside the second after the last one is ignored, as it should be: once more.
  if ! wait_until 3 journal_changed "$before"; then
    ignored=$((ignored + 1))
    check "could not click Fechar" click_at "$fechar_x" "$fechar_y"
    wait_until 10 journal_changed "$before" || fail "Fechar number $closed left the journal as it was"
  fi
  changed=$(epoch_now)
  note_size "$before"
  left=$(journal_pending_count "$pending_file")
  [ "$left" -eq $((100 - closed)) ] || fail "after Fechar number $closed the journal lists $left alarms"
  # The window's second starts as the closed alarm leaves the journal, or a little later.
  wait_until 10 epoch_reached "$(calc "$changed + 1.3")" || fail "the clock stood still"
done
echo "figure: 99 closes in $(calc "$(epoch_now) - $closes_started") s, $ignored clicks ignored and made again"
echo "figure: largest journal $largest bytes (read limit $read_limit), rewritten $rewrites times, now ${JOURNAL_STATE#* } bytes"
[ "$(journal_pending_places "$pending_file")" = "Sala 058" ] || fail "the journal lists $(journal_pending_places "$pending_file" | head -n 3 | xargs) as pending"
alarm_wait_text "$WINDOW" "$LOCAL_BOX" "Sala 058" || fail "the last alarm's place reads '$ALARM_TEXT'"
alarm_wait_text "$WINDOW" "$PENDING_BOX" "" || fail "with one alarm left the pending line reads '$ALARM_TEXT'"
zelvo_check_stderr "$RECEIVER_PID"

step "kill -9: the next copy shows the alarm still pending"
kill -KILL "$RECEIVER_PID"
zelvo_wait_exit "$RECEIVER_PID" 30 || fail "kill -9 did not end the program"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
WINDOW=$(wait_alarm_window "$RECEIVER_PID") || fail "the alarm pending at kill -9 did not come back"
alarm_wait_text "$WINDOW" "$LOCAL_BOX" "Sala 058" || fail "after the restart the place reads '$ALARM_TEXT'"
alarm_wait_text "$WINDOW" "$PENDING_BOX" "" || fail "after the restart the pending line reads '$ALARM_TEXT'"
[ "$(journal_pending_places "$pending_file")" = "Sala 058" ] || fail "the next copy's journal lists $(journal_pending_places "$pending_file" | head -n 3 | xargs)"
zelvo_check_stderr "$RECEIVER_PID"
finish
