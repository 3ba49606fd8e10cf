#!/bin/bash
# The X server goes away under the running program, as at a logout or when the server
# crashes: the program writes one line on stderr that says the display went away and
# that Zelvo runs inside a desktop session, and ends with status 69 (which its service
# manager does not restart on), neither with Qt's own words and exit(1) nor with an abort.
# DISPLAY_GONE_SIGNAL (default KILL) is what the X server is ended with: KILL as in a
# crash, TERM as at a logout. With DISPLAY_GONE_DURING_ALARM=1 the server goes while an
# alarm is up and the siren plays.
source "$(dirname "$0")/../lib/e2e.sh"
signal=${DISPLAY_GONE_SIGNAL:-KILL}
e2e_begin "$@"

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "no tray icon" wait_zelvo_tray_icons "$RECEIVER_PID" 1
if [ "${DISPLAY_GONE_DURING_ALARM:-0}" = 1 ]; then
  send_alarm --local "Sala 12 - Bloco B" "$RX_ADDR" "Paciente caiu no corredor."
  wait_alarm_window "$RECEIVER_PID" >/dev/null || fail "no alarm window"
fi

step "the X server ends (SIG$signal)"
kill "-$signal" "$DESKTOP_XVFB_PID" || fail "could not signal the X server"
check "the X server did not end" wait_until 30 pid_gone "$DESKTOP_XVFB_PID"
zelvo_wait_exit "$RECEIVER_PID" 30 || fail "the program still runs 30 s after its X server ended"
err=${ZELVO_LOG[$RECEIVER_PID]}.err
echo "status $ZELVO_STATUS; stderr:"
cat "$err"

expect "status $ZELVO_STATUS, not 69" [ "$ZELVO_STATUS" -eq 69 ]
lines=$(grep -c 'went away' "$err")
expect "the line came $lines times" [ "$lines" -eq 1 ]
expect "the line is not as expected" \
  grep -qx "zelvo: the X display \"$DISPLAY\" went away\. Zelvo runs inside a desktop session\." "$err"
ZELVO_STDERR_ALLOWED="${ZELVO_STDERR_ALLOWED:+$ZELVO_STDERR_ALLOWED|}went away"
zelvo_check_stderr "$RECEIVER_PID"
finish
