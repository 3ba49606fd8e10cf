#!/bin/bash
# The siren heard on a muted or turned-down workstation, on a sound server as on a
# desktop (PulseAudio with Debian's modules, their memory of streams and devices among
# them; or, with SOUND_SERVER=pipewire, PipeWire with its session manager). A mixer is
# worked with pactl as a user would; what is heard is measured on the recording against
# the same siren at full volume:
# - the siren's stream tells mixers what it is: "Zelvo", role "alarm";
# - an output muted and at 10 % is unmuted and raised for the alarm, and put back as it
#   was after "Silenciar";
# - a volume the operator sets during the alarm is kept after "Silenciar";
# - the siren's own stream muted and at 0 % in a mixer, then "Fechar": the next alarm is
#   at full level, also after the sound server restarts (it remembers the mixer's
#   setting);
# - the program killed while the output is raised: its next start puts it back; ended
#   by a signal, it puts it back itself.
[ "${SOUND_SERVER:-pulseaudio}" = pulseaudio ] && export SOUND_DESKTOP=1
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin_listening "$@"

RAISED_FILE=$XDG_RUNTIME_DIR/zelvo/raised-output
# PA_VOLUME_NORM * 70 %: the least the program raises an output to.
MIN_RAISED=45875

# The siren's level (dBFS: the median of its 10 ms windows above -50 dBFS) from epoch
# FROM to epoch TO, in SIREN_LEVEL.
siren_level() {
  siren_wait_recorded "$2" 15 || fail "the recording did not go on"
  sound_measure --from "$(sound_rec_time "$1")" --to "$(sound_rec_time "$2")" --loud-db -50 \
    --no-frequency "$SIREN_REC" || fail "wavstat could not read $SIREN_REC"
  SIREN_LEVEL=${SIREN[level_db]}
}

# Sends an alarm and waits for its window; ALARM_SENT is when it was sent.
alarm_sent() {
  ALARM_SENT=$(epoch_now)
  send_alarm --local "Sala 12 - Bloco B" "$RX_ADDR" "Paciente caiu no corredor."
  ALARM_WINDOW=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
}

# Measures SECONDS (default 1.5) of the siren from now on into SIREN_LEVEL.
level_from_now() {
  local from
  from=$(epoch_now)
  siren_level "$from" "$(calc "$from + ${1:-1.5}")"
}

sink_raised() {
  ! sound_sink_muted && awk -v v="$(sound_sink_volume)" -v min="$MIN_RAISED" \
    'BEGIN { n = split(v, c, " "); top = 0; for (i = 1; i <= n; i++) if (c[i] + 0 > top) top = c[i] + 0; exit !(n > 0 && top >= min) }'
}

sink_is() {
  local muted=$1 volume=$2
  [ "$(sound_sink_volume)" = "$volume" ] || return 1
  if [ "$muted" = yes ]; then sound_sink_muted; else ! sound_sink_muted; fi
}

show_sink() {
  echo "output: volume $(sound_sink_volume), muted $(sound_sink_muted && echo yes || echo no)"
}

# The program's one stream at the server, in STREAM.
find_stream() {
  local streams
  wait_until 10 test -n "$(sound_streams_of "$RECEIVER_PID")" || fail "no stream of the program at the server"
  streams=$(sound_streams_of "$RECEIVER_PID")
  [ "$(wc -w <<<"$streams")" -eq 1 ] || fail "the program has more than one stream: $streams"
  STREAM=$streams
}

stream_field() {
  sound_stream_info "$STREAM" | sed -nE "s/^[[:space:]]*$1[[:space:]]*[:=][[:space:]]*\"?([^\"]*)\"?[[:space:]]*$/\\1/p" | head -n1
}

click() {
  check "could not click $1" "alarm_click_$2" "$ALARM_WINDOW"
}

put_back() {
  # The program forgets its changes once the output is put back.
  check "the output was not put back within 10 s of $1" wait_until 10 test ! -e "$RAISED_FILE"
}

step "at full volume: the siren's level, and what its stream tells mixers"
pactl set-sink-mute cap 0
pactl set-sink-volume cap 100%
alarm_sent
siren_wait_heard "$ALARM_SENT" 1 || fail "no siren within 15 s of the alarm"
level_from_now
FULL_LEVEL=$SIREN_LEVEL
echo "the siren at full volume: $FULL_LEVEL dBFS"
check_range "level of the siren at full volume (dBFS)" "$FULL_LEVEL" -30 0
find_stream
sound_stream_info "$STREAM"
expect "the stream's application name is not Zelvo" test "$(stream_field application.name)" = Zelvo
expect "the stream's role is not alarm" test "$(stream_field media.role)" = alarm
expect "the stream's icon is not zelvo" test "$(stream_field application.icon_name)" = zelvo
click Silenciar silenciar

step "muted and at 10 % before the alarm: heard, then muted at 10 % again after Silenciar"
pactl set-sink-volume cap 10%
pactl set-sink-mute cap 1
before=$(sound_sink_volume)
show_sink
alarm_sent
check "the output was not raised for the alarm" wait_until 10 sink_raised
show_sink
level_from_now
echo "the siren through an output muted at 10 %: $SIREN_LEVEL dBFS (full: $FULL_LEVEL)"
expect_number "level below full volume (dB)" "$(calc "$FULL_LEVEL - $SIREN_LEVEL")" -le 10
click Silenciar silenciar
put_back Silenciar
show_sink
expect "the output is not muted at 10 % again after Silenciar" sink_is yes "$before"

step "the operator sets the output's volume during the alarm: it stays after Silenciar"
pactl set-sink-mute cap 0
pactl set-sink-volume cap 20%
alarm_sent
check "the output was not raised for the alarm" wait_until 10 sink_raised
pactl set-sink-volume cap 45%
operator=$(sound_sink_volume)
click Silenciar silenciar
put_back Silenciar
show_sink
expect "the operator's volume did not stay after Silenciar" sink_is no "$operator"

step "the stream muted and at 0 % in a mixer, Fechar: the next alarm at full level"
pactl set-sink-volume cap 100%
alarm_sent
siren_wait_heard "$ALARM_SENT" 1 || fail "no siren within 15 s of the alarm"
find_stream
pactl set-sink-input-mute "$STREAM" 1
pactl set-sink-input-volume "$STREAM" 0%
click Fechar fechar
check "the alarm window stayed after Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30
alarm_sent
siren_wait_heard "$ALARM_SENT" 1 || fail "no siren within 15 s of the alarm after the stream was muted in a mixer"
level_from_now
echo "the next alarm: $SIREN_LEVEL dBFS (full: $FULL_LEVEL)"
expect_number "level below full volume (dB)" "$(calc "$FULL_LEVEL - $SIREN_LEVEL")" -le 1
expect "the stream is still muted" test "$(stream_field Mute)" = no

step "the same, then the sound server restarts: the next alarm at full level"
pactl set-sink-input-mute "$STREAM" 1
pactl set-sink-input-volume "$STREAM" 0%
click Fechar fechar
check "the alarm window stayed after Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30
zelvo_check_stderr "$RECEIVER_PID"
sound_server_stop
sound_server_start
# Qt's sound backend says so when it loses the server.
ZELVO_STDERR_ALLOWED='^"Stream error: Connection terminated"$'
siren_record_start
alarm_sent
siren_wait_heard "$ALARM_SENT" 1 20 || fail "no siren within 20 s of the alarm after the server restarted"
find_stream
echo "the stream once the siren plays: muted $(stream_field Mute)"
level_from_now
echo "the next alarm after the restart: $SIREN_LEVEL dBFS (full: $FULL_LEVEL)"
expect_number "level below full volume (dB)" "$(calc "$FULL_LEVEL - $SIREN_LEVEL")" -le 1
click Fechar fechar
check "the alarm window stayed after Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30

step "killed while the output is raised: the next start puts it back"
pactl set-sink-volume cap 10%
pactl set-sink-mute cap 1
before=$(sound_sink_volume)
alarm_sent
check "the output was not raised for the alarm" wait_until 10 sink_raised
zelvo_check_stderr "$RECEIVER_PID"
kill -KILL "$RECEIVER_PID"
zelvo_wait_exit "$RECEIVER_PID" || fail "SIGKILL did not end the program"
show_sink
expect "the output was put back by something other than the program" sink_raised
# The killed copy's pending alarm would come back with the next start and raise the
# output again for itself (e2e_supervised shows alarms coming back); only the output's
# repair is looked at here.
rm -f "$XDG_RUNTIME_DIR/zelvo/pending"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "the output was not put back by the next start" wait_until 20 sink_is yes "$before"
show_sink
check "no tray icon" wait_zelvo_tray_icons "$RECEIVER_PID" 1

step "ended by SIGTERM while the output is raised: it puts the output back"
alarm_sent
check "the output was not raised for the alarm" wait_until 10 sink_raised
kill -TERM "$RECEIVER_PID"
zelvo_check_exit_zero "$RECEIVER_PID" SIGTERM
show_sink
expect "the output was not put back as the program ended" sink_is yes "$before"

zelvo_check_stderr "$RECEIVER_PID"
finish
