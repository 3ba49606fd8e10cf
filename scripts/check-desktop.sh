#!/bin/bash
# Run by `make run` before anything is built: Zelvo shows itself only inside a desktop
# session, so on a machine without one (a server, a container, an SSH login) this says
# so and names the demonstration, which runs anywhere. Judges as the program does (see
# app/DisplayCheck.h), with only what a fresh Debian system has: an X display must be
# set and someone must listen on it; a platform chosen in QT_QPA_PLATFORM is honoured.
# Exit status 0 when the program can be shown here, 69 otherwise.
set -u

no_desktop() {
  echo "make run: $1." >&2
  echo "Zelvo runs inside a desktop session; there is none to show it on here." >&2
  echo "To see it work on this machine, run: make demo" >&2
  echo "  (the receiver on a private X server with a private sound server, one drill alarm," >&2
  echo "  a picture of its window and its siren recorded)" >&2
  exit 69
}

# Whether a local X server listens on display NUMBER: its socket, in the file system or
# the abstract namespace, in the listening state (flags 00010000).
local_x_listens() {
  local path=/tmp/.X11-unix/X$1
  if [ -r /proc/net/unix ]; then
    awk -v p="$path" '$4 == "00010000" && ($8 == p || $8 == "@" p) { found = 1 } END { exit !found }' /proc/net/unix
  else
    [ -S "$path" ]
  fi
}

# Whether X display DISPLAY ([HOST]:NUMBER[.SCREEN]) answers: a local socket, or the
# TCP port of a remote one (SSH's X forwarding gives localhost:10 and the like).
x_answers() {
  local host=${1%:*} number=${1##*:}
  number=${number%%.*}
  [[ $number =~ ^[0-9]+$ ]] || return 1
  case $host in
    "" | unix) local_x_listens "$number" ;;
    */unix) local_x_listens "$number" ;;
    *) timeout 3 bash -c ': </dev/tcp/"$0"/"$1"' "$host" $((6000 + number)) 2>/dev/null ;;
  esac
}

check_x() {
  if [ -z "${DISPLAY:-}" ]; then
    [ -n "${WAYLAND_DISPLAY:-}" ] &&
      no_desktop "only WAYLAND_DISPLAY is set, and Zelvo's alarm window needs X11 or XWayland"
    no_desktop "neither DISPLAY nor WAYLAND_DISPLAY is set"
  fi
  x_answers "$DISPLAY" || no_desktop "nothing answers on the X display \"$DISPLAY\" (DISPLAY)"
}

check_wayland() {
  local name=${WAYLAND_DISPLAY:-wayland-0}
  [ -n "${WAYLAND_SOCKET:-}" ] && return 0
  case $name in /*) ;; *) name=${XDG_RUNTIME_DIR:-/nonexistent}/$name ;; esac
  [ -S "$name" ] || no_desktop "nothing answers on the Wayland display \"$name\""
}

case ${QT_QPA_PLATFORM:-} in
  "" | xcb*) check_x ;;
  wayland*) check_wayland ;;
  # offscreen, vnc and the like need no desktop.
esac
exit 0
