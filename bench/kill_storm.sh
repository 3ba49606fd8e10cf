#!/bin/bash
# The kill storm, counted: the package's unit under a real systemd --user runs the real
# zelvo on the end-to-end bench (Xvfb + icewm, network namespaces), and KILLS times it is
# killed with SIGKILL at a random moment inside a burst of distinct alarms sent back to
# back (long messages among them), each once the last was answered; after each restart
# the journal and the screen are checked against the alarms acknowledged
# (tests/lib/kill_storm.sh, which tests/e2e/e2e_kill_storm.sh runs for 20 kills and fails
# on any loss). Prints, as name=value lines: kills, alarms acknowledged, lost
# (acknowledged, then neither pending nor shown), unanswered (each sent once more to the
# new copy), and the rest of storm_report. Needs root (or user namespaces). About a second
# and a half a kill, eight more for each kill that loses an alarm (the screen is given
# that long to show it): five minutes for a build that loses none, twenty for one that
# loses at two kills in five.
#
#   bash bench/kill_storm.sh [BUILD_DIR]        (BUILD_DIR: build by default)
# Environment: KILLS (200); STORM_SEED, STORM_LARGEST, STORM_KILL_AMONG, STORM_CEILING
# (see tests/lib/kill_storm.sh); NO_SOUND=1 runs without a sound server; BENCH_REPORT=FILE
# keeps a copy of the figures and of the rounds' lines.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$HERE/../build}" && pwd) || exit 2
KILLS=${KILLS:-200}

source "$HERE/../tests/lib/e2e.sh"
source "$HERE/../tests/lib/user_manager.sh"
source "$HERE/../tests/lib/kill_storm.sh"
source "$HERE/net/measure.sh"
LOAD=$BUILD/tests/tools/load/zelvo-load
bench_start "$BUILD" "$LOAD"
# Counted, not judged: a loss is a figure here (read by kill_storm.sh).
# shellcheck disable=SC2034
STORM_JUDGE=0
storm_begin

step "$KILLS kills, each inside a burst of alarms"
started=$(epoch_now)
storm_run "$KILLS"
{
  echo "commit=$(git -C "$HERE/.." rev-parse --short HEAD 2>/dev/null)$(git -C "$HERE/.." diff --quiet HEAD 2>/dev/null || echo '+changes')"
  echo "nproc=$(nproc)"
  echo "load_average_start=$LOAD_AVERAGE_START"
  echo "load_average_end=$(cut -d' ' -f1-3 /proc/loadavg)"
  echo "sound=$SOUND_SETUP"
  echo "seconds=$(calc "$(epoch_now) - $started")"
  storm_report
  awk '/^round .*lost [1-9]/ { n++ } END { print "kills_that_lost=" n + 0 }' "$TEST_TMP/storm.log"
  awk '/^round .*inside: 1.*lost [1-9]/ { n++ } END { print "kills_inside_that_lost=" n + 0 }' "$TEST_TMP/storm.log"
} | tee "$TEST_TMP/report.txt"
if [ -n "${BENCH_REPORT:-}" ]; then
  cat "$TEST_TMP/report.txt" "$TEST_TMP/storm.log" >"$BENCH_REPORT"
fi
exit 0
