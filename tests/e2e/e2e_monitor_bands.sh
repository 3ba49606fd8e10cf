#!/bin/bash
# The alarm seen from every monitor, under one window manager, DESKTOP_WM (CTest runs this
# under several, see CMakeLists.txt), on one X screen 3840x800 split into monitors:
# - one monitor: the program maps nothing but the alarm window;
# - three monitors, the pointer on the middle one, three alarms: the window there, and on
#   each other monitor a band along its top, a tenth of its height, that blinks red and
#   yellow with the window and reads the newest place and "Mais 2 alarmes"; the keyboard
#   focus stays on the window;
# - a monitor removed while the window is up takes its band with it; one added gets one,
#   and a band follows its monitor's new size;
# - a click on a band brings the window to that band's monitor, centred, the focus still
#   on it, and the band goes to the monitor it left;
# - after the last "Fechar" no band is left.
DESKTOP_SIZE=3840x800
source "$(dirname "$0")/../lib/e2e.sh"
desktop_can_read_text || skip "tesseract with English is not installed"
e2e_begin_on_window_manager "$@"

# One line "X Y WIDTH HEIGHT" per band of the program mapped now, from the left.
bands() {
  local id
  for id in $(visible_windows "$BAND_TITLE" "$RECEIVER_PID"); do
    window_geometry "$id"
  done | sort -n
}
_bands_are() {
  [ "$(bands | tr '\n' ';')" = "$1" ]
}
# Waits until the bands are exactly those given, "X Y WIDTH HEIGHT;" each, from the left.
wait_bands() {
  wait_until 15 _bands_are "$1" || fail "$2: bands $(bands | tr '\n' ';') instead of $1"
  echo "ok: $2: bands ${1:-none}"
}

_window_is_active() {
  [ "$(active_window)" = "$1" ]
}
check_focus() {
  wait_until 10 _window_is_active "$ALARM_WINDOW" ||
    fail "$1: the active window is $(active_window), not the alarm window $ALARM_WINDOW"
  # And it stays there: a band mapped or clicked a moment later must not take it.
  sleep 1
  _window_is_active "$ALARM_WINDOW" || fail "$1: the focus went to $(active_window)"
  echo "ok: $1: the alarm window has the keyboard focus"
}

# Colour names of a pixel: red, yellow or "R G B".
colour_name() {
  if pixel_near "$1" 255 0 0; then
    echo red
  elif pixel_near "$1" 255 255 0; then
    echo yellow
  else
    echo "$1"
  fi
}

# One screenshot; prints the colours of the band at X Y and of the alarm window's
# background (its client corner plus 4,4) as "BAND WINDOW".
band_and_window_colours() {
  local shot=$TEST_TMP/shot.ppm wx wy band window
  read -r wx wy _ _ < <(window_geometry "$ALARM_WINDOW") || return 1
  desktop_screenshot "$shot" || return 1
  band=$(image_pixel "$shot" "$1" "$2")
  window=$(image_pixel "$shot" $((wx + 4)) $((wy + 4)))
  echo "$(colour_name "$band") $(colour_name "$window")"
}

# Fails unless the band at X Y shows the window's colour on two screenshots a second
# apart, red on one and yellow on the other. A screenshot may catch the band and the
# window on either side of a step of the blinking, and a whole screen 3840 wide takes a
# good part of a second to grab on a busy machine, so that two grabs a second apart may
# fall on the same colour: several tries are allowed.
check_blinking() {
  local x=$1 y=$2 try first second at
  for try in 1 2 3 4 5 6 7 8 9 10; do
    at=$(epoch_now)
    first=$(band_and_window_colours "$x" "$y") || fail "no screenshot"
    wait_until 5 epoch_reached "$(calc "$at + 1")"
    second=$(band_and_window_colours "$x" "$y") || fail "no screenshot"
    echo "band at $x,$y and window: $first, a second later $second"
    case "$first/$second" in
      "red red/yellow yellow" | "yellow yellow/red red")
        echo "ok: the band at $x,$y blinks with the window"
        return 0
        ;;
    esac
  done
  fail "the band at $x,$y does not blink red and yellow with the window"
}

# Waits until the band HEIGHT high at LEFT reads TEXT.
check_band_text() {
  local left=$1 height=$2 text=$3 deadline=$((SECONDS + 10)) read_text
  while :; do
    read_text=$(screen_alarm_text "1280x$height+$left+0")
    [ "$read_text" = "$text" ] && break
    ((SECONDS < deadline)) || fail "the band at $left reads \"$read_text\", not \"$text\""
    sleep 0.3
  done
  echo "ok: the band at $left reads \"$text\""
}

step "one monitor: nothing but the alarm window"
xrandr --listmonitors
send_alarm --local "Sala 1" "$RX_ADDR" "Um monitor"
ALARM_WINDOW=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
wait_window_settled "$ALARM_WINDOW" || fail "the alarm window kept moving"
sleep 1
tray=$(tray_icons "$TRAY_CLASS" "$RECEIVER_PID" | cut -d' ' -f1)
mapped=()
for id in $(xdotool search --onlyvisible --pid "$RECEIVER_PID" 2>/dev/null); do
  grep -qx "$(printf '0x%x' "$id")" <<<"$tray" || mapped+=("$id")
done
echo "mapped by the program: ${mapped[*]} (alarm window $ALARM_WINDOW)"
[ "${mapped[*]}" = "$ALARM_WINDOW" ] || fail "the program mapped ${mapped[*]}, not only the alarm window"
echo "ok: one monitor, one window"
check "Fechar did not close the alarm" alarm_close_all "$ALARM_WINDOW" "$RECEIVER_PID"

step "three monitors, the pointer on the middle one, three alarms"
desktop_split_monitors 1280 800 L M R || fail "RandR monitors could not be set: $(xrandr --listmonitors 2>&1)"
xrandr --listmonitors
xdotool mousemove 1920 400 && wait_until 10 _pointer_at 1920 400 || fail "could not move the pointer"
for i in 1 2 3; do
  send_alarm --local "Sala $i" "$RX_ADDR" "Alarme $i"
done
alarm_check_centred_on middle 1280
wait_bands "0 0 1280 80;2560 0 1280 80;" "the window on the middle monitor"
for id in $(visible_windows "$BAND_TITLE" "$RECEIVER_PID"); do
  for state in _NET_WM_STATE_ABOVE _NET_WM_STATE_SKIP_TASKBAR; do
    expect "band $id is not $state: $(xprop -id "$id" _NET_WM_STATE)" window_has_state "$id" "$state"
  done
  echo "band $id: _NET_WM_DESKTOP $(window_workspace "$id"); $(xprop -id "$id" _NET_WM_STATE); $(xprop -id "$id" WM_HINTS | grep -i input)"
done
check_focus "three alarms"
check_blinking 20 5
check_blinking 3820 5
check_band_text 0 80 "Sala 3 Mais 2 alarmes"
check_band_text 2560 80 "Sala 3 Mais 2 alarmes"
desktop_screenshot "$TEST_TMP/three-monitors.png"

step "the right monitor removed while the window is up"
xrandr --delmonitor R >/dev/null 2>&1 || fail "could not remove the right monitor"
xrandr --listmonitors
wait_bands "0 0 1280 80;" "the right monitor gone"
check_band_text 0 80 "Sala 3 Mais 2 alarmes"
check_focus "a monitor removed"

step "a monitor added, then made smaller, while the window is up"
xrandr --setmonitor R 1280/338x800/211+2560+0 none >/dev/null 2>&1 || fail "could not add the right monitor"
wait_bands "0 0 1280 80;2560 0 1280 80;" "the right monitor back"
# RandR changes a monitor by taking it away and setting it anew.
xrandr --delmonitor R >/dev/null 2>&1 && xrandr --setmonitor R 1280/338x600/158+2560+0 none >/dev/null 2>&1 ||
  fail "could not change the right monitor"
xrandr --listmonitors
wait_bands "0 0 1280 80;2560 0 1280 60;" "the right monitor 600 high"
check_band_text 2560 60 "Sala 3 Mais 2 alarmes"
check_focus "monitors added and changed"

step "a click on the left band brings the window there"
check "could not click the band" click_at 640 40
alarm_check_centred_on left 0
wait_bands "1280 0 1280 80;2560 0 1280 60;" "the window on the left monitor"
check_focus "the band clicked"
check_blinking 1300 5
alarm_window_visible "$RECEIVER_PID" || fail "the alarm window went away"
check_band_text 1280 80 "Sala 3 Mais 2 alarmes"

step "the last Fechar takes the bands away"
check "Fechar did not close the alarms" alarm_close_all "$ALARM_WINDOW" "$RECEIVER_PID"
wait_bands "" "no alarm left"

check "the program ended" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
