#!/bin/bash
# The output put back truthfully when the sound server misbehaves, and a record of a
# raised output trusted only when it is the user's own, whole and sane. On PulseAudio
# with Debian's modules (SOUND_FLAT_VOLUMES=yes: with flat volumes) or, with
# SOUND_SERVER=pipewire, on PipeWire:
# - muted at 10 % before the alarm: muted at 10 % again after "Silenciar";
# - the server hangs (SIGSTOP) when "Silenciar" asks for the output back: the record
#   stays meanwhile, and the output is put back once the server answers again;
# - the program killed while the output is raised, and no server to be found when the
#   next copy starts: the output is put back once the server is there;
# - records out of range, behind a symbolic link, that others may read, or of another
#   user: refused with a message on stderr, the output left as it is, and the program
#   answers alarms (and raises and puts back the output) all the same;
# - a record in a folder others may read: the folder made private, the record put back;
# - a record whose owner's process number now belongs to another program: put back;
# - a second copy on a network of its own with the same runtime directory: it keeps no
#   record (the first copy owns the folder), raises and puts back the output all the
#   same, and a record naming it, running as it is, is put back by the folder's owner.
[ "${SOUND_SERVER:-pulseaudio}" = pulseaudio ] && export SOUND_DESKTOP=1
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin_listening "$@"

RAISED_DIR=$XDG_RUNTIME_DIR/zelvo
RAISED_FILE=$RAISED_DIR/raised-output
MIN_RAISED=45875
REFUSED='^The record of the raised output .* is not used: '
# Qt's sound backend says so when the server hangs or goes.
QT_STREAM='^"?Stream error|^PulseAudioService: pa_context_connect\(\) failed$'

alarm_sent() {
  send_alarm --local "Sala 12 - Bloco B" "$RX_ADDR" "Paciente caiu no corredor."
  ALARM_WINDOW=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
}

sink_raised() {
  ! sound_sink_muted && awk -v v="$(sound_sink_volume)" -v min="$MIN_RAISED" \
    'BEGIN { n = split(v, c, " "); top = 0; for (i = 1; i <= n; i++) if (c[i] + 0 > top) top = c[i] + 0; exit !(n > 0 && top >= min) }'
}

sink_is() {
  [ "$(sound_sink_volume)" = "$2" ] || return 1
  if [ "$1" = yes ]; then sound_sink_muted; else ! sound_sink_muted; fi
}

show_sink() {
  echo "output: volume $(sound_sink_volume), muted $(sound_sink_muted && echo yes || echo no)"
}

muted_at_10() {
  pactl set-sink-volume cap 10%
  pactl set-sink-mute cap 1
  BEFORE=$(sound_sink_volume)
}

receiver_restart() {
  zelvo_start rx
  RECEIVER_PID=$ZELVO_PID
  check "no tray icon" wait_zelvo_tray_icons "$RECEIVER_PID" 1
}

receiver_end() {
  kill -TERM "$RECEIVER_PID"
  zelvo_check_exit_zero "$RECEIVER_PID" SIGTERM
}

# A record of cap as a program would have left it: unmuted at 100 % before, muted at
# the volume it has now set; a program that trusts it unmutes cap at 100 %. VOLUME_BEFORE
# (default 65536 per channel) goes in as it is.
# OWNER (default: a process that has ended) is the record's owner.
write_record() {
  local before=${1:-65536,65536} owner=${2:-}
  if [ -z "$owner" ]; then
    sleep 0 &
    owner=$!
    wait "$owner"
  fi
  mkdir -p -m 700 "$RAISED_DIR"
  printf 'zelvo raised output 1\nowner\t%s\ndevice\tcap\t0\t%s\t1\t%s\n' \
    "$owner" "$before" "$(tr ' ' , <<<"$(sound_sink_volume)")" >"$RAISED_FILE"
  chmod 600 "$RAISED_FILE"
}

if [ "${SOUND_SERVER:-pulseaudio}" = pulseaudio ]; then
  pactl list sinks | grep -E '^\s*Flags:' | head -n1
fi

step "muted at 10 % before the alarm: raised, then muted at 10 % again after Silenciar"
muted_at_10
alarm_sent
check "the output was not raised for the alarm" wait_until 10 sink_raised
show_sink
alarm_click_silenciar "$ALARM_WINDOW" || fail "could not click Silenciar"
check "the output was not put back after Silenciar" wait_until 10 test ! -e "$RAISED_FILE"
show_sink
expect "the output is not muted at 10 % again after Silenciar" sink_is yes "$BEFORE"
alarm_click_fechar "$ALARM_WINDOW" || fail "could not click Fechar"
check "the alarm window stayed after Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30

step "the server hangs as Silenciar asks for the output back: put back once it answers"
alarm_sent
check "the output was not raised for the alarm" wait_until 10 sink_raised
sound_server_freeze
alarm_click_silenciar "$ALARM_WINDOW" || fail "could not click Silenciar"
sleep 3
expect "the record was dropped while the server did not answer" test -e "$RAISED_FILE"
sound_server_thaw
check "the output was not put back once the server answered" wait_until 15 test ! -e "$RAISED_FILE"
show_sink
expect "the output is not muted at 10 % again" sink_is yes "$BEFORE"
alarm_click_fechar "$ALARM_WINDOW" || fail "could not click Fechar"
check "the alarm window stayed after Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30
ZELVO_STDERR_ALLOWED=$QT_STREAM
zelvo_check_stderr "$RECEIVER_PID"

step "killed while raised; no server as the next copy starts: put back once it is there"
alarm_sent
check "the output was not raised for the alarm" wait_until 10 sink_raised
kill -KILL "$RECEIVER_PID"
zelvo_wait_exit "$RECEIVER_PID" || fail "SIGKILL did not end the program"
# The killed copy's pending alarm would come back with the next start (its window up,
# no tray icon) and raise the output for itself; only the output's repair is looked at
# here (e2e_supervised shows alarms coming back).
rm -f "$XDG_RUNTIME_DIR/zelvo/pending"
sound_server_hide
receiver_restart
sleep 3
expect "the record went while no server could be found" test -e "$RAISED_FILE"
# The test itself reaches the server where the program cannot.
PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native.hidden \
  expect "the output changed while no server could be found" sink_raised
sound_server_show
check "the output was not put back once the server was there" wait_until 15 test ! -e "$RAISED_FILE"
show_sink
expect "the output is not muted at 10 % again" sink_is yes "$BEFORE"
receiver_end

for kind in "out of range" "symbolic link" "others may read" "another user's"; do
  step "a record $kind: refused on stderr, the output left alone, alarms answered"
  rm -rf "$RAISED_DIR"
  case $kind in
    "out of range") write_record 4294967296,65536 ;;
    "symbolic link")
      write_record
      mv "$RAISED_FILE" "$XDG_RUNTIME_DIR/elsewhere"
      ln -s "$XDG_RUNTIME_DIR/elsewhere" "$RAISED_FILE"
      ELSEWHERE=$(cat "$XDG_RUNTIME_DIR/elsewhere")
      ;;
    "others may read") write_record && chmod 644 "$RAISED_FILE" ;;
    "another user's") write_record && chown nobody "$RAISED_FILE" ;;
  esac
  receiver_restart
  check "no message on stderr about the record" \
    wait_until 10 grep -Eq "$REFUSED" "${ZELVO_LOG[$RECEIVER_PID]}.err"
  grep -E "$REFUSED" "${ZELVO_LOG[$RECEIVER_PID]}.err"
  expect "the record was acted on" sink_is yes "$BEFORE"
  alarm_sent
  check "the output was not raised for the alarm" wait_until 10 sink_raised
  alarm_click_silenciar "$ALARM_WINDOW" || fail "could not click Silenciar"
  check "the output was not put back after Silenciar" wait_until 10 test ! -e "$RAISED_FILE"
  expect "the output is not muted at 10 % again" sink_is yes "$BEFORE"
  alarm_click_fechar "$ALARM_WINDOW" || fail "could not click Fechar"
  check "the alarm window stayed after Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30
  ZELVO_STDERR_ALLOWED="$REFUSED|$QT_STREAM"
  zelvo_check_stderr "$RECEIVER_PID"
  receiver_end
  if [ "$kind" = "symbolic link" ]; then
    expect "the link's target was written through" test "$(cat "$XDG_RUNTIME_DIR/elsewhere")" = "$ELSEWHERE"
  fi
done

step "a record in a folder others may read: the folder made private, the record put back"
rm -rf "$RAISED_DIR"
write_record 65536,65536
chmod 750 "$RAISED_DIR"
receiver_restart
check "the record was not put back at start" wait_until 15 test ! -e "$RAISED_FILE"
show_sink
expect "the output is not as the record had it before" sink_is no "65536 65536"
expect "the folder is still open to others" test "$(stat -c %a "$RAISED_DIR")" = 700
ZELVO_STDERR_ALLOWED=$QT_STREAM
# The folder is the pending alarms' too, and their journal may refuse it while it is open.
ZELVO_STDERR_ALLOWED+="|^zelvo: pending alarms not kept: .* is not a private directory of this user$"
zelvo_check_stderr "$RECEIVER_PID"
receiver_end

step "a record whose owner's number now belongs to another program: put back at start"
rm -rf "$RAISED_DIR"
sleep 600 &
other=$!
at_exit "kill $other 2>/dev/null"
write_record 65536,65536 "$other"
receiver_restart
check "the record was not put back at start" wait_until 15 test ! -e "$RAISED_FILE"
show_sink
expect "the output is not as the record had it before" sink_is no "65536 65536"
kill "$other"
ZELVO_STDERR_ALLOWED=$QT_STREAM
zelvo_check_stderr "$RECEIVER_PID"

step "a second copy on a network of its own, the same runtime directory: it keeps no record"
# Its own host beside the sender, with an address of its own: it binds the port there.
SECOND_ADDR=10.213.1.1
netns_create rx2 || fail "could not make the second receiver's host"
netns_link rx2 "$SECOND_ADDR/24" tx 10.213.1.2/24 || fail "could not link the second receiver"
zelvo_start rx2
SECOND_PID=$ZELVO_PID
check "the second copy shows no tray icon" wait_zelvo_tray_icons "$SECOND_PID" 1
muted_at_10
send_alarm --local "Sala 12 - Bloco B" "$SECOND_ADDR" "Paciente caiu no corredor."
SECOND_WINDOW=$(wait_alarm_window "$SECOND_PID") || fail "no alarm window from the second copy"
check "the second copy did not raise the output" wait_until 10 sink_raised
expect "the second copy kept a record in the first one's folder" test ! -e "$RAISED_FILE"
alarm_click_silenciar "$SECOND_WINDOW" || fail "could not click Silenciar"
check "the second copy did not put the output back" wait_until 10 sink_is yes "$BEFORE"
expect "the second copy kept a record in the first one's folder" test ! -e "$RAISED_FILE"
alarm_click_fechar "$SECOND_WINDOW" || fail "could not click Fechar"
check "the alarm window stayed after Fechar" wait_no_window "$ALARM_TITLE" "$SECOND_PID" 30

step "a record naming the second copy, which runs: put back by the folder's next owner"
receiver_end
write_record 65536,65536 "$SECOND_PID"
receiver_restart
check "the record was not put back at start" wait_until 15 test ! -e "$RAISED_FILE"
show_sink
expect "the output is not as the record had it before" sink_is no "65536 65536"
check "the second copy ended" zelvo_running "$SECOND_PID"
kill -TERM "$SECOND_PID"
zelvo_check_exit_zero "$SECOND_PID" SIGTERM
# Its pending alarms are kept or not as the journal decides for a copy that does not own
# the folder; the record is what this test looks at.
ZELVO_STDERR_ALLOWED="$QT_STREAM|^zelvo: pending alarms"
zelvo_check_stderr "$SECOND_PID"
ZELVO_STDERR_ALLOWED=$QT_STREAM
zelvo_check_stderr "$RECEIVER_PID"
receiver_end
finish
