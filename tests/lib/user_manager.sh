# shellcheck shell=bash
# A real user service manager (systemd --user) for end-to-end tests, on a machine whose
# PID 1 is not systemd: it runs as root with private directories (HOME, XDG_RUNTIME_DIR,
# XDG_CONFIG_HOME) in a private mount namespace, where a tmpfs on /run/systemd holding
# /run/systemd/system satisfies its "booted with systemd" check, inside network namespace
# "rx" (netns.sh), with cgroups of its own on both hierarchies. The test's units go in
# $UM_UNITS, the user's data directory ($XDG_DATA_HOME/systemd/user), which ranks below
# the user's configuration, as the package's /usr/lib/systemd/user does: `systemctl
# --user mask` and drop-ins there override them. A stand-in session target,
# zelvo-test-session.target, brings up graphical-session.target as a desktop's would.
#
# Source after e2e.sh; after e2e_begin and netns_receiver_and_sender, call
# user_manager_start. um_systemctl runs `systemctl --user` against it; um_show UNIT
# PROPERTY prints one property of a unit. Everything is removed by the EXIT trap, by PID.

UM_CGROUP_NAME=zelvo-um-$$

# Whether this machine can run the manager; skips the test (77) when it cannot.
user_manager_require() {
  [ -x /lib/systemd/systemd ] || skip "systemd is not installed"
  command -v nsenter >/dev/null && command -v unshare >/dev/null || skip "util-linux's nsenter/unshare missing"
  [ -d /sys/fs/cgroup ] || skip "no cgroup file system"
}

# The cgroup directories the manager gets: one per mounted hierarchy it uses.
_um_cgroup_dirs() {
  local base
  for base in /sys/fs/cgroup/unified /sys/fs/cgroup/systemd; do
    [ -e "$base/cgroup.procs" ] && echo "$base/$UM_CGROUP_NAME"
  done
  # A pure cgroup2 machine.
  if [ ! -d /sys/fs/cgroup/unified ] && [ -e /sys/fs/cgroup/cgroup.procs ] && [ ! -d /sys/fs/cgroup/systemd ]; then
    echo "/sys/fs/cgroup/$UM_CGROUP_NAME"
  fi
}

# Starts the manager. Sets UM_PID (the manager), UM_RUNTIME (its XDG_RUNTIME_DIR),
# UM_UNITS (the unit directory the test may fill, then um_systemctl daemon-reload).
user_manager_start() {
  local dir=$TEST_TMP/user-manager dirs
  UM_RUNTIME=$dir/runtime
  UM_UNITS=$dir/data/systemd/user
  mkdir -p "$dir/home" "$dir/config" "$UM_UNITS" "$UM_RUNTIME"
  chmod 700 "$UM_RUNTIME"
  cat >"$UM_UNITS/zelvo-test-session.target" <<'UNIT'
# What a desktop's session does: starts graphical-session.target, which may only be
# pulled in by dependency.
[Unit]
Description=Stand-in desktop session
Requires=graphical-session.target
BindsTo=graphical-session.target
Before=graphical-session.target xdg-desktop-autostart.target
Wants=xdg-desktop-autostart.target
UNIT
  dirs=$(_um_cgroup_dirs)
  [ -n "$dirs" ] || skip "no cgroup hierarchy for a user manager"
  local cg
  for cg in $dirs; do
    mkdir -p "$cg" || fail "cannot make cgroup $cg"
    at_exit "_um_remove_cgroup $cg"
  done
  # The shell joins the cgroups, then becomes the manager, keeping its PID.
  nsenter --net="/run/netns/$(netns_name rx)" unshare -m --propagation private \
    sh -c 'mount -t tmpfs tmpfs /run/systemd && mkdir /run/systemd/system || exit 1
           for cg in $0; do echo $$ >"$cg/cgroup.procs" || exit 1; done
           exec "$@"' "$dirs" \
    env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin LANG=C.UTF-8 HOME="$dir/home" \
    XDG_RUNTIME_DIR="$UM_RUNTIME" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" \
    SYSTEMD_LOG_TARGET=console /lib/systemd/systemd --user >"$TEST_TMP/user-manager.log" 2>&1 &
  UM_PID=$!
  track_pid "$UM_PID" systemd
  at_exit "_um_stop"
  wait_until 30 _um_answers || fail "systemd --user did not come up: $(tail -n 20 "$TEST_TMP/user-manager.log")"
  echo "systemd --user up as process $UM_PID, runtime $UM_RUNTIME"
}

_um_answers() {
  kill -0 "$UM_PID" 2>/dev/null || fail "systemd --user ended: $(tail -n 20 "$TEST_TMP/user-manager.log")"
  [ -S "$UM_RUNTIME/systemd/private" ] && um_systemctl show-environment >/dev/null 2>&1
}

# systemctl --user ARGUMENTS, against the test's manager, from inside its namespaces.
um_systemctl() {
  nsenter -t "$UM_PID" -m -n env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$UM_RUNTIME" \
    systemctl --user --no-pager "$@"
}

# Runs COMMAND where the manager runs (its mounts and network), with its runtime dir.
um_exec() {
  nsenter -t "$UM_PID" -m -n env XDG_RUNTIME_DIR="$UM_RUNTIME" "$@"
}

# One property of UNIT: um_show zelvo.service MainPID
um_show() {
  um_systemctl show -p "$2" --value "$1"
}

# Waits (SECONDS) until UNIT's main process is a running process other than NOT_PID
# (0: any), and prints it.
um_wait_main_pid() {
  local unit=$1 not=$2 seconds=${3:-30} deadline pid
  deadline=$((SECONDS + seconds))
  while ((SECONDS < deadline)); do
    pid=$(um_show "$unit" MainPID 2>/dev/null)
    if [ -n "$pid" ] && [ "$pid" != 0 ] && [ "$pid" != "$not" ] \
      && [ "$(um_show "$unit" SubState 2>/dev/null)" = running ]; then
      echo "$pid"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

_um_stop() {
  [ -n "${UM_PID:-}" ] || return 0
  if kill -0 "$UM_PID" 2>/dev/null; then
    um_systemctl stop zelvo-test-session.target >/dev/null 2>&1
    # The manager ends its units and itself on SIGTERM.
    kill -TERM "$UM_PID" 2>/dev/null
    wait_until 15 pid_gone "$UM_PID" || kill -KILL "$UM_PID" 2>/dev/null
  fi
  wait "$UM_PID" 2>/dev/null || true
}

# Whatever is left in the cgroup (by PID), then the directory.
_um_remove_cgroup() {
  local cg=$1 pid
  [ -d "$cg" ] || return 0
  for pid in $(cat "$cg"/cgroup.procs "$cg"/*/cgroup.procs "$cg"/*/*/cgroup.procs "$cg"/*/*/*/cgroup.procs 2>/dev/null); do
    kill -KILL "$pid" 2>/dev/null
  done
  sleep 0.2
  find "$cg" -depth -type d -exec rmdir {} + 2>/dev/null
  return 0
}

# Installs the package's unit (packaging/zelvo.service.in) running PROGRAM, enabled for
# the session target (for this user: the package enables it for every user, which the
# manager reads the same way), with DROP_IN (text, optional) as a drop-in, and reloads.
um_install_zelvo_unit() {
  local program=$1 drop_in=${2:-}
  local template
  template=$(cd "$TEST_LIB_DIR/../../packaging" && pwd)/zelvo.service.in
  sed "s|@ZELVO_BINDIR@/zelvo|$program|" "$template" >"$UM_UNITS/zelvo.service"
  if [ -n "$drop_in" ]; then
    mkdir -p "$UM_UNITS/zelvo.service.d"
    printf '%s\n' "$drop_in" >"$UM_UNITS/zelvo.service.d/test.conf"
  fi
  um_systemctl daemon-reload && um_systemctl enable zelvo.service 2>&1
}
