#!/bin/bash
# A copy whose start failed (port 4000 held by another socket in the unit's network
# namespace) under a real systemd --user (tests/lib/user_manager.sh) running the
# package's unit: what the service manager makes of it, for each answer the copy could
# give it while its error box waits for the operator.
#   - the real program (READY=1, the unit's status saying why, the watchdog pinged from
#     the box's event loop): the unit's state and status, then the time `systemctl
#     --user stop` takes, and whether the unit is started again;
#   - stand-ins (notify_standin.py) for the other answers, each watched for OBSERVE
#     seconds (default 100): no READY=1 at all ("silent"), and READY=1 without the
#     watchdog's pings ("ready"): the restarts counted, the time to the first, and the
#     results systemd gives.
#
#   bash bench/service/failed_start.sh [BUILD_DIR]
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$HERE/../../build}" && pwd) || exit 2
OBSERVE=${OBSERVE:-100}

source "$HERE/../../tests/lib/e2e.sh"
source "$TEST_LIB_DIR/user_manager.sh"
e2e_begin "$BUILD/app/zelvo" "$BUILD/send/zelvo-send"
user_manager_require
netns_receiver_and_sender || fail "could not build the hosts"
user_manager_start
um_install_zelvo_unit "$BUILD/app/zelvo"
um_systemctl set-environment DISPLAY="$DISPLAY" || fail "set-environment"
unit=zelvo.service
LOAD_AVERAGE_START=$(cut -d' ' -f1-3 /proc/loadavg)

um_exec python3 -c 'import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", 4000))
time.sleep(1e6)' &
holder=$!
track_pid "$holder" port-holder
at_exit "kill $holder 2>/dev/null"
wait_until 10 netns_udp_port_bound rx 4000 || fail "the port holder did not bind port 4000"

unit_state() {
  um_systemctl show -p ActiveState -p SubState -p Result -p NRestarts "$unit" | paste -sd' '
}

step "the real program"
um_systemctl start "$unit" || fail "could not start $unit"
pid=$(um_wait_main_pid "$unit" 0) || fail "$unit did not start"
wait_error_box "$pid" >/dev/null || fail "no error box"
sleep 2
echo "figure: program: $(unit_state)"
echo "figure: program: status \"$(um_show "$unit" StatusText)\""
t0=$(epoch_now)
um_systemctl stop "$unit" || fail "stop failed"
echo "figure: program: systemctl stop took $(calc "$(epoch_now) - $t0") s; then $(unit_state), exit status $(um_show "$unit" ExecMainStatus)"
sleep 3
echo "figure: program: 3 s later $(unit_state), status \"$(um_show "$unit" StatusText)\""

for mode in silent ready; do
  step "stand-in \"$mode\", watched for $OBSERVE s"
  mkdir -p "$UM_UNITS/$unit.d"
  printf '[Service]\nExecStart=\nExecStart=/usr/bin/python3 %s %s\n' "$HERE/notify_standin.py" "$mode" \
    >"$UM_UNITS/$unit.d/standin.conf"
  um_systemctl daemon-reload
  um_systemctl reset-failed "$unit" 2>/dev/null
  t0=$(epoch_now)
  um_systemctl start --no-block "$unit" || fail "could not start the stand-in"
  first= results=()
  deadline=$(calc "$t0 + $OBSERVE")
  until epoch_reached "$deadline"; do
    state=$(unit_state)
    restarts=$(sed -n 's/.*NRestarts=\([0-9]*\).*/\1/p' <<<"$state")
    if [ -z "$first" ] && [ "${restarts:-0}" -gt 0 ]; then
      first=$(calc "$(epoch_now) - $t0")
    fi
    result=$(sed -n 's/.*Result=\([a-z-]*\).*/\1/p' <<<"$state")
    [ "$result" = success ] || [[ " ${results[*]} " == *" $result "* ]] || results+=("$result")
    sleep 0.2
  done
  echo "figure: $mode: $(unit_state) after $OBSERVE s; first restart after ${first:-never} s; results: ${results[*]:-none}"
  um_systemctl stop "$unit"
  rm -f "$UM_UNITS/$unit.d/standin.conf"
done
echo "load average at the start: $LOAD_AVERAGE_START, at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
finish
