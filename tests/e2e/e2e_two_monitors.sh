#!/bin/bash
# Two monitors side by side (one X screen 2560x800 split in two with RandR monitors, as
# a graphics card with two outputs shows them): the alarm window opens centred on the
# monitor that holds the pointer, where the operator works, and wholly on it; with the
# pointer moved to the other monitor, the next alarm opens there.
DESKTOP_SIZE=2560x800
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"

step "the screen split into two monitors"
desktop_split_monitors 1280 800 L R || fail "RandR monitors could not be set: $(xrandr --listmonitors 2>&1)"
xrandr --listmonitors

start_receiver_with_tray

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

check "the program ended" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
