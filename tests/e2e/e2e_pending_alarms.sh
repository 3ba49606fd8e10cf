#!/bin/bash
# Two alarms from two places two seconds apart: the window shows the newer one, when it
# was received, and says "Mais 1 alarme". A real click on "Fechar" closes that one and
# shows the older, with its own time, still blinking, with the tray icon still away; a
# second click puts the window away and the tray icon comes back.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"
desktop_can_read_text || fail "no OCR (tesseract with English): install the test packages (scripts/install-deps.sh test)"

start_receiver_with_tray

step "an alarm from Sala 12, then one from Portaria Norte two seconds later"
first_sent=$(epoch_now)
send_alarm --local "Sala 12 - Bloco B" "$RX_ADDR" "Paciente caiu no corredor."
first_acked=$(epoch_now)
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
alarm_wait_text "$window" "$LOCAL_BOX" "Sala 12 - Bloco B" || fail "the location reads '$ALARM_TEXT'"
alarm_wait_received "$window" "$first_sent" "$first_acked" || fail "the time line reads '$ALARM_TEXT' for an alarm sent at $(date -d "@${first_sent%.*}" +%T)"
echo "the time line reads '$ALARM_TEXT'"
# A second person presses their button a moment later: not a wait for anything. Two
# seconds, so that the two times differ whenever within a second they are sent.
sleep 2
second_sent=$(epoch_now)
send_alarm --local "Portaria Norte" "$RX_ADDR" "Visitante passou mal na entrada"
second_acked=$(epoch_now)
alarm_wait_text "$window" "$LOCAL_BOX" "Portaria Norte" || fail "the newer alarm's location reads '$ALARM_TEXT'"
alarm_wait_received "$window" "$second_sent" "$second_acked" || fail "the time line of the newer alarm reads '$ALARM_TEXT'"
echo "the time line reads '$ALARM_TEXT'"
alarm_wait_text "$window" "$MESSAGE_BOX" "Visitante passou mal na entrada" || fail "the message reads '$ALARM_TEXT'"
alarm_wait_text "$window" "$PENDING_BOX" "Mais 1 alarme" || fail "the pending line reads '$ALARM_TEXT'"
[ "$(visible_windows "$ALARM_TITLE" "$RECEIVER_PID")" = "$window" ] || fail "not one alarm window for both alarms"

step "Fechar closes the newer alarm: the older one is shown, still blinking"
check "could not click Fechar" alarm_click_fechar "$window"
alarm_wait_text "$window" "$LOCAL_BOX" "Sala 12 - Bloco B" || fail "after Fechar the location reads '$ALARM_TEXT'"
alarm_wait_text "$window" "$MESSAGE_BOX" "Paciente caiu no corredor." || fail "after Fechar the message reads '$ALARM_TEXT'"
alarm_wait_text "$window" "$PENDING_BOX" "" || fail "with one alarm left the pending line reads '$ALARM_TEXT'"
alarm_wait_received "$window" "$first_sent" "$first_acked" || fail "after Fechar the time line reads '$ALARM_TEXT', not the older alarm's"
echo "after Fechar the time line reads '$ALARM_TEXT'"
check "the window went away with an alarm still pending" alarm_window_visible "$RECEIVER_PID"
closed=$(epoch_now)
check "the alarm window vanished" blink_watch_start "$window"
# The first colour seen, then two changes.
blink_wait_seen 3 10 || { blink_show "$closed"; fail "the window did not go on blinking after the first Fechar"; }
echo "colours after the first Fechar:"
blink_show "$closed"
blink_check_pace
[ "$(zelvo_tray_icon_count "$RECEIVER_PID")" -eq 0 ] || fail "the tray icon came back with an alarm still pending"

step "Fechar again: the window goes away and the tray icon comes back"
check "could not click Fechar" alarm_click_fechar "$window"
check "the alarm window stayed after the last Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30
check "the tray icon did not come back" wait_zelvo_tray_icons "$RECEIVER_PID" 1

step "the next alarm starts afresh: one alarm, no pending line"
send_alarm --local "Caixa 3" "$RX_ADDR" "Assalto"
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window for the next alarm"
alarm_wait_text "$window" "$LOCAL_BOX" "Caixa 3" || fail "the location reads '$ALARM_TEXT'"
alarm_wait_text "$window" "$PENDING_BOX" "" || fail "the pending line reads '$ALARM_TEXT'"

check "the program ended" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
