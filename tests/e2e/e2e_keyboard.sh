#!/bin/bash
# The alarm window from the keyboard, heard on a recording: Escape does nothing; Return
# presses the focused button, which is "Silenciar" each time the window comes up, also
# after "Fechar" was clicked (a clicked button takes the focus); Tab moves on to "Fechar".
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin_listening "$@"

step "an alarm"
alarm_with_siren

step "Escape does nothing"
check "could not type Escape" alarm_key_timed "$ALARM_WINDOW" Escape
escaped=$PRESS_TIME
# The siren goes on without a break for as long as the window is watched after it.
blink_watch_start "$ALARM_WINDOW" || fail "the alarm window vanished after Escape"
blink_wait_seen 2 10 || fail "the window stopped blinking after Escape"
siren_wait_recorded "$(calc "$escaped + 1.5")" 15 || fail "the recording did not go on"
siren_measure "$escaped" "$(calc "$escaped + 1.5")"
check_range "share of the 1.5 s after Escape with the siren loud" "${SIREN[loud]}" 0.9 1
check_range "longest silence in the 1.5 s after Escape (s)" "${SIREN[longest_silence]}" 0 0.2
check "Escape put the window away" alarm_window_visible "$RECEIVER_PID"
[ "$(zelvo_tray_icon_count "$RECEIVER_PID")" -eq 0 ] || fail "Escape brought the tray icon back"
check "Escape ended the program" zelvo_running "$RECEIVER_PID"

step "Return presses Silenciar"
check "could not type Return" alarm_key_timed "$ALARM_WINDOW" Return
silenced=$PRESS_TIME
siren_check_sounding_until "$silenced"
siren_measure_stop "$silenced" 2
# A key press shows the button down for a tenth of a second before it acts, as Qt
# animates it.
check_range "siren still heard after Return (s)" "$SIREN_STOP_LATENCY" 0 0.4
check "Return put the window away" alarm_window_visible "$RECEIVER_PID"
[ "$(zelvo_tray_icon_count "$RECEIVER_PID")" -eq 0 ] || fail "Return brought the tray icon back"

step "Fechar, clicked, takes the focus"
check "could not click Fechar" alarm_click_fechar "$ALARM_WINDOW"
check "the alarm window stayed after Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30
check "the tray icon did not come back" wait_zelvo_tray_icons "$RECEIVER_PID" 1

step "at the next alarm the focus is on Silenciar again: Return presses it"
ALARM_SENT=$(epoch_now)
send_alarm --local "Portaria Norte" "$RX_ADDR" "Visitante passou mal na entrada"
ALARM_WINDOW=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window for the second alarm"
siren_wait_heard "$ALARM_SENT" 1 || fail "no siren within 15 s of the second alarm"
check "could not type Return" alarm_key_timed "$ALARM_WINDOW" Return
silenced=$PRESS_TIME
siren_check_sounding_until "$silenced"
siren_measure_stop "$silenced" 2
check_range "siren still heard after Return (s)" "$SIREN_STOP_LATENCY" 0 0.4
check "Return put the window away: it pressed Fechar" alarm_window_visible "$RECEIVER_PID"

step "Tab moves on to Fechar: Return presses it"
check "could not type Tab" alarm_key_timed "$ALARM_WINDOW" Tab
check "could not type Return" alarm_key_timed "$ALARM_WINDOW" Return
check "Return did not put the window away" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30
check "the tray icon did not come back" wait_zelvo_tray_icons "$RECEIVER_PID" 1

check "the program ended" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
