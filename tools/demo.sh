#!/bin/bash
# The receiver at work on a machine without a desktop (a server, a container, a session
# over SSH): `make demo` builds it and runs
#
#   tools/demo.sh ZELVO ZELVO_SEND OUTPUT_DIR
#
# ZELVO and ZELVO_SEND are programs already built (nothing is built here). It starts the
# end-to-end bench (see tests/README.md): a private X server (Xvfb) with a window manager
# (icewm), a private sound server (PulseAudio), the receiver in a network namespace of
# its own and a sender in another; sends one drill alarm with zelvo-send, takes a picture
# of the alarm window and records a few seconds of the siren, and saves them in
# OUTPUT_DIR with zelvo-send's acknowledgement. Everything it started is ended, by
# process id, and removed, also when it fails half-way.
#
#   tools/demo.sh --check
#
# only says whether this machine can run it: it needs root, or a kernel that lets users
# make user namespaces (the bench's namespaces are then made inside one).
set -u

root=$(cd "$(dirname "$0")/.." && pwd)

_demo_no_namespaces() {
  echo "make demo: the demonstration needs network namespaces, and $1." >&2
  echo "Run it as root (sudo make demo), or on a system that lets users create user namespaces" >&2
  echo "(sysctl kernel.unprivileged_userns_clone=1 on some kernels)." >&2
  exit 2
}

if [ "${1:-}" = --check ]; then
  [ "$(id -u)" -eq 0 ] && exit 0
  unshare --user --map-root-user --mount --net true 2>/dev/null && exit 0
  _demo_no_namespaces "this user cannot create user namespaces"
fi

absolute() {
  case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$PWD/$1" ;; esac
}
[ $# -eq 3 ] || { echo "usage: $0 ZELVO ZELVO_SEND OUTPUT_DIR | --check" >&2; exit 2; }
zelvo=$(absolute "$1")
zelvo_send=$(absolute "$2")
output=$(absolute "$3")
for program in "$zelvo" "$zelvo_send"; do
  [ -x "$program" ] || { echo "demo.sh: $program is not built" >&2; exit 2; }
done

TEST_NAME=demo
source "$root/tests/lib/e2e.sh"
_netns_skip() {
  _demo_no_namespaces "$1"
}
e2e_use_sound
# Without root the bench runs this script again in a user namespace, with these
# arguments; the third is not a wavstat here.
e2e_begin "$zelvo" "$zelvo_send" "$output"
WAVSTAT=

_demo_painted() {
  local colour
  colour=$(alarm_background "$1") && { [ "$colour" = red ] || [ "$colour" = yellow ]; }
}

PLACE="Sala 12 - Bloco B"
MESSAGE="Simulado: alarme de demonstração"
SIREN_SECONDS=5

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
zelvo_start rx
check "the receiver's icon did not appear in the notification area" wait_zelvo_tray_icons "$ZELVO_PID" 1
sound_record_start "$TEST_TMP/siren.wav"

step "zelvo-send --local \"$PLACE\" $RX_ADDR \"$MESSAGE\" (from the sender's namespace)"
send_alarm --local "$PLACE" "$RX_ADDR" "$MESSAGE"
echo "$SEND_OUT"
window=$(wait_alarm_window "$ZELVO_PID") || fail "no alarm window"
shown=$(epoch_now)
# Mapped is not yet painted: wait for the blinking background.
check "the alarm window shows neither red nor yellow" wait_until 15 _demo_painted "$window"

read -r x y w h < <(window_geometry "$window") || fail "the alarm window vanished"
read -r left right top bottom < <(window_frame_extents "$window") || fail "the alarm window has no frame"
desktop_screenshot "$TEST_TMP/screen.png" || fail "no screenshot"
mkdir -p "$output" || fail "cannot make $output"
convert "$TEST_TMP/screen.png" -crop "$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))" \
  +repage "$output/alarm-window.png" || fail "could not write $output/alarm-window.png"

check "the recording stopped" wait_until 30 epoch_reached "$(calc "$shown + $SIREN_SECONDS")"
sound_record_stop
cp "$TEST_TMP/siren.wav" "$output/siren.wav" || fail "could not write $output/siren.wav"
printf '%s\n' "$SEND_OUT" >"$output/zelvo-send.txt"
[ -n "${SUDO_UID:-}" ] && chown -R "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$output"

cat <<END

Zelvo received the drill alarm from "$PLACE" on a private desktop and answered:
  $SEND_OUT
Saved in $output:
  alarm-window.png  the alarm window as it was on the screen
  siren.wav         the siren, recorded from just before the alarm to $SIREN_SECONDS s after the window showed
  zelvo-send.txt    zelvo-send's acknowledgement line
END
# The bench is taken down on the way out (the EXIT trap).
exit 0
