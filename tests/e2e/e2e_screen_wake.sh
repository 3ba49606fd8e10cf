#!/bin/bash
# An alarm wakes the display: the program asks the X server to end its screen saver
# (ForceScreenSaver, mode Reset) for every alarm, and for nothing else. Xvfb keeps no
# screen saver state a test can see (it ignores `xset s` settings, and MIT-SCREEN-SAVER
# reports the saver off after `xset s activate`) and has no DPMS extension, so the
# request itself is watched, through the RECORD extension (x_screen_saver_requests.py).
# That Xvfb has no DPMS also shows that the program makes no DPMS request and no X error
# where the extension is missing.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"
[ -x /usr/bin/python3 ] || fail "no /usr/bin/python3: install the test packages"

step "the X server's requests to the screen saver, watched"
REQUESTS=$TEST_TMP/xrequests.out
/usr/bin/python3 "$(dirname "$0")/x_screen_saver_requests.py" >"$REQUESTS" 2>"$TEST_TMP/xrequests.err" &
recorder=$!
track_pid "$recorder" python3
at_exit "_desktop_stop_pid $recorder"
wait_until 15 grep -q '^recording$' "$REQUESTS" ||
  fail "the request watcher did not start: $(cat "$TEST_TMP/xrequests.err")"
echo "DPMS on this X server: $(xset q 2>/dev/null | grep -A1 '^DPMS' | tail -1 | sed 's/^ *//')"

start_receiver_with_tray

# The program's resets of the screen saver: its client's requests carry the high bits of
# its window ids (Xvfb gives each client 21 bits of ids).
resets_from() {
  local request mode client count=0
  while read -r request mode client; do
    [ "$request" = ForceScreenSaver ] && [ "$mode" = reset ] && (((client >> 21) == ($1 >> 21))) &&
      count=$((count + 1))
  done <"$REQUESTS"
  echo "$count"
}
requests() {
  grep -c '^ForceScreenSaver' "$REQUESTS"
}

step "idle: the screen saver is left alone"
[ "$(requests)" -eq 0 ] || fail "requests to the screen saver before any alarm: $(cat "$REQUESTS")"

step "an alarm resets the screen saver"
send_alarm --local "Sala 12 - Bloco B" "$RX_ADDR" "Paciente caiu no corredor."
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
check "no reset of the screen saver for the alarm: $(cat "$REQUESTS")" wait_until 15 eval '[ "$(resets_from "$window")" -ge 1 ]'
after_first=$(resets_from "$window")

step "so does the next alarm, with the window already up"
send_alarm --local "Portaria Norte" "$RX_ADDR" "Visitante passou mal na entrada"
check "no reset of the screen saver for the second alarm: $(cat "$REQUESTS")" \
  wait_until 15 eval '[ "$(resets_from "$window")" -gt "$after_first" ]'
grep -q ' activate ' "$REQUESTS" && fail "something activated the screen saver: $(cat "$REQUESTS")"
cat "$REQUESTS"

check "the program ended" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
