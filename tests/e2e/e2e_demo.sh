#!/bin/bash
# `make demo` as a person without a desktop runs it: tools/demo.sh against the programs
# already built (as `make demo` runs it once the build is done). It must end with 0 and
# print the folder it saved into; there the picture shows the alarm window in red or
# yellow with the drill's place (OCR), the recording holds the siren, and zelvo-send's
# acknowledgement is kept. Afterwards nothing it started runs on and nothing it made
# (namespaces, files) is left.
#
#   bash e2e_demo.sh ZELVO ZELVO_SEND WAVSTAT
source "$(dirname "$0")/../lib/netns.sh"
# For pixel_near; the test starts no desktop of its own.
source "$(dirname "$0")/../lib/desktop.sh"

ZELVO=$1
ZELVO_SEND=$2
WAVSTAT=$3
DEMO=$(cd "$(dirname "$0")/../../tools" && pwd)/demo.sh
for program in "$ZELVO" "$ZELVO_SEND" "$WAVSTAT"; do
  [ -x "$program" ] || { echo "usage: $0 ZELVO ZELVO_SEND WAVSTAT" >&2; exit 2; }
done
# The demonstration needs what the bench needs; without it this test is skipped.
netns_require "$@"

TMP=$(mktemp -d /tmp/zelvo-e2e-demo.XXXXXX) || exit 1
at_exit 'rm -rf "$TMP"'
mkdir "$TMP/tmp"
out=$TMP/demo
log=$TMP/demo.log

step "tools/demo.sh, in a session of its own"
# The session tells what it started apart from everything else; its private sound
# directory lands in TMPDIR.
# setsid forks first where the caller leads its process group: the session's leader
# writes down its own id (which the bench's names carry too) before it becomes the script.
TMPDIR=$TMP/tmp setsid -w bash -c 'echo $$ >"$0"; exec bash "$@"' "$TMP/session" \
  "$DEMO" "$ZELVO" "$ZELVO_SEND" "$out" >"$log" 2>&1 &
demo_job=$!
check "the demonstration did not start" wait_until 30 test -s "$TMP/session"
demo_pid=$(cat "$TMP/session")
# It never runs near this long; if it hangs, it is ended, by its process id.
if ! wait_until 240 pid_gone "$demo_job"; then
  kill -TERM "$demo_pid"
  cat "$log"
  fail "the demonstration still ran after 240 s"
fi
wait "$demo_job"
status=$?
cat "$log"
check "the demonstration ended with $status" [ "$status" -eq 0 ]
check "it did not print the folder it saved into" grep -qF "Saved in $out:" "$log"

step "zelvo-send's acknowledgement"
ack='^ACK from 10\.213\.0\.1:4000 in [0-9.]+ ms$'
expect "no acknowledgement line printed" grep -qE -- "$ack" "$log"
expect "no acknowledgement line kept" grep -qE -- "$ack" "$out/zelvo-send.txt"

step "the picture"
picture=$out/alarm-window.png
check "no picture" [ -s "$picture" ]
# The background fills most of the window: the commonest colour.
commonest=$(convert "$picture" -depth 8 -format %c histogram:info:- | sort -rn | head -n 1)
echo "commonest colour: $commonest"
[[ $commonest =~ \(\ *([0-9]+),\ *([0-9]+),\ *([0-9]+) ]] || fail "cannot read the picture's colours"
colour="${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]}"
expect "the window is $colour, neither red nor yellow" eval 'pixel_near "$colour" 255 0 0 || pixel_near "$colour" 255 255 0'
if desktop_can_read_text; then
  # Only the red channel is read: both backgrounds are white in it and the text black.
  convert "$picture" -channel R -separate -resize 300% "$TMP/ocr.png" || fail "cannot prepare the picture for OCR"
  text=$(tesseract "$TMP/ocr.png" - -l eng --psm 11 2>/dev/null | tr -s ' \n\t' '   ')
  echo "read: $text"
  expect "the drill's place is not in the picture" grep -qF "Sala 12 - Bloco B" <<<"$text"
else
  echo "not checked: the place in the picture (no tesseract with English; scripts/install-deps.sh test)"
fi

step "the recording"
check "no recording" [ -s "$out/siren.wav" ]
declare -A SIREN=()
read_figures SIREN < <("$WAVSTAT" "$out/siren.wav") || fail "wavstat cannot read the recording"
echo "duration ${SIREN[duration]} s, onset ${SIREN[onset]} s, loud ${SIREN[loud]}, pitch ${SIREN[freq_median]} Hz"
expect_number "seconds recorded" "${SIREN[duration]}" -ge 4
expect_number "siren heard from (s)" "${SIREN[onset]}" -ge 0
expect_number "share of the recording after the onset that is loud" "${SIREN[loud]}" -ge 0.5
expect_number "the siren's pitch (Hz)" "${SIREN[freq_median]}" -ge 600
expect_number "the siren's pitch (Hz)" "${SIREN[freq_median]}" -le 1400

step "nothing left behind"
left=$(ps -o pid=,comm= -s "$demo_pid" 2>/dev/null)
expect "still running from the demonstration: $left" [ -z "$left" ]
namespaces=$(ip netns list 2>/dev/null | grep -c "^ze2e-$demo_pid-")
expect "$namespaces bench namespaces remain" [ "$namespaces" -eq 0 ]
leftovers=$(ls -A "$TMP/tmp")
expect "files left in its temporary directory: $leftovers" [ -z "$leftovers" ]
finish
