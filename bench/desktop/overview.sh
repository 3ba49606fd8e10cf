#!/bin/bash
# How soon an alarm that comes while GNOME Shell shows its overview is out of it and
# usable: the real zelvo binary on GNOME Shell 43 (tests/lib/gnome.sh: X11 on Xvfb, or
# headless Wayland with XWayland), the receiver in network namespace rx, the sender in
# tx. For each run the shell is put in the overview, an alarm is sent, and the time is
# taken from the sending to:
#   - left: the shell's PropertiesChanged saying OverviewActive is false (dbus-monitor);
#   - active: the alarm window named in _NET_ACTIVE_WINDOW (xprop -spy).
# Baseline, in the same session: the same property set by hand (busctl), from the call
# to the same PropertiesChanged: what the shell itself takes to leave.
# "Fechar" then closes the alarm before the next run.
#
#   bash bench/desktop/overview.sh [BUILD_DIR [x11|wayland [RUNS]]]
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$HERE/../../build}" && pwd) || exit 2
MODE=${2:-x11}
RUNS=${3:-5}

source "$HERE/../../tests/lib/e2e.sh"
source "$TEST_LIB_DIR/gnome.sh"
gnome_begin "$MODE" "$BUILD/app/zelvo" "$BUILD/send/zelvo-send"

# Every change of OverviewActive, one "EPOCH true|false" a line, into $TEST_TMP/overview.
# (Read line by line in the shell: awk would wait for a full buffer of the pipe.)
"${AS_USER[@]}" dbus-monitor "type='signal',path='/org/gnome/Shell',member='PropertiesChanged'" 2>/dev/null |
  while read -r first rest; do
    case "$first $rest" in
      "signal time="*) time=${rest%% *} time=${time#time=} ;;
      *'"OverviewActive"'*) want=1 ;;
      *boolean*) [ -n "${want:-}" ] && echo "$time ${rest##* }" && want= ;;
    esac
  done >"$TEST_TMP/overview" &
at_exit "kill $! 2>/dev/null"
# Every change of the active window, one "EPOCH DECIMAL_ID" a line, into $TEST_TMP/active.
as_user_on_x xprop -root -spy _NET_ACTIVE_WINDOW 2>/dev/null | while read -r line; do
  id=$(grep -o '0x[0-9a-f]*' <<<"$line" | head -n 1)
  echo "$EPOCHREALTIME $((${id:-0}))"
done >"$TEST_TMP/active" &
at_exit "kill $! 2>/dev/null"

# The first line of FILE after epoch SINCE whose second field is VALUE: its time, less SINCE.
seen_after() {
  awk -v s="$2" -v v="$3" '$1 > s && $2 == v { printf "%.3f\n", $1 - s; found = 1; exit } END { exit !found }' "$1"
}
# The same, once it is there (up to 30 s); "never" when it does not come.
wait_seen() {
  wait_until 30 _seen "$@" && seen_after "$@" || echo never
}
_seen() {
  seen_after "$@" >/dev/null
}

overview_enter() {
  "${AS_USER[@]}" busctl --user set-property org.gnome.Shell /org/gnome/Shell org.gnome.Shell OverviewActive b true &&
    wait_until 30 gnome_overview_active
}

gnome_start_program_in_overview

printf '%-9s %4s %9s %9s\n' what run left_s active_s >"$TEST_TMP/figures"
for ((run = 1; run <= RUNS; run++)); do
  check "could not enter the overview" overview_enter
  sleep 1 # the overview's opening animation is over
  since=$EPOCHREALTIME
  "${AS_USER[@]}" busctl --user set-property org.gnome.Shell /org/gnome/Shell org.gnome.Shell OverviewActive b false
  printf '%-9s %4s %9s %9s\n' by-hand "$run" "$(wait_seen "$TEST_TMP/overview" "$since" false)" - | tee -a "$TEST_TMP/figures"

  check "could not enter the overview" overview_enter
  sleep 1
  since=$EPOCHREALTIME
  send_alarm --local "Sala $run" "$RX_ADDR" "Na visão geral"
  window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
  printf '%-9s %4s %9s %9s\n' zelvo "$run" "$(wait_seen "$TEST_TMP/overview" "$since" false)" \
    "$(wait_seen "$TEST_TMP/active" "$since" "$window")" | tee -a "$TEST_TMP/figures"

  check "could not click Fechar" alarm_click_fechar "$window"
  check "Fechar did not close the alarm window" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30
done
echo "GNOME Shell $MODE, $RUNS runs; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
cat "$TEST_TMP/figures"
finish
