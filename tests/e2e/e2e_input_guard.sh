#!/bin/bash
# No alarm dismissed unseen. For a second after the alarm window comes up, and after
# "Fechar" brings up the next alarm, its buttons ignore clicks and keys: a space typed on
# at once leaves the siren sounding; a click that lands on "Fechar" as the window appears
# leaves the alarm up; a double click on "Fechar" with two alarms pending closes one.
# After that second both work, and alarms arriving every 0.3 s do not keep "Silenciar"
# from working. Clicks and keys are real ones; the siren is heard on a recording.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin_listening "$@"
e2e_need_load

# Sends an alarm from host tx and waits, looking as often as it can, for the alarm window
# to come up; leaves its id in WINDOW and the time it was seen in UP_AT (epoch). The
# window's second counts from its first paint, which follows its mapping: whatever is
# done less than a second after UP_AT falls within it. Here that is a tenth of a second
# or two; up to 0.8 s is allowed for a loaded machine.
alarm_and_watch_up() {
  ALARM_SENT=$(epoch_now)
  send_alarm "$@"
  wait_until 30 _alarm_window_seen || fail "no alarm window"
  UP_AT=$(epoch_now)
  alarm_input_guard_start
}
_alarm_window_seen() {
  local deadline=$((SECONDS + 1))
  while ((SECONDS <= deadline)); do
    WINDOW=$(visible_windows "$ALARM_TITLE" | head -n 1)
    [ -n "$WINDOW" ] && return 0
  done
  return 1
}

# The middle of a button given as "X Y WIDTH HEIGHT", on the screen, for window WINDOW.
button_on_screen() {
  local x y w h wx wy
  read -r x y w h <<<"$2"
  read -r wx wy _ _ < <(window_geometry "$1") || return 1
  echo $((wx + x + w / 2)) $((wy + y + h / 2))
}

# Puts the pointer on the screen at "X Y".
pointer_to() {
  local x y
  read -r x y <<<"$1"
  xdotool mousemove "$x" "$y" && wait_until 10 _pointer_at "$x" "$y"
}

# Fails unless the siren sounded on through the second from epoch FROM: what the
# operator did (WHAT) shortly before FROM did not silence it. Silenced, the siren would
# be still from then on; a loaded machine's sound server may drop out for a tenth of a
# second or two, which is no silence of the siren.
siren_check_sounding_after() {
  local from=$1
  siren_wait_recorded "$(calc "$from + 1")" 15 || fail "the recording did not go on"
  siren_measure "$from" "$(calc "$from + 1")"
  check_range "share of the second after $2 with the siren loud" "${SIREN[loud]}" 0.6 1
  check_range "longest silence in the second after $2 (s)" "${SIREN[longest_silence]}" 0 0.3
}

# Prints how long after epoch FROM it is now, in seconds.
since() {
  calc "$(epoch_now) - $1"
}

step "a space typed at once, on the focused Silenciar: the siren sounds on"
alarm_and_watch_up --local "Sala 12 - Bloco B" "$RX_ADDR" "Paciente caiu no corredor."
# The window takes the keyboard focus as it comes up; the space goes to it then.
check "the alarm window did not take the focus" wait_until 5 eval '[ "$(xdotool getwindowfocus)" = "$WINDOW" ]'
xdotool key --clearmodifiers space || fail "could not type a space"
typed=$(epoch_now)
echo "space typed $(calc "$typed - $UP_AT") s after the window was seen"
check_range "space typed after the window came up (s)" "$(calc "$typed - $UP_AT")" 0 0.8
siren_wait_heard "$ALARM_SENT" 1 || fail "the siren did not sound on for a second after the alarm and the space"
heard=$(calc "$ALARM_SENT + $SIREN_ONSET")
# A space that pressed "Silenciar" would have silenced the siren within a few tenths.
siren_check_sounding_after "$(calc "($typed > $heard ? $typed : $heard) + 0.3")" "the space"
check "the window went away" alarm_window_visible "$RECEIVER_PID"

step "1.5 s after the window came up, the space silences the siren"
check "could not type a space" alarm_key_timed "$WINDOW" space
echo "space typed $(calc "$PRESS_TIME - $UP_AT") s after the window was seen"
siren_measure_stop "$PRESS_TIME" 2
check_range "siren still heard after the space (s)" "$SIREN_STOP_LATENCY" 0 0.4
check "the space put the window away" alarm_window_visible "$RECEIVER_PID"
check "could not click Fechar" alarm_click_fechar "$WINDOW"
check "the alarm window stayed after Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30

step "a click where Fechar appears, as the window comes up: the alarm stays"
fechar=$(button_on_screen "$WINDOW" "$FECHAR_BUTTON") || fail "the alarm window vanished"
check "could not move the pointer" pointer_to "$fechar"
alarm_and_watch_up --local "Portaria Norte" "$RX_ADDR" "Visitante passou mal na entrada"
xdotool click 1 || fail "could not click"
clicked=$(epoch_now)
echo "clicked $(calc "$clicked - $UP_AT") s after the window was seen"
check_range "click after the window came up (s)" "$(calc "$clicked - $UP_AT")" 0 0.8
# Had it pressed Fechar, the window would be gone by now.
wait_until 5 epoch_reached "$(calc "$clicked + 1")"
check "the click put the window away" alarm_window_visible "$RECEIVER_PID"
[ "$(zelvo_tray_icon_count "$RECEIVER_PID")" -eq 0 ] || fail "the click brought the tray icon back"
[ "$(button_on_screen "$WINDOW" "$FECHAR_BUTTON")" = "$fechar" ] || fail "the window came up elsewhere: the click missed Fechar"
siren_wait_heard "$ALARM_SENT" 1 || fail "the siren did not sound on for a second after the alarm and the click"
heard=$(calc "$ALARM_SENT + $SIREN_ONSET")
siren_check_sounding_after "$(calc "($clicked > $heard ? $clicked : $heard) + 0.3")" "the click"

step "1.5 s after the window came up, Fechar closes the alarm"
check "could not click Fechar" alarm_click_timed "$WINDOW" "$FECHAR_BUTTON"
echo "clicked $(calc "$PRESS_TIME - $UP_AT") s after the window was seen"
check "the alarm window stayed after Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30
check "the tray icon did not come back" wait_zelvo_tray_icons "$RECEIVER_PID" 1

step "two alarms pending: a double click on Fechar closes one"
send_alarm --local "Sala 12 - Bloco B" "$RX_ADDR" "Paciente caiu no corredor."
send_alarm --local "Caixa 3" "$RX_ADDR" "Assalto"
WINDOW=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
if desktop_can_read_text; then
  alarm_wait_text "$WINDOW" "$PENDING_BOX" "Mais 1 alarme" || fail "the pending line reads '$ALARM_TEXT'"
fi
check "could not move the pointer" pointer_to "$(button_on_screen "$WINDOW" "$FECHAR_BUTTON")"
alarm_input_guard_wait || fail "the clock went back"
xdotool click --repeat 2 --delay 80 1 || fail "could not double-click"
clicked=$(epoch_now)
alarm_input_guard_start
# A second alarm closed would have put the window away by now.
wait_until 5 epoch_reached "$(calc "$clicked + 1")"
check "the double click closed both alarms" alarm_window_visible "$RECEIVER_PID"
if desktop_can_read_text; then
  alarm_wait_text "$WINDOW" "$LOCAL_BOX" "Sala 12 - Bloco B" || fail "after the double click the location reads '$ALARM_TEXT'"
  alarm_wait_text "$WINDOW" "$PENDING_BOX" "" || fail "after the double click the pending line reads '$ALARM_TEXT'"
else
  echo "not checked: which alarm is shown (no tesseract)"
fi
check "could not click Fechar" alarm_click_fechar "$WINDOW"
check "the alarm window stayed after the last Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30

step "alarms every 0.3 s: Silenciar, right after the last, silences the siren"
STORM_COUNT=10
netns_start tx "$LOAD" rtt "$RX_ADDR" "$STORM_COUNT" "$TEST_TMP/storm.samples" --every-us 300000 \
  --local Tempestade >"$TEST_TMP/storm.out" 2>"$TEST_TMP/storm.err" || fail "zelvo-load did not start"
storm_pid=$NETNS_PID storm_job=$NETNS_JOB
track_pid "$storm_pid" zelvo-load
at_exit "kill -KILL $storm_pid 2>/dev/null"
WINDOW=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window in the storm"
check "could not move the pointer" pointer_to "$(button_on_screen "$WINDOW" "$SILENCIAR_BUTTON")"
wait "$storm_job" || fail "zelvo-load failed: $(cat "$TEST_TMP/storm.err")"
last_alarm=$(epoch_now)
cat "$TEST_TMP/storm.out"
declare -A STORM
read_figures STORM <"$TEST_TMP/storm.out"
[ "${STORM[acked]:-0}" -eq "$STORM_COUNT" ] || fail "only ${STORM[acked]:-0} of $STORM_COUNT alarms acknowledged"
# At once, while a second started again by the last alarm would still be running. The
# siren is heard up to the moment before the click and not after it.
pressing=$(epoch_now)
xdotool click 1 || fail "could not click Silenciar"
clicked=$(epoch_now)
echo "clicked $(calc "$clicked - $last_alarm") s after the last alarm was acknowledged"
check_range "click after the last alarm (s)" "$(calc "$clicked - $last_alarm")" 0 0.9
siren_wait_recorded "$pressing" 15 || fail "the recording did not go on"
siren_measure "$(calc "$pressing - 1")" "$pressing"
check_range "share of the second before Silenciar with the siren" "${SIREN[audible]}" 0.5 1
siren_measure_stop "$pressing" 2
check_range "siren still heard after the click on Silenciar (s)" "$SIREN_STOP_LATENCY" 0 0.4
check "Silenciar put the window away" alarm_window_visible "$RECEIVER_PID"
check "could not click Fechar" alarm_click_fechar "$WINDOW"
check "the alarm window stayed after Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30

check "the program ended" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
