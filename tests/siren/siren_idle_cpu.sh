#!/bin/bash
# What the siren costs while there is none: a program waiting for alarms must not keep
# waking up, before the first alarm, after "Silenciar", and while the sound server is
# gone. A stream left running wakes the program some 200 times a second; a paused one
# leaves only the sound library's own timing updates, a couple a second.
#
# Wake-ups are what is checked: CPU time on these shared virtual machines varies
# several-fold with the host's load (0.02 to 0.11 % of a core for the same paused
# stream), so it is printed, bounded only loosely here, and measured against the idle
# goal by the benchmarks (bench/README.md).
source "$(dirname "$0")/siren_lib.sh"
siren_begin "$@"

# "NANOSECONDS WAKEUPS": time on a CPU and times scheduled in so far, all threads of PID.
cpu_counters() {
  cat /proc/"$1"/task/*/schedstat | awk '{ ns += $1; runs += $3 } END { printf "%.0f %d\n", ns, runs }'
}

# Watches PID for SECONDS, then checks its wake-ups a second and its share of a core,
# naming them after WHEN.
check_idle() {
  local pid=$1 seconds=$2 when=$3 ns0 runs0 ns1 runs1 t0 t1
  read -r ns0 runs0 < <(cpu_counters "$pid"); t0=$(epoch_now)
  sleep "$seconds"
  read -r ns1 runs1 < <(cpu_counters "$pid"); t1=$(epoch_now)
  expect_number "wake-ups a second $when" \
    "$(awk -v r="$((runs1 - runs0))" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.2f\n", r / (t1 - t0) }')" -lt 10
  expect_number "CPU $when (% of a core)" \
    "$(awk -v c="$((ns1 - ns0))" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.4f\n", 100 * c / 1e9 / (t1 - t0) }')" -lt 1
}

sound_server_start
driver_start --quiet-ui -
sleep 1
check_idle "$DRIVER_PID" 10 "before the first alarm"

drive play
sleep 2
drive stop
sleep 1
check_idle "$DRIVER_PID" 20 "after Silenciar"

sound_server_stop
sleep 1
check_idle "$DRIVER_PID" 20 "with the sound server gone"

drive quit
driver_wait
finish
