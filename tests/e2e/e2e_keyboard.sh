#!/bin/bash
# The alarm window from the keyboard, heard on a recording: Escape does nothing; Return
# presses the focused button, which is "Silenciar" at first and, once "Fechar" was
# clicked, "Fechar" (a clicked button keeps the focus, also while the window is away).
source "$(dirname "$0")/bench.sh"
bench_use_sound
bench_begin "$@"

start_receiver_with_tray
siren_record_start

step "an alarm"
alarm_with_siren

step "Escape does nothing"
check "could not type Escape" alarm_key_timed "$window" Escape
escaped=$PRESS_TIME
# The siren goes on without a break for as long as the window is watched after it.
blink_watch_start "$window" || fail "the alarm window vanished after Escape"
blink_wait_seen 2 10 || fail "the window stopped blinking after Escape"
siren_wait_recorded "$(calc "$escaped + 1.5")" 15 || fail "the recording did not go on"
siren_measure "$escaped" "$(calc "$escaped + 1.5")"
check_range "share of the 1.5 s after Escape with the siren loud" "$loud" 0.9 1
check_range "longest silence in the 1.5 s after Escape (s)" "$longest_silence" 0 0.2
check "Escape put the window away" alarm_window_visible "$receiver"
[ "$(zelvo_tray_icon_count "$receiver")" -eq 0 ] || fail "Escape brought the tray icon back"
check "Escape ended the program" zelvo_running "$receiver"

step "Return presses Silenciar"
check "could not type Return" alarm_key_timed "$window" Return
silenced=$PRESS_TIME
siren_check_sounding_until "$silenced"
siren_measure_stop "$silenced" 2
# A key press shows the button down for a tenth of a second before it acts, as Qt
# animates it.
check_range "siren still heard after Return (s)" "$SIREN_STOP_LATENCY" 0 0.4
check "Return put the window away" alarm_window_visible "$receiver"
[ "$(zelvo_tray_icon_count "$receiver")" -eq 0 ] || fail "Return brought the tray icon back"

step "Fechar, clicked, takes the focus"
check "could not click Fechar" alarm_click_fechar "$window"
check "the alarm window stayed after Fechar" wait_no_window "$ALARM_TITLE" "$receiver" 30
check "the tray icon did not come back" wait_zelvo_tray_icons "$receiver" 1

step "at the next alarm Return presses Fechar"
sent=$(bench_now)
send_alarm "Portaria Norte" "Visitante passou mal na entrada"
window=$(wait_alarm_window "$receiver") || fail "no alarm window for the second alarm"
siren_wait_heard "$sent" 1 || fail "no siren within 15 s of the second alarm"
check "could not type Return" alarm_key_timed "$window" Return
closed=$PRESS_TIME
check "Return did not put the window away" wait_no_window "$ALARM_TITLE" "$receiver" 30
check "the tray icon did not come back" wait_zelvo_tray_icons "$receiver" 1
siren_check_sounding_until "$closed"
siren_measure_stop "$closed" 2
check_range "siren still heard after Return (s)" "$SIREN_STOP_LATENCY" 0 0.4

check "the program ended" zelvo_running "$receiver"
zelvo_check_stderr "$receiver"
pass
