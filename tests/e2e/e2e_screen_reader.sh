#!/bin/bash
# The alarm told to an operator who does not see it, by the real screen reader Orca 43:
# the program starts with the session, before the screen reader (as from the autostart
# entry); Orca is turned on later. The first alarm is spoken with its place and message,
# in that order, then "Silenciar", which has the focus. An alarm that comes while the
# window is up is spoken, with how many wait, and the focus stays where it was. The
# operator goes to "Fechar" and presses it with the keyboard: the older alarm it brings up
# is spoken. The last "Fechar" puts the window away; the next alarm brings it up with
# the focus on "Silenciar" again, even when it comes while icewm is still dealing with
# the window's going away (icewm then focuses it again before Qt has let go of the focus
# it had, and the window makes itself active). On the
# accessibility bus (pyatspi) the window is an alert whose place, message, time, pending
# line and picture have names.
# With SCREEN_READER_FIRST=1 (CTest's e2e_screen_reader_first) Orca is on before the
# program starts (a user who logs in with the screen reader on) and sees the start-up
# window come and go, and the first alarm is read whole all the same. Orca 43 forgets an
# active window only when the user's own key or click deactivates it, and ignores the
# activation of the window it still holds as active: were the start-up window activated,
# Orca would name only "Silenciar" as the first alarm comes up.
source "$(dirname "$0")/../lib/e2e.sh"
source "$TEST_LIB_DIR/session_bus.sh"
source "$TEST_LIB_DIR/screen_reader.sh"
e2e_begin "$@"
# With a screen reader on, Qt hands each key to it first (through the accessibility
# registry) and waits 100 ms for an answer; on a busy machine Orca answers later, and Qt
# says so and lets the key through to the window.
ZELVO_STDERR_ALLOWED="$ZELVO_STDERR_ALLOWED|^QSpiApplication::keyEventError "
screen_reader_available || fail "no Orca, speech-dispatcher, at-spi2-core or pyatspi: install the test packages (scripts/install-deps.sh test)"

check "no session bus" session_bus_start
check "no accessibility bus" a11y_bus_start
[ "$(a11y_status ScreenReaderEnabled)" = false ] || fail "a screen reader is on before the program starts"
if [ "${SCREEN_READER_FIRST:-0}" = 1 ]; then
  check "Orca did not start" screen_reader_start
  echo "Orca (process $SCREEN_READER_PID) is on; the program starts"
  start_receiver_with_tray
else
  start_receiver_with_tray
  check "Orca did not start" screen_reader_start
  echo "Orca (process $SCREEN_READER_PID) is on"
fi

# The place and the message as Orca is to say them, in this order.
spoken() {
  local place=${1//./\\.} message=${2//./\\.}
  printf '%s' "$place\. $message"
}

# Waits for Orca to say something matching REGEX after the mark; shows what it said.
wait_said() {
  local what=$1 regex=$2
  if screen_reader_wait_said "$regex" 20; then
    echo "Orca said, $what:"
    screen_reader_said | sed 's/^/  | /'
  else
    echo "Orca said:"
    screen_reader_said | sed 's/^/  | /'
    fail "Orca did not say $what (/$regex/)"
  fi
}

# How the time line reads: today's time, or with the date after midnight.
RECEIVED='Recebido (às|em [0-9]{2}/[0-9]{2}/[0-9]{4} às) [0-9]{2}:[0-9]{2}:[0-9]{2}'

# Fails when Orca said something matching REGEX after the mark.
not_said() {
  ! screen_reader_said | grep -Eq -- "$1"
}

# The window comes up with the alarm of PLACE and MESSAGE: Orca reads it as an alert as
# the window is activated (or, activated late, from its announcement), then names
# "Silenciar", which has the focus: nobody clicks or types to get it there.
came_up() {
  local what=$1 place=$2 message=$3
  wait_said "$what" "^(alert|notification) $(spoken "$place" "$message")"
  wait_said "the focused button" "^Silenciar push button"
  # The alarm before the button, and once.
  local said
  said=$(screen_reader_said)
  [ "$(grep -nE "$(spoken "$place" "$message")" <<<"$said" | head -n 1 | cut -d: -f1)" -lt "$(grep -n "Silenciar push button" <<<"$said" | head -n 1 | cut -d: -f1)" ] ||
    fail "the button was spoken before the alarm"
  expect "the alarm was spoken with its time" grep -qE "$RECEIVED" <<<"$said"
  expect "the alarm was spoken twice" test "$(grep -cE "$(spoken "$place" "$message")" <<<"$said")" -eq 1
}

# The line that says what has the focus: Orca names a push button as it gets the focus.
focus_on() {
  screen_reader_said | grep -Eq "^$1 push button"
}

step "the first alarm: place and message, then Silenciar"
screen_reader_mark
send_alarm --local "Sala 12 - Bloco B" "$RX_ADDR" "Paciente caiu no corredor."
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
came_up "the first alarm" "Sala 12 - Bloco B" "Paciente caiu no corredor"

step "on the accessibility bus: an alert with its parts named"
wait_until 10 bash -c "[ -n \"\$(\"\$0\" \"\$1\")\" ]" "$A11Y_PYTHON" "$SCREEN_READER_LIB_DIR/accessible_tree.py" >/dev/null 2>&1
tree=$(accessible_tree "$RECEIVER_PID") || fail "the program is not on the accessibility bus"
printf '%s\n' "$tree" | sed 's/^/  /'
expect "the window is not an alert named with the alarm" grep -qE "^alert \| Sala 12 - Bloco B\. Paciente caiu no corredor\. $RECEIVED\. \| .*showing" <<<"$tree"
expect "the place has no name" grep -qE "^  label \| Sala 12 - Bloco B \|" <<<"$tree"
expect "the message has no name" grep -qE "^  label \| Paciente caiu no corredor\. \|" <<<"$tree"
expect "the time has no name" grep -qE "^  label \| $RECEIVED \| .*showing" <<<"$tree"
expect "the picture is not named" grep -qE "^  image \| Atenção \|" <<<"$tree"
expect "Silenciar has not the focus" grep -qE "^  push button \| Silenciar \| .*focused" <<<"$tree"

step "a second alarm while the window is up: spoken, the focus stays"
screen_reader_mark
send_alarm --local "Portaria Norte" "$RX_ADDR" "Visitante passou mal na entrada"
wait_said "the alarm that came while the window was up" "$(spoken "Portaria Norte" "Visitante passou mal na entrada").* Mais 1 alarme\."
sleep 1
expect "the focus moved" not_said "push button"
tree=$(accessible_tree "$RECEIVER_PID")
expect "the pending line has no name" grep -qE "^  label \| Mais 1 alarme \| .*showing" <<<"$tree"
expect "Silenciar lost the focus" grep -qE "^  push button \| Silenciar \| .*focused" <<<"$tree"

step "the operator goes to Fechar and presses it: the older alarm is spoken"
alarm_input_guard_wait
screen_reader_mark
check "could not type Tab" window_keys "$window" Tab
wait_said "the button the operator went to" "^Fechar push button"
screen_reader_mark
check "could not type space" window_keys "$window" space
alarm_input_guard_start
wait_said "the older alarm Fechar brought up" "$(spoken "Sala 12 - Bloco B" "Paciente caiu no corredor")"
check "the window went away with an alarm pending" alarm_window_visible "$RECEIVER_PID"
sleep 1
expect "the focus moved after Fechar" not_said "Silenciar push button"

step "the last Fechar; the next alarm brings the window up on Silenciar"
alarm_input_guard_wait
check "could not type space" window_keys "$window" space
check "the alarm window stayed after the last Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30
screen_reader_mark
send_alarm --local "Caixa 3" "$RX_ADDR" "Assalto em andamento"
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window for the next alarm"
came_up "the next alarm" "Caixa 3" "Assalto em andamento"
expect "the focus came up on Fechar" not_said "^Fechar push button"

check "the program ended" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
