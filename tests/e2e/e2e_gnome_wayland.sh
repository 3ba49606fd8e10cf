#!/bin/bash
# GNOME Shell 43 as a Wayland compositor, headless, with XWayland and the AppIndicator
# extension; the program runs on XWayland, as it chooses to under Wayland. The session
# starts in the overview; an alarm there leaves it (the shell's OverviewActive), and the
# alarm window is the active window (_NET_ACTIVE_WINDOW) at its full size; "Fechar" on
# XWayland closes it. The shell draws itself where the test's X tools cannot see or
# click (XWayland's root window shows nothing); what it does is read over its bus.
source "$(dirname "$0")/../lib/e2e.sh"
source "$TEST_LIB_DIR/gnome.sh"
gnome_begin wayland "$@"

check "the session did not start in the overview" wait_until 30 gnome_overview_active
netns_receiver_and_sender || fail "could not build the receiver and sender hosts"

step "the program starts with the session, in the overview: its icon registers"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "no item of the program registered with the AppIndicator extension" wait_until 60 sni_item_registered "$RECEIVER_PID"
check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
gnome_overview_active || fail "the overview was left before any alarm"

step "an alarm in the overview: the overview is left, the alarm window active"
sent=$(epoch_now)
send_alarm --local "Sala 4" "$RX_ADDR" "Na visão geral, sob o Wayland"
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
check "the overview is still up" wait_until 30 gnome_overview_left
echo "overview left $(calc "$(epoch_now) - $sent") s after the alarm was sent (or earlier)"
wait_until 30 eval '[ "$(gnome_active_window)" = "$window" ]' ||
  fail "the alarm window $window is not active; _NET_ACTIVE_WINDOW is $(gnome_active_window)"
echo "active $(calc "$(epoch_now) - $sent") s after the alarm was sent (or earlier)"
read -r _ _ w h < <(window_geometry "$window")
[ "$w $h" = "$ALARM_CLIENT_SIZE" ] || fail "the alarm window is $w x $h"

step "Fechar closes it"
check "could not click Fechar" alarm_click_fechar "$window"
check "Fechar did not close the alarm window" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30

step "SIGTERM ends the program"
kill -TERM "$RECEIVER_PID"
zelvo_check_exit_zero "$RECEIVER_PID" "SIGTERM"
zelvo_check_stderr "$RECEIVER_PID"
finish
