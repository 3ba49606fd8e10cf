#!/bin/bash
# The receiver answers an alarm from another host with "ACK", from its port 4000 to the
# sender's port 4000, and stays silent for datagrams that are not alarms.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "the receiver never bound UDP port 4000" wait_until 30 netns_udp_port_bound rx 4000

step "an alarm is acknowledged"
send_alarm --local "Caixa 1" "$RX_ADDR" "Assalto"
# zelvo-send receives only on port 4000 and names the answer's source.
[[ $SEND_OUT == "ACK from $RX_ADDR:4000 in "* ]] || fail "unexpected answer: $SEND_OUT"

step "the bare header is an alarm too"
send_alarm --raw-hex 50414e4943 "$RX_ADDR"

# Each is sent once and given time to be answered; the receiver is known to be up.
for ignored in "70616e6963:lower-case panic" "50414e49:4 bytes" \
                "2050414e4943:a space before PANIC" "41434b:ACK itself"; do
  hex=${ignored%%:*}
  what=${ignored#*:}
  step "no answer to $what"
  send_from tx --tries 1 --timeout 2 --raw-hex "$hex" "$RX_ADDR"
  [ "$SEND_STATUS" -eq 1 ] || fail "$what: zelvo-send exit $SEND_STATUS, output: $SEND_OUT $SEND_ERR"
done

step "a datagram longer than the receiver reads is not an alarm"
long_hex=50414e4943$(head -c 8188 /dev/zero | od -An -v -tx1 | tr -d ' \n' | sed 's/00/41/g')
send_from tx --tries 1 --timeout 2 --raw-hex "$long_hex" "$RX_ADDR"
[ "$SEND_STATUS" -eq 1 ] || fail "8193 bytes were answered (exit $SEND_STATUS): $SEND_OUT $SEND_ERR"

step "the longest alarm is still answered, and the receiver survived the rest"
send_alarm --raw-hex "${long_hex:0:16384}" "$RX_ADDR"

check "the receiver ended early" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
