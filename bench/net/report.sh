# shellcheck shell=bash
# shellcheck disable=SC2154  # the figures are variables that run.sh and its phases set
# The figures bench/run.sh gathered, with the machine they were taken on and each goal.

_pct() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b ? a / b * 100 : 0 }'; }
_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b ? a / b : 0 }'; }
_v() { printf '%s' "${!1:-?}"; }
_rtt_name() {
  case $1 in zelvo) echo zelvo ;; handover) echo handover-only ;; listener) echo listener-only ;; bare) echo bare-responder ;; esac
}
_all_under_one() {
  local t
  for t in "$@"; do
    [ "$t" != none ] && awk -v t="$t" 'BEGIN { exit !(t < 1) }' || { echo "NOT met"; return; }
  done
  echo met
}
_all_acked() {
  local run
  for run in "$@"; do
    [ "${run% of *}" = "${run#* of }" ] || { echo "NOT met"; return; }
  done
  echo met
}
# The round trips of phase LABEL as a table, with the ratios.
_rtt_table() {
  local label=$1 who
  echo "$2"
  echo "                     p50 us   p90 us   p99 us   max us  mean us  answered"
  for who in zelvo handover listener bare; do
    printf '%-15s%9s%9s%9s%9s%9s  %s\n' "$(_rtt_name "$who")" "$(_v "${label}_${who}[p50_us]")" \
      "$(_v "${label}_${who}[p90_us]")" "$(_v "${label}_${who}[p99_us]")" "$(_v "${label}_${who}[max_us]")" \
      "$(_v "${label}_${who}[mean_us]")" "$(_v "${label}_${who}[count]"), lost $(_v "${label}_LOST_$who")"
  done
  local p z b l h
  for p in p50 p99; do
    z=$(_v "${label}_zelvo[${p}_us]") b=$(_v "${label}_bare[${p}_us]") l=$(_v "${label}_listener[${p}_us]")
    h=$(_v "${label}_handover[${p}_us]")
    echo "$p ratios: zelvo/bare $(_ratio "$z" "$b"), handover-only/bare $(_ratio "$h" "$b"), listener-only/bare $(_ratio "$l" "$b"), zelvo/handover-only $(_ratio "$z" "$h")"
  done
}
_mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# The machine and the round trips (all that ROUND_TRIPS_ONLY=1 measures).
print_round_trips() {
  cat <<REPORT
== Machine
nproc: $(nproc); CPU: $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo); kernel: $(uname -r)
Debian $(cat /etc/debian_version); Qt $(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null); load average (1, 5, 15 min) at the start: $LOAD_AVERAGE_START, at the end: $(cut -d' ' -f1-3 /proc/loadavg)
sound server: $SOUND_SETUP

== Acknowledgement round trip, alarms one at a time: each sent when the last is answered
$(_rtt_table RTT "$RTT_BLOCKS turns of $RTT_PER_BLOCK to each receiver")
goal p50 within 15 % of the bare responder: $(verdict "${RTT_zelvo[p50_us]} <= 1.15 * ${RTT_bare[p50_us]}")
zelvo's threads meanwhile: $RTT_THREADS

== Acknowledgement round trip, alarms one at a time and at most one every $RTT_PACED_US us
$(_rtt_table RTTP "$RTT_PACED_BLOCKS turns of $RTT_PACED_PER_BLOCK to each receiver")
zelvo's threads meanwhile: $RTTP_THREADS
REPORT
}

print_report() {
  local su_z su_b sd_z sd_b floor
  su_z=$(median "${STARTUP_zelvo[@]}") su_b=$(median "${STARTUP_bare_tray[@]}")
  sd_z=$(median "${SHUTDOWN_zelvo[@]}") sd_b=$(median "${SHUTDOWN_bare_tray[@]}")
  floor=$(median "${FLOOR_RUNS[@]}")
  print_round_trips
  cat <<REPORT

== Burst of $BURST_COUNT alarms at $BURST_RATE a second
bare-responder: acknowledged ${BB[acked]} of ${BB[sent]} ($(_pct "${BB[acked]}" "${BB[sent]}") %), dropped for a full receive buffer: $BB_DROPS; sent in ${BB[send_seconds]} s
zelvo (acked: acknowledged; rcvbuf drops: dropped by the receiver's kernel for a full socket buffer; ack drops: the same at the sender;
       text: last datagram to its text in the window; pings: _NET_WM_PING every 50 ms, one at a time, answered/sent, p50, slowest;
       blink: longest time the background kept one colour while watched; OCR: the message label read at the end):
rate        acked           rcvbuf  ack   sent in       text        pings   p50      slowest     blink       OCR
$(printf '%s\n' "${ZB_ROWS[@]}")
goal all acknowledged (the bursts at $BURST_RATE/s): $(_all_acked "${ZB_ALL_ACKED[@]}")
single alarms to the idle program, last datagram to text: median $floor s of ${#FLOOR_RUNS[@]} (${FLOOR_RUNS[*]})
goal text under one second after the last datagram (the bursts at $BURST_RATE/s): $(_all_under_one "${ZB_ALL_TEXT_S[@]}")
CPU time of zelvo's threads and of the desktop from the start of each burst until its text showed:
$(printf '  %s\n' "${ZB_THREAD_ROWS[@]}")
window's event loop when idle with the window up: ${IP[pings_answered]} of ${IP[pings]} pings answered, p50 ${IP[ping_p50_ms]} ms, slowest ${IP[ping_max_ms]} ms; blinking: ${IP[blink_changes]} changes in ${IP[watched_s]} s, longest without one ${IP[blink_gap_max_ms]} ms

== Idle, $IDLE_SECONDS s without alarms
zelvo, tray icon only:        $IDLE_MS ms CPU = $IDLE_PCT % of one core ($IDLE_TICKS clock ticks), $IDLE_WAKE wake-ups/s, of which the listener thread $IDLE_LWAKE
zelvo, after the alarms, window closed: $IDLE2_MS ms CPU = $IDLE2_PCT % of one core ($IDLE2_TICKS clock ticks), $IDLE2_WAKE wake-ups/s, of which the listener thread $IDLE2_LWAKE
zelvo's threads, tray icon only: $(cat "$TEST_TMP/idle1.threads")
zelvo's threads, window closed:  $(cat "$TEST_TMP/idle2.threads")
bare-responder, same $IDLE_SECONDS s:   $BIDLE_MS ms CPU = $BIDLE_PCT % ($BIDLE_TICKS clock ticks), $BIDLE_WAKE wake-ups/s
listener-only, same $IDLE_SECONDS s:    $LIDLE_MS ms CPU = $LIDLE_PCT % ($LIDLE_TICKS clock ticks), $LIDLE_WAKE wake-ups/s, of which the listener thread $LIDLE_LWAKE
goal under 0.1 % of one core: $(verdict "$IDLE_PCT < 0.1 && $IDLE2_PCT < 0.1")

== Resident memory of zelvo (VmRSS)
after start-up:            $(_mb "$RSS_START") MB ($THREADS_START threads)
after $IDLE_SECONDS s idle:           $(_mb "$RSS_IDLE") MB
first alarm, window up:    $(_mb "$RSS_FIRST") MB
after $((RTT_BLOCKS * RTT_PER_BLOCK + RTT_PACED_BLOCKS * RTT_PACED_PER_BLOCK)) more alarms:     $(_mb "$RSS_RTT") MB
after the burst:           $(_mb "$RSS_BURST") MB ($THREADS_BURST threads)
after a second burst:      $(_mb "$RSS_BURST2") MB
after the steady stream:   $(_mb "$RSS_STREAM") MB
window closed:             $(_mb "$RSS_CLOSED") MB
growth over the first burst: $(_mb $((RSS_BURST - RSS_RTT))) MB; the second: $(_mb $((RSS_BURST2 - RSS_BURST))) MB; the steady stream: $(_mb $((RSS_STREAM - RSS_BURST2))) MB; from the first alarm to the end: $(_mb $((RSS_CLOSED - RSS_FIRST))) MB

== Start-up and shutdown, median of $LIFE_RUNS runs each
start-up until the tray icon shows: zelvo $su_z s, bare-tray $su_b s (zelvo: ${STARTUP_zelvo[*]})
SIGTERM until exited:               zelvo $sd_z s, bare-tray $sd_b s (zelvo: ${SHUTDOWN_zelvo[*]})
REPORT
}
