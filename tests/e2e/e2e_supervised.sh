#!/bin/bash
# The receiver under a real systemd --user, started by the package's unit with the
# graphical session's stand-in target, on Xvfb with icewm, alarms over network
# namespaces, the siren recorded:
# - kill -9, SIGSEGV, SIGABRT: restarted; an alarm sent 3 s after the kill is
#   acknowledged and shown (the time from kill -9 to the next "ACK" is printed);
# - two alarms pending, then kill -9: both are on screen again after the restart (the
#   pending line read by OCR), the siren sounding;
# - SIGSTOP: the watchdog has it restarted, the alarm pending before on screen again;
# - the window's thread hung alone (its X server stopped): alarms sent meanwhile are
#   acknowledged by the listener, and shown after the watchdog's restart;
# - `systemctl --user restart` with two alarms pending: both on screen again in the next
#   copy, the siren sounding, and no "ACK" for them reaches the sender again (one for a
#   new alarm does);
# - SIGTERM with an alarm pending, and the window manager's close with three: exit 0,
#   not restarted; started again by hand, the next copy shows them all;
# - "Sair" from the tray menu (offered only while no alarm is up): not restarted, and no
#   pending file is left;
# - the display taken away for good: at most a few restarts.
source "$(dirname "$0")/../lib/e2e.sh"
source "$(dirname "$0")/../lib/user_manager.sh"
e2e_use_sound
e2e_begin "$@"
user_manager_require
netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
user_manager_start
um_install_zelvo_unit "$(realpath "$ZELVO")"
um_systemctl set-environment DISPLAY="$DISPLAY" PULSE_SERVER="$PULSE_SERVER" || fail "set-environment"
siren_record_start

unit=zelvo.service
pending_file=$UM_RUNTIME/zelvo/pending
at_failure 'um_systemctl status $unit; cat "$TEST_TMP/user-manager.log"'

# Waits for the unit's next main process (other than OLD); sets PID.
next_copy() {
  PID=$(um_wait_main_pid "$unit" "${1:-0}" "${2:-40}") || fail "$unit was not (re)started: $(um_show $unit Result)"
  track_pid "$PID" zelvo
}
# The same, idle: its tray icon up.
next_idle_copy() {
  next_copy "$@"
  check "no tray icon for process $PID" wait_zelvo_tray_icons "$PID" 1 30
}

# Sends an alarm once every 0.1 s until one is acknowledged; prints the seconds since
# epoch FROM.
first_ack_after() {
  local from=$1 deadline=$((SECONDS + 40))
  while ((SECONDS < deadline)); do
    send_from tx --tries 1 --timeout 0.1 --local "Teste" "$RX_ADDR" "Reinício"
    if [ "$SEND_STATUS" -eq 0 ]; then
      calc "$(epoch_now) - $from"
      return 0
    fi
  done
  return 1
}

step "the session target starts the unit"
um_systemctl start zelvo-test-session.target || fail "could not start the stand-in session target"
next_idle_copy
[ "$(um_show $unit Type)" = notify ] || fail "the unit is not Type=notify"
send_alarm --local "Caixa 0" "$RX_ADDR" "Primeiro"
window=$(wait_alarm_window "$PID") || fail "no alarm window"
check "could not close the alarm" alarm_close_all "$window" "$PID"

for signal in KILL SEGV ABRT; do
  step "SIG$signal: restarted, and an alarm 3 s later is acknowledged and shown"
  old=$PID
  killed=$(epoch_now)
  kill -"$signal" "$old"
  if [ "$signal" = KILL ]; then
    echo "figure: kill -9 to the next ACK: $(first_ack_after "$killed" || echo never) s"
  else
    sleep 3
    send_alarm --local "Caixa $signal" "$RX_ADDR" "Depois do SIG$signal"
  fi
  next_copy "$old"
  window=$(wait_alarm_window "$PID") || fail "no alarm window after SIG$signal"
  check "could not close the alarm" alarm_close_all "$window" "$PID"
done

step "two alarms pending, kill -9: both on screen again with the siren"
send_alarm --local "Caixa 1" "$RX_ADDR" "Assalto"
send_alarm --local "Caixa 2" "$RX_ADDR" "Fogo"
window=$(wait_alarm_window "$PID") || fail "no alarm window"
if desktop_can_read_text; then
  alarm_wait_text "$window" "$PENDING_BOX" "Mais 1 alarme" || fail "before: the pending line reads '$ALARM_TEXT'"
fi
[ -s "$pending_file" ] || fail "no pending file at $pending_file"
old=$PID
kill -KILL "$old"
killed=$(epoch_now)
next_copy "$old"
window=$(wait_alarm_window "$PID") || fail "the pending alarms did not come back"
siren_wait_heard "$killed" 1 || fail "no siren after the restart"
if desktop_can_read_text; then
  alarm_wait_text "$window" "$PENDING_BOX" "Mais 1 alarme" || fail "after: the pending line reads '$ALARM_TEXT'"
  alarm_wait_text "$window" "$LOCAL_BOX" "Caixa 2" || fail "after: the newest alarm's place reads '$ALARM_TEXT'"
else
  echo "NOTE: the texts were not read: no OCR (tesseract) on this machine"
fi
check "could not close the alarms" alarm_close_all "$window" "$PID"
wait_until 5 test ! -e "$pending_file" || fail "the pending file stayed after the last Fechar"

step "SIGSTOP: the watchdog has it restarted, the pending alarm on screen again"
send_alarm --local "Caixa 3" "$RX_ADDR" "Parado"
window=$(wait_alarm_window "$PID") || fail "no alarm window"
old=$PID
stopped=$(epoch_now)
kill -STOP "$old"
next_copy "$old" 45
window=$(wait_alarm_window "$PID") || fail "the pending alarm did not come back"
echo "figure: SIGSTOP to the alarm back on screen: $(calc "$(epoch_now) - $stopped") s"
if desktop_can_read_text; then
  alarm_wait_text "$window" "$LOCAL_BOX" "Caixa 3" || fail "after: the alarm's place reads '$ALARM_TEXT'"
fi
check "could not close the alarm" alarm_close_all "$window" "$PID"

step "the window's thread hung alone: alarms acknowledged meanwhile come up after the restart"
old=$PID
kill -STOP "$DESKTOP_XVFB_PID"
at_exit "kill -CONT $DESKTOP_XVFB_PID 2>/dev/null"
hung=$(epoch_now)
send_alarm --local "Caixa 4" "$RX_ADDR" "Durante"
send_alarm --local "Caixa 5" "$RX_ADDR" "Travado"
send_alarm --local "Caixa 6" "$RX_ADDR" "Ainda"
# The X server comes back once the watchdog has ended the hung copy.
wait_until 45 pid_gone "$old" || fail "the copy with the hung window was not ended"
echo "the hung copy was ended $(calc "$(epoch_now) - $hung") s after its X server stopped"
kill -CONT "$DESKTOP_XVFB_PID"
next_copy "$old"
window=$(wait_alarm_window "$PID") || fail "the alarms acknowledged during the hang did not come up"
if desktop_can_read_text; then
  alarm_wait_text "$window" "$PENDING_BOX" "Mais 2 alarmes" || fail "after: the pending line reads '$ALARM_TEXT'"
  alarm_wait_text "$window" "$LOCAL_BOX" "Caixa 6" || fail "after: the newest alarm's place reads '$ALARM_TEXT'"
fi
check "could not close the alarms" alarm_close_all "$window" "$PID"

step "systemctl --user restart with two alarms pending: both back, not answered again"
send_alarm --local "Caixa 8" "$RX_ADDR" "Antes do reinício"
send_alarm --local "Caixa 9" "$RX_ADDR" "Também antes"
window=$(wait_alarm_window "$PID") || fail "no alarm window"
if desktop_can_read_text; then
  alarm_wait_text "$window" "$PENDING_BOX" "Mais 1 alarme" || fail "before: the pending line reads '$ALARM_TEXT'"
fi
old=$PID
# From here on the sender's port hears whatever the receiver sends it.
ack_listen_start
restarted=$(epoch_now)
um_systemctl restart "$unit" || fail "systemctl --user restart $unit failed"
next_copy "$old"
window=$(wait_alarm_window "$PID") || fail "the alarms pending at the restart did not come back"
siren_wait_heard "$restarted" 1 || fail "no siren after the restart"
echo "figure: restart to the alarms back on screen: $(calc "$(epoch_now) - $restarted") s"
if desktop_can_read_text; then
  alarm_wait_text "$window" "$PENDING_BOX" "Mais 1 alarme" || fail "after: the pending line reads '$ALARM_TEXT'"
  alarm_wait_text "$window" "$LOCAL_BOX" "Caixa 9" || fail "after: the newest alarm's place reads '$ALARM_TEXT'"
fi
# The new copy has shown them and sounded the siren for a second: an answer of its own
# for them would have reached the sender by now.
[ "$(ack_count)" -eq 0 ] || fail "the alarms taken over were answered again: $(cat "$ACK_LOG")"
echo "ok: no ACK reached the sender after the restart"
# A new alarm is answered, and the listener hears that.
send_alarm_datagram "Caixa 13" "Depois do reinício"
check "the new alarm's answer did not reach the sender's port" wait_until 10 eval '[ "$(ack_count)" -eq 1 ]'
ack_listen_stop
if desktop_can_read_text; then
  alarm_wait_text "$window" "$PENDING_BOX" "Mais 2 alarmes" || fail "with the new alarm the pending line reads '$ALARM_TEXT'"
fi
check "could not close the alarms" alarm_close_all "$window" "$PID"
wait_until 5 test ! -e "$pending_file" || fail "the pending file stayed after the last Fechar"

# Not restarted: the unit stays inactive while a restart would have come and gone, and
# the program ended with exit code 0.
unit_inactive() {
  [ "$(um_show $unit ActiveState)" = inactive ]
}
check_not_restarted() {
  local restarts=$1 cause=$2
  wait_until 10 unit_inactive || fail "$cause: the unit is $(um_show $unit ActiveState)"
  sleep 3
  [ "$(um_show $unit ActiveState)" = inactive ] || fail "$cause: restarted ($(um_show $unit ActiveState))"
  [ "$(um_show $unit NRestarts)" = "$restarts" ] || fail "$cause: NRestarts went from $restarts to $(um_show $unit NRestarts)"
  [ "$(um_show $unit Result)" = success ] && [ "$(um_show $unit ExecMainStatus)" = 0 ] ||
    fail "$cause: result $(um_show $unit Result), exit status $(um_show $unit ExecMainStatus)"
}

step "SIGTERM with an alarm pending: not restarted, the alarm back at the next start"
send_alarm --local "Caixa 7" "$RX_ADDR" "Pendente"
window=$(wait_alarm_window "$PID") || fail "no alarm window"
restarts=$(um_show $unit NRestarts)
kill -TERM "$PID"
check_not_restarted "$restarts" "SIGTERM"
[ -s "$pending_file" ] || fail "SIGTERM: the pending alarm was not kept in $pending_file"
um_systemctl start "$unit" || fail "could not start $unit again"
next_copy
window=$(wait_alarm_window "$PID") || fail "the alarm pending at SIGTERM did not come back"
if desktop_can_read_text; then
  alarm_wait_text "$window" "$LOCAL_BOX" "Caixa 7" || fail "after: the alarm's place reads '$ALARM_TEXT'"
  alarm_wait_text "$window" "$PENDING_BOX" "" || fail "after: the pending line reads '$ALARM_TEXT'"
fi
check "could not close the alarm" alarm_close_all "$window" "$PID"
wait_until 5 test ! -e "$pending_file" || fail "the pending file stayed after the last Fechar"

step "the window manager's close with three alarms pending: not restarted, the three back at the next start"
send_alarm --local "Caixa 10" "$RX_ADDR" "Primeiro de três"
send_alarm --local "Caixa 11" "$RX_ADDR" "Segundo de três"
send_alarm --local "Caixa 12" "$RX_ADDR" "Terceiro de três"
window=$(wait_alarm_window "$PID") || fail "no alarm window"
if desktop_can_read_text; then
  alarm_wait_text "$window" "$PENDING_BOX" "Mais 2 alarmes" || fail "before: the pending line reads '$ALARM_TEXT'"
fi
# A start by hand counts the restarts afresh.
restarts=$(um_show $unit NRestarts)
check "could not ask the window manager to close the window" alarm_window_close "$window"
check_not_restarted "$restarts" "the window manager's close"
[ -s "$pending_file" ] || fail "the window manager's close: the pending alarms were not kept in $pending_file"
um_systemctl start "$unit" || fail "could not start $unit again"
next_copy
window=$(wait_alarm_window "$PID") || fail "the alarms pending at the close did not come back"
if desktop_can_read_text; then
  alarm_wait_text "$window" "$PENDING_BOX" "Mais 2 alarmes" || fail "after: the pending line reads '$ALARM_TEXT'"
  alarm_wait_text "$window" "$LOCAL_BOX" "Caixa 12" || fail "after: the newest alarm's place reads '$ALARM_TEXT'"
fi
check "could not close the alarms" alarm_close_all "$window" "$PID"
wait_until 5 test ! -e "$pending_file" || fail "the pending file stayed after the last Fechar"

step "Sair from the tray menu: not restarted, no pending file"
check "no tray icon after the last Fechar" wait_zelvo_tray_icons "$PID" 1 30
restarts=$(um_show $unit NRestarts)
check "could not right-click the tray icon" tray_icon_click "$TRAY_CLASS" "$PID" 3
menu=$(wait_popup "$PID") || fail "no menu after a right-click on the tray icon"
read -r mx my mw mh < <(window_geometry "$menu")
check "could not click Sair" click_at $((mx + mw / 2)) $((my + mh / 2))
check_not_restarted "$restarts" "Sair"
# "Sair" is offered only while no alarm is up: nothing was pending.
[ ! -e "$pending_file" ] || fail "Sair: a pending file was left: $(head -c 300 "$pending_file")"

step "the display taken away for good: at most a few restarts"
um_systemctl start "$unit" || fail "could not start $unit again"
next_idle_copy
restarts=$(um_show $unit NRestarts)
gone=$(epoch_now)
_desktop_stop_pid "$DESKTOP_XVFB_PID"
settled() {
  case $(um_show $unit ActiveState) in
    active | activating | deactivating) return 1 ;;
  esac
}
wait_until 60 settled || fail "still $(um_show $unit ActiveState) a minute after the display went"
sleep 5
final=$(um_show $unit NRestarts)
echo "figure: restarts after the display went: $((final - restarts)) (result $(um_show $unit Result), $(um_show $unit ActiveState) after $(calc "$(epoch_now) - $gone") s)"
# Exit 69 (display gone) is not restarted at all. A program that ends otherwise without
# its display (it aborts at start-up) meets the unit's start limit, ten starts in a
# minute, those of this test's last minute included: ten restarts at most.
expect_number "restarts after the display went" "$((final - restarts))" -le 10
finish
