#!/bin/bash
# The Qt tests leave alone the session they are run from: run from a session whose sound
# server has its output muted at 10 % and whose runtime directory holds a record of an
# output raised by a copy of the program (the kind a crash leaves), every tst_* test of
# the build runs; afterwards the output is still muted at 10 %, no test connected to the
# server at all, and the runtime directory is as it was, record and all.
#
#   bash qtests_leave_the_session.sh CTEST BUILD_DIR
source "$(dirname "$0")/../lib/sound.sh"
CTEST=$1
BUILD=$2

step "a session: its output muted at 10 %, a record left in its runtime directory"
sound_server_start
pactl set-sink-volume cap 10%
pactl set-sink-mute cap 1
before=$(sound_sink_volume)
mkdir -m 700 "$XDG_RUNTIME_DIR/zelvo"
# What a program that reached this directory would act on: put cap back unmuted at 100 %
# and delete the file.
printf 'zelvo raised output 1\nowner\t%s\ndevice\tcap\t0\t65536,65536\t1\t%s\n' \
  999999 "$(tr ' ' , <<<"$before")" >"$XDG_RUNTIME_DIR/zelvo/raised-output"
chmod 600 "$XDG_RUNTIME_DIR/zelvo/raised-output"
listing() {
  (cd "$XDG_RUNTIME_DIR" && find . -path ./pulse -prune -o -printf '%p %y %m %s %T@\n' | sort)
}
listing >"$SOUND_DIR/before.txt"
pactl subscribe >"$SOUND_DIR/events.txt" 2>&1 &
SUBSCRIBE_PID=$!
at_exit 'kill "$SUBSCRIBE_PID" 2>/dev/null; wait "$SUBSCRIBE_PID" 2>/dev/null'
sleep 0.5

step "every Qt test, run from that session"
"$CTEST" --test-dir "$BUILD" -R '^tst_' -j 1 --output-on-failure ||
  record_failure "a Qt test failed (see above)"

sleep 0.5
kill "$SUBSCRIBE_PID" 2>/dev/null
wait "$SUBSCRIBE_PID" 2>/dev/null

step "the session afterwards"
echo "output: volume $(sound_sink_volume), muted $(sound_sink_muted && echo yes || echo no)"
expect "the output's volume changed" test "$(sound_sink_volume)" = "$before"
expect "the output is no longer muted" sound_sink_muted
if grep -E "'new' on (client|sink-input)" "$SOUND_DIR/events.txt"; then
  record_failure "a test reached the session's sound server"
fi
listing >"$SOUND_DIR/after.txt"
diff "$SOUND_DIR/before.txt" "$SOUND_DIR/after.txt" ||
  record_failure "the session's runtime directory changed"
finish
