#!/bin/bash
# No acknowledged alarm is lost with the process: the package's unit under a real
# systemd --user runs the program on Xvfb with icewm, and KILLS times (20) it is
# killed with SIGKILL at a random moment inside a burst of distinct alarms sent back to
# back, long messages among them (../lib/kill_storm.sh). After each restart every alarm
# acknowledged so far must be on screen (the newest's place and "Mais N alarmes" read by
# OCR) and in the pending journal; the test fails on any alarm acknowledged and then
# lost, on any alarm shown that was never acknowledged, and on a new copy that does not
# answer. bench/kill_storm.sh runs the same storm ten times as long and counts.
source "$(dirname "$0")/../lib/e2e.sh"
source "$(dirname "$0")/../lib/user_manager.sh"
source "$(dirname "$0")/../lib/kill_storm.sh"
KILLS=${KILLS:-20}
e2e_begin "$@"
storm_begin

step "$KILLS kills, each inside a burst of alarms"
storm_run "$KILLS"
storm_report
expect_number "alarms acknowledged" "$STORM_ACKS" -gt "$KILLS"
expect_number "alarms acknowledged and lost" "$STORM_LOST" -eq 0
expect_number "alarms pending that were never acknowledged" "$STORM_PHANTOMS" -eq 0
expect_number "rounds whose window did not show what was acknowledged" "$STORM_SCREEN_WRONG" -eq 0
expect_number "alarms the restarted copy left unanswered" "$STORM_UNANSWERED_TWICE" -eq 0
finish
