# shellcheck shell=bash
# A screen reader on the private desktop: the accessibility bus, as a desktop session
# starts it at login, and the real Orca, speaking through speech-dispatcher's dummy
# output (no sound), whose words are read from its debug log. Call a11y_bus_start after
# desktop_start and session_bus_start (lib/session_bus.sh), then start the programs that
# a session starts, then screen_reader_start: Orca comes last, as it does when a user
# turns it on.
#
#   a11y_bus_start               at-spi-bus-launcher: the accessibility bus, announced on
#                                the session bus and on the X root window (AT_SPI_BUS)
#   screen_reader_start          Orca (with speech-dispatcher); waits until it has said
#                                "Screen reader on."
#   screen_reader_mark           remembers where the log is; what is said after it is
#                                what screen_reader_wait_said and screen_reader_said see
#   screen_reader_wait_said REGEX [SECONDS]
#                                waits until Orca says an utterance matching REGEX (an
#                                extended regular expression) after the mark
#   screen_reader_said           prints what Orca said after the mark, one utterance a line
#   accessible_tree PID          the accessible tree of process PID's windows, through
#                                pyatspi: one "ROLE | NAME | STATES" line per object,
#                                indented by depth
#
# Every process started here, and what the buses start for it (the registry,
# dconf-service, speech-dispatcher and its module), is ended by process id at the end.
# Orca refuses to start while another process of the same user is named orca: tests
# that use it hold a lock (CTest's RESOURCE_LOCK orca) and wait here for a leftover.

# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

SCREEN_READER_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# pyatspi is Debian's, for Debian's Python, whatever else the PATH has.
A11Y_PYTHON=/usr/bin/python3

# Whether the accessibility bus, its launcher, Orca and speech-dispatcher are installed.
screen_reader_available() {
  [ -x /usr/libexec/at-spi-bus-launcher ] && [ -x /usr/bin/orca ] \
    && command -v speech-dispatcher >/dev/null && "$A11Y_PYTHON" -c 'import pyatspi' 2>/dev/null
}

# Process PID and everything it started, the deepest first.
_process_tree() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    _process_tree "$child"
  done
  echo "$1"
}

# Ends process PID and what it started, by process id; processes that serve a bus
# (the registry, dconf-service, speech-dispatcher) are children of the bus or of their
# launcher.
_stop_process_tree() {
  local pid
  for pid in $(_process_tree "$1"); do
    kill -KILL "$pid" 2>/dev/null
  done
  wait "$1" 2>/dev/null || true
}

a11y_bus_start() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$TEST_TMP/a11y-bus.log" 2>&1 &
  A11Y_BUS_PID=$!
  track_pid "$A11Y_BUS_PID" at-spi-bus-launcher
  at_exit "_stop_process_tree $A11Y_BUS_PID"
  # Services the session bus starts (dconf-service for Orca's settings) end with it.
  [ -n "${SESSION_BUS_PID:-}" ] && at_exit "_stop_process_tree $SESSION_BUS_PID"
  wait_until 15 a11y_bus_up || { echo "no accessibility bus; its log:" >&2; cat "$TEST_TMP/a11y-bus.log" >&2; return 1; }
}

a11y_bus_up() {
  xprop -root AT_SPI_BUS 2>/dev/null | grep -q 'unix:'
}

# A property of org.a11y.Status (IsEnabled, ScreenReaderEnabled): "true" or "false".
a11y_status() {
  dbus-send --session --dest=org.a11y.Bus --print-reply /org/a11y/bus \
    org.freedesktop.DBus.Properties.Get string:org.a11y.Status "string:$1" 2>/dev/null |
    awk '/boolean/ { print $3 }'
}

# speech-dispatcher with no sound card: the dummy module, ALSA's null device.
_speech_config() {
  local dir=${XDG_CONFIG_HOME:?}/speech-dispatcher
  mkdir -p "$dir"
  cat >"$dir/speechd.conf" <<'CONF'
DefaultModule dummy
AudioOutputMethod "alsa"
AudioALSADevice "null"
CONF
}

screen_reader_start() {
  local waited=0
  SCREEN_READER_LOG=$TEST_TMP/orca-debug.log
  _speech_config
  # A leftover Orca of this user would make ours refuse to start.
  while pgrep -u "$(id -u)" -x orca >/dev/null; do
    ((waited < 120)) || { echo "another Orca of this user runs" >&2; return 1; }
    sleep 1
    waited=$((waited + 1))
  done
  : >"$SCREEN_READER_LOG"
  "$A11Y_PYTHON" "$SCREEN_READER_LIB_DIR/orca_logged.py" "$SCREEN_READER_LOG" \
    --user-prefs="$TEST_TMP/orca-prefs" >"$TEST_TMP/orca.out" 2>"$TEST_TMP/orca.err" &
  SCREEN_READER_PID=$!
  track_pid "$SCREEN_READER_PID" orca
  # Orca acts on SIGTERM only when its loop wakes; speech-dispatcher goes its own way
  # once spawned and leaves its process id in a file.
  at_exit "_screen_reader_stop $SCREEN_READER_PID"
  at_failure "_screen_reader_show_log"
  screen_reader_mark_start
  screen_reader_wait_said '^Screen reader on\.$' 60
}

_screen_reader_stop() {
  local pidfile=${XDG_RUNTIME_DIR:-}/speech-dispatcher/pid/speech-dispatcher.pid pid
  _stop_process_tree "$1"
  if [ -s "$pidfile" ]; then
    pid=$(cat "$pidfile")
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = speech-dispatch ] && _stop_process_tree "$pid"
  fi
  return 0
}

_screen_reader_show_log() {
  echo "== what Orca said:"
  _utterances 0
  [ -s "$TEST_TMP/orca.err" ] && { echo "== orca's stderr:"; tail -n 20 "$TEST_TMP/orca.err"; }
  return 0
}

# Utterances in the log after line N, one a line, without their quotes. Orca follows
# an utterance with its voice, a dict in braces, or with nothing.
_utterances() {
  tail -n "+$(($1 + 1))" "$SCREEN_READER_LOG" 2>/dev/null |
    sed -n "s/^.*SPEECH OUTPUT: '\(.*\)' *{.*$/\1/p; t; s/^.*SPEECH OUTPUT: '\(.*\)'$/\1/p"
}

# The log's beginning: everything is after it.
screen_reader_mark_start() {
  SCREEN_READER_MARK=0
}

screen_reader_mark() {
  SCREEN_READER_MARK=$(wc -l <"$SCREEN_READER_LOG")
}

screen_reader_said() {
  _utterances "$SCREEN_READER_MARK"
}

screen_reader_wait_said() {
  wait_until "${2:-15}" _said_matching "$1"
}
_said_matching() {
  screen_reader_said | grep -Eq -- "$1"
}

accessible_tree() {
  "$A11Y_PYTHON" "$SCREEN_READER_LIB_DIR/accessible_tree.py" "$1"
}
