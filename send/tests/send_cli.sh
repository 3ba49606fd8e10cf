#!/bin/bash
# zelvo-send as a user meets it: help, version, refusals and exit codes. The checks
# that put datagrams on the wire run in a private network namespace, so they touch no
# real interface and cannot collide with a receiver or another test on port 4000.
# A finding is recorded and the checks go on: record_failure and finish, from
# tests/lib/common.sh.
set -u
# shellcheck source=../../tests/lib/common.sh
source "$(dirname "$0")/../../tests/lib/common.sh"
send=$1
work=$(mktemp -d)
at_exit 'rm -rf "$work"'

# Runs zelvo-send with the given arguments; leaves the exit code in $code and the
# outputs in $work/out and $work/err.
run() {
  "$@" >"$work/out" 2>"$work/err"
  code=$?
}

expect_exit() { # CODE DESCRIPTION
  [ "$code" -eq "$1" ] || record_failure "$2: exit code $code, wanted $1 (stderr: $(cat "$work/err"))"
}

stderr_has() { grep -qF -- "$1" "$work/err" || record_failure "stderr lacks '$1': $(cat "$work/err")"; }
stdout_has() { grep -qF -- "$1" "$work/out" || record_failure "stdout lacks '$1': $(cat "$work/out")"; }

export LC_ALL=C.UTF-8

run "$send" --help
expect_exit 0 "--help"
stdout_has "Usage: zelvo-send"
stdout_has "Exit status"
[ -s "$work/err" ] && record_failure "--help wrote to stderr"

run "$send" --version
expect_exit 0 "--version"
[ "$(cat "$work/out")" = "zelvo-send 1.00" ] || record_failure "--version printed '$(cat "$work/out")'"

run "$send"
expect_exit 2 "no arguments"
stderr_has "no HOST"
stderr_has "--help"
[ -s "$work/out" ] && record_failure "an error wrote to stdout"

run "$send" --tries 0 host
expect_exit 2 "--tries 0"

run "$send" --local "$(printf '%033d' 0)" 127.0.0.1
expect_exit 2 "a 33-character location"
stderr_has "32"

run "$send" 127.0.0.1 "custa 5 €"
expect_exit 2 "a euro sign"
stderr_has "U+20AC"
stderr_has "message"

run "$send" --local "Sala — 2" 127.0.0.1
expect_exit 2 "an em dash in the location"
stderr_has "U+2014"
stderr_has "location"

LC_ALL=C run "$send" 127.0.0.1 "ação"
expect_exit 2 "UTF-8 bytes in the C locale"
stderr_has "not valid"

run "$send" --raw-hex 5 127.0.0.1
expect_exit 2 "odd hex"

# From here on the tool sends: only inside a namespace of our own.
if [ "$(id -u)" -eq 0 ]; then
  isolate=(unshare --net)
else
  isolate=(unshare --map-root-user --net)
fi
if ! "${isolate[@]}" true 2>/dev/null; then
  echo "SKIPPED the network checks: cannot create a network namespace here (needs root or user namespaces)"
else
  net() { "${isolate[@]}" bash -c 'ip link set lo up && exec "$@"' net "$@"; }

  # Nothing answers in an empty namespace; the tool's own datagram, looped back to its
  # own port, is not an acknowledgement.
  run net "$send" --tries 2 --timeout 0.2 127.0.0.1 "drill"
  expect_exit 1 "no receiver"
  stderr_has "try 2 of 2"
  stderr_has "no acknowledgement from 127.0.0.1 after 2 tries"
  [ -s "$work/out" ] && record_failure "no answer, yet stdout has: $(cat "$work/out")"

  # A second copy finds port 4000 held by the first, as it would a receiver's.
  run net bash -c '"$1" --tries 1 --timeout 10 127.0.0.1 & first=$!
    for _ in $(seq 100); do grep -q ":0FA0 " /proc/net/udp && break; sleep 0.1; done
    "$1" 127.0.0.1; code=$?; kill $first; exit $code' holder "$send"
  expect_exit 3 "port 4000 taken"
  stderr_has "already in use"

  run net "$send" --tries 1 --timeout 0.2 127.255.255.255
  expect_exit 3 "broadcast address without --broadcast"
  stderr_has "--broadcast"

  run net "$send" --broadcast --tries 1 --timeout 0.2 127.255.255.255
  expect_exit 1 "a census with nobody listening"

  run net "$send" no-such-host
  expect_exit 3 "unknown host"
  stderr_has "no-such-host"
fi

finish
