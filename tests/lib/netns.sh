# shellcheck shell=bash
# Network namespaces for end-to-end tests: private hosts joined by veth pairs, with
# addresses from 10.213.0.0/16 that exist only inside them, so no test traffic reaches
# a real interface. Each namespace can have its own view of name resolution:
# `ip netns exec NS` mounts /etc/netns/NS/* over /etc/*, so a hosts file there decides
# what the machine's own host name resolves to for programs run in NS.
#
# Call netns_require "$@" first, before starting anything: without root it re-runs the
# whole test inside a user namespace, or skips the test (exit 77) when that is not
# possible either. Everything made here is removed by the EXIT trap.

# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The prefix of every namespace this test makes; it carries the test's process id so
# that leftovers of a killed run can be recognised and removed.
NETNS_PREFIX=ze2e-$$

# Namespaces need root. Without it, a user namespace gives a private root: the test is
# run again inside one, with its own /run and its own copy of /etc (for /etc/netns: the
# real /etc stays the real root's, which the private one cannot write). When neither
# works the test is skipped, saying why.
netns_require() {
  if [ "$(id -u)" -eq 0 ] && ip netns add "$NETNS_PREFIX-probe" 2>/dev/null; then
    ip netns del "$NETNS_PREFIX-probe"
    _netns_sweep_leftovers
    return 0
  fi
  if [ "$(id -u)" -eq 0 ]; then
    _netns_skip "'ip netns add' fails even as root (is this a container without CAP_SYS_ADMIN?)"
  fi
  if [ -n "${NETNS_IN_USERNS:-}" ]; then
    _netns_skip "the user namespace was made, but 'ip netns add' fails inside it"
  fi
  if ! unshare --user --map-root-user --mount --net true 2>/dev/null; then
    _netns_skip "not root, and this system does not let users create user namespaces"
  fi
  local private status=0
  private=$(mktemp -d "/tmp/zelvo-e2e-userns.$$.XXXXXX") || exit 1
  # What cannot be read (shadow and the like) no test needs.
  cp -a /etc "$private/etc" 2>/dev/null
  mkdir -p "$private/etc/netns"
  NETNS_IN_USERNS=1 unshare --user --map-root-user --mount --net --propagation private \
    bash -c 'mount -t tmpfs tmpfs /run && mount --bind "$1/etc" /etc && shift && exec bash "$@"' \
    userns "$private" "$0" "$@" || status=$?
  rm -rf "$private" 2>/dev/null
  exit "$status"
}

_netns_skip() {
  skip "this test needs network namespaces: $1"
}

# Removes namespaces (and their /etc/netns files and processes) left by runs that were
# killed before their EXIT trap could run.
_netns_sweep_leftovers() {
  local ns owner pid
  for ns in $(ip netns list 2>/dev/null | awk '{ print $1 }' | grep '^ze2e-[0-9]*-'); do
    owner=${ns#ze2e-}
    owner=${owner%%-*}
    kill -0 "$owner" 2>/dev/null && continue
    for pid in $(ip netns pids "$ns" 2>/dev/null); do
      kill -KILL "$pid" 2>/dev/null
    done
    ip netns del "$ns" 2>/dev/null
    rm -rf "/etc/netns/$ns"
  done
  for ns in /etc/netns/ze2e-*; do
    [ -d "$ns" ] || continue
    owner=${ns#/etc/netns/ze2e-}
    owner=${owner%%-*}
    kill -0 "$owner" 2>/dev/null || rm -rf "$ns"
  done
}

# Namespaces are named here by short names (rx, tx, ...); this is the real name, for
# commands of one's own such as `ip -n "$(netns_name rx)" addr`.
netns_name() {
  printf '%s-%s\n' "$NETNS_PREFIX" "$1"
}

# Makes namespace NAME with its loopback up and resolution of its own: only /etc/hosts,
# which at first knows nothing but localhost, and no DNS server, so an unknown name
# fails at once instead of waiting for a server. Must run in the test's own shell (not
# in $(...)) so that its clean-up is registered.
netns_create() {
  local ns
  ns=$(netns_name "$1")
  ip netns add "$ns" || return 1
  at_exit "_netns_delete $ns"
  ip -n "$ns" link set lo up || return 1
  mkdir -p "/etc/netns/$ns"
  printf '127.0.0.1\tlocalhost\n' >"/etc/netns/$ns/hosts"
  : >"/etc/netns/$ns/resolv.conf"
  printf 'hosts: files\nnetworks: files\n' >"/etc/netns/$ns/nsswitch.conf"
}

_netns_delete() {
  local ns=$1 pid
  # Whatever still runs in it would keep it (and its veth) alive.
  for pid in $(ip netns pids "$ns" 2>/dev/null); do
    kill -KILL "$pid" 2>/dev/null
  done
  ip netns del "$ns" 2>/dev/null
  rm -rf "/etc/netns/$ns"
}

# Joins namespaces NAME1 and NAME2 with a veth pair and gives each end its address
# (CIDR, e.g. 10.213.0.1/24; "-" for none). Both ends are made directly inside the
# namespaces; NETNS_LINK_IF1 and NETNS_LINK_IF2 name them.
_netns_links=0
netns_link() {
  local ns1 ns2 address1=$2 address2=$4
  ns1=$(netns_name "$1")
  ns2=$(netns_name "$3")
  _netns_links=$((_netns_links + 1))
  # Interface names are at most 15 characters; the process id keeps them unique.
  NETNS_LINK_IF1=zv$$a$_netns_links
  NETNS_LINK_IF2=zv$$b$_netns_links
  ip link add "$NETNS_LINK_IF1" netns "$ns1" type veth peer name "$NETNS_LINK_IF2" netns "$ns2" || return 1
  _netns_address "$ns1" "$NETNS_LINK_IF1" "$address1" &&
    _netns_address "$ns2" "$NETNS_LINK_IF2" "$address2" &&
    ip -n "$ns1" link set "$NETNS_LINK_IF1" up &&
    ip -n "$ns2" link set "$NETNS_LINK_IF2" up
}

_netns_address() {
  [ "$3" = - ] || ip -n "$1" addr add "$3" dev "$2"
}

# Makes namespace NAME a switch: a bridge that hosts join with netns_join.
netns_switch() {
  netns_create "$1" || return 1
  ip -n "$(netns_name "$1")" link add br0 type bridge &&
    ip -n "$(netns_name "$1")" link set br0 up
}

# Plugs namespace HOST into switch SWITCH (see netns_switch) with address ADDRESS (CIDR).
netns_join() {
  local host=$1 switch=$2 address=$3
  netns_link "$host" "$address" "$switch" - || return 1
  ip -n "$(netns_name "$switch")" link set "$NETNS_LINK_IF2" master br0
}

# Runs COMMAND inside namespace NAME, which sees that namespace's hosts, resolv.conf
# and nsswitch.conf. Note that ip runs the command as its child: in the background, $!
# is ip's process id, not the command's (see netns_start).
netns_exec() {
  local ns
  ns=$(netns_name "$1")
  shift
  ip netns exec "$ns" "$@"
}

# Starts COMMAND in the background inside namespace NAME. Sets NETNS_PID to the
# command's own process id (for signals and for matching its windows) and NETNS_JOB to
# the job to `wait` for, whose exit code is the command's. Must run in the test's own
# shell. Redirections given to this function apply to the command.
netns_start() {
  local ns pidfile
  ns=$(netns_name "$1")
  shift
  pidfile=$(mktemp "/tmp/zelvo-e2e-pid.$$.XXXXXX") || return 1
  # The shell writes its own id and then becomes the command, which keeps that id.
  ip netns exec "$ns" sh -c 'echo $$ >"$0"; exec "$@"' "$pidfile" "$@" &
  NETNS_JOB=$!
  if ! wait_until 30 test -s "$pidfile"; then
    rm -f "$pidfile"
    return 1
  fi
  NETNS_PID=$(cat "$pidfile")
  rm -f "$pidfile"
}

# Whether a UDP socket is bound to PORT inside namespace NAME.
netns_udp_port_bound() {
  local hex
  hex=$(printf ':%04X ' "$2")
  ip netns exec "$(netns_name "$1")" cat /proc/net/udp | grep -q "^ *[0-9]*: [0-9A-F]*$hex"
}

# The usual bench: a receiver host "rx" and a sender host "tx" beside it. Sets RX_ADDR
# and TX_ADDR, and RX_IF, the receiver's interface.
netns_receiver_and_sender() {
  RX_ADDR=10.213.0.1
  TX_ADDR=10.213.0.2
  netns_create rx && netns_create tx || return 1
  netns_link rx "$RX_ADDR/24" tx "$TX_ADDR/24" || return 1
  RX_IF=$NETNS_LINK_IF1
}
