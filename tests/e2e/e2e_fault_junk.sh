#!/bin/bash
# A flood of datagrams that are not alarms (100,000 of them, 0 to 9,000 bytes: random
# bytes, headers that nearly match, the right header on datagrams too long to be read,
# a few stray bytes), then one real alarm. Only the alarm is acknowledged and shown; the
# receiver lives on, quietly, and its memory has not grown.
# The junk comes from tests/tools/load/zelvo-load (ZELVO_LOAD, or found beside zelvo-send in
# the build tree); ZELVO_JUNK_SEED picks another set of junk.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"
e2e_need_load
JUNK_COUNT=100000
# Fast enough to be a flood, slow enough for the receiver to read most of it rather
# than let the kernel drop it, so that its decoding is what is tested.
JUNK_RATE=20000
SEED=${ZELVO_JUNK_SEED:-1}
# Room for the heap to settle after the flood and for the second showing of the window.
RSS_MARGIN_KB=$((5 * 1024))

# Whether the receiver's socket (port 4000 in host rx) has nothing left to read.
receive_queue_empty() {
  local queue
  queue=$(netns_exec rx cat /proc/net/udp | awk '$2 ~ /:0FA0$/ { split($5, q, ":"); print q[2]; exit }')
  [ -n "$queue" ] && ((16#$queue == 0))
}

rss_kb() {
  awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"
}

start_receiver_with_tray
check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000

step "one alarm first, so that the window has been shown once before the memory is taken"
send_alarm --local "Antes" "$RX_ADDR" "Primeiro alarme"
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window for the first alarm"
alarm_click_fechar "$window"
check "the window stayed up after Fechar" wait_until 10 eval '! alarm_window_visible "$RECEIVER_PID"'
check "the tray icon did not come back" wait_zelvo_tray_icons "$RECEIVER_PID" 1 10
rss_before=$(rss_kb "$RECEIVER_PID")

step "$JUNK_COUNT datagrams of junk at $JUNK_RATE a second (seed $SEED)"
go=$TEST_TMP/go
netns_start tx "$LOAD" junk "$RX_ADDR" "$JUNK_COUNT" "$JUNK_RATE" --seed "$SEED" \
  --then-alarm "Caixa 9" "Depois da enxurrada" --wait-for "$go" >"$TEST_TMP/junk.out" 2>"$TEST_TMP/junk.err" ||
  fail "zelvo-load did not start"
junk_pid=$NETNS_PID junk_job=$NETNS_JOB
track_pid "$junk_pid" zelvo-load
at_exit "kill -KILL $junk_pid 2>/dev/null"
check "the junk was not all sent within 240 s" wait_until 240 grep -q '^junk_bytes=' "$TEST_TMP/junk.out"
check "the receiver did not read everything" wait_until 60 receive_queue_empty
check "the receiver ended during the junk" zelvo_running "$RECEIVER_PID"
rss_junk=$(rss_kb "$RECEIVER_PID")
netns_exec rx cat /proc/net/snmp | awk '$1 == "Udp:" && !h { for (i = 2; i <= NF; i++) n[i] = $i; h = 1; next }
  $1 == "Udp:" { for (i = 2; i <= 6; i++) printf "%s=%s ", n[i], $i; print "(receiver host)" }'
alarm_window_visible "$RECEIVER_PID" && fail "the junk brought up the alarm window"

step "then one real alarm"
touch "$go"
wait "$junk_job" || fail "zelvo-load failed: $(cat "$TEST_TMP/junk.err")"
cat "$TEST_TMP/junk.out"
declare -A LOAD_FIGURES
read_figures LOAD_FIGURES <"$TEST_TMP/junk.out"
[ "${LOAD_FIGURES[junk_acks]:-x}" = 0 ] || fail "the junk was acknowledged ${LOAD_FIGURES[junk_acks]:-?} times"
[ "${LOAD_FIGURES[alarm_acks]:-x}" = 1 ] || fail "the alarm was acknowledged ${LOAD_FIGURES[alarm_acks]:-?} times, not once"
window=$(wait_alarm_window "$RECEIVER_PID") || fail "the alarm after the junk was not shown"
if desktop_can_read_text; then
  alarm_wait_text "$window" "$MESSAGE_BOX" "Depois da enxurrada" || fail "the message reads '$ALARM_TEXT'"
else
  echo "not checked: the message's text (no tesseract)"
fi

step "alive, quiet, and no bigger"
check "the receiver ended" zelvo_running "$RECEIVER_PID"
rss_after=$(rss_kb "$RECEIVER_PID")
echo "VmRSS: $rss_before kB before the junk, $rss_junk kB after it, $rss_after kB with the window up again"
check_range "VmRSS growth (kB)" $((rss_after - rss_before)) -1000000 "$RSS_MARGIN_KB"
zelvo_check_stderr "$RECEIVER_PID"
finish
