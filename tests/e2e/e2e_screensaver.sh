#!/bin/bash
# While the alarm window is up the program holds the session's screen saver off, through
# org.freedesktop.ScreenSaver's Inhibit on the session bus: one Inhibit for the window,
# however many alarms it shows, released by the last "Fechar" and by the end of the
# program with alarms still pending. A stand-in service on a private session bus writes
# down the calls (screensaver_standin.py).
source "$(dirname "$0")/../lib/e2e.sh"
# shellcheck source=../lib/session_bus.sh
source "$TEST_LIB_DIR/session_bus.sh"
e2e_begin "$@"
desktop_can_read_text || fail "no OCR (tesseract with English): install the test packages (scripts/install-deps.sh test)"
[ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import dbus, gi' 2>/dev/null ||
  fail "no python3-dbus and python3-gi for Debian's python3: install the test packages"

step "a private session bus with a stand-in screen saver"
check "no session bus" session_bus_start
CALLS=$TEST_TMP/screensaver.calls
: >"$CALLS"
/usr/bin/python3 "$(dirname "$0")/screensaver_standin.py" "$CALLS" >"$TEST_TMP/standin.out" 2>"$TEST_TMP/standin.err" &
standin=$!
track_pid "$standin" python3
at_exit "_desktop_stop_pid $standin"
check "the stand-in never took its name" wait_until 15 session_bus_has_owner org.freedesktop.ScreenSaver

start_receiver_with_tray

# How many calls of METHOD (Inhibit, UnInhibit, UnInhibit-unknown) were written down.
calls() {
  grep -c "^$1 " "$CALLS"
}
# Waits until there are COUNT calls of METHOD.
wait_calls() {
  wait_until "${3:-15}" eval "[ \"\$(calls $1)\" -eq $2 ]"
}
expect_calls() {
  local inhibit=$1 uninhibit=$2 when=$3
  [ "$(calls Inhibit)" -eq "$inhibit" ] && [ "$(calls UnInhibit)" -eq "$uninhibit" ] ||
    fail "$when: $(calls Inhibit) Inhibit and $(calls UnInhibit) UnInhibit, not $inhibit and $uninhibit: $(cat "$CALLS")"
}
# The cookie of the Nth Inhibit.
cookie() {
  awk -v n="$1" '$1 == "Inhibit" && ++i == n { print $2 }' "$CALLS"
}

step "idle: the screen saver is left alone"
expect_calls 0 0 "with only the tray icon"

step "two alarms from two places: one Inhibit"
send_alarm --local "Sala 12 - Bloco B" "$RX_ADDR" "Paciente caiu no corredor."
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
check "no Inhibit for the alarm window" wait_calls Inhibit 1
send_alarm --local "Portaria Norte" "$RX_ADDR" "Visitante passou mal na entrada"
alarm_wait_text "$window" "$PENDING_BOX" "Mais 1 alarme" || fail "the pending line reads '$ALARM_TEXT'"
expect_calls 1 0 "with two alarms shown"
first=$(cookie 1)

step "the first Fechar leaves an alarm up: still held off"
check "could not click Fechar" alarm_click_fechar "$window"
alarm_wait_text "$window" "$LOCAL_BOX" "Sala 12 - Bloco B" || fail "after Fechar the location reads '$ALARM_TEXT'"
check "the window went away with an alarm still pending" alarm_window_visible "$RECEIVER_PID"
expect_calls 1 0 "with one alarm left"

step "the last Fechar releases it"
check "could not click Fechar" alarm_click_fechar "$window"
check "the alarm window stayed after the last Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30
check "no UnInhibit after the last Fechar" wait_calls UnInhibit 1
grep -q "^UnInhibit $first " "$CALLS" || fail "the release was not for the cookie $first: $(cat "$CALLS")"

step "two alarms again, then the window manager closes the window: released as the program ends"
send_alarm --local "Caixa 3" "$RX_ADDR" "Assalto"
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
check "no Inhibit for the window shown again" wait_calls Inhibit 2
send_alarm --local "Caixa 4" "$RX_ADDR" "Assalto"
alarm_wait_text "$window" "$PENDING_BOX" "Mais 1 alarme" || fail "the pending line reads '$ALARM_TEXT'"
second=$(cookie 2)
check "could not ask the window manager to close the window" alarm_window_close "$window"
zelvo_check_exit_zero "$RECEIVER_PID" "closing the alarm window"
# The call went out before the process ended; the stand-in may write it down a moment later.
check "no UnInhibit when the program ended" wait_calls UnInhibit 2
grep -q "^UnInhibit $second " "$CALLS" || fail "the release was not for the cookie $second: $(cat "$CALLS")"

step "every call came from the one program, and nothing unknown was released"
[ "$(calls UnInhibit-unknown)" -eq 0 ] || fail "unknown cookies released: $(cat "$CALLS")"
[ "$(awk '{ print $3 }' "$CALLS" | sort -u | wc -l)" -eq 1 ] || fail "calls from several senders: $(cat "$CALLS")"
cat "$CALLS"
[ -s "$TEST_TMP/standin.err" ] && fail "the stand-in wrote to stderr: $(cat "$TEST_TMP/standin.err")"
zelvo_check_stderr "$RECEIVER_PID"
finish
