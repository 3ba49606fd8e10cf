# shellcheck shell=bash
# A private PulseAudio server with a silent sink "cap" whose output can be recorded, for
# tests that must hear what a program plays. Source it from a bash script:
#
#   . "$SOURCE_DIR/tests/lib/sound.sh"
#   WAVSTAT=BUILD/tests/tools/wavstat/wavstat
#   sound_server_start                # or the script fails, loudly
#   sound_record_start "$dir/rec.wav"
#   ZELVO_START=$(epoch_now); ./zelvo & ...   # note the epoch times of what you do
#   sound_record_stop                 # the file is complete after this
#   sound_measure --from "$(sound_rec_time "$ZELVO_START")" "$dir/rec.wav"
#   expect_number "siren heard" "${SIREN[onset]}" -ge 0
#
# wavstat is the CMake target of that name (tests/tools/wavstat/CMakeLists.txt; built
# as BUILD/tests/tools/wavstat/wavstat); its options and figures are described at the top of
# tests/tools/wavstat/wavstat.cpp. For the siren: sound means -60 dBFS or more in a 10 ms
# window, which counts the siren's nearly silent first tenth of a second (about -49
# dBFS); `loud` (-30 dBFS or more) is the siren at full level; its pitch (freq_median,
# freq_low, freq_high) lies between 600 and 1,400 Hz.
#
# Programs started after sound_server_start reach the server through the exported
# PULSE_SERVER (and XDG_RUNTIME_DIR, PULSE_RUNTIME_PATH); nothing reaches any other
# sound server of the machine, and nothing of the machine's configuration is used.
#
# Functions:
#   sound_server_start      start the server (again, after sound_server_stop), with the
#                           sink "cap" kept running by a stream of zeros: without one the
#                           sink's monitor only yields samples while something plays and
#                           PulseAudio rewinds it when a stream starts, so the recording
#                           would lose time against the wall clock.
#   sound_server_stop       kill the server (SIGKILL: like a crash); clients lose it.
#   sound_server_freeze     SIGSTOP the server: a server that hangs.
#   sound_server_thaw       SIGCONT it.
#   sound_record_start FILE record cap's output to FILE: WAVE, 22,050 Hz, mono, 16-bit,
#                           60 ms latency (SOUND_RECORD_LATENCY_MS). Returns once samples arrive (about half a
#                           second), having set SOUND_RECORD_T0: the epoch time of the
#                           file's first sample, within a few milliseconds, never early.
#   sound_record_stop       end the recording and wait until the file is written.
#   sound_rec_time EPOCH    print the position (seconds) in the recording of an epoch time.
#   sound_measure OPTIONS... FILE
#                           run wavstat ($WAVSTAT) on FILE and keep its figures in the
#                           associative array SIREN (${SIREN[onset]}, ${SIREN[audible]},
#                           ...); return 1 when wavstat fails.
#   sound_cleanup           stop everything started here and delete the private files
#                           (kept when SOUND_KEEP=1). Runs when the script exits, through
#                           the at_exit list of common.sh, which every test library
#                           shares.
#
# Variables: SOUND_DIR (private directory, removed by sound_cleanup), SOUND_LOG (the
# server's log, printed by sound_server_start when it fails).
#
# SOUND_SERVER=pipewire, set before sourcing, runs PipeWire instead, as Debian's GNOME
# does: pipewire, wireplumber (the session manager) and pipewire-pulse (the PulseAudio
# protocol, which Qt and the recording tools speak), all on the private XDG_RUNTIME_DIR.
# The sink "cap" is defined in PipeWire's own configuration (../desktops/pipewire/):
# a sink loaded through pipewire-pulse would vanish when pipewire-pulse restarts.
# sound_server_stop then kills all three; sound_server_freeze stops pipewire-pulse.
# Without PipeWire's programs the test is skipped (exit 77).
#
# SOUND_DESKTOP=1, set before sourcing, runs PulseAudio as on a desktop: Debian's
# default.pa (the machine's /etc/pulse/default.pa) without the modules that look for
# hardware, sessions or other servers, so module-stream-restore, module-device-restore,
# module-role-cork and the rest remember and act as on a workstation, their memory kept
# in the private PULSE_STATE_PATH across restarts. PipeWire's session manager keeps
# such a memory anyway (in its private state directory).
#
# SOUND_FLAT_VOLUMES=yes, set before sourcing, runs PulseAudio with flat volumes (a
# device as loud as its loudest stream: raising a stream raises the device), as some
# sites configure it.
#
# sound_server_hide / sound_server_show take the server's socket away and put it back:
# clients find no server meanwhile, while the server keeps its devices as they are.
#
# A mixer, as a user works it (pactl), for the sink "cap" and for streams:
#   sound_sink_volume       print cap's volume: the raw value of each channel
#                           (65536 is 100 %), separated by spaces.
#   sound_sink_muted        succeed when cap is muted.
#   sound_streams_of PID    print the index of each playback stream of process PID.
#   sound_stream_info INDEX print what `pactl list sink-inputs` says of that stream.

# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# --- The sound server -------------------------------------------------------------------

SOUND_DIR=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-sound.XXXXXX")
SOUND_LOG=$SOUND_DIR/pulseaudio.log
SOUND_SERVER_PID=
SOUND_KEEPALIVE_PID=
SOUND_RECORD_PID=
SOUND_RECORD_T0=

export XDG_RUNTIME_DIR=$SOUND_DIR/run
export PULSE_RUNTIME_PATH=$XDG_RUNTIME_DIR/pulse
export PULSE_STATE_PATH=$SOUND_DIR/state
export PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native
# Clients must not fall back on a server of their own choosing.
export PULSE_CLIENTCONFIG=$SOUND_DIR/client.conf
mkdir -p "$XDG_RUNTIME_DIR" "$PULSE_STATE_PATH"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'autospawn = no\n' >"$PULSE_CLIENTCONFIG"

SOUND_SERVER=${SOUND_SERVER:-pulseaudio}
SOUND_PIPEWIRE_PIDS=()
SOUND_BUS_PID=
if [ "$SOUND_SERVER" = pipewire ]; then
  for _sound_program in pipewire wireplumber pipewire-pulse pactl parec dbus-daemon; do
    command -v "$_sound_program" >/dev/null || {
      echo "SKIPPED: $_sound_program is not installed (scripts/install-deps.sh test installs PipeWire)"
      exit 77
    }
  done
  SOUND_LOG=$SOUND_DIR/pipewire.log
  # PipeWire's configuration and state, the sink "cap" among them; nothing of the
  # machine's own.
  mkdir -p "$SOUND_DIR/config/pipewire" "$SOUND_DIR/pipewire-state"
  cp -r "$(dirname "${BASH_SOURCE[0]}")/../desktops/pipewire/pipewire.conf.d" "$SOUND_DIR/config/pipewire/"
fi

_sound_fail() {
  fail "sound.sh: $*"
}

# Waits up to $1 seconds for the command in the remaining arguments to succeed.
_sound_wait_for() {
  local timeout=$1
  shift
  local deadline=$((SECONDS + timeout))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# The null sink renders up to two seconds ahead while no stream asks for less; until
# that lead has run out, its monitor yields nothing and a recording falls behind the
# wall clock.
_sound_sink_caught_up() {
  local usec
  usec=$(pactl list sinks 2>/dev/null | awk '$1 == "Latency:" { print $2; exit }')
  [ -n "$usec" ] && [ "$usec" -lt 100000 ]
}

_sound_has_stream() {
  [ -n "$(pactl list short "$1" 2>/dev/null)" ]
}

sound_server_start() {
  if [ "$SOUND_SERVER" = pipewire ]; then
    _sound_pipewire_start
  else
    _sound_pulseaudio_start
  fi
  pacat --playback --device=cap --latency-msec=60 --raw /dev/zero >>"$SOUND_LOG" 2>&1 &
  SOUND_KEEPALIVE_PID=$!
  _sound_wait_for 10 _sound_has_stream sink-inputs \
    || _sound_fail "the stream that keeps the sink running did not start"
  _sound_wait_for 10 _sound_sink_caught_up \
    || _sound_fail "the sink did not settle to real time"
}

# PipeWire's three programs, each once the one before it is up, in the private
# directories (HOME, XDG_*). wireplumber gives up without a session bus, so they get a
# bus of their own, which outlives restarts of the sound server as a desktop's does.
_sound_pipewire_start() {
  local env=(env -u DISPLAY HOME="$SOUND_DIR" XDG_CONFIG_HOME="$SOUND_DIR/config" XDG_STATE_HOME="$SOUND_DIR/pipewire-state"
    XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" DBUS_SESSION_BUS_ADDRESS="unix:path=$SOUND_DIR/bus")
  if [ -z "$SOUND_BUS_PID" ]; then
    dbus-daemon --session --address="unix:path=$SOUND_DIR/bus" --nofork --nopidfile >>"$SOUND_LOG" 2>&1 &
    SOUND_BUS_PID=$!
    _sound_wait_for 15 test -S "$SOUND_DIR/bus" || _sound_fail "the sound server's session bus did not start"
  fi
  rm -f "$XDG_RUNTIME_DIR/pipewire-0" "$PULSE_RUNTIME_PATH/native"
  "${env[@]}" pipewire >>"$SOUND_LOG" 2>&1 &
  SOUND_PIPEWIRE_PIDS=($!)
  _sound_wait_for 15 test -S "$XDG_RUNTIME_DIR/pipewire-0" || { cat "$SOUND_LOG" >&2; _sound_fail "pipewire did not start"; }
  "${env[@]}" wireplumber >>"$SOUND_LOG" 2>&1 &
  SOUND_PIPEWIRE_PIDS+=($!)
  "${env[@]}" pipewire-pulse >>"$SOUND_LOG" 2>&1 &
  SOUND_PIPEWIRE_PIDS+=($!)
  SOUND_SERVER_PID=${SOUND_PIPEWIRE_PIDS[2]}
  _sound_wait_for 15 pactl info || { cat "$SOUND_LOG" >&2; _sound_fail "pipewire-pulse did not start"; }
  # The session manager makes the only sink the default one; players use the default.
  _sound_wait_for 15 _sound_default_sink_is_cap || { cat "$SOUND_LOG" >&2; _sound_fail "wireplumber did not make cap the default sink"; }
}

_sound_default_sink_is_cap() {
  [ "$(pactl get-default-sink 2>/dev/null)" = cap ]
}

_sound_pulseaudio_start() {
  command -v pulseaudio >/dev/null || _sound_fail "pulseaudio is not installed"
  command -v parec >/dev/null || _sound_fail "parec (pulseaudio-utils) is not installed"
  rm -f "$PULSE_RUNTIME_PATH/native"
  # -n: no configuration of the machine (but what SOUND_DESKTOP takes of it). The unix
  # socket accepts anonymous clients, so that clients need no cookie from the server's
  # home directory.
  local modules=(--load="module-null-sink sink_name=cap")
  if [ "${SOUND_DESKTOP:-0}" = 1 ]; then
    _sound_desktop_script >"$SOUND_DIR/default.pa" || _sound_fail "no /etc/pulse/default.pa to start from"
    modules+=(-F "$SOUND_DIR/default.pa")
  fi
  modules+=(--load="module-native-protocol-unix auth-anonymous=1 socket=$PULSE_RUNTIME_PATH/native")
  if [ "${SOUND_FLAT_VOLUMES:-no}" = yes ]; then
    printf 'flat-volumes = yes\n' >"$SOUND_DIR/daemon.conf"
  else
    printf 'flat-volumes = no\n' >"$SOUND_DIR/daemon.conf"
  fi
  PULSE_CONFIG=$SOUND_DIR/daemon.conf HOME=$SOUND_DIR pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
    --log-target=stderr --log-level=notice "${modules[@]}" \
    >>"$SOUND_LOG" 2>&1 &
  SOUND_SERVER_PID=$!
  if ! _sound_wait_for 15 pactl info; then
    cat "$SOUND_LOG" >&2
    _sound_fail "the private PulseAudio server did not start"
  fi
}

# Debian's default.pa, each module that looks for hardware, sessions or other servers
# (and the machine's own additions) left out; the private socket is loaded apart.
_sound_desktop_script() {
  [ -r /etc/pulse/default.pa ] || return 1
  sed -E -e 's/^(load-module (module-udev-detect|module-detect|module-jackdbus-detect|module-bluetooth-[a-z-]+|module-esound-[a-z-]+|module-native-protocol-unix|module-gsettings|module-console-kit|module-systemd-login|module-x11-[a-z-]+)( .*)?)$/# \1/' \
    -e 's/^(\.include .*)$/# \1/' /etc/pulse/default.pa
  echo "set-default-sink cap"
}

sound_server_stop() {
  if [ -n "$SOUND_RECORD_PID" ]; then
    kill "$SOUND_RECORD_PID" 2>/dev/null
    wait "$SOUND_RECORD_PID" 2>/dev/null
    SOUND_RECORD_PID=
  fi
  local pid
  for pid in "$SOUND_KEEPALIVE_PID" "$SOUND_SERVER_PID" "${SOUND_PIPEWIRE_PIDS[@]}"; do
    [ -n "$pid" ] || continue
    kill -CONT "$pid" 2>/dev/null
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  SOUND_KEEPALIVE_PID=
  SOUND_SERVER_PID=
  SOUND_PIPEWIRE_PIDS=()
  rm -f "$PULSE_RUNTIME_PATH/native"
}

sound_server_hide() {
  mv "$PULSE_RUNTIME_PATH/native" "$PULSE_RUNTIME_PATH/native.hidden"
}

sound_server_show() {
  mv "$PULSE_RUNTIME_PATH/native.hidden" "$PULSE_RUNTIME_PATH/native"
}

sound_server_freeze() {
  kill -STOP "$SOUND_SERVER_PID"
}

sound_server_thaw() {
  kill -CONT "$SOUND_SERVER_PID"
}

sound_record_start() {
  local file=$1
  [ -n "$SOUND_SERVER_PID" ] || _sound_fail "sound_record_start: no server"
  rm -f "$file"
  parec --device=cap.monitor --latency-msec="${SOUND_RECORD_LATENCY_MS:-60}" --rate=22050 --channels=1 --format=s16le \
    --file-format=wav "$file" >>"$SOUND_LOG" 2>&1 &
  SOUND_RECORD_PID=$!
  _sound_find_record_start "$file" || _sound_fail "the recording did not start"
}

# When the recording began, from how fast its file grows: at any moment the samples in
# the file cover no more than the time since the beginning, so `now - samples / rate`
# is never earlier than the true beginning, and its smallest value, seen right after a
# fragment lands, comes within a few milliseconds of it. An estimate too late errs
# towards stricter tests, never towards laxer ones.
_sound_find_record_start() {
  local file=$1 header="" size now data=0 deadline=$((SECONDS + 10)) until_t=""
  SOUND_RECORD_T0=""
  while :; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    kill -0 "$SOUND_RECORD_PID" 2>/dev/null || return 1
    if [ -z "$header" ]; then
      header=$(grep -obUa -m1 data "$file" 2>/dev/null | head -n1 | cut -d: -f1)
      [ -n "$header" ] && header=$((header + 8))
      continue
    fi
    size=$(stat -c %s "$file")
    now=$(epoch_now)
    data=$((size - header))
    [ "$data" -gt 0 ] || continue
    SOUND_RECORD_T0=$(awk -v now="$now" -v d="$data" -v t0="$SOUND_RECORD_T0" \
      'BEGIN { t = now - d / 44100; if (t0 != "" && t0 < t) t = t0; printf "%.6f", t }')
    [ -n "$until_t" ] || until_t=$(awk -v n="$now" 'BEGIN { printf "%.6f", n + 0.4 }')
    awk -v n="$now" -v u="$until_t" 'BEGIN { exit !(n >= u) }' && return 0
  done
}

sound_record_stop() {
  [ -n "$SOUND_RECORD_PID" ] || return 0
  # parec completes the WAVE header when it ends on SIGINT or SIGTERM.
  kill -INT "$SOUND_RECORD_PID" 2>/dev/null
  wait "$SOUND_RECORD_PID" 2>/dev/null
  SOUND_RECORD_PID=
}

sound_rec_time() {
  awk -v t="$1" -v t0="$SOUND_RECORD_T0" 'BEGIN { printf "%.4f\n", t - t0 }'
}

# wavstat's figures from the last sound_measure.
# shellcheck disable=SC2034 # read by the tests
declare -gA SIREN=()

sound_measure() {
  local figures
  figures=$("$WAVSTAT" "$@") || return 1
  read_figures SIREN <<<"$figures"
}

# --- A mixer ----------------------------------------------------------------------------

sound_sink_volume() {
  pactl get-sink-volume cap | grep -oE '[0-9]+ /' | tr -d ' /' | paste -sd ' '
}

sound_sink_muted() {
  pactl get-sink-mute cap | grep -q 'Mute: yes'
}

sound_streams_of() {
  pactl list sink-inputs | awk -v pid="\"$1\"" '
    /^Sink Input #/ { index_ = substr($3, 2) }
    $1 == "application.process.id" && $3 == pid { print index_ }'
}

sound_stream_info() {
  pactl list sink-inputs | awk -v want="#$1" '
    /^Sink Input #/ { shown = ($3 == want) }
    shown'
}

sound_cleanup() {
  sound_server_stop
  if [ -n "$SOUND_BUS_PID" ]; then
    kill "$SOUND_BUS_PID" 2>/dev/null
    wait "$SOUND_BUS_PID" 2>/dev/null
    SOUND_BUS_PID=
  fi
  if [ -n "$SOUND_DIR" ] && [ "${SOUND_KEEP:-0}" != 1 ]; then
    rm -rf "$SOUND_DIR"
  elif [ -n "$SOUND_DIR" ]; then
    echo "sound.sh: kept $SOUND_DIR" >&2
  fi
  SOUND_DIR=
}

at_exit sound_cleanup
