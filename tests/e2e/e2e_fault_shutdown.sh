#!/bin/bash
# Alarms keep arriving while the program shuts down: SIGTERM at start-up while a stream
# is already coming in, with the alarm window up in a steady stream, and in a flood.
# Each time: no crash, exit code 0, nothing on stderr, the port and the tray icon given
# back, and the stream outlives the program (its last alarms go unanswered).
# The stream comes from bench/net/zelvo-load (ZELVO_LOAD, or found beside zelvo-send in
# the build tree).
source "$(dirname "$0")/bench.sh"
bench_begin "$@"
LOAD=${ZELVO_LOAD:-$(dirname "$ZELVO_SEND")/../bench/net/zelvo-load}
[ -x "$LOAD" ] || fail "no zelvo-load at $LOAD (build the bench/net targets)"

# Starts a stream of COUNT alarms at RATE a second (0: as fast as they go) from host tx.
stream_start() {
  netns_start tx "$LOAD" burst "$RX_ADDR" "$1" "$2" --local Fluxo --message "Alarme em fluxo" --quiet-ms 1000 \
    >"$BENCH_TMP/stream.out" 2>"$BENCH_TMP/stream.err" || fail "zelvo-load did not start"
  stream_pid=$NETNS_PID stream_job=$NETNS_JOB
  bench_track_pid "$stream_pid" zelvo-load
  at_exit "kill -KILL $stream_pid 2>/dev/null"
}

# Starts the program in host rx and waits for its tray icon and its socket; `pid` is its
# process id.
start_listening_receiver() {
  zelvo_start rx
  pid=$ZELVO_PID
  check "no tray icon" wait_zelvo_tray_icons "$pid" 1
  check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
}

# Whether the receiver host has delivered a datagram to a socket (InDatagrams of UDP).
datagrams_delivered() {
  netns_exec rx cat /proc/net/snmp | awk '$1 == "Udp:" && !names { names = 1; next } $1 == "Udp:" { exit !($2 > 0) }'
}

# Waits for the stream to end by itself and checks that the program did not answer all
# of it: the stream outlived the program. With "some", it must have answered part of it
# too (it had shown an alarm, and answers each before showing it).
stream_check() {
  wait_until 120 _bench_pid_gone "$stream_pid" || fail "the stream did not end"
  wait "$stream_job" || fail "zelvo-load failed: $(cat "$BENCH_TMP/stream.err")"
  local acked=0 sent=0
  eval "$(grep -E '^(sent|acked)=[0-9]+$' "$BENCH_TMP/stream.out")"
  echo "the stream: $acked of $sent alarms acknowledged"
  [ "${1:-}" != some ] || ((acked > 0)) || fail "no alarm of the stream was acknowledged"
  ((acked < sent)) || fail "every alarm was acknowledged: the program outlived the stream"
}

# Ends process PID with SIGTERM and checks that it went cleanly.
terminate_cleanly() {
  local pid=$1
  kill -TERM "$pid"
  zelvo_wait_exit "$pid" 30 || fail "SIGTERM did not end the program within 30 s"
  [ "$ZELVO_STATUS" -eq 0 ] || fail "exit code $ZELVO_STATUS after SIGTERM"
  zelvo_check_stderr "$pid"
  check "the port stayed bound" wait_until 10 eval '! netns_udp_port_bound rx 4000'
  check "a tray icon stayed" wait_until 10 eval '[ "$(tray_icon_count "$TRAY_CLASS")" -eq 0 ]'
  check "the alarm window outlived the program" wait_until 10 eval '! alarm_window_visible "$pid"'
}

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"

step "SIGTERM just as the program starts listening, a stream already coming in"
stream_start 20000 2000
zelvo_start rx
pid=$ZELVO_PID
check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
check "no alarm reached the program's socket" wait_until 10 datagrams_delivered
terminate_cleanly "$pid"
stream_check

step "SIGTERM with the alarm window up, in a steady stream"
start_listening_receiver
stream_start 10000 2000
wait_alarm_window "$pid" >/dev/null || fail "the stream brought up no alarm window"
terminate_cleanly "$pid"
stream_check some

step "SIGTERM in a flood"
start_listening_receiver
stream_start 300000 0
wait_alarm_window "$pid" >/dev/null || fail "the flood brought up no alarm window"
terminate_cleanly "$pid"
stream_check some
pass
