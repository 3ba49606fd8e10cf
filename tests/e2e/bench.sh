# shellcheck shell=bash
# What every end-to-end test of Zelvo shares: the bench (namespaces and a desktop), the
# program as a person meets it (its windows, tray icon and buttons), and checks that end
# the test with a reason and leave evidence behind.
#
# A test script is run as: bash TEST.sh ZELVO ZELVO_SEND
# and starts with:
#   source "$(dirname "$0")/bench.sh"
#   bench_begin "$@"
# Without more, PULSE_SERVER points at nothing: the program finds no sound server and
# plays into the void. A test that listens calls bench_use_sound before bench_begin and
# gets a private PulseAudio server with the recordable sink of ../lib/sound.sh.

set -u

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../lib/desktop.sh
source "$E2E_DIR/../lib/desktop.sh"
# shellcheck source=../lib/netns.sh
source "$E2E_DIR/../lib/netns.sh"

TEST_NAME=$(basename "$0" .sh)

# --- The program's face ----------------------------------------------------------------

ALARM_TITLE='^Zelvo 1.00$'
ERROR_BOX_TITLE='^Zelvo$'
TRAY_CLASS=zelvo
# The alarm window's client area and its buttons: "X Y WIDTH HEIGHT" in the client area.
ALARM_CLIENT_SIZE="586 363"
SILENCIAR_BUTTON="167 320 117 25"
FECHAR_BUTTON="303 320 117 25"
BIND_ERROR_TEXT="Could not bind socket. Address and port are already in use."

# --- Starting and failing ----------------------------------------------------------------

# Without a sound server, Qt Multimedia says so once on stderr: that much is expected.
ZELVO_STDERR_ALLOWED='^PulseAudioService: pa_context_connect\(\) failed$'
BENCH_SOUND=

# Takes the test's arguments, makes sure namespaces can be had (or skips), and starts
# the desktop (and the sound server, after bench_use_sound).
bench_begin() {
  ZELVO=$1
  ZELVO_SEND=$2
  [ -x "$ZELVO" ] && [ -x "$ZELVO_SEND" ] || { echo "usage: $0 ZELVO ZELVO_SEND" >&2; exit 2; }
  netns_require "$@"
  desktop_start
  echo "desktop on $DISPLAY; test files in $BENCH_TMP"
  if [ -n "$BENCH_SOUND" ]; then
    # The desktop pointed these at nothing; the sound library's own values win.
    export XDG_RUNTIME_DIR=$SOUND_DIR/run PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native
    sound_server_start
    ZELVO_STDERR_ALLOWED=
    echo "sound server at $PULSE_SERVER"
  fi
}

# Gives the test a private sound server (../lib/sound.sh) once bench_begin runs.
bench_use_sound() {
  # shellcheck source=../lib/sound.sh
  source "$E2E_DIR/../lib/sound.sh"
  # sound.sh sets an EXIT trap of its own; one trap must run every clean-up, in order.
  trap _bench_run_exit_commands EXIT
  at_exit sound_cleanup
  BENCH_SOUND=1
}

step() {
  echo "--- $*"
}

# Ends the test as failed, keeping what shows why: a screenshot, the window tree and
# every log, in $E2E_ARTIFACTS/TEST_NAME when CTest gives that directory.
fail() {
  echo "FAIL: $*"
  local dir=${E2E_ARTIFACTS:-}/$TEST_NAME
  if [ -n "${E2E_ARTIFACTS:-}" ] && mkdir -p "$dir"; then
    desktop_screenshot "$dir/screen.png"
    xwininfo -root -tree >"$dir/windows.txt" 2>&1
    cp "$BENCH_TMP"/*.log "$BENCH_TMP"/*.out "$BENCH_TMP"/*.err "$dir/" 2>/dev/null
    echo "evidence kept in $dir"
  fi
  local log
  for log in "$BENCH_TMP"/*.err; do
    [ -s "$log" ] && { echo "== $(basename "$log"):"; cat "$log"; }
  done
  exit 1
}

# Runs COMMAND; fails the test with DESCRIPTION when it fails.
check() {
  local description=$1
  shift
  "$@" || fail "$description"
}

pass() {
  echo "PASS: $TEST_NAME"
  exit 0
}

# --- The program ---------------------------------------------------------------------------

declare -A ZELVO_LOG=() ZELVO_JOB=()
_zelvo_runs=0

# Starts the receiver in namespace NAME with its output in files of its own; leaves its
# process id in ZELVO_PID.
zelvo_start() {
  local ns=$1 log
  _zelvo_runs=$((_zelvo_runs + 1))
  log=$BENCH_TMP/zelvo-$_zelvo_runs
  netns_start "$ns" "$ZELVO" >"$log.out" 2>"$log.err" || fail "could not start zelvo in $ns"
  ZELVO_PID=$NETNS_PID
  ZELVO_JOB[$ZELVO_PID]=$NETNS_JOB
  ZELVO_LOG[$ZELVO_PID]=$log
  bench_track_pid "$ZELVO_PID" zelvo
  at_exit "zelvo_stop $ZELVO_PID"
  echo "zelvo $_zelvo_runs started in $ns as process $ZELVO_PID"
}

zelvo_running() {
  kill -0 "$1" 2>/dev/null
}

# Waits for process PID to end and leaves its exit code in ZELVO_STATUS; fails after
# SECONDS (default 30).
zelvo_wait_exit() {
  local pid=$1 seconds=${2:-30}
  wait_until "$seconds" _bench_pid_gone "${ZELVO_JOB[$pid]}" || return 1
  wait "${ZELVO_JOB[$pid]}"
  ZELVO_STATUS=$?
}

# For the clean-up: a polite request, then force. A program showing a modal error box
# may not act on the request.
zelvo_stop() {
  local pid=$1
  zelvo_running "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null
  wait_until 10 _bench_pid_gone "$pid" || kill -KILL "$pid" 2>/dev/null
  wait "${ZELVO_JOB[$pid]}" 2>/dev/null || true
}

# Fails the test when process PID wrote to stderr; ZELVO_STDERR_ALLOWED, an extended
# regular expression (empty: none), names lines that are expected.
zelvo_check_stderr() {
  local err=${ZELVO_LOG[$1]}.err unexpected
  if [ -n "${ZELVO_STDERR_ALLOWED:-}" ]; then
    unexpected=$(grep -Ev -- "$ZELVO_STDERR_ALLOWED" "$err")
  else
    unexpected=$(cat "$err")
  fi
  [ -z "$unexpected" ] || fail "zelvo (process $1) wrote to stderr: $unexpected"
}

zelvo_tray_icon_count() {
  tray_icon_count "$TRAY_CLASS" "$1"
}

# Waits until process PID shows COUNT (0 or 1) tray icons.
wait_zelvo_tray_icons() {
  wait_tray_icons "$2" "$TRAY_CLASS" "$1" "${3:-30}"
}

# --- The alarm window --------------------------------------------------------------------

# Waits for process PID's alarm window to be mapped and prints its id.
wait_alarm_window() {
  wait_window "$ALARM_TITLE" "$1" "${2:-30}"
}

alarm_window_visible() {
  [ -n "$(visible_windows "$ALARM_TITLE" "$1")" ]
}

# Clicks the middle of a button given as "X Y WIDTH HEIGHT" in window WINDOW.
_click_button() {
  local x y w h
  read -r x y w h <<<"$2"
  window_click "$1" $((x + w / 2)) $((y + h / 2))
}

alarm_click_silenciar() {
  _click_button "$1" "$SILENCIAR_BUTTON"
}

alarm_click_fechar() {
  _click_button "$1" "$FECHAR_BUTTON"
}

# The alarm window's background at a point no component covers: "red", "yellow", or the
# "R G B" found there.
alarm_background() {
  local pixel
  pixel=$(window_pixel "$1" 4 4) || return 1
  if pixel_near "$pixel" 255 0 0; then
    echo red
  elif pixel_near "$pixel" 255 255 0; then
    echo yellow
  else
    echo "$pixel"
  fi
}

# --- Error boxes -------------------------------------------------------------------------

# Waits for process PID's error box and prints its id.
wait_error_box() {
  wait_window "$ERROR_BOX_TITLE" "$1" "${2:-30}"
}

# The box's text as OCR reads it (see desktop_can_read_text). The critical icon fills
# the box's left 50 pixels or so; it is left out.
error_box_text() {
  local x y w h
  read -r x y w h < <(window_geometry "$1") || return 1
  wait_window_text "$1" "$((w - 52))x$h+52+0"
}

# --- The drill tool ----------------------------------------------------------------------

# Runs zelvo-send in namespace NAME with ARGUMENTS; leaves its exit code in SEND_STATUS
# and its output in SEND_OUT and SEND_ERR.
send_from() {
  local ns=$1
  shift
  netns_exec "$ns" "$ZELVO_SEND" "$@" >"$BENCH_TMP/send.out" 2>"$BENCH_TMP/send.err"
  SEND_STATUS=$?
  SEND_OUT=$(cat "$BENCH_TMP/send.out")
  SEND_ERR=$(cat "$BENCH_TMP/send.err")
}
