#!/bin/bash
# A full list of pending alarms refuses newcomers rather than dropping an alarm it has
# promised: with 100 distinct alarms acknowledged, new distinct ones get no "ACK" (their
# senders try again), while repeats of those kept are still answered; the window's
# pending line says how many distinct alarms were refused, each counted once however
# often it came (read by OCR). Once "Fechar" makes room, a refused alarm sent again is
# acknowledged and shown, and no longer counted as refused. Nothing kept is dropped: the
# journal lists the first alarm to the end.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"
desktop_can_read_text || fail "no OCR (tesseract with English): install the test packages (scripts/install-deps.sh test)"
start_receiver_with_tray
pending_file=$XDG_RUNTIME_DIR/zelvo/pending

# Sends the alarm from PLACE (MESSAGE) TRIES times a second apart and fails unless none
# is acknowledged.
send_refused() {
  send_from tx --tries "$3" --timeout 1 --local "$1" "$RX_ADDR" "$2"
  [ "$SEND_STATUS" -eq 1 ] || fail "the alarm from $1 was not refused (zelvo-send exit $SEND_STATUS): $SEND_OUT $SEND_ERR"
}

# Fails unless the window shows the alarm from PLACE, with the pending line MORE.
check_shown() {
  alarm_wait_text "$WINDOW" "$LOCAL_BOX" "$1" || fail "the place reads '$ALARM_TEXT', not '$1'"
  alarm_wait_text "$WINDOW" "$PENDING_BOX" "$2" || fail "the pending line reads '$ALARM_TEXT', not '$2'"
  echo "ok: $1 shown, '$2'"
}

# Fails unless the journal lists COUNT alarms, the oldest from PLACE.
check_journal() {
  local places
  places=$(journal_pending_places "$pending_file")
  [ "$(wc -l <<<"$places")" -eq "$1" ] || fail "the journal lists $(wc -l <<<"$places") alarms, not $1"
  [ "$(head -n 1 <<<"$places")" = "$2" ] || fail "the oldest alarm in the journal is '$(head -n 1 <<<"$places")', not '$2'"
}

step "100 distinct alarms, each acknowledged"
for n in $(seq -w 1 100); do
  send_alarm --local "Sala $n" "$RX_ADDR" "Alarme $n"
done
WINDOW=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
check_shown "Sala 100" "Mais 99 alarmes"
check_journal 100 "Sala 001"

step "three new ones: none acknowledged, each counted once"
send_refused "Extra 1" "Novo 1" 2
send_refused "Extra 2" "Novo 2" 2
send_refused "Extra 3" "Novo 3" 1
send_refused "Extra 1" "Novo 1" 1
check_shown "Sala 100" "Mais 99 alarmes - 3 novos recusados (lista cheia)"
check_journal 100 "Sala 001"

step "a repeat of a kept alarm is acknowledged, and becomes the newest"
send_alarm --local "Sala 050" "$RX_ADDR" "Alarme 050"
check_shown "Sala 050" "Mais 99 alarmes - 3 novos recusados (lista cheia)"
check_journal 100 "Sala 001"

step "Fechar makes room: a refused alarm sent again is acknowledged and shown"
check "could not click Fechar" alarm_click_fechar "$WINDOW"
check_shown "Sala 100" "Mais 98 alarmes - 3 novos recusados (lista cheia)"
send_alarm --local "Extra 2" "$RX_ADDR" "Novo 2"
check_shown "Extra 2" "Mais 99 alarmes - 2 novos recusados (lista cheia)"
check_journal 100 "Sala 001"

step "full again: the next new one is refused, and counted with the two still out"
send_refused "Extra 4" "Novo 4" 1
check_shown "Extra 2" "Mais 99 alarmes - 3 novos recusados (lista cheia)"
check_journal 100 "Sala 001"

check "the program ended" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
