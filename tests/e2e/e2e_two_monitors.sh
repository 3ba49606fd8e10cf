#!/bin/bash
# Two monitors side by side (one X screen 2560x800 split in two with RandR monitors, as
# a graphics card with two outputs shows them): the alarm window opens centred on the
# monitor that holds the pointer, where the operator works, and wholly on it; with the
# pointer moved to the other monitor, the next alarm opens there. Dragged by the
# operator onto the right monitor, the window keeps that place only while a monitor
# holds it: with the right monitor unplugged, or made narrower, the next alarm opens
# centred on the monitor under the pointer; unplugged while the window is up there, the
# window comes onto the monitor left.
DESKTOP_SIZE=2560x800
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"

step "the screen split into two monitors"
desktop_split_monitors 1280 800 L R || fail "RandR monitors could not be set: $(xrandr --listmonitors 2>&1)"
xrandr --listmonitors

start_receiver_with_tray

pointer_to() {
  xdotool mousemove "$1" "$2" && wait_until 10 _pointer_at "$1" "$2" || fail "could not move the pointer"
}

# The operator drags the alarm window 300 px right and 150 px up, onto the right end of
# the right monitor.
drag_right() {
  local x y
  read -r x y _ _ <<<"$WINDOW_PLACE"
  title_bar_drag "$x" "$y" "$ALARM_FRAME_TOP" 300 -150 || fail "could not drag the title bar"
  wait_window_settled "$ALARM_WINDOW" || fail "the alarm window kept moving"
  echo "dragged from $x,$y to $(cut -d' ' -f1-2 <<<"$WINDOW_PLACE")"
  [ "$(cut -d' ' -f1-2 <<<"$WINDOW_PLACE")" != "$x $y" ] || fail "the drag did not move the window"
}

step "the pointer on the right monitor: an alarm opens there"
xdotool mousemove 1920 400 && wait_until 10 _pointer_at 1920 400 || fail "could not move the pointer"
send_alarm --local "Sala 1" "$RX_ADDR" "Monitor da direita"
alarm_check_centred_on right 1280
check "Fechar did not close the alarm" alarm_close_all "$ALARM_WINDOW" "$RECEIVER_PID"

step "the pointer on the left monitor: the next alarm opens there"
xdotool mousemove 640 400 && wait_until 10 _pointer_at 640 400 || fail "could not move the pointer"
send_alarm --local "Sala 2" "$RX_ADDR" "Monitor da esquerda"
alarm_check_centred_on left 0
check "Fechar did not close the alarm" alarm_close_all "$ALARM_WINDOW" "$RECEIVER_PID"

step "dragged onto the right monitor, which is then unplugged: the next alarm centred on the left"
pointer_to 1920 400
send_alarm --local "Sala 3" "$RX_ADDR" "Para mover"
alarm_check_centred_on right 1280
drag_right
check "Fechar did not close the alarm" alarm_close_all "$ALARM_WINDOW" "$RECEIVER_PID"
xrandr --delmonitor R >/dev/null 2>&1 || fail "could not remove the right monitor"
[ "$(xrandr --listmonitors | head -n 1)" = "Monitors: 1" ] || fail "the right monitor is still there"
pointer_to 640 400
send_alarm --local "Sala 4" "$RX_ADDR" "Monitor desligado"
alarm_check_centred_on left 0
check "Fechar did not close the alarm" alarm_close_all "$ALARM_WINDOW" "$RECEIVER_PID"

step "dragged onto the right monitor, which then shrinks to 640 px: the next alarm centred on it"
xrandr --setmonitor R 1280/338x800/211+1280+0 none >/dev/null 2>&1 || fail "could not plug the right monitor back"
pointer_to 1920 400
send_alarm --local "Sala 5" "$RX_ADDR" "Para mover de novo"
alarm_check_centred_on right 1280
drag_right
check "Fechar did not close the alarm" alarm_close_all "$ALARM_WINDOW" "$RECEIVER_PID"
xrandr --delmonitor R >/dev/null 2>&1 &&
  xrandr --setmonitor R 640/169x800/211+1280+0 none >/dev/null 2>&1 || fail "could not change the right monitor"
xrandr --listmonitors
pointer_to 1600 400
send_alarm --local "Sala 6" "$RX_ADDR" "Monitor mudado"
alarm_check_centred_on "narrowed right" 1280 640
check "Fechar did not close the alarm" alarm_close_all "$ALARM_WINDOW" "$RECEIVER_PID"

step "up on the right monitor as it is unplugged: the window comes onto the left one"
xrandr --delmonitor R >/dev/null 2>&1 &&
  xrandr --setmonitor R 1280/338x800/211+1280+0 none >/dev/null 2>&1 || fail "could not plug the right monitor back"
pointer_to 1920 400
send_alarm --local "Sala 7" "$RX_ADDR" "Monitor desligado com a janela"
alarm_check_centred_on right 1280
drag_right
xrandr --delmonitor R >/dev/null 2>&1 || fail "could not remove the right monitor"
# The pointer is where no monitor is now: the primary one takes the window.
alarm_check_centred_on left 0
check "Fechar did not close the alarm" alarm_close_all "$ALARM_WINDOW" "$RECEIVER_PID"

check "the program ended" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
