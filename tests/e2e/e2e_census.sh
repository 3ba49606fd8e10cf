#!/bin/bash
# "zelvo-send --broadcast" finds every receiver on a network: two receivers on one
# switch each answer the broadcast alarm once, from their own address, and each shows
# the alarm. The two share one runtime directory, as two copies of one user would: one
# owns the program's folder there, the other says once that it keeps nothing in it.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"

RX1_ADDR=10.213.1.1
RX2_ADDR=10.213.1.2
TX_ADDR=10.213.1.9
netns_switch sw || fail "could not make the switch"
for host in rx1:$RX1_ADDR rx2:$RX2_ADDR tx:$TX_ADDR; do
  netns_create "${host%%:*}" && netns_join "${host%%:*}" sw "${host#*:}/24" || fail "could not plug ${host%%:*} in"
done

zelvo_start rx1
first=$ZELVO_PID
zelvo_start rx2
second=$ZELVO_PID
check "the first receiver shows no tray icon" wait_zelvo_tray_icons "$first" 1
check "the second receiver shows no tray icon" wait_zelvo_tray_icons "$second" 1

step "a census of 10.213.1.255"
send_alarm --broadcast --local "Teste" 10.213.1.255 "censo"
echo "$SEND_OUT"
for address in "$RX1_ADDR" "$RX2_ADDR"; do
  [ "$(grep -c "^ACK from $address:4000 in " <<<"$SEND_OUT")" -eq 1 ] ||
    fail "$address did not answer exactly once"
done
[ "$(grep -c '^ACK from' <<<"$SEND_OUT")" -eq 2 ] || fail "answers came from elsewhere too"
grep -qx '2 receivers acknowledged' <<<"$SEND_OUT" || fail "the census did not count two receivers"

step "both receivers show the alarm"
wait_alarm_window "$first" >/dev/null || fail "the first receiver showed no alarm window"
wait_alarm_window "$second" >/dev/null || fail "the second receiver showed no alarm window"
step "one of them keeps the pending alarms, the other says once that it does not"
kept_nothing='^zelvo: pending alarms and volume changes not kept: .*/zelvo is kept by another running copy \(PID [0-9]+\)$'
said=$(cat "${ZELVO_LOG[$first]}.err" "${ZELVO_LOG[$second]}.err" | grep -cE "$kept_nothing")
[ "$said" -eq 1 ] || fail "$said lines say that a copy keeps nothing (one was expected)"
ZELVO_STDERR_ALLOWED=$kept_nothing
zelvo_check_stderr "$first"
zelvo_check_stderr "$second"
[ -f "$XDG_RUNTIME_DIR/zelvo/pending" ] || fail "no copy kept the pending alarm"
finish
