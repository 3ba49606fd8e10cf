#!/bin/bash
# The siren as the operator hears it, recorded from a private sound server: an alarm
# sets it off (a sweep between 600 Hz and 1.4 kHz); "Silenciar" stops it at once while
# the window stays and keeps blinking; the next alarm sets it off again; "Fechar" stops
# it too, puts the window away and brings the tray icon back. Clicks are real ones.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin_listening "$@"

step "an alarm sets the siren off"
alarm_with_siren 2
check_range "siren heard after the alarm was sent (s)" "$SIREN_ONSET" 0 1.0
siren_measure "$ALARM_SENT"
# The strongest frequency of each 10 ms of full-level siren: its median and its 5th and
# 95th percentiles lie in the sweep (with 5 % for the analysis).
check_range "median pitch (Hz)" "${SIREN[freq_median]}" 600 1400
check_range "5th percentile of the pitch (Hz)" "${SIREN[freq_low]}" 570 1470
check_range "95th percentile of the pitch (Hz)" "${SIREN[freq_high]}" 570 1470
check_range "level of the siren (dBFS)" "${SIREN[level_db]}" -30 0

step "Silenciar stops the siren; the window stays and blinks on"
check "could not click Silenciar" alarm_click_timed "$ALARM_WINDOW" "$SILENCIAR_BUTTON"
silenced=$PRESS_TIME
blink_watch_start "$ALARM_WINDOW" || fail "the alarm window vanished after Silenciar"
blink_wait_seen 3 10 || { blink_show "$silenced"; fail "the window stopped blinking after Silenciar"; }
echo "colours after Silenciar:"
blink_show "$silenced"
blink_check_pace
check "the window was put away by Silenciar" alarm_window_visible "$RECEIVER_PID"
[ "$(zelvo_tray_icon_count "$RECEIVER_PID")" -eq 0 ] || fail "Silenciar brought the tray icon back"
siren_check_sounding_until "$silenced"
siren_measure_stop "$silenced" 2
check_range "siren still heard after the click on Silenciar (s)" "$SIREN_STOP_LATENCY" 0 0.2

step "the next alarm sets it off again"
ALARM_SENT=$(epoch_now)
send_alarm --local "Sala 12 - Bloco B" "$RX_ADDR" "Paciente caiu no corredor."
siren_wait_heard "$ALARM_SENT" 1.5 || fail "no siren within 15 s of the alarm after Silenciar"
check_range "siren heard after the alarm was sent (s)" "$SIREN_ONSET" 0 1.0
check "the window was put away" alarm_window_visible "$RECEIVER_PID"

step "Fechar stops it and puts the window away"
check "could not click Fechar" alarm_click_timed "$ALARM_WINDOW" "$FECHAR_BUTTON"
closed=$PRESS_TIME
check "the alarm window stayed after Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30
check "the tray icon did not come back" wait_zelvo_tray_icons "$RECEIVER_PID" 1
siren_check_sounding_until "$closed"
siren_measure_stop "$closed" 2
check_range "siren still heard after the click on Fechar (s)" "$SIREN_STOP_LATENCY" 0 0.2

check "the program ended" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
