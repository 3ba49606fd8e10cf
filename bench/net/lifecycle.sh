# shellcheck shell=bash
# Start-up, shutdown and idle cost, for bench/run.sh: the real program beside a bare Qt
# tray program (bare-tray) and a bare UDP responder (bare-responder).

# Sends SIGTERM to process PID (background job JOB) and times its end exactly: bash
# learns of it at once. Sets EXIT_SECONDS and EXIT_STATUS; fails after 30 s.
timed_exit() {
  local pid=$1 job=$2 sleeper ended t0
  sleep 30 &
  sleeper=$!
  t0=$(epoch_now)
  kill -TERM "$pid"
  wait -n -p ended "$job" "$sleeper"
  EXIT_STATUS=$?
  EXIT_SECONDS=$(calc "$(epoch_now) - $t0")
  [ "$ended" = "$job" ] || fail "process $pid did not end within 30 s of SIGTERM"
  kill "$sleeper" 2>/dev/null
  wait "$sleeper" 2>/dev/null
}

# Starts APP (zelvo or bare-tray) in the receiver host and times it until its icon is in
# the notification area, then until it has exited after SIGTERM. Appends to
# STARTUP_<APP> and SHUTDOWN_<APP>.
_time_one_life() {
  local app=$1 class pid job t0 deadline
  t0=$(epoch_now)
  if [ "$app" = zelvo ]; then
    zelvo_start rx >/dev/null
    pid=$ZELVO_PID job=${ZELVO_JOB[$ZELVO_PID]} class=$TRAY_CLASS
  else
    netns_start rx "$BARE_TRAY" >>"$TEST_TMP/bare-tray.out" 2>>"$TEST_TMP/bare-tray.err" || fail "bare-tray did not start"
    pid=$NETNS_PID job=$NETNS_JOB class=bare-tray
    track_pid "$pid" bare-tray
    at_exit "{ kill -KILL $pid; wait $job; } 2>/dev/null"
  fi
  deadline=$((SECONDS + 30))
  # Polled every 20 ms or so: each look (xwininfo, xprop) takes about that long too.
  until [ "$(tray_icon_count "$class" "$pid")" -ge 1 ]; do
    ((SECONDS < deadline)) || fail "$app: no tray icon within 30 s"
    sleep 0.02
  done
  local -n startups=STARTUP_${app//-/_} shutdowns=SHUTDOWN_${app//-/_}
  startups+=("$(calc "$(epoch_now) - $t0")")
  # Settled: the program is fully up (for zelvo: listening, its window hidden again).
  if [ "$app" = zelvo ]; then
    check "zelvo never bound UDP port 4000" wait_until 30 netns_udp_port_bound rx 4000
    check "zelvo's window stayed up after start-up" wait_until 30 eval '! alarm_window_visible "$pid"'
  fi
  sleep 1
  timed_exit "$pid" "$job"
  [ "$EXIT_STATUS" -eq 0 ] || fail "$app ended with exit code $EXIT_STATUS after SIGTERM"
  shutdowns+=("$EXIT_SECONDS")
  check "$app's tray icon outlived it" wait_until 10 eval "[ \"\$(tray_icon_count $class)\" -eq 0 ]"
  check "the port stayed bound" wait_until 10 eval '! netns_udp_port_bound rx 4000'
}

# RUNS lives of each, taken in turns so that a busy moment of the machine hits both.
phase_lifecycle() {
  local runs=$1
  STARTUP_zelvo=() SHUTDOWN_zelvo=() STARTUP_bare_tray=() SHUTDOWN_bare_tray=()
  for _ in $(seq 1 "$runs"); do
    _time_one_life bare-tray
    _time_one_life zelvo
  done
  step "start-up to tray icon (s): zelvo ${STARTUP_zelvo[*]}; bare-tray ${STARTUP_bare_tray[*]}"
  step "SIGTERM to exit (s): zelvo ${SHUTDOWN_zelvo[*]}; bare-tray ${SHUTDOWN_bare_tray[*]}"
}

# CPU time and wake-ups of processes PIDS over SECONDS of nothing happening. Prints, per
# process: "PID cpu_ms cpu_pct_of_one_core ticks switches_per_s"; the first process's time
# per thread goes to IDLE_THREADS_FILE.
measure_idle() {
  local seconds=$1 pid
  shift
  declare -A ns0 ticks0 sw0 listener lsw0
  proc_thread_ns "$1" >"$TEST_TMP/threads.before"
  for pid in "$@"; do
    ns0[$pid]=$(proc_cpu_ns "$pid") ticks0[$pid]=$(proc_cpu_ticks "$pid") sw0[$pid]=$(proc_switches "$pid")
    listener[$pid]=$(proc_listener_tid "$pid")
    [ -n "${listener[$pid]}" ] && lsw0[$pid]=$(thread_switches "$pid" "${listener[$pid]}")
  done
  sleep "$seconds"
  proc_thread_ns "$1" >"$TEST_TMP/threads.after"
  thread_breakdown "$TEST_TMP/threads.before" "$TEST_TMP/threads.after" >"$IDLE_THREADS_FILE"
  for pid in "$@"; do
    local lsw1=-
    [ -n "${listener[$pid]}" ] && lsw1=$(thread_switches "$pid" "${listener[$pid]}")
    awk -v p="$pid" -v s="$seconds" -v n0="${ns0[$pid]}" -v n1="$(proc_cpu_ns "$pid")" \
      -v t0="${ticks0[$pid]}" -v t1="$(proc_cpu_ticks "$pid")" -v w0="${sw0[$pid]}" -v w1="$(proc_switches "$pid")" \
      -v l0="${lsw0[$pid]:--}" -v l1="$lsw1" \
      'BEGIN { ms = (n1 - n0) / 1e6; printf "%s %.1f %.4f %d %.1f %s\n", p, ms, ms / (s * 1000) * 100, t1 - t0, (w1 - w0) / s,
               l1 == "-" ? "-" : sprintf("%.2f", (l1 - l0) / s) }'
  done
}
