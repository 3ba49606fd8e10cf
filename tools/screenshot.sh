#!/bin/bash
# Takes the picture of the alarm window that the documentation shows:
#
#   sudo tools/screenshot.sh [ZELVO [ZELVO_SEND [OUTPUT]]]
#
# ZELVO and ZELVO_SEND are programs already built (default: build/app/zelvo and
# build/send/zelvo-send under the source tree; nothing is built here). OUTPUT defaults to
# docs/alarm-window.png. It starts the end-to-end bench (Xvfb, icewm, a receiver and a
# sender network namespace; see tests/README.md), sends one alarm from the sender and
# saves the alarm window, frame and title bar included, in its red phase. Needs root (or
# unprivileged user namespaces) and the bench's Debian packages.
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
absolute() {
  case $1 in /*) printf '%s\n' "$1" ;; *) printf '%s\n' "$PWD/$1" ;; esac
}
zelvo=$(absolute "${1:-$root/build/app/zelvo}")
zelvo_send=$(absolute "${2:-$root/build/send/zelvo-send}")
output=$(absolute "${3:-$root/docs/alarm-window.png}")
for program in "$zelvo" "$zelvo_send"; do
  [ -x "$program" ] || { echo "screenshot.sh: $program is not built" >&2; exit 2; }
done

source "$root/tests/lib/e2e.sh"
# Without namespaces the picture cannot be taken: say so rather than skip quietly.
_netns_skip() {
  echo "screenshot.sh: the bench needs network namespaces: $1" >&2
  exit 1
}
# Without root the bench runs this script again in a user namespace, with these
# arguments; the third is not a wavstat here.
e2e_begin "$zelvo" "$zelvo_send" "$output"
WAVSTAT=

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
zelvo_start rx
check "no tray icon" wait_zelvo_tray_icons "$ZELVO_PID" 1
send_alarm --local "Sala 12 - Bloco B" "$RX_ADDR" "Paciente caiu no corredor. Enviem ajuda!"
window=$(wait_alarm_window "$ZELVO_PID") || fail "no alarm window"

# The window is red for its first second, but may not be painted yet when it maps; the
# second red phase (red, yellow, red) comes after a whole second of painting.
check "the window moved" blink_watch_start "$window"
blink_wait_seen 3 15 || fail "the window did not blink"
[ "$(blink_colour 2)" = red ] || fail "the window blinked $(blink_colour 1) then $(blink_colour 2)"

read -r x y w h < <(window_geometry "$window") || fail "the window vanished"
read -r left right top bottom < <(window_frame_extents "$window") || fail "the window has no frame"
screen=$TEST_TMP/screen.png
desktop_screenshot "$screen" || fail "no screenshot"
mkdir -p "$(dirname "$output")"
convert "$screen" -crop "$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))" +repage \
  "$output" || fail "could not write $output"
# The grab must have caught the red phase too.
pixel=$(convert "$output" -crop "1x1+$((left + 20))+$((top + 20))" -depth 8 txt:- | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p')
pixel_near "$pixel" 255 0 0 || fail "the picture caught the background as $pixel, not red"
echo "saved $output ($((w + left + right))x$((h + top + bottom)))"
finish
