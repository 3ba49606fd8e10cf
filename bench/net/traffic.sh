# shellcheck shell=bash
# shellcheck disable=SC2154  # load_run and values_of keep the tools' figures in arrays
# Acknowledgement round trips and bursts, for bench/run.sh: the real program in host "rx"
# (sender "tx") beside bare-responder in host "brx" (sender "btx"), both hosts pairs with
# the same addresses, so that both receivers are up at once and measured in turns.

MARKER="FIM DA RAJADA"
# The message label, as "X,Y,W,H" of the alarm window's client area.
MESSAGE_RECT=80,200,425,97
BLINK_XY=20,20
ZB_ROWS=() ZB_ALL_ACKED=() ZB_ALL_TEXT_S=() ZB_THREAD_ROWS=()
# The receivers of the round trips and the sender host of each; all listen on RX_ADDR.
declare -A RTT_SENDER=([zelvo]=tx [bare]=btx [listener]=ltx [handover]=htx)
RTT_ORDER=(zelvo bare listener handover)

# BLOCKS turns of PER alarms sent one at a time to each receiver, with zelvo-load's
# further ARGS. Sets <LABEL>_<who>[<stat>] and <LABEL>_LOST_<who>, and <LABEL>_THREADS:
# zelvo's (process ZELVO_UNDER_TEST) CPU time per thread over the wall time it took.
phase_round_trips() {
  local label=$1 blocks=$2 per=$3 block i who t0
  shift 3
  rm -f "$TEST_TMP/$label"-*.us
  for who in "${RTT_ORDER[@]}"; do
    printf -v "${label}_LOST_$who" 0
  done
  proc_thread_ns "$ZELVO_UNDER_TEST" >"$TEST_TMP/$label.threads.before"
  desktop_cpu_snapshot "$TEST_TMP/$label.desktop.before"
  t0=$(epoch_now)
  for block in $(seq 1 "$blocks"); do
    # Who goes first rotates from turn to turn.
    for i in "${!RTT_ORDER[@]}"; do
      who=${RTT_ORDER[$(((block + i) % ${#RTT_ORDER[@]}))]}
      load_run R "${RTT_SENDER[$who]}" "$LOAD" rtt "$RX_ADDR" "$per" "$TEST_TMP/$label-$who.us" "$@" ||
        fail "round trips to $who failed"
      printf -v "${label}_LOST_$who" '%s' $((${label}_LOST_$who + ${R[lost]}))
    done
  done
  proc_thread_ns "$ZELVO_UNDER_TEST" >"$TEST_TMP/$label.threads.after"
  desktop_cpu_snapshot "$TEST_TMP/$label.desktop.after"
  printf -v "${label}_THREADS" '%s; %s; over %s s' \
    "$(thread_breakdown "$TEST_TMP/$label.threads.before" "$TEST_TMP/$label.threads.after")" \
    "$(desktop_cpu_between "$TEST_TMP/$label.desktop.before" "$TEST_TMP/$label.desktop.after")" \
    "$(calc "$(epoch_now) - $t0")"
  for who in "${RTT_ORDER[@]}"; do
    values_of "${label}_$who" "$LOAD" stats "$TEST_TMP/$label-$who.us"
  done
}

# Starts zelvo-xwatch on window WINDOW with ARGS in the background, its output in FILE,
# and waits until it watches. Sets WATCH_JOB.
watch_start() {
  local window=$1 file=$2
  shift 2
  "$XWATCH" "$window" "$@" >"$file" 2>&1 &
  WATCH_JOB=$!
  wait_until 10 grep -q '^started_at=' "$file" || fail "zelvo-xwatch did not start: $(cat "$file")"
}

# Sends one alarm with an empty message and waits until the message label is blank.
clear_message() {
  load_run C tx "$LOAD" burst "$RX_ADDR" 1 0 --local rajada || fail "the clearing alarm failed"
  values_of W "$XWATCH" "$1" --box "$MESSAGE_RECT" --until blank --duration 10 || fail "the message label did not clear"
}

# The least time from an alarm datagram to its text on the screen, as this bench sees
# it: single alarms to an idle program, RUNS times. Sets FLOOR_RUNS (seconds).
phase_text_floor() {
  local window=$1 runs=$2
  FLOOR_RUNS=()
  for _ in $(seq 1 "$runs"); do
    clear_message "$window"
    watch_start "$window" "$TEST_TMP/floor.watch" --box "$MESSAGE_RECT" --until dark --duration 20
    load_run S tx "$LOAD" burst "$RX_ADDR" 1 0 --local rajada --last-message "$MARKER" || fail "the single alarm failed"
    wait "$WATCH_JOB"
    values_of F cat "$TEST_TMP/floor.watch"
    [ "${F[text_at]}" != none ] || fail "the single alarm's text never showed"
    FLOOR_RUNS+=("$(calc "${F[text_at]} - ${S[last_send]}")")
  done
}

# COUNT alarms at RATE a second to the bare responder. Sets BB[...] and BB_DROPS.
phase_burst_bare() {
  local count=$1 rate=$2 before
  before=$(netns_udp_counter brx RcvbufErrors)
  load_run BB btx "$LOAD" burst "$RX_ADDR" "$count" "$rate" --local rajada --last-message "$MARKER" ||
    fail "the burst to the bare responder failed"
  # shellcheck disable=SC2034  # read by report.sh
  BB_DROPS=$(($(netns_udp_counter brx RcvbufErrors) - before))
}

# The same burst to zelvo, whose window WINDOW shows a blank message until the last
# alarm, which carries MARKER. Watches the message label, the blinking and pings
# throughout (one every BURST_PING_MS, default 50). Sets ZB[...] (load tool) and ZW[...]
# (watcher) and appends to ZB_ROWS (one
# report line per burst); a burst that GOAL (yes/no) judges also to ZB_ALL_ACKED and
# ZB_ALL_TEXT_S.
phase_burst_zelvo() {
  local window=$1 count=$2 rate=$3 goal=$4 before ack_before
  clear_message "$window"
  before=$(netns_udp_counter rx RcvbufErrors)
  ack_before=$(netns_udp_counter tx RcvbufErrors)
  proc_thread_ns "$ZELVO_UNDER_TEST" >"$TEST_TMP/burst.threads.before"
  desktop_cpu_snapshot "$TEST_TMP/burst.desktop.before"
  watch_start "$window" "$TEST_TMP/burst.watch" --box "$MESSAGE_RECT" --until dark --spot "$BLINK_XY" \
    --ping-ms "${BURST_PING_MS:-50}" --duration 120
  load_run ZB tx "$LOAD" burst "$RX_ADDR" "$count" "$rate" --local rajada --last-message "$MARKER" ||
    fail "the burst to zelvo failed"
  wait "$WATCH_JOB"
  proc_thread_ns "$ZELVO_UNDER_TEST" >"$TEST_TMP/burst.threads.after"
  desktop_cpu_snapshot "$TEST_TMP/burst.desktop.after"
  ZB_THREAD_ROWS+=("$rate/s: $(thread_breakdown "$TEST_TMP/burst.threads.before" "$TEST_TMP/burst.threads.after");\
 $(desktop_cpu_between "$TEST_TMP/burst.desktop.before" "$TEST_TMP/burst.desktop.after")")
  values_of ZW cat "$TEST_TMP/burst.watch"
  local drops ack_drops text_s=none ocr="(no tesseract)"
  drops=$(($(netns_udp_counter rx RcvbufErrors) - before))
  ack_drops=$(($(netns_udp_counter tx RcvbufErrors) - ack_before))
  [ "${ZW[text_at]}" = none ] || text_s=$(calc "${ZW[text_at]} - ${ZB[last_send]}")
  desktop_can_read_text && ocr="'$(alarm_text "$window" "$MESSAGE_BOX")'"
  [ "$goal" = yes ] && ZB_ALL_ACKED+=("${ZB[acked]} of ${ZB[sent]}") ZB_ALL_TEXT_S+=("$text_s")
  ZB_ROWS+=("$(printf '%6s/s %6s of %-6s %6s %6s %8s s %9s s  %3s/%-3s %7s %8s ms %8s ms  %s' \
    "$rate" "${ZB[acked]}" "${ZB[sent]}" "$drops" "$ack_drops" "${ZB[send_seconds]}" "$text_s" \
    "${ZW[pings_answered]}" "${ZW[pings]}" "${ZW[ping_p50_ms]}" "${ZW[ping_max_ms]}" "${ZW[blink_gap_max_ms]}" "$ocr")")
}
