#!/bin/bash
# Debian maps the host name to 127.0.1.1. The receiver then listens on the address of
# an interface that is up instead, so alarms from the network still reach it.
source "$(dirname "$0")/bench.sh"
bench_begin "$@"

RX_ADDR=10.213.0.1
TX_ADDR=10.213.0.2
netns_create rx && netns_create tx || fail "could not make the namespaces"
netns_link rx "$RX_ADDR/24" tx "$TX_ADDR/24" || fail "could not link the namespaces"
netns_add_host rx 127.0.1.1 "$(hostname)"

zelvo_start rx
receiver=$ZELVO_PID
check "no tray icon" wait_zelvo_tray_icons "$receiver" 1

send_from tx --tries 5 --timeout 2 "$RX_ADDR" "over the network"
[ "$SEND_STATUS" -eq 0 ] || fail "no acknowledgement at the interface's address: $SEND_ERR"
[[ $SEND_OUT == "ACK from $RX_ADDR:4000 in "* ]] || fail "unexpected answer: $SEND_OUT"
wait_alarm_window "$receiver" >/dev/null || fail "the acknowledged alarm showed no window"
zelvo_check_stderr "$receiver"
pass
