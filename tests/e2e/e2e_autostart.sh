#!/bin/bash
# The package's launcher, zelvo-session, as the autostart entry (or sway's drop-in) runs
# it on a desktop whose session starts no graphical-session target (Xvfb with icewm):
# - with a user manager (systemd --user, ../lib/user_manager.sh): it hands the display
#   to the manager and starts zelvo.service; run again (a second autostart, a desktop
#   that runs it twice) it starts nothing more: one copy, supervised (kill -9 and it is
#   back);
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
