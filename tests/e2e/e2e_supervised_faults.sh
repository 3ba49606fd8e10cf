#!/bin/bash
# Starts and listeners that fail under a real systemd --user (../lib/user_manager.sh)
# running the package's unit, on Xvfb with icewm, alarms over network namespaces:
# - a failed start (port 4000 held by another socket in the unit's namespace): its
#   error box up, the unit's status gives the bind error; `systemctl --user stop` and
#   SIGTERM to the main process end it (exit 0, the box gone, the status saying it
#   ended), and the unit is not started again;
# - the listener stops for good (strace makes its recvmsg() fail, see
#   zelvo_break_listener): the program tells the manager why and exits with 70, the
#   unit starts it again, and the new copy shows the alarm left pending and answers
#   alarms.
source "$(dirname "$0")/../lib/e2e.sh"
source "$(dirname "$0")/../lib/user_manager.sh"
e2e_begin "$@"
user_manager_require
netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
user_manager_start
um_install_zelvo_unit "$(realpath "$ZELVO")"
um_systemctl set-environment DISPLAY="$DISPLAY" || fail "set-environment"
unit=zelvo.service
at_failure 'um_systemctl status $unit; cat "$TEST_TMP/user-manager.log"'

unit_is() {
  [ "$(um_show $unit ActiveState)/$(um_show $unit SubState)" = "$1" ]
}
# Fails unless the unit stays inactive, with the clean end's result and no restart,
# while a restart (a second after the end) would have come and gone, and its status says
# why the copy ended.
check_ended_for_good() {
  local cause=$1 status
  wait_until 10 unit_is inactive/dead || fail "$cause: the unit is $(um_show $unit ActiveState)/$(um_show $unit SubState)"
  status=$(um_show $unit StatusText)
  [[ $status == "Ended without receiving alarms: $BIND_ERROR_TEXT" ]] || fail "$cause: the ended unit's status is '$status'"
  sleep 3
  unit_is inactive/dead || fail "$cause: started again ($(um_show $unit ActiveState))"
  [ "$(um_show $unit NRestarts)" = 0 ] || fail "$cause: NRestarts is $(um_show $unit NRestarts)"
  [ "$(um_show $unit Result)" = success ] || fail "$cause: result $(um_show $unit Result)"
  [ "$(um_show $unit ExecMainStatus)" = 0 ] || fail "$cause: exit status $(um_show $unit ExecMainStatus)"
}
# Starts the unit and waits for the failed copy's box; leaves its process id in PID.
start_failing_copy() {
  um_systemctl start $unit || fail "could not start $unit"
  PID=$(um_wait_main_pid $unit 0) || fail "$unit did not start: $(um_show $unit Result)"
  track_pid "$PID" zelvo
  wait_error_box "$PID" >/dev/null || fail "no error box from the copy that could not bind"
}

step "port 4000 held in the unit's namespace: the start fails, the status says why"
# python3 becomes the process that writes its id, where the manager runs.
um_exec sh -c 'echo $$ >"$0"; exec python3 -c "$1"' "$TEST_TMP/holder.pid" 'import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 4000))
time.sleep(1e6)' 2>"$TEST_TMP/holder.err" &
holder_job=$!
check "the port holder did not start" wait_until 10 test -s "$TEST_TMP/holder.pid"
holder=$(cat "$TEST_TMP/holder.pid")
track_pid "$holder" port-holder
at_exit "kill $holder 2>/dev/null"
check "the port holder did not bind port 4000" wait_until 10 netns_udp_port_bound rx 4000
start_failing_copy
status=$(um_show $unit StatusText)
echo "the unit's status: $status"
[[ $status == *"$BIND_ERROR_TEXT"* ]] || fail "the unit's status does not give the bind error"
unit_is active/running || fail "the failed copy's unit is $(um_show $unit ActiveState)/$(um_show $unit SubState)"

step "systemctl --user stop ends it with its box up; not started again"
um_systemctl stop $unit &
stopper=$!
wait_until 60 pid_gone "$stopper" || fail "systemctl --user stop did not return within 60 s"
wait "$stopper" || fail "systemctl --user stop failed"
check "the stopped copy still runs" wait_until 10 pid_gone "$PID"
check_ended_for_good "stop"

step "SIGTERM to its main process ends it; not started again"
start_failing_copy
kill -TERM "$PID"
check "SIGTERM did not end the copy whose box is up" wait_until 30 pid_gone "$PID"
check_ended_for_good "SIGTERM"
kill "$holder"
wait "$holder_job" 2>/dev/null
check "the port stayed held" wait_until 10 eval '! netns_udp_port_bound rx 4000'

step "the listener stops for good: status and exit 70, started again, the pending alarm back"
# The unit's pause before a restart, made longer here so that the state between the two
# copies can be read for sure; what is restarted is the unit's own decision.
mkdir -p "$UM_UNITS/$unit.d"
printf '[Service]\nRestartSec=5\n' >"$UM_UNITS/$unit.d/slow-restart.conf"
um_systemctl daemon-reload || fail "daemon-reload"
um_systemctl start $unit || fail "could not start $unit"
PID=$(um_wait_main_pid $unit 0) || fail "$unit did not start"
track_pid "$PID" zelvo
check "no tray icon" wait_zelvo_tray_icons "$PID" 1
send_alarm --local "Caixa 3" "$RX_ADDR" "Pendente"
wait_alarm_window "$PID" >/dev/null || fail "no alarm window"
old=$PID
check "the listener's wait could not be made to fail" zelvo_break_listener "$old"
wait_until 30 unit_is activating/auto-restart || fail "no restart coming: $(um_show $unit ActiveState)/$(um_show $unit SubState)"
[ "$(um_show $unit ExecMainStatus)" = 70 ] || fail "exit status $(um_show $unit ExecMainStatus), not 70"
status=$(um_show $unit StatusText)
echo "the unit's status: $status"
[[ $status == *"Socket Error # 9: Bad file descriptor."* ]] || fail "the unit's status does not give the listener's error"
PID=$(um_wait_main_pid $unit "$old" 30) || fail "not started again"
track_pid "$PID" zelvo
[ "$(um_show $unit NRestarts)" = 1 ] || fail "NRestarts is $(um_show $unit NRestarts)"
window=$(wait_alarm_window "$PID") || fail "the pending alarm did not come back"
if desktop_can_read_text; then
  alarm_wait_text "$window" "$LOCAL_BOX" "Caixa 3" || fail "the alarm's place reads '$ALARM_TEXT'"
else
  echo "NOTE: the alarm's place was not read: no OCR (tesseract) on this machine"
fi
send_alarm --local "Caixa 4" "$RX_ADDR" "Depois"
check "could not close the alarms" alarm_close_all "$window" "$PID"
finish
