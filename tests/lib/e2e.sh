# shellcheck shell=bash
# What every end-to-end test of Zelvo shares: the program as a person meets it (its
# windows, tray icon and buttons), starting and stopping it, sending it alarms with
# zelvo-send, and the siren on a recording; a failure leaves evidence behind. The
# desktop, the namespaces and the sound server come from desktop.sh, netns.sh and
# sound.sh here; fail, check, expect, finish and the rest of the words a test judges
# with from common.sh.
#
# A test script is run as: bash TEST.sh ZELVO ZELVO_SEND
# and starts with:
#   source "$(dirname "$0")/../lib/e2e.sh"
#   e2e_begin "$@"
# Without more, PULSE_SERVER points at nothing: the program finds no sound server and
# plays into the void. A test that listens calls e2e_use_sound before e2e_begin and
# gets a private PulseAudio server with the recordable sink of ../lib/sound.sh; such a
# test is run as bash TEST.sh ZELVO ZELVO_SEND WAVSTAT, to measure what it recorded.

set -u

TEST_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=desktop.sh
source "$TEST_LIB_DIR/desktop.sh"
# shellcheck source=netns.sh
source "$TEST_LIB_DIR/netns.sh"

# --- The program's face ----------------------------------------------------------------

ALARM_TITLE='^Zelvo 1.00$'
# The bands on the monitors that do not hold the alarm window.
BAND_TITLE='^Zelvo 1.00 - faixa$'
ERROR_BOX_TITLE='^Zelvo$'
TRAY_CLASS=zelvo
# The alarm window's client area and its buttons: "X Y WIDTH HEIGHT" in the client area.
ALARM_CLIENT_SIZE="586 363"
SILENCIAR_BUTTON="167 320 117 25"
FECHAR_BUTTON="303 320 117 25"
BIND_ERROR_TEXT="Could not bind socket. Address and port are already in use."

# --- Starting and failing ----------------------------------------------------------------

# Without a sound server, Qt Multimedia says so once on stderr: that much is expected.
ZELVO_STDERR_ALLOWED='^PulseAudioService: pa_context_connect\(\) failed$'
E2E_SOUND=

# Takes the test's arguments, makes sure namespaces can be had (or skips), and starts
# the desktop (and the sound server, after e2e_use_sound).
e2e_begin() {
  ZELVO=$1
  ZELVO_SEND=$2
  WAVSTAT=${3:-}
  [ -x "$ZELVO" ] && [ -x "$ZELVO_SEND" ] || { echo "usage: $0 ZELVO ZELVO_SEND" >&2; exit 2; }
  netns_require "$@"
  desktop_start
  at_failure _e2e_keep_evidence
  echo "desktop on $DISPLAY; test files in $TEST_TMP"
  if [ -n "$E2E_SOUND" ]; then
    # The desktop pointed these at nothing; the sound library's own values win.
    export XDG_RUNTIME_DIR=$SOUND_DIR/run PULSE_SERVER=unix:$PULSE_RUNTIME_PATH/native
    sound_server_start
    ZELVO_STDERR_ALLOWED=
    echo "sound server at $PULSE_SERVER"
  fi
}

# Gives the test a private sound server (sound.sh) once e2e_begin runs.
e2e_use_sound() {
  # shellcheck source=sound.sh
  source "$TEST_LIB_DIR/sound.sh"
  E2E_SOUND=1
}

# When the test fails: keeps what shows why, a screenshot, the window tree and every
# log, in $E2E_ARTIFACTS/TEST_NAME when CTest gives that directory, and prints what the
# programs wrote to stderr.
_e2e_keep_evidence() {
  local dir=${E2E_ARTIFACTS:-}/$TEST_NAME
  if [ -n "${E2E_ARTIFACTS:-}" ] && mkdir -p "$dir"; then
    desktop_screenshot "$dir/screen.png"
    xwininfo -root -tree >"$dir/windows.txt" 2>&1
    cp "$TEST_TMP"/*.log "$TEST_TMP"/*.out "$TEST_TMP"/*.err "$dir/" 2>/dev/null
    # What a test that listens recorded.
    cp "$TEST_TMP"/*.wav "$dir/" 2>/dev/null
    echo "evidence kept in $dir"
  fi
  local log
  for log in "$TEST_TMP"/*.err; do
    [ -s "$log" ] && { echo "== $(basename "$log"):"; cat "$log"; }
  done
  return 0
}

# --- The program ---------------------------------------------------------------------------

declare -A ZELVO_LOG=() ZELVO_JOB=()
_zelvo_runs=0

# Starts the receiver in namespace NAME with its output in files of its own; leaves its
# process id in ZELVO_PID.
zelvo_start() {
  local ns=$1 log
  _zelvo_runs=$((_zelvo_runs + 1))
  log=$TEST_TMP/zelvo-$_zelvo_runs
  netns_start "$ns" "$ZELVO" >"$log.out" 2>"$log.err" || fail "could not start zelvo in $ns"
  ZELVO_PID=$NETNS_PID
  ZELVO_JOB[$ZELVO_PID]=$NETNS_JOB
  ZELVO_LOG[$ZELVO_PID]=$log
  track_pid "$ZELVO_PID" zelvo
  at_exit "zelvo_stop $ZELVO_PID"
  echo "zelvo $_zelvo_runs started in $ns as process $ZELVO_PID"
}

zelvo_running() {
  kill -0 "$1" 2>/dev/null
}

# Waits for process PID to end and leaves its exit code in ZELVO_STATUS; fails after
# SECONDS (default 30).
zelvo_wait_exit() {
  local pid=$1 seconds=${2:-30}
  wait_until "$seconds" pid_gone "${ZELVO_JOB[$pid]}" || return 1
  wait "${ZELVO_JOB[$pid]}"
  ZELVO_STATUS=$?
}

# Fails unless process PID ends within 30 s with exit code 0; CAUSE names what was to
# end it ("Sair", "SIGTERM").
zelvo_check_exit_zero() {
  zelvo_wait_exit "$1" 30 || fail "$2 did not end the program"
  [ "$ZELVO_STATUS" -eq 0 ] || fail "$2: exit code $ZELVO_STATUS"
}

# For the clean-up: a polite request, then force. A program showing a modal error box
# may not act on the request.
zelvo_stop() {
  local pid=$1
  zelvo_running "$pid" && tracked_pid_alive "$pid" || return 0
  kill -TERM "$pid" 2>/dev/null
  wait_until 10 pid_gone "$pid" || kill -KILL "$pid" 2>/dev/null
  wait "${ZELVO_JOB[$pid]}" 2>/dev/null || true
}

# Fails the test when process PID wrote to stderr; ZELVO_STDERR_ALLOWED, an extended
# regular expression (empty: none), names lines that are expected.
zelvo_check_stderr() {
  local err=${ZELVO_LOG[$1]}.err unexpected
  if [ -n "${ZELVO_STDERR_ALLOWED:-}" ]; then
    unexpected=$(grep -Ev -- "$ZELVO_STDERR_ALLOWED" "$err")
  else
    unexpected=$(cat "$err")
  fi
  [ -z "$unexpected" ] || fail "zelvo (process $1) wrote to stderr: $unexpected"
}

# The id of process PID's listener thread (named zelvo-listener), or nothing.
zelvo_listener_thread() {
  local task
  for task in /proc/"$1"/task/*; do
    if [ "$(cat "$task/comm" 2>/dev/null)" = zelvo-listener ]; then
      echo "${task##*/}"
      return 0
    fi
  done
  return 1
}

# Makes process PID's listener stop for good, as a socket that can no longer be waited
# on does: strace, attached from outside (ptrace), makes the thread's recvmsg() fail with
# EBADF. The attach interrupts the wait under way, whose restart is the call that fails.
# Returns once strace has seen the failure and the thread end (within 30 s); skips the
# test where strace is missing.
zelvo_break_listener() {
  local pid=$1 thread log
  command -v strace >/dev/null || skip "strace is not installed (scripts/install-deps.sh test)"
  thread=$(zelvo_listener_thread "$pid") || return 1
  log=$TEST_TMP/strace-$thread.log
  timeout 30 strace -qq -p "$thread" -e trace=recvmsg -e inject=recvmsg:error=EBADF -o "$log"
  grep -q 'EBADF.*(INJECTED)' "$log" || { echo "strace: $(cat "$log")"; return 1; }
}

zelvo_tray_icon_count() {
  tray_icon_count "$TRAY_CLASS" "$1"
}

# Waits until process PID shows COUNT (0 or 1) tray icons.
wait_zelvo_tray_icons() {
  wait_tray_icons "$2" "$TRAY_CLASS" "$1" "${3:-30}"
}

# --- The alarm window --------------------------------------------------------------------

# Waits for process PID's alarm window to be mapped and prints its id.
wait_alarm_window() {
  wait_window "$ALARM_TITLE" "$1" "${2:-30}" || return 1
  alarm_input_guard_start
}

# The alarm window's buttons ignore clicks and keys for a second after the window comes
# up and after "Fechar" brings up the next alarm. The helpers here that click or type act
# only once that second is over: they wait until ALARM_GUARD_SECONDS have gone by since
# the window was last seen coming up or last clicked or typed into. The time is kept in a
# file, as the helpers run in $(...) too.
ALARM_GUARD_SECONDS=1.5

alarm_input_guard_start() {
  epoch_now >"$TEST_TMP/alarm-input-guard"
}

alarm_input_guard_wait() {
  local since
  since=$(cat "$TEST_TMP/alarm-input-guard" 2>/dev/null) || return 0
  wait_until 10 epoch_reached "$(calc "$since + $ALARM_GUARD_SECONDS")"
}

alarm_window_visible() {
  [ -n "$(visible_windows "$ALARM_TITLE" "$1")" ]
}

# Clicks the middle of a button given as "X Y WIDTH HEIGHT" in window WINDOW, once the
# buttons take input.
_click_button() {
  local x y w h
  read -r x y w h <<<"$2"
  alarm_input_guard_wait || return 1
  window_click "$1" $((x + w / 2)) $((y + h / 2)) || return 1
  alarm_input_guard_start
}

# The window manager's close on the alarm window WINDOW (its close box), once the window
# takes it: in its first second the window ignores that too.
alarm_window_close() {
  alarm_input_guard_wait || return 1
  window_close "$1"
}

alarm_click_silenciar() {
  _click_button "$1" "$SILENCIAR_BUTTON"
}

alarm_click_fechar() {
  _click_button "$1" "$FECHAR_BUTTON"
}

# Clicks "Fechar" in the alarm window WINDOW of process PID until the window goes away:
# one click for each alarm pending, and again for a click the window ignored. Fails after
# eight clicks.
alarm_close_all() {
  local try
  for try in 1 2 3 4 5 6 7 8; do
    alarm_click_fechar "$1" || return 1
    wait_no_window "$ALARM_TITLE" "$2" 2 && return 0
  done
  return 1
}

# Waits (up to 15 s) until WINDOW is at the same place on two looks a third of a second
# apart, as a window the window manager has done placing is; leaves its client area's
# "X Y WIDTH HEIGHT" in WINDOW_PLACE.
wait_window_settled() {
  wait_until 15 _window_settled "$1"
}
_window_settled() {
  local before
  before=$(window_geometry "$1") || return 1
  sleep 0.3
  WINDOW_PLACE=$(window_geometry "$1") || return 1
  [ "$before" = "$WINDOW_PLACE" ]
}

# alarm_check_centred_on NAME LEFT [WIDTH]: fails unless process RECEIVER_PID's alarm
# window (waited for) has its frame wholly on the monitor NAME (WIDTH, default 1280, by
# 800 at LEFT,0) and centred on it; leaves its id in ALARM_WINDOW and its frame's top
# in ALARM_FRAME_TOP.
# With several monitors the work area (_NET_WORKAREA) is one rectangle over all of them,
# which tells nothing of where on which monitor a panel lies; Qt then leaves it out, and
# so the window is centred on the whole monitor.
alarm_check_centred_on() {
  local monitor=$1 left=$2 width=${3:-1280} window x y w h fl fr ft fb off_x off_y
  window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
  wait_window_settled "$window" || fail "the alarm window kept moving"
  read -r x y w h <<<"$WINDOW_PLACE"
  read -r fl fr ft fb < <(window_frame_extents "$window") || fail "no frame extents"
  echo "frame $((w + fl + fr))x$((h + ft + fb))+$((x - fl))+$((y - ft)) on the $monitor monitor ${width}x800+$left+0"
  ((x - fl >= left && x + w + fr <= left + width)) || fail "the window is not wholly on the $monitor monitor"
  off_x=$(((x - fl) - (left + (width - (w + fl + fr)) / 2)))
  off_y=$(((y - ft) - (800 - (h + ft + fb)) / 2))
  ((off_x >= -2 && off_x <= 2 && off_y >= -2 && off_y <= 2)) ||
    fail "the window is off the $monitor monitor's centre by $off_x,$off_y"
  echo "ok: centred on the $monitor monitor (off by $off_x,$off_y)"
  ALARM_WINDOW=$window
  ALARM_FRAME_TOP=$ft
}

# The alarm window's background at a point no component covers (client X Y, default
# 4 4): "red", "yellow", or the "R G B" found there.
alarm_background() {
  local pixel
  pixel=$(window_pixel "$1" "${2:-4}" "${3:-4}") || return 1
  if pixel_near "$pixel" 255 0 0; then
    echo red
  elif pixel_near "$pixel" 255 255 0; then
    echo yellow
  else
    echo "$pixel"
  fi
}

# --- Error boxes -------------------------------------------------------------------------

# Waits for process PID's error box and prints its id.
wait_error_box() {
  wait_window "$ERROR_BOX_TITLE" "$1" "${2:-30}"
}

# The box's text as OCR reads it (see desktop_can_read_text). The critical icon fills
# the box's left 50 pixels or so; it is left out.
error_box_text() {
  local x y w h
  read -r x y w h < <(window_geometry "$1") || return 1
  wait_window_text "$1" "$((w - 52))x$h+52+0"
}

# --- The drill tool and the load tool --------------------------------------------------------

# Sets LOAD to zelvo-load (tests/tools/load): ZELVO_LOAD, which CTest gives, or the one
# beside zelvo-send in the build tree; fails without it.
e2e_need_load() {
  LOAD=${ZELVO_LOAD:-$(dirname "$ZELVO_SEND")/../tests/tools/load/zelvo-load}
  [ -x "$LOAD" ] || fail "no zelvo-load at $LOAD (build the zelvo-load target)"
}

# Runs zelvo-send in namespace NAME with ARGUMENTS; leaves its exit code in SEND_STATUS
# and its output in SEND_OUT and SEND_ERR.
send_from() {
  local ns=$1
  shift
  netns_exec "$ns" "$ZELVO_SEND" "$@" >"$TEST_TMP/send.out" 2>"$TEST_TMP/send.err"
  SEND_STATUS=$?
  SEND_OUT=$(cat "$TEST_TMP/send.out")
  SEND_ERR=$(cat "$TEST_TMP/send.err")
}

# Runs zelvo-send with ARGUMENTS (its own: --local "Caixa 1" "$RX_ADDR" "Assalto",
# --raw-hex HEX ADDRESS, --broadcast ...) from the sender host "tx" (see
# netns_receiver_and_sender), trying 3 times with a 2 s timeout unless ARGUMENTS say
# otherwise (the later option wins); fails the test unless the alarm is acknowledged.
# Leaves SEND_STATUS, SEND_OUT and SEND_ERR as send_from does.
send_alarm() {
  send_from tx --tries 3 --timeout 2 "$@"
  [ "$SEND_STATUS" -eq 0 ] || fail "not acknowledged: zelvo-send $* (exit $SEND_STATUS): $SEND_ERR"
}

# --- The journal of the alarms pending -----------------------------------------------------
# $XDG_RUNTIME_DIR/zelvo/pending: a header line, then "+ TIME LOCAL MENSAGEM" for an alarm
# acknowledged (again, for a repeat) and "- TIME LOCAL MENSAGEM" for one closed, with
# spaces and other characters escaped (%XX), so that each field is one word.

# The places of the alarms the journal FILE lists as pending, oldest first, one a line:
# spaces unescaped and the field's padding left out, any other escape as the file has it.
# Alarms of one place are counted as one: a test that reads this gives each alarm a
# place of its own.
journal_pending_places() {
  awk 'NR > 1 && ($1 == "+" || $1 == "-") && NF >= 3 {
         if ($3 in at) delete order[at[$3]]
         delete at[$3]
         if ($1 == "+") { at[$3] = ++n; order[n] = $3 }
       }
       END {
         for (i = 1; i <= n; i++) {
           if (!(i in order)) continue
           place = order[i]
           gsub(/%20/, " ", place)
           sub(/ +$/, "", place)
           print place
         }
       }' "$1"
}

# How many alarms the journal FILE lists as pending (see journal_pending_places).
journal_pending_count() {
  journal_pending_places "$1" | wc -l
}

# --- Answers that reach the sender host ----------------------------------------------------
# The receiver answers to port 4000 of the sender's address. Once zelvo-send has its
# answer and has ended, nothing there listens: an "ACK" that the receiver sends later
# (for an alarm it promised before, say) is lost unseen. A listener on that port in host
# tx writes down whatever comes. zelvo-send needs the port itself: send nothing from tx
# while the listener runs.

# Starts listening on port 4000 of host tx; what arrives goes to ACK_LOG, one
# "EPOCH ADDRESS:PORT HEX" line per datagram.
_ack_listens=0
ack_listen_start() {
  _ack_listens=$((_ack_listens + 1))
  ACK_LOG=$TEST_TMP/answers-$_ack_listens.log
  : >"$ACK_LOG"
  netns_start tx /usr/bin/python3 "$TEST_LIB_DIR/udp_listen.py" 4000 "$ACK_LOG" \
    >"$TEST_TMP/answers-$_ack_listens.out" 2>"$TEST_TMP/answers-$_ack_listens.err" ||
    fail "could not start the listener in host tx"
  ACK_LISTENER_PID=$NETNS_PID
  ACK_LISTENER_JOB=$NETNS_JOB
  track_pid "$ACK_LISTENER_PID" python3
  at_exit "kill -KILL $ACK_LISTENER_PID 2>/dev/null"
  check "the listener did not bind port 4000 in host tx" wait_until 10 netns_udp_port_bound tx 4000
}

# Ends the listener and waits until the port is free for zelvo-send again.
ack_listen_stop() {
  kill -TERM "$ACK_LISTENER_PID" 2>/dev/null
  wait "$ACK_LISTENER_JOB" 2>/dev/null
  check "port 4000 of host tx stayed bound" wait_until 10 eval '! netns_udp_port_bound tx 4000'
}

# How many datagrams reached the listener.
ack_count() {
  wc -l <"$ACK_LOG"
}

# Sends one alarm (LOCAL and MESSAGE in ASCII) to RX_ADDR from host tx, from a port the
# system picks, without waiting: its answer goes to port 4000 all the same, where the
# listener hears it.
send_alarm_datagram() {
  netns_exec tx bash -c 'printf "PANIC%-32s%s" "$1" "$2" >"/dev/udp/$0/4000"' "$RX_ADDR" "$1" "$2"
}

# --- Buttons and keys, timed ---------------------------------------------------------------

# Clicks a button given as "X Y WIDTH HEIGHT" in window WINDOW, like _click_button, but
# with the pointer brought there first, so that PRESS_TIME (epoch) is taken right before
# the button goes down. What follows the click is then timed from no later than the click.
alarm_click_timed() {
  local x y w h wx wy
  read -r x y w h <<<"$2"
  read -r wx wy _ _ < <(window_geometry "$1") || return 1
  x=$((wx + x + w / 2))
  y=$((wy + y + h / 2))
  xdotool mousemove "$x" "$y" || return 1
  wait_until 10 _pointer_at "$x" "$y" || return 1
  alarm_input_guard_wait || return 1
  PRESS_TIME=$(epoch_now)
  xdotool click 1 || return 1
  alarm_input_guard_start
}

# Types KEY (an xdotool name: Return, Escape) into window WINDOW, which gets the focus
# first; PRESS_TIME is taken right before the key goes down.
alarm_key_timed() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1" || return 1
  alarm_input_guard_wait || return 1
  PRESS_TIME=$(epoch_now)
  xdotool key --clearmodifiers "$2" || return 1
  alarm_input_guard_start
}

# --- The blink -----------------------------------------------------------------------------
# The background is watched at one spot that no component covers. A watch keeps what it
# saw in BLINK_SEEN, one "EPOCH COLOUR" for the first red or yellow seen and one for every
# change after it. EPOCH is the middle of the screen grab that first showed the colour; a
# grab takes about a fifth of a second here, which bounds how exactly a change is timed.
# BLINK_ODD keeps a pixel neither red nor yellow seen once the blinking was under way.
BLINK_SPOT="20 20"

# Starts a new watch of the alarm window WINDOW (which must not move meanwhile).
blink_watch_start() {
  local sx sy wx wy
  read -r sx sy <<<"$BLINK_SPOT"
  read -r wx wy _ _ < <(window_geometry "$1") || return 1
  _blink_x=$((wx + sx))
  _blink_y=$((wy + sy))
  BLINK_SEEN=()
  BLINK_ODD=
}

# Looks once.
blink_sample() {
  local before after pixel colour
  before=$(epoch_now)
  pixel=$(screen_pixel "$_blink_x" "$_blink_y")
  after=$(epoch_now)
  if pixel_near "$pixel" 255 0 0; then
    colour=red
  elif pixel_near "$pixel" 255 255 0; then
    colour=yellow
  else
    # Before its first paint the window may show anything.
    [ ${#BLINK_SEEN[@]} -gt 0 ] && BLINK_ODD="$pixel at $after"
    return 0
  fi
  if [ ${#BLINK_SEEN[@]} -eq 0 ] || [ "${BLINK_SEEN[-1]#* }" != "$colour" ]; then
    BLINK_SEEN+=("$(calc "($before + $after) / 2") $colour")
  fi
}

# Keeps looking for SECONDS (fractions allowed).
blink_watch() {
  local until_t
  until_t=$(calc "$(epoch_now) + $1")
  until epoch_reached "$until_t"; do
    blink_sample
  done
}

# Keeps looking until BLINK_SEEN holds COUNT entries; fails after SECONDS (default 10).
blink_wait_seen() {
  local count=$1 deadline=$((SECONDS + ${2:-10}))
  while [ ${#BLINK_SEEN[@]} -lt "$count" ]; do
    ((SECONDS < deadline)) || return 1
    blink_sample
  done
}

# The time (epoch) and colour of entry N (from 0) of BLINK_SEEN.
blink_time() {
  printf '%s\n' "${BLINK_SEEN[$1]% *}"
}
blink_colour() {
  printf '%s\n' "${BLINK_SEEN[$1]#* }"
}

# Fails unless the changes of colour in BLINK_SEEN (entry 0 is only the first colour
# seen) come at roughly one-second steps, with nothing but red and yellow seen. The
# bounds are wide because a screen grab takes a fifth of a second or so.
blink_check_pace() {
  local i
  for ((i = 2; i < ${#BLINK_SEEN[@]}; i++)); do
    check_range "step $((i - 1)) of the blinking (s)" "$(calc "$(blink_time "$i") - $(blink_time $((i - 1)))")" 0.5 2.5
  done
  [ -z "$BLINK_ODD" ] || fail "the background showed $BLINK_ODD, neither red nor yellow"
}

# Prints BLINK_SEEN with times in seconds after epoch FROM.
blink_show() {
  local entry
  for entry in "${BLINK_SEEN[@]}"; do
    printf '  %s s: %s\n' "$(calc "${entry% *} - $1")" "${entry#* }"
  done
}

# --- The alarm's texts, read off the screen ------------------------------------------------

# The location's and the message's boxes in the client area, as ImageMagick crops, and
# the line that counts the alarms waiting behind the one shown.
LOCAL_BOX=577x32+8+152
MESSAGE_BOX=425x97+80+200
PENDING_BOX=570x21+8+298
# The line that says when the alarm shown was received, beside the picture.
RECEIVED_BOX=208x64+8+8

# The text in part CROP of the alarm window's client area as OCR reads it, on one line.
# Only the red channel is read: both background colours are white in it and the black
# text stands out, whereas in grey the red background is as dark as the text.
alarm_text() {
  _red_text "$1" "$2"
}

# The same for part CROP of the whole screen (the bands on other monitors).
screen_alarm_text() {
  _red_text root "$1"
}

_red_text() {
  local image=$TEST_TMP/ocr-$1.png
  import -display "$DISPLAY" -window "$1" png:- 2>/dev/null |
    convert png:- -crop "$2" +repage -channel R -separate -resize 400% -bordercolor white -border 20 \
      "$image" 2>/dev/null || return 1
  tesseract "$image" - -l eng --psm 6 2>/dev/null | tr -s ' \n\t' '   ' | sed 's/^ //; s/ $//'
}

# Waits (SECONDS, default 10) until part CROP of the alarm window reads TEXT; what was read
# last is left in ALARM_TEXT.
alarm_wait_text() {
  local window=$1 box=$2 text=$3 deadline=$((SECONDS + ${4:-10}))
  while :; do
    ALARM_TEXT=$(alarm_text "$window" "$box")
    [ "$ALARM_TEXT" = "$text" ] && return 0
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# Waits (up to 10 s) until the alarm window WINDOW says it received the alarm shown
# between epoch times FROM and TO, to the second: "Recebido às HH:MM:SS", or "Recebido
# em DD/MM/YYYY às HH:MM:SS" once that day is over. What was read last is left in
# ALARM_TEXT.
alarm_wait_received() {
  local window=$1 from=${2%.*} to=${3%.*} deadline=$((SECONDS + 10)) shown day
  while :; do
    ALARM_TEXT=$(alarm_text "$window" "$RECEIVED_BOX")
    # OCR in English may drop the grave accent.
    if [[ $ALARM_TEXT =~ ^Recebido(\ em\ ([0-9]{2})/([0-9]{2})/([0-9]{4}))?\ [aà]s\ ([0-9]{2}:[0-9]{2}:[0-9]{2})$ ]]; then
      day=today
      [ -n "${BASH_REMATCH[1]}" ] && day="${BASH_REMATCH[4]}-${BASH_REMATCH[3]}-${BASH_REMATCH[2]}"
      shown=$(date -d "$day ${BASH_REMATCH[5]}" +%s 2>/dev/null)
      [ -n "$shown" ] && [ "$shown" -ge "$from" ] && [ "$shown" -le "$to" ] && return 0
    fi
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# --- The siren on the recording ------------------------------------------------------------
# For tests that called e2e_use_sound and were given wavstat. Times are epoch times,
# turned into places in the recording by sound_rec_time; the recording keeps pace with
# the wall clock (see ../lib/sound.sh).

# Starts recording what the sound server plays, into SIREN_REC.
siren_record_start() {
  [ -x "${WAVSTAT:-}" ] || fail "no wavstat: a test that listens is run as $0 ZELVO ZELVO_SEND WAVSTAT"
  SIREN_REC=$TEST_TMP/siren.wav
  sound_record_start "$SIREN_REC"
}

# Measures the recording from epoch FROM to epoch TO (default: as far as it goes) with
# wavstat into the associative array SIREN: ${SIREN[onset]}, ${SIREN[last_sound]},
# ${SIREN[longest_silence]}, ${SIREN[audible]}, ${SIREN[loud]}, ${SIREN[freq_median]},
# ... (see sound_measure). Their times are places in the recording.
siren_measure() {
  local args=(--from "$(sound_rec_time "$1")")
  [ -n "${2:-}" ] && args+=(--to "$(sound_rec_time "$2")")
  sound_measure "${args[@]}" "$SIREN_REC" || fail "wavstat could not read $SIREN_REC"
}

# Waits until the recording reaches epoch time TIME (it lags by its latency); fails after
# SECONDS (default 10).
siren_wait_recorded() {
  wait_until "${2:-10}" _siren_recorded_to "$(sound_rec_time "$1")"
}
_siren_recorded_to() {
  local figures
  figures=$("$WAVSTAT" --no-frequency "$SIREN_REC" 2>/dev/null) || return 1
  awk -v f="$figures" -v t="$1" 'BEGIN { match(f, /duration=[0-9.]+/)
    exit !(substr(f, RSTART + 9, RLENGTH - 9) + 0 >= t) }'
}

# Waits until, from epoch FROM on, the siren has sounded for SOUND seconds (default 1)
# on end; fails after SECONDS (default 15). Sets SIREN_ONSET: when it began, in seconds
# after FROM.
siren_wait_heard() {
  local since=$1 sound=${2:-1} deadline=$((SECONDS + ${3:-15}))
  while :; do
    siren_measure "$since"
    if awk -v o="${SIREN[onset]}" -v l="${SIREN[last_sound]}" -v s="$sound" 'BEGIN { exit !(o >= 0 && l - o >= s) }'; then
      SIREN_ONSET=$(calc "${SIREN[onset]} - $(sound_rec_time "$since")")
      return 0
    fi
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# Fails unless the siren was sounding right up to epoch AT, so that its falling silent
# after AT is AT's doing: sound over most of the half second before, and in its last
# tenth of a second. A short drop-out of the sound meanwhile is not this check's concern.
siren_check_sounding_until() {
  local at=$1
  siren_wait_recorded "$at" 15 || fail "the recording did not go on"
  siren_measure "$(calc "$at - 0.5")" "$at"
  echo "half a second before: sound ${SIREN[audible]} of the time, longest silence ${SIREN[longest_silence]} s"
  check_range "share of the half second before with the siren" "${SIREN[audible]}" 0.6 1
  check_range "last siren heard before (s)" "$(calc "${SIREN[last_sound]} - $(sound_rec_time "$at")")" -0.1 0.05
}

# Waits for the recording to cover SECONDS (default 1.5) after epoch AT and measures when
# the sound ended after AT: SIREN_STOP_LATENCY, in seconds after AT (0 when nothing
# sounded after AT). Whatever sounded later than that would have counted, so the
# recording is silent from then until AT + SECONDS.
siren_measure_stop() {
  local at=$1 seconds=${2:-1.5} until_t
  until_t=$(calc "$at + $seconds")
  siren_wait_recorded "$until_t" 15 || fail "the recording did not reach $seconds s after the stop"
  siren_measure "$at" "$until_t"
  if awk -v l="${SIREN[last_sound]}" 'BEGIN { exit !(l < 0) }'; then
    SIREN_STOP_LATENCY=0
  else
    SIREN_STOP_LATENCY=$(calc "${SIREN[last_sound]} - $(sound_rec_time "$at")")
  fi
}


# The usual start of a test: receiver and sender hosts, the program in the receiver
# host, and its tray icon up. Sets RECEIVER_PID to the program's process id.
start_receiver_with_tray() {
  netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
  zelvo_start rx
  RECEIVER_PID=$ZELVO_PID
  check "no tray icon" wait_zelvo_tray_icons "$RECEIVER_PID" 1
}

# The usual start of a test that listens: a private sound server, the desktop, the
# receiver with its tray icon (RECEIVER_PID, see start_receiver_with_tray) and the
# recording under way. Takes the test's arguments, as e2e_begin does.
e2e_begin_listening() {
  e2e_use_sound
  e2e_begin "$@"
  start_receiver_with_tray
  siren_record_start
}

# The usual start of a test under one window manager, DESKTOP_WM (skipped where it is not
# installed): the desktop, the receiver and sender hosts, the program in the receiver
# host with its port bound and its start-up window gone. A window manager other than
# icewm has no notification area here, so no tray icon is waited for. Sets RECEIVER_PID,
# as start_receiver_with_tray does. Takes the test's arguments, as e2e_begin does.
e2e_begin_on_window_manager() {
  desktop_require_wm
  e2e_begin "$@"
  echo "window manager: $DESKTOP_WM"
  netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
  zelvo_start rx
  RECEIVER_PID=$ZELVO_PID
  check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
  check "the start-up window did not go away" wait_until 30 _window_gone "$ALARM_TITLE" "$RECEIVER_PID"
}

# The usual first alarm of a test that listens: sends one, waits for the alarm window
# and for SECONDS (default 1) of siren on the recording. Sets ALARM_SENT to the epoch
# time it was sent and ALARM_WINDOW to the alarm window's id.
alarm_with_siren() {
  ALARM_SENT=$(epoch_now)
  send_alarm --local "Sala 12 - Bloco B" "$RX_ADDR" "Paciente caiu no corredor."
  ALARM_WINDOW=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
  siren_wait_heard "$ALARM_SENT" "${1:-1}" || fail "no siren within 15 s of the alarm"
}
