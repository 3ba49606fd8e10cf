#!/bin/bash
# Alarms keep arriving while the program shuts down: SIGTERM at start-up while a stream
# is already coming in, with the alarm window up in a steady stream, and in a flood.
# Each time: no crash, exit code 0, nothing on stderr, the port and the tray icon given
# back, the stream outlives the program (its last alarms go unanswered), and every alarm
# acknowledged is kept past the SIGTERM, in the journal the next copy takes over.
# The stream comes from tests/tools/load/zelvo-load (ZELVO_LOAD, or found beside zelvo-send in
# the build tree).
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"
e2e_need_load

# Starts a stream of COUNT alarms at RATE a second (0: as fast as they go) from host tx;
# STREAM_PID is zelvo-load's process id, STREAM_JOB the job to wait for.
stream_start() {
  netns_start tx "$LOAD" burst "$RX_ADDR" "$1" "$2" --local Fluxo --message "Alarme em fluxo" --quiet-ms 1000 \
    >"$TEST_TMP/stream.out" 2>"$TEST_TMP/stream.err" || fail "zelvo-load did not start"
  STREAM_PID=$NETNS_PID STREAM_JOB=$NETNS_JOB
  track_pid "$STREAM_PID" zelvo-load
  at_exit "kill -KILL $STREAM_PID 2>/dev/null"
}

# Starts the program in host rx and waits for its tray icon and its socket; RECEIVER_PID
# is its process id.
start_listening_receiver() {
  zelvo_start rx
  RECEIVER_PID=$ZELVO_PID
  check "no tray icon" wait_zelvo_tray_icons "$RECEIVER_PID" 1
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
  wait_until 120 pid_gone "$STREAM_PID" || fail "the stream did not end"
  wait "$STREAM_JOB" || fail "zelvo-load failed: $(cat "$TEST_TMP/stream.err")"
  local -A stream
  read_figures stream <"$TEST_TMP/stream.out"
  local acked=${stream[acked]:-0} sent=${stream[sent]:-0}
  echo "the stream: $acked of $sent alarms acknowledged"
  [ "${1:-}" != some ] || ((acked > 0)) || fail "no alarm of the stream was acknowledged"
  ((acked < sent)) || fail "every alarm was acknowledged: the program outlived the stream"
  # An "ACK" promises the alarm to the next copy, whatever ended this one. (Each alarm of
  # the stream is a place of its own.)
  local kept=0
  [ -e "$pending_file" ] && kept=$(journal_pending_count "$pending_file")
  echo "kept past SIGTERM: $kept alarms"
  ((kept >= acked)) || fail "$acked alarms were acknowledged, and $kept kept past SIGTERM"
  # The stream's alarms are distinct, and the list may be full: the next copy would come
  # up with every one of them and refuse the next stream's.
  rm -f "$pending_file"
}

# Ends process PID with SIGTERM and checks that it went cleanly.
terminate_cleanly() {
  local pid=$1
  kill -TERM "$pid"
  zelvo_check_exit_zero "$pid" "SIGTERM"
  zelvo_check_stderr "$pid"
  check "the port stayed bound" wait_until 10 eval '! netns_udp_port_bound rx 4000'
  check "a tray icon stayed" wait_until 10 eval '[ "$(tray_icon_count "$TRAY_CLASS")" -eq 0 ]'
  check "the alarm window outlived the program" wait_until 10 eval '! alarm_window_visible "$pid"'
}

pending_file=$XDG_RUNTIME_DIR/zelvo/pending
netns_receiver_and_sender || fail "could not build the receiver and sender hosts"

step "SIGTERM just as the program starts listening, a stream already coming in"
stream_start 20000 2000
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
check "no alarm reached the program's socket" wait_until 10 datagrams_delivered
terminate_cleanly "$RECEIVER_PID"
stream_check

step "SIGTERM with the alarm window up, in a steady stream"
start_listening_receiver
stream_start 10000 2000
wait_alarm_window "$RECEIVER_PID" >/dev/null || fail "the stream brought up no alarm window"
terminate_cleanly "$RECEIVER_PID"
stream_check some

step "SIGTERM in a flood"
start_listening_receiver
stream_start 300000 0
wait_alarm_window "$RECEIVER_PID" >/dev/null || fail "the flood brought up no alarm window"
terminate_cleanly "$RECEIVER_PID"
stream_check some
finish
