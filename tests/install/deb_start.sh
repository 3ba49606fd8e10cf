#!/bin/bash
# The packaged receiver starts from a throw-away root that holds nothing but the
# package's files: the warning picture and the siren are embedded, so nothing else must
# be found on disk. It runs on Qt's offscreen platform with an empty environment, inside
# a fresh network namespace linked only to a sender's namespace, so that it clashes with
# no other receiver and sends nothing on real interfaces. It must hold UDP port 4000,
# answer an alarm from the packaged zelvo-send, still run after that, and exit with
# status 0 on SIGTERM.
# Usage: deb_start.sh DEB
set -euo pipefail
# shellcheck source=tests/install/lib.sh
. "$(dirname "$0")/lib.sh"

deb=$1
[ -f "$deb" ] || fail "$deb is missing: the install_deb test makes it"
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
need dpkg-deb ip ss

work=$(mktemp -d)
ns=zelvo-install-$$
sender_ns=zelvo-install-tx-$$
pid=""
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    ip netns delete "$ns" 2>/dev/null || true
    ip netns delete "$sender_ns" 2>/dev/null || true
    rm -rf "$work"
}
at_exit cleanup

ip netns add "$ns" 2>"$work/netns.log" || skip "cannot create a network namespace: $(cat "$work/netns.log")"
ip netns add "$sender_ns"
ip -n "$ns" link set lo up
ip link add zvinst$$ netns "$ns" type veth peer name zvinsttx$$ netns "$sender_ns"
ip -n "$ns" addr add 10.213.9.1/24 dev zvinst$$
ip -n "$sender_ns" addr add 10.213.9.2/24 dev zvinsttx$$
ip -n "$ns" link set zvinst$$ up
ip -n "$sender_ns" link set zvinsttx$$ up

root=$work/root
dpkg-deb --extract "$deb" "$root"
mkdir -m 700 "$work/runtime" "$work/home" "$work/cwd"
# An empty environment but for what Qt needs on the offscreen platform.
in_ns=(ip netns exec "$ns" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$work/home"
    XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen)

log=$work/zelvo.log
# `ip netns exec` and `env` exec the program in place, so $! is the receiver itself.
(cd "$work/cwd" && exec "${in_ns[@]}" "$root/usr/bin/zelvo") >"$log" 2>&1 &
pid=$!

show_log() {
    echo "--- the receiver's output:"
    cat "$log"
    echo "---"
}

# Its socket on every address, port 4000, as `ss` lists it: users:(("zelvo",pid=N,fd=M)).
holds_port() {
    local sockets
    sockets=$(ip netns exec "$ns" ss -Hulpn 'sport = :4000') || return 1
    grep -qE "0\.0\.0\.0:4000 .*pid=$pid," <<<"$sockets"
}
for _ in $(seq 100); do
    holds_port && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" && status=0 || status=$?
    pid=""
    show_log
    fail "the packaged zelvo ended at start with status $status"
fi
if ! holds_port; then
    echo "UDP sockets in the namespace:"
    ip netns exec "$ns" ss -ulpn
    show_log
    fail "the packaged zelvo does not hold UDP 0.0.0.0:4000 after 10 s"
fi
ip netns exec "$ns" ss -ulpn 'sport = :4000'
sleep 2
kill -0 "$pid" 2>/dev/null || { show_log; fail "the packaged zelvo died within 2 s of binding its port"; }

# The receiver answers to port 4000 of the sender's address: the sender has a host of
# its own.
if ! answer=$(ip netns exec "$sender_ns" "${in_ns[@]:4}" "$root/usr/bin/zelvo-send" --timeout 2 --tries 3 \
    --local "Instalacao" 10.213.9.1 "Teste do pacote" 2>&1); then
    record_failure "the packaged zelvo-send got no ACK from the packaged zelvo: $answer"
else
    echo "$answer"
    grep -q "ACK from 10.213.9.1:4000" <<<"$answer" || record_failure "zelvo-send did not report the ACK: $answer"
fi
sleep 0.5
kill -0 "$pid" 2>/dev/null || record_failure "the packaged zelvo died after the alarm"

kill -TERM "$pid" 2>/dev/null || true
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -KILL "$pid" 2>/dev/null || true
wait "$pid" && status=0 || status=$?
pid=""
if [ "$status" -ne 0 ]; then
    show_log
    record_failure "the packaged zelvo exited with status $status on SIGTERM (137: killed after 10 s)"
fi

[ "$TEST_FAILURES" -eq 0 ] || show_log
finish
