#!/bin/bash
# The receiver is never deaf to its network: it starts before the network is up and
# while its host name resolves to nothing, follows an address that appears, changes or
# is added, answers broadcasts, and answers every alarm from the address it was sent to,
# which zelvo-send, like a panic button, insists on. Alarms sent to loopback are not
# alarms from the network and are ignored.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
check "could not take the receiver's address away" ip -n "$(netns_name rx)" addr flush dev "$RX_IF"
netns_exec rx getent hosts "$(hostname)" && fail "the host name resolves in the receiver's host after all"

step "the receiver starts with no network address and an unknown host name"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "no tray icon" wait_zelvo_tray_icons "$RECEIVER_PID" 1
[ -z "$(visible_windows "$ERROR_BOX_TITLE" "$RECEIVER_PID")" ] || fail "the receiver showed an error box"

# Sends an alarm to ADDRESS and fails unless it is acknowledged from ADDRESS, port 4000,
# and shows the alarm window, which is then put away with "Fechar".
alarm_answered_and_shown() {
  local address=$1 window
  send_alarm --tries 5 --timeout 1 --local "Sala 12" "$address" "alarme para $address"
  [[ $SEND_OUT == "ACK from $address:4000 in "* ]] || fail "the alarm to $address was answered: $SEND_OUT"
  window=$(wait_alarm_window "$RECEIVER_PID") || fail "the alarm to $address showed no window"
  check "could not click Fechar" alarm_click_fechar "$window"
  check "the alarm window stayed after Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30
}

step "an address that appears afterwards is listened on at once"
check "could not add the address" ip -n "$(netns_name rx)" addr add "$RX_ADDR/24" dev "$RX_IF"
alarm_answered_and_shown "$RX_ADDR"

step "the address is replaced by another"
NEW_ADDR=10.213.0.11
ip -n "$(netns_name rx)" addr flush dev "$RX_IF" &&
  ip -n "$(netns_name rx)" addr add "$NEW_ADDR/24" dev "$RX_IF" || fail "could not replace the address"
alarm_answered_and_shown "$NEW_ADDR"
send_from tx --tries 1 --timeout 2 "$RX_ADDR" "old address"
[ "$SEND_STATUS" -eq 1 ] || fail "the old address still answered (exit $SEND_STATUS): $SEND_OUT $SEND_ERR"

step "an alarm to the subnet's broadcast address is answered from the receiver's own address"
send_alarm --broadcast --local "Sala 12" 10.213.0.255 "alarme geral"
[[ $SEND_OUT == "ACK from $NEW_ADDR:4000 in "* ]] && [ "$(grep -c '^ACK from' <<<"$SEND_OUT")" -eq 1 ] ||
  fail "the broadcast alarm was answered: $SEND_OUT"
window=$(wait_alarm_window "$RECEIVER_PID") || fail "the broadcast alarm showed no window"
check "could not click Fechar" alarm_click_fechar "$window"
check "the alarm window stayed after Fechar" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30

step "a second address on the same interface answers for itself"
SECOND_ADDR=10.213.0.12
check "could not add a second address" ip -n "$(netns_name rx)" addr add "$SECOND_ADDR/24" dev "$RX_IF"
alarm_answered_and_shown "$SECOND_ADDR"
alarm_answered_and_shown "$NEW_ADDR"

step "an alarm sent to loopback inside the receiver's host is not shown"
for loopback in 127.0.0.1 127.0.1.1; do
  netns_exec rx bash -c 'printf "PANIC%-32sde dentro" local >"/dev/udp/$0/4000"' "$loopback" ||
    fail "could not send to $loopback"
done
# Nothing shows that an alarm was ignored; an alarm taken shows its window within a
# few hundredths of a second, so three seconds without one are enough.
wait_window "$ALARM_TITLE" "$RECEIVER_PID" 3 >/dev/null && fail "an alarm sent to loopback showed the window"
alarm_answered_and_shown "$SECOND_ADDR"

check "the receiver ended early" zelvo_running "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
