#!/bin/bash
# The package's launcher, zelvo-session, as the autostart entry (or sway's drop-in) runs
# it on a desktop whose session starts no graphical-session target (Xvfb with icewm):
# - with a user manager (systemd --user, ../lib/user_manager.sh): it hands the display
#   to the manager and starts zelvo.service; run again (a second autostart, a desktop
#   that runs it twice) it starts nothing more: one copy, supervised (kill -9 and it is
#   back); a masked unit it leaves alone;
# - a unit that cannot start (every start fails; the manager gave it up at its start
#   limit), and no unit at all: it runs the program itself, one copy, answering alarms,
#   and the manager starts none;
# - without one: it runs the program itself: one copy, unsupervised, answering alarms.
source "$(dirname "$0")/../lib/e2e.sh"
source "$(dirname "$0")/../lib/user_manager.sh"
e2e_begin "$@"
user_manager_require
netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
zelvo=$(realpath "$ZELVO")
launcher=$TEST_TMP/zelvo-session
sed "s|@ZELVO_BINDIR@/zelvo|$zelvo|" "$(dirname "$0")/../../packaging/zelvo-session.in" >"$launcher"
chmod 755 "$launcher"

# The processes running the program, by their executable.
copies() {
  local exe
  for exe in /proc/[0-9]*/exe; do
    [ "$(readlink "$exe" 2>/dev/null)" = "$zelvo" ] && basename "$(dirname "$exe")"
  done
}
one_copy() {
  [ "$(copies | wc -l)" -eq 1 ]
}
no_copy() {
  [ -z "$(copies)" ]
}

# Runs the launcher in the background where the manager runs, as an autostart entry
# does, and waits until it has become the program (the launcher execs it); leaves in
# LAUNCHED the process id, which the program keeps.
launch_program_itself() {
  rm -f "$TEST_TMP/launcher.pid"
  um_exec "${session_env[@]}" sh -c 'echo $$ >"$0"; exec sh "$1"' "$TEST_TMP/launcher.pid" "$launcher" \
    >>"$TEST_TMP/launcher.out" 2>>"$TEST_TMP/launcher.err" &
  wait_until 10 test -s "$TEST_TMP/launcher.pid" || fail "the launcher did not start"
  LAUNCHED=$(cat "$TEST_TMP/launcher.pid")
  track_pid "$LAUNCHED" zelvo
  at_exit "kill -TERM $LAUNCHED 2>/dev/null"
  wait_until 30 launched_program || fail "the launcher did not run the program: $(tail -n 3 "$TEST_TMP/launcher.err")"
}
launched_program() {
  [ "$(readlink "/proc/$LAUNCHED/exe" 2>/dev/null)" = "$zelvo" ]
}
# The program the launcher ran answers and shows an alarm, alone, with no copy of the
# unit's beside it; SIGTERM then ends it.
check_launched_program() {
  local case=$1 window
  check "$case: no tray icon" wait_zelvo_tray_icons "$LAUNCHED" 1
  send_alarm --local "$2" "$RX_ADDR" "$case"
  window=$(wait_alarm_window "$LAUNCHED") || fail "$case: no alarm window"
  check "$case: could not close the alarm" alarm_close_all "$window" "$LAUNCHED"
  case $(um_show zelvo.service ActiveState) in
    inactive | failed) ;;
    *) fail "$case: the manager still runs the unit: $(um_show zelvo.service ActiveState)/$(um_show zelvo.service SubState)" ;;
  esac
  one_copy || fail "$case: copies running: $(copies | xargs)"
  kill -TERM "$LAUNCHED"
  wait_until 10 pid_gone "$LAUNCHED" || fail "$case: SIGTERM did not end the program"
}

step "with a user manager: the launcher starts the unit, once"
user_manager_start
um_install_zelvo_unit "$zelvo"
# The session's environment, as the desktop gives it to its autostart programs.
session_env=(env DISPLAY="$DISPLAY" PULSE_SERVER="${PULSE_SERVER:-}")
um_exec "${session_env[@]}" sh "$launcher" || fail "the launcher failed"
pid=$(um_wait_main_pid zelvo.service 0) || fail "the launcher did not start zelvo.service"
check "no tray icon" wait_zelvo_tray_icons "$pid" 1
[ "$(um_systemctl show-environment | sed -n 's/^DISPLAY=//p')" = "$DISPLAY" ] \
  || fail "the launcher did not hand DISPLAY to the user manager"
um_exec "${session_env[@]}" sh "$launcher" || fail "the launcher failed the second time"
sleep 2
one_copy || fail "copies running after the launcher ran twice: $(copies | xargs)"
[ "$(um_show zelvo.service MainPID)" = "$pid" ] || fail "the second run replaced the running copy"
send_alarm --local "Caixa 1" "$RX_ADDR" "Supervisionado"
kill -KILL "$pid"
pid=$(um_wait_main_pid zelvo.service "$pid") || fail "not restarted after kill -9: unsupervised"
window=$(wait_alarm_window "$pid") || fail "the pending alarm did not come back"
check "could not close the alarm" alarm_close_all "$window" "$pid"
one_copy || fail "copies running after the restart: $(copies | xargs)"

step "a masked unit: the launcher starts nothing"
um_systemctl mask --now zelvo.service >/dev/null 2>&1 || fail "could not mask the unit"
wait_until 10 no_copy || fail "masking did not stop it"
um_exec "${session_env[@]}" sh "$launcher" || fail "the launcher failed with the unit masked"
sleep 2
[ -z "$(copies)" ] || fail "the launcher started a copy of a masked unit: $(copies | xargs)"

step "a unit that cannot start, given up at its start limit: the launcher runs the program itself"
um_systemctl unmask zelvo.service >/dev/null 2>&1 || fail "could not unmask the unit"
# The user's own drop-in, left from an older installation, names a program that is gone:
# every start fails.
old_drop_in=$TEST_TMP/user-manager/config/systemd/user/zelvo.service.d
mkdir -p "$old_drop_in"
printf '[Service]\nExecStart=\nExecStart=%s\n' "$TEST_TMP/opt/zelvo" >"$old_drop_in/old-path.conf"
um_systemctl daemon-reload || fail "daemon-reload"
um_systemctl start zelvo.service 2>/dev/null && fail "the unit started without its program"
unit_given_up() {
  [ "$(um_show zelvo.service ActiveState)" = failed ]
}
wait_until 60 unit_given_up || fail "the manager did not give the unit up: $(um_show zelvo.service ActiveState)"
echo "the manager gave the unit up after $(um_show zelvo.service NRestarts) restarts"
launch_program_itself
sleep 3
check_launched_program "start limit" "Caixa 3"

step "no unit at all: the launcher runs the program itself"
rm -rf "$old_drop_in" "$UM_UNITS/zelvo.service"
um_systemctl daemon-reload || fail "daemon-reload"
[ "$(um_show zelvo.service LoadState)" = not-found ] || fail "the unit is still there"
launch_program_itself
check_launched_program "no unit" "Caixa 4"
_um_stop

step "without a user manager: the launcher runs the program itself, once"
mkdir -m 700 "$TEST_TMP/no-manager"
ZELVO=$launcher
# The launcher execs the program, keeping its process id.
netns_start rx env XDG_RUNTIME_DIR="$TEST_TMP/no-manager" sh "$launcher" \
  >"$TEST_TMP/launcher.out" 2>"$TEST_TMP/launcher.err" || fail "could not start the launcher"
pid=$NETNS_PID
track_pid "$pid" zelvo
at_exit "kill -TERM $pid 2>/dev/null"
check "no tray icon" wait_zelvo_tray_icons "$pid" 1
[ "$(readlink "/proc/$pid/exe")" = "$zelvo" ] || fail "the launcher did not become the program"
one_copy || fail "copies running: $(copies | xargs)"
send_alarm --local "Caixa 2" "$RX_ADDR" "Sem supervisor"
window=$(wait_alarm_window "$pid") || fail "no alarm window"
check "could not close the alarm" alarm_close_all "$window" "$pid"
kill -TERM "$pid"
wait_until 10 pid_gone "$pid" || fail "SIGTERM did not end it"
finish
