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

step "the program starts with the session, in the overview: its icon registers"
gnome_start_program_in_overview

step "an alarm in the overview: the overview is left, the alarm window active"
gnome_check_alarm_leaves_overview "Sala 4" "Na visão geral, sob o Wayland"
window=$ALARM_WINDOW

step "Fechar closes it"
check "could not click Fechar" alarm_click_fechar "$window"
check "Fechar did not close the alarm window" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30

step "SIGTERM ends the program"
kill -TERM "$RECEIVER_PID"
zelvo_check_exit_zero "$RECEIVER_PID" "SIGTERM"
zelvo_check_stderr "$RECEIVER_PID"
finish
