# shellcheck shell=bash
# Counters of processes and network namespaces, and small statistics, for bench/run.sh.

# CPU time of process PID, all threads, in clock ticks (utime + stime of /proc/PID/stat).
proc_cpu_ticks() {
  # The name in parentheses may hold spaces: count fields after the last ')'.
  sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# CPU time of process PID, all threads, in nanoseconds (the scheduler's own account,
# finer than clock ticks).
proc_cpu_ns() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f\n", sum }'
}

# How often the threads of process PID were put to sleep and woken, in total.
proc_switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { sum += $2 } END { print sum + 0 }'
}

proc_rss_kb() {
  awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"
}

proc_threads() {
  awk '/^Threads:/ { print $2 }' "/proc/$1/status"
}

# A UDP counter of namespace NAME from /proc/net/snmp: RcvbufErrors (datagrams dropped
# because a socket's receive buffer was full), InDatagrams, InErrors...
netns_udp_counter() {
  netns_exec "$1" cat /proc/net/snmp | awk -v want="$2" '
    $1 == "Udp:" && !names { for (i = 2; i <= NF; i++) field[$i] = i; names = 1; next }
    $1 == "Udp:" { print $field[want] + 0 }'
}

# Runs zelvo-load (or another NAME=VALUE printer) in namespace NS with ARGS and keeps
# its figures in the global associative array ARRAY: ${ARRAY[name]} (read_figures, in
# tests/lib/common.sh). Fails when the tool fails.
load_run() {
  local array=$1 ns=$2 output
  shift 2
  output=$(netns_exec "$ns" "$@") || { echo "$* failed: $output" >&2; return 1; }
  declare -gA "$array"
  read_figures "$array" <<<"$output"
}

# Like load_run for a program run here, outside the namespaces.
values_of() {
  local array=$1 output status=0
  shift
  output=$("$@") || status=$?
  declare -gA "$array"
  read_figures "$array" <<<"$output"
  return $status
}

# The median of the numbers given.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# "met" when the awk CONDITION holds, else "NOT met".
verdict() {
  awk "BEGIN { exit !($1) }" && echo met || echo "NOT met"
}

# One line "TID NAME NANOSECONDS SWITCHES" per thread of process PID.
proc_thread_ns() {
  local task
  for task in /proc/"$1"/task/*; do
    printf '%s %s %s %s\n' "${task##*/}" "$(tr ' ' _ <"$task/comm")" "$(cut -d' ' -f1 "$task/schedstat")" \
      "$(awk '/ctxt_switches/ { sum += $2 } END { print sum + 0 }' "$task/status")"
  done 2>/dev/null
}

# CPU time and wake-ups (context switches) per thread between two proc_thread_ns
# snapshots: "NAME:MILLISECONDSms/WAKE-UPSw ...".
thread_breakdown() {
  awk 'NR == FNR { before[$1] = $3; switches[$1] = $4; next }
       { printf "%s%s:%.1fms/%dw", sep, $2, ($3 - before[$1]) / 1e6, $4 - switches[$1]; sep = " " } END { print "" }' "$1" "$2"
}

# The thread of process PID that waits for alarms, if it has one: the one named
# zelvo-listener or, in builds that did not name it, the one waiting in poll() (system
# call 7) on two descriptors with a one-second timeout.
proc_listener_tid() {
  local task call nfds timeout
  for task in /proc/"$1"/task/*; do
    [ "$(cat "$task/comm")" = zelvo-listener ] && { echo "${task##*/}"; return; }
  done 2>/dev/null
  for task in /proc/"$1"/task/*; do
    read -r call _ nfds timeout _ <"$task/syscall"
    [ "$call" = 7 ] && [ "$nfds" = 0x2 ] && [ "$timeout" = 0x3e8 ] && { echo "${task##*/}"; return; }
  done 2>/dev/null
}

# Context switches of thread TID of process PID so far.
thread_switches() {
  awk '/ctxt_switches/ { sum += $2 } END { print sum + 0 }' "/proc/$1/task/$2/status" 2>/dev/null
}

# CPU time (ms) that the desktop's X server and window manager used between two
# snapshots of desktop_cpu_snapshot FILE: "Xvfb:N.Nms icewm:N.Nms".
desktop_cpu_snapshot() {
  printf '%s %s\n' "$(proc_cpu_ns "$DESKTOP_XVFB_PID")" "$(proc_cpu_ns "${WM_UNDER_TEST:-$DESKTOP_WM_PID}")" >"$1"
}
desktop_cpu_between() {
  local x0 w0 x1 w1
  read -r x0 w0 <"$1"
  read -r x1 w1 <"$2"
  awk -v x="$((x1 - x0))" -v w="$((w1 - w0))" 'BEGIN { printf "Xvfb:%.1fms icewm:%.1fms\n", x / 1e6, w / 1e6 }'
}

# The start every bench script shares: fails unless each TOOL was built, then takes the
# namespaces (re-running the script in a user namespace without root), notes the load
# average in LOAD_AVERAGE_START, starts the sound server unless NO_SOUND=1 (saying which
# in SOUND_SETUP: a desktop has one, and the siren's thread behaves differently without
# it) and the desktop, with the program of build BUILD.
bench_start() {
  local build=$1 tool
  shift
  for tool in "$@"; do
    [ -x "$tool" ] || { echo "missing $tool: build $build first" >&2; exit 2; }
  done
  netns_require "$build"
  LOAD_AVERAGE_START=$(cut -d' ' -f1-3 /proc/loadavg)
  if [ "${NO_SOUND:-0}" = 1 ]; then
    SOUND_SETUP="none (PULSE_SERVER points at nothing)"
  else
    e2e_use_sound
    SOUND_SETUP="private PulseAudio with a null sink (tests/lib/sound.sh): the siren plays"
  fi
  e2e_begin "$build/app/zelvo" "$build/send/zelvo-send"
}
