#!/bin/bash
# The notification area comes and goes: the program starts with no window manager at
# all, then icewm comes up with its notification area turned off, then with it on: the
# tray icon appears by itself. icewm is killed outright and started again: the icon comes
# back. Through all of it the program lives, stays quiet and still takes alarms.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"

# icewm started here, with configuration directory DIR (its private preferences).
WM_PID=$DESKTOP_WM_PID
wm_start() {
  ICEWM_PRIVCFG=$1 icewm >>"$TEST_TMP/icewm-restarts.log" 2>&1 &
  WM_PID=$!
  track_pid "$WM_PID" icewm
  at_exit "_desktop_stop_pid $WM_PID"
}
wm_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
    [ -n "$(xwininfo -root -tree 2>/dev/null | grep -F '("icewm" "IceWM")')" ]
}
taskbar_built() {
  xwininfo -root -tree 2>/dev/null | grep -qF '("icewm" "TaskBar")'
}
no_tray_host() {
  ! tray_window >/dev/null
}

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"

step "no window manager, so no notification area"
_desktop_stop_pid "$WM_PID"
check "a notification area is still there" wait_until 10 no_tray_host
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
check "the window stayed up after start-up" wait_until 30 eval '! alarm_window_visible "$RECEIVER_PID"'
check "the program ended without a notification area" zelvo_running "$RECEIVER_PID"

step "icewm with its notification area turned off"
mkdir -p "$TEST_TMP/icewm-no-tray"
# TaskBarEnableSystemTray is the XEmbed notification area; TaskBarShowTray (icons of
# windows) leaves it in place.
printf 'TaskBarEnableSystemTray=0\n' >"$TEST_TMP/icewm-no-tray/preferences"
wm_start "$TEST_TMP/icewm-no-tray"
check "icewm did not come up" wait_until 30 wm_running
# The notification area, when there is one, is made with the taskbar.
check "icewm made no taskbar" wait_until 30 taskbar_built
no_tray_host || fail "icewm made a notification area although told not to"
check "the program ended" zelvo_running "$RECEIVER_PID"
[ "$(tray_icon_count "$TRAY_CLASS")" -eq 0 ] || fail "a tray icon with no notification area?"

step "icewm with its notification area: the icon appears by itself"
_desktop_stop_pid "$WM_PID"
wm_start "$TEST_TMP/icewm"
check "icewm made no notification area" wait_until 30 eval 'tray_window >/dev/null'
check "the tray icon did not appear in the new notification area" wait_zelvo_tray_icons "$RECEIVER_PID" 1 30

step "icewm killed outright and started again: the icon comes back"
kill -KILL "$WM_PID"
wait "$WM_PID" 2>/dev/null
check "the notification area outlived icewm" wait_until 10 no_tray_host
check "the program ended with the notification area" zelvo_running "$RECEIVER_PID"
wm_start "$TEST_TMP/icewm"
check "icewm made no notification area" wait_until 30 eval 'tray_window >/dev/null'
check "the tray icon did not come back" wait_zelvo_tray_icons "$RECEIVER_PID" 1 30

step "alarms still come through, and the icon returns after Fechar"
send_alarm --local "Depois" "$RX_ADDR" "Bandeja de volta"
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
check "the tray icon stayed during the alarm" wait_zelvo_tray_icons "$RECEIVER_PID" 0 10
alarm_click_fechar "$window"
check "the tray icon did not come back after Fechar" wait_zelvo_tray_icons "$RECEIVER_PID" 1 10

kill -TERM "$RECEIVER_PID"
zelvo_check_exit_zero "$RECEIVER_PID" "SIGTERM"
zelvo_check_stderr "$RECEIVER_PID"
finish
