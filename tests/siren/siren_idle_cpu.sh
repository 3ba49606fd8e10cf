# What the siren costs while there is none: a program waiting for alarms must cost well
# under 0.1 % of a core, before the first alarm, after "Silenciar", and while the sound
# server is gone. (CPU time, not wall-clock time: a busy machine does not change it.)
source "$(dirname "$0")/siren_lib.sh"
siren_begin "$@"

# Nanoseconds on a CPU so far, all threads of PID together.
cpu_ns() {
  cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%.0f\n", s }'
}

# Prints the share of a core (%) that PID used over SECONDS.
cpu_share() {
  local pid=$1 seconds=$2 c0 c1 t0 t1
  c0=$(cpu_ns "$pid"); t0=$(sound_now)
  sleep "$seconds"
  c1=$(cpu_ns "$pid"); t1=$(sound_now)
  awk -v c="$((c1 - c0))" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.4f\n", 100 * c / 1e9 / (t1 - t0) }'
}

sound_server_start
driver_start --quiet-ui -
sleep 1
check "CPU before the first alarm (% of a core)" "$(cpu_share "$DRIVER_PID" 10)" -lt 0.1

drive play
sleep 2
drive stop
sleep 1
check "CPU after Silenciar (% of a core)" "$(cpu_share "$DRIVER_PID" 20)" -lt 0.1

sound_server_stop
sleep 1
check "CPU with the sound server gone (% of a core)" "$(cpu_share "$DRIVER_PID" 20)" -lt 0.1

drive quit
driver_wait
siren_end
