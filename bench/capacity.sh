#!/bin/bash
# What a full list of pending alarms costs: the real zelvo on the end-to-end bench (Xvfb +
# icewm, network namespaces) is sent the largest alarms there are (a 32-character place
# and an 8155-character message, every character one that takes three bytes in the
# journal) until it holds as many as it keeps, then as many again, which it refuses.
# Reports the resident memory (VmRSS, VmHWM) idle, at capacity and after the refusals, the
# journal's size at capacity, and how many alarms were acknowledged and refused.
# Needs root (or user namespaces). Takes about a minute.
#
#   bash bench/capacity.sh [BUILD_DIR]        (BUILD_DIR: build by default)
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$HERE/../build}" && pwd) || exit 2
source "$HERE/../tests/lib/e2e.sh"
e2e_begin "$BUILD/app/zelvo" "$BUILD/send/zelvo-send"
CAPACITY=100 # PendingAlarms::Capacity

netns_receiver_and_sender || fail "could not build the hosts"
zelvo_start rx
zelvo=$ZELVO_PID
check "no tray icon" wait_zelvo_tray_icons "$zelvo" 1
check "port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000

memory() {
  awk '/^VmRSS|^VmHWM/ { printf "%s %d MiB  ", $1, $2 / 1024 }' "/proc/$zelvo/status"
}
echo "idle:            $(memory)"
# ÿ (U+00FF): one byte in the datagram, "%FF" in the journal.
message=$(printf 'ÿ%.0s' $(seq 8155))
acknowledged=0 refused=0
for i in $(seq 1 $((2 * CAPACITY))); do
  local_text=$(printf 'Sala %-27s' "$i")
  send_from tx --tries 1 --timeout 1 --local "$local_text" "$RX_ADDR" "$message"
  if [ "$SEND_STATUS" -eq 0 ]; then
    acknowledged=$((acknowledged + 1))
  else
    refused=$((refused + 1))
  fi
  if [ "$i" -eq "$CAPACITY" ]; then
    sleep 2
    echo "at capacity:     $(memory)journal $(stat -c %s "$XDG_RUNTIME_DIR/zelvo/pending") bytes"
  fi
done
sleep 2
echo "after refusals:  $(memory)journal $(stat -c %s "$XDG_RUNTIME_DIR/zelvo/pending") bytes"
echo "acknowledged $acknowledged, refused $refused (expected $CAPACITY and $CAPACITY)"
zelvo_check_stderr "$zelvo"
finish
