#!/bin/bash
# Two monitors side by side (one X screen 2560x800 split in two with RandR monitors, as
# a graphics card with two outputs shows them): the alarm window opens centred on the
# monitor that holds the pointer, where the operator works, and wholly on it; with the
# pointer moved to the other monitor, the next alarm opens there.
DESKTOP_SIZE=2560x800
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"

step "the screen split into two monitors"
xrandr --setmonitor L 1280/338x800/211+0+0 screen >/dev/null 2>&1 &&
  xrandr --setmonitor R 1280/338x800/211+1280+0 none >/dev/null 2>&1 ||
  fail "RandR monitors could not be set: $(xrandr --listmonitors 2>&1)"
xrandr --listmonitors
[ "$(xrandr --listmonitors | head -n 1)" = "Monitors: 2" ] || fail "the X server does not show two monitors"

start_receiver_with_tray

# Fails unless the alarm window's frame lies wholly on the monitor from LEFT (1280x800)
# and is centred on it. With several monitors the work area (_NET_WORKAREA) is one
# rectangle over all of them, which tells nothing of where on which monitor a panel
# lies; Qt then leaves it out, and so the window is centred on the whole monitor.
check_centred_on() {
  local monitor=$1 left=$2 window x y w h fl fr ft fb off_x off_y
  window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
  wait_window_settled "$window" || fail "the alarm window kept moving"
  read -r x y w h <<<"$WINDOW_PLACE"
  read -r fl fr ft fb < <(window_frame_extents "$window") || fail "no frame extents"
  echo "frame $((w + fl + fr))x$((h + ft + fb))+$((x - fl))+$((y - ft)) on the $monitor monitor 1280x800+$left+0"
  ((x - fl >= left && x + w + fr <= left + 1280)) || fail "the window is not wholly on the $monitor monitor"
  off_x=$(((x - fl) - (left + (1280 - (w + fl + fr)) / 2)))
  off_y=$(((y - ft) - (800 - (h + ft + fb)) / 2))
  ((off_x >= -2 && off_x <= 2 && off_y >= -2 && off_y <= 2)) ||
    fail "the window is off the $monitor monitor's centre by $off_x,$off_y"
  echo "ok: centred on the $monitor monitor (off by $off_x,$off_y)"
  ALARM_WINDOW=$window
}

step "the pointer on the right monitor: an alarm opens there"
xdotool mousemove 1920 400 && wait_until 10 _pointer_at 1920 400 || fail "could not move the pointer"
send_alarm --local "Sala 1" "$RX_ADDR" "Monitor da direita"
check_centred_on right 1280
check "Fechar did not close the alarm" alarm_close_all "$ALARM_WINDOW" "$RECEIVER_PID"

step "the pointer on the left monitor: the next alarm opens there"
xdotool mousemove 640 400 && wait_until 10 _pointer_at 640 400 || fail "could not move the pointer"
send_alarm --local "Sala 2" "$RX_ADDR" "Monitor da esquerda"
check_centred_on left 0
check "Fechar did not close the alarm" alarm_close_all "$ALARM_WINDOW" "$RECEIVER_PID"

check "the program ended" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
