# shellcheck shell=bash
# The kill storm: the package's unit under a real systemd --user (user_manager.sh) runs
# the real program on the test's desktop (Xvfb + icewm), alarms come from the sender host
# "tx", and round after round the receiver is killed in the middle of a burst of alarms:
#
#   1. zelvo-load storm (tests/tools/load/Storm.h) sends distinct alarms back to back,
#      each once the last was answered (long messages, thousands of bytes, among them),
#      and sends SIGKILL to the unit's main process at a moment drawn at random from the
#      round's start, from a timer of its own; it stops at the first alarm left
#      unanswered.
#   2. The unit starts the program again: the round waits for a new main process with
#      port 4000 bound.
#   3. The alarm left unanswered is sent once more, to the new copy, as a panic button
#      would; answered, it counts as acknowledged like the others.
#   4. The check: on the screen, as the operator reads it (OCR), the place of the newest
#      alarm acknowledged and "Mais N alarmes" with N = acknowledged - 1; in the journal
#      ($XDG_RUNTIME_DIR/zelvo/pending, alarms/JournalRecord.h) the pending set, against
#      which an alarm acknowledged and not pending is lost, and one pending that was never
#      acknowledged (nor left unanswered) is a phantom.
#
# Nothing is closed during the storm, so the alarms acknowledged add up from round to
# round; before they could reach the program's 100 the unit is stopped (a clean end,
# which ends the alarms on purpose), the journal removed while it is stopped, and the
# unit started again from nothing. A lost alarm is counted once, in the round that lost
# it, and left out of what later rounds expect.
#
# Source after e2e.sh and user_manager.sh; after e2e_begin, storm_begin, then storm_run
# KILLS. Figures are left in STORM_* variables (storm_report prints them) and the rounds
# one line each in $TEST_TMP/storm.log. Settings, from the environment:
#   STORM_SEED        the alarms' texts (random: printed, to send the same ones again)
#   STORM_LARGEST     the most alarms in a round (30)
#   STORM_KILL_AMONG  the kill falls at random within the time this many alarms take (16)
#   STORM_CEILING     the most alarms kept before the unit is started afresh (95)
#   STORM_SCREEN_SECONDS  how long the screen may take to show the expected texts (8)
#   STORM_JUDGE       1 (a test): every fault found is a failure of the test (record_failure);
#                     0 (a benchmark): faults are counted and printed, the run goes on

STORM_UNIT=zelvo.service
STORM_LARGEST=${STORM_LARGEST:-30}
STORM_KILL_AMONG=${STORM_KILL_AMONG:-16}
STORM_CEILING=${STORM_CEILING:-95}
STORM_SCREEN_SECONDS=${STORM_SCREEN_SECONDS:-8}
STORM_JUDGE=${STORM_JUDGE:-1}

# Hosts, the user manager with the package's unit, and its first copy up. Sets STORM_PID.
storm_begin() {
  user_manager_require
  desktop_can_read_text || skip "the screen is judged by OCR: tesseract (eng) is not installed"
  e2e_need_load
  netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
  user_manager_start
  um_install_zelvo_unit "$(realpath "$ZELVO")" || fail "could not install $STORM_UNIT"
  um_systemctl set-environment DISPLAY="$DISPLAY" PULSE_SERVER="$PULSE_SERVER" || fail "set-environment"
  at_failure 'um_systemctl status $STORM_UNIT; tail -n 50 "$TEST_TMP/user-manager.log"'
  STORM_JOURNAL=$UM_RUNTIME/zelvo/pending
  STORM_DIR=$TEST_TMP/storm
  mkdir -p "$STORM_DIR"
  # The alarms acknowledged and not lost, oldest first: what the program must keep.
  STORM_ACKED=$STORM_DIR/acknowledged
  # Alarms left unanswered twice: the program may or may not keep them.
  STORM_MAYBE=$STORM_DIR/unanswered
  : >"$STORM_ACKED"
  : >"$STORM_MAYBE"
  STORM_SEED=${STORM_SEED:-$((RANDOM * 32768 + RANDOM))}
  STORM_KILLS=0 STORM_KILLS_OUTSIDE=0 STORM_ACKS=0 STORM_LOST=0 STORM_UNANSWERED=0
  STORM_UNANSWERED_TWICE=0 STORM_KEPT_UNANSWERED=0 STORM_PHANTOMS=0 STORM_SCREEN_WRONG=0 STORM_RESETS=0
  STORM_LONG=0 STORM_ROUND=0 STORM_RESTARTS=() STORM_CYCLES=()
  STORM_KILL_WINDOW_US=$((STORM_KILL_AMONG * 150))
  echo "kill storm: alarms of seed $STORM_SEED (STORM_SEED=$STORM_SEED sends the same ones)"
  um_systemctl start zelvo-test-session.target || fail "could not start the stand-in session target"
  _storm_next_copy 0
}

# Waits for the unit's main process other than OLD, with its port bound; sets STORM_PID.
_storm_next_copy() {
  STORM_PID=$(um_wait_main_pid "$STORM_UNIT" "$1" 40) ||
    fail "$STORM_UNIT was not (re)started: $(um_show $STORM_UNIT Result)"
  track_pid "$STORM_PID" zelvo
  wait_until 30 netns_udp_port_bound rx 4000 || fail "process $STORM_PID never bound port 4000"
  # The storm restarts the program far more often than any crash loop the unit's start
  # limit (ten starts a minute) is there to stop; the count starts afresh after each
  # restart, the unit file as the package ships it.
  um_systemctl reset-failed "$STORM_UNIT" 2>/dev/null || true
}

# The unit stopped, the journal removed while it is, the unit started again: a program
# with nothing pending.
storm_reset() {
  local old=$STORM_PID
  um_systemctl stop "$STORM_UNIT" || fail "could not stop $STORM_UNIT"
  wait_until 20 pid_gone "$old" || fail "process $old outlived the stop"
  rm -f "$STORM_JOURNAL"
  : >"$STORM_ACKED"
  : >"$STORM_MAYBE"
  um_systemctl start "$STORM_UNIT" || fail "could not start $STORM_UNIT again"
  _storm_next_copy "$old"
  wait_until 10 eval '! alarm_window_visible "$STORM_PID"' || fail "an alarm window came up from an empty journal"
  STORM_RESETS=$((STORM_RESETS + 1))
}

# Rounds until KILLS kills have fallen inside a burst.
storm_run() {
  local kills=$1
  while ((STORM_KILLS - STORM_KILLS_OUTSIDE < kills)); do
    storm_round
  done
}

# One round: the burst and its kill, the restart, the resend, the checks.
storm_round() {
  local room largest after old out=$STORM_DIR/round.out kind index key restart_from
  local -A figures=()
  room=$((STORM_CEILING - $(wc -l <"$STORM_ACKED") - $(wc -l <"$STORM_MAYBE")))
  if ((room < STORM_LARGEST / 2)); then
    storm_reset
    room=$STORM_CEILING
  fi
  largest=$((room < STORM_LARGEST ? room : STORM_LARGEST))
  STORM_ROUND=$((STORM_ROUND + 1))
  after=$(((RANDOM * 32768 + RANDOM) % (STORM_KILL_WINDOW_US + 1)))
  old=$(um_show $STORM_UNIT MainPID)
  [ "$old" = "$STORM_PID" ] || fail "round $STORM_ROUND: the unit's main process is $old, not $STORM_PID"
  netns_exec tx "$LOAD" storm "$RX_ADDR" "$STORM_ROUND" "$largest" --kill "$old" --kill-after-us "$after" \
    --seed "$STORM_SEED" >"$out" 2>"$STORM_DIR/round.err" || fail "zelvo-load storm: $(cat "$STORM_DIR/round.err")"
  restart_from=$(epoch_now)
  read_figures figures <"$out"
  [ "${figures[kill_error]:-}" = none ] || fail "round $STORM_ROUND: the kill of process $old failed: ${figures[kill_error]:-no figures}"
  STORM_KILLS=$((STORM_KILLS + 1))
  [ "${figures[kill_inside]}" = 1 ] || STORM_KILLS_OUTSIDE=$((STORM_KILLS_OUTSIDE + 1))
  STORM_LONG=$((STORM_LONG + figures[long_messages]))
  local resend='' unanswered_key=''
  while read -r kind index key; do
    case $kind in
      acked)
        printf '%s\n' "$key" >>"$STORM_ACKED"
        STORM_ACKS=$((STORM_ACKS + 1))
        ;;
      unanswered)
        resend=$index unanswered_key=$key
        STORM_UNANSWERED=$((STORM_UNANSWERED + 1))
        ;;
    esac
  done <"$out"
  wait_until 20 pid_gone "$old" || fail "round $STORM_ROUND: process $old outlived its kill"
  _storm_next_copy "$old"
  STORM_RESTARTS+=("$(calc "$(epoch_now) - $restart_from")")
  if [ -n "$resend" ]; then
    # Kept without its "ACK" having left: the program wrote it down and died before
    # answering. Not a fault (no promise was made); the resend makes it acknowledged.
    if storm_journal_pending 2>/dev/null | grep -qxF -- "$unanswered_key"; then
      STORM_KEPT_UNANSWERED=$((STORM_KEPT_UNANSWERED + 1))
    fi
    netns_exec tx "$LOAD" storm "$RX_ADDR" "$STORM_ROUND" "$largest" --resend "$resend" --seed "$STORM_SEED" \
      >"$STORM_DIR/resend.out" 2>"$STORM_DIR/resend.err" || fail "zelvo-load storm --resend: $(cat "$STORM_DIR/resend.err")"
    read -r kind index key <"$STORM_DIR/resend.out"
    if [ "$kind" = acked ]; then
      printf '%s\n' "$key" >>"$STORM_ACKED"
      STORM_ACKS=$((STORM_ACKS + 1))
    else
      printf '%s\n' "$key" >>"$STORM_MAYBE"
      STORM_UNANSWERED_TWICE=$((STORM_UNANSWERED_TWICE + 1))
      echo "round $STORM_ROUND: alarm $((resend + 1)) unanswered again by the new copy (process $STORM_PID)"
    fi
  fi
  _storm_place_next_kill "${figures[cycle_us]:-0}"
  _storm_check
  printf 'round %s: process %s killed %s us in (inside: %s), %s acked before, %s acked in all; pending %s; lost %s; screen %s\n' \
    "$STORM_ROUND" "$old" "${figures[kill_after_us]}" "${figures[kill_inside]}" "${figures[acks_before_kill]}" \
    "${figures[acked]}" "$(wc -l <"$STORM_ACKED")" "$STORM_ROUND_LOST" "$STORM_ROUND_SCREEN" | tee -a "$TEST_TMP/storm.log"
}

# The next round's kill falls within the time STORM_KILL_AMONG alarms take at the pace of
# the last rounds (CYCLE_US: this round's time per alarm; the median of the last nine, as
# a round's first alarm to a fresh copy is slow and rounds of one or two alarms are
# common).
_storm_place_next_kill() {
  local median from=$((${#STORM_CYCLES[@]} > 8 ? ${#STORM_CYCLES[@]} - 8 : 0))
  (($1 > 0)) && STORM_CYCLES=("${STORM_CYCLES[@]:from}" "$1")
  ((${#STORM_CYCLES[@]} > 0)) || return 0
  median=$(printf '%s\n' "${STORM_CYCLES[@]}" | sort -n | sed -n "$(((${#STORM_CYCLES[@]} + 1) / 2))p")
  STORM_KILL_WINDOW_US=$((STORM_KILL_AMONG * median))
  ((STORM_KILL_WINDOW_US < 500)) && STORM_KILL_WINDOW_US=500
  ((STORM_KILL_WINDOW_US > 500000)) && STORM_KILL_WINDOW_US=500000
  return 0
}

# The journal's pending alarms, oldest first, one "LOCAL MENSAGEM" a line as the journal
# writes them (its escaping is one form per text, which zelvo-load's keys share). A
# line that is not a record, or a first line that is not the header, fails the test.
storm_journal_pending() {
  [ -e "$STORM_JOURNAL" ] || return 0
  awk '
    NR == 1 {
      if ($0 !~ /^zelvo-pending 1 [0-9]+$/) { print "bad header: " $0 >"/dev/stderr"; bad = 1; exit }
      next
    }
    {
      n = split($0, f, " ")
      if (n < 3 || n > 4 || (f[1] != "+" && f[1] != "-") || f[2] !~ /^[0-9]+$/ || !escaped(f[3]) || !escaped(f[4])) {
        print "bad line " NR ": " substr($0, 1, 120) >"/dev/stderr"; bad = 1; exit
      }
      key = f[3] " " f[4]
      # A repeat makes the alarm the newest; a close takes it away.
      if (f[1] == "+") order[key] = ++seq; else delete order[key]
    }
    function escaped(text) {
      gsub(/%[0-9A-F][0-9A-F]/, "", text)
      return text !~ /[^!-~]/ && index(text, "%") == 0
    }
    END {
      if (bad) exit 1
      for (key in order) print order[key] "\t" key
    }' "$STORM_JOURNAL" | sort -n | cut -f2-
  return "${PIPESTATUS[0]}"
}

# Keys in FILE1 that are not in FILE2.
_storm_missing() {
  awk 'NR == FNR { seen[$0] = 1; next } !($0 in seen)' "$2" "$1"
}

# The place as the window shows it: the local field without its padding.
_storm_place_of() {
  local local=${1%% *}
  local=${local//%20/ }
  printf '%s\n' "${local%"${local##*[! ]}"}"
}

_storm_check() {
  local pending=$STORM_DIR/pending expected=$STORM_DIR/expected lost phantoms count newest line window
  storm_journal_pending >"$pending" || fail "round $STORM_ROUND: the journal does not read as pending alarms"
  # What the operator must see: every alarm acknowledged, and those unanswered that the
  # program kept anyway (the last sent of their rounds, so the newest then).
  cp "$STORM_ACKED" "$expected"
  _storm_missing "$STORM_MAYBE" <(_storm_missing "$STORM_MAYBE" "$pending") >>"$expected"
  count=$(wc -l <"$expected")
  STORM_ROUND_SCREEN=ok
  if ((count == 0)); then
    alarm_window_visible "$STORM_PID" && { _storm_fault "an alarm window with nothing acknowledged"; STORM_ROUND_SCREEN=wrong; }
  elif ! window=$(wait_alarm_window "$STORM_PID" 20); then
    _storm_fault "$count alarm(s) acknowledged, no alarm window"
    STORM_ROUND_SCREEN=wrong
  else
    newest=$(_storm_place_of "$(tail -n 1 "$expected")")
    line=$(_storm_more_alarms $((count - 1)))
    if ! _storm_wait_screen "$window" "$newest" "$line"; then
      _storm_fault "the window reads '$STORM_SEEN_PLACE' / '$STORM_SEEN_LINE', not '$newest' / '$line'"
      STORM_ROUND_SCREEN=wrong
    fi
  fi
  [ "$STORM_ROUND_SCREEN" = ok ] || STORM_SCREEN_WRONG=$((STORM_SCREEN_WRONG + 1))
  lost=$(_storm_missing "$STORM_ACKED" "$pending" | wc -l)
  STORM_ROUND_LOST=$lost
  if ((lost > 0)); then
    _storm_fault "$lost alarm(s) acknowledged and not pending: $(_storm_missing "$STORM_ACKED" "$pending" | while read -r key; do _storm_place_of "$key"; done | paste -sd,)"
    STORM_LOST=$((STORM_LOST + lost))
    # Counted once: later rounds expect what the program still has.
    _storm_missing "$STORM_ACKED" <(_storm_missing "$STORM_ACKED" "$pending") >"$STORM_DIR/kept"
    mv "$STORM_DIR/kept" "$STORM_ACKED"
  fi
  phantoms=$(_storm_missing "$pending" "$expected" | wc -l)
  if ((phantoms > 0)); then
    _storm_fault "$phantoms alarm(s) pending that were never sent or acknowledged"
    STORM_PHANTOMS=$((STORM_PHANTOMS + phantoms))
    _storm_missing "$pending" "$expected" >>"$STORM_ACKED"
  fi
}

# A fault of round STORM_ROUND: MESSAGE.
_storm_fault() {
  if [ "$STORM_JUDGE" = 1 ]; then
    record_failure "round $STORM_ROUND: $*"
  else
    echo "round $STORM_ROUND: $*"
  fi
}

# The window's line for N alarms beside the one shown (ui: MoreAlarmsText).
_storm_more_alarms() {
  case $1 in
    0) echo "" ;;
    1) echo "Mais 1 alarme" ;;
    *) echo "Mais $1 alarmes" ;;
  esac
}

# Waits until the window shows PLACE and LINE; what was read last is left in
# STORM_SEEN_PLACE and STORM_SEEN_LINE.
_storm_wait_screen() {
  local window=$1 deadline=$((SECONDS + STORM_SCREEN_SECONDS))
  while :; do
    STORM_SEEN_PLACE=$(_storm_numbers_read "$2" "$(alarm_text "$window" "$LOCAL_BOX")")
    STORM_SEEN_LINE=$(_storm_numbers_read "$3" "$(alarm_text "$window" "$PENDING_BOX")")
    [ "$STORM_SEEN_PLACE" = "$2" ] && [ "$STORM_SEEN_LINE" = "$3" ] && return 0
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# SEEN, as OCR read it, with the words that are numbers in EXPECTED read as numbers: OCR
# takes a final digit 1 for the letter l now and then ("Sala 1l" for "Sala 11", seen in
# 5 of 220 rounds), and a person reading a number reads digits. Only the letters taken
# for digits are turned into them: a number misread as another stays wrong.
_storm_numbers_read() {
  local -a want seen
  local i
  read -ra want <<<"$1"
  read -ra seen <<<"$2"
  for i in "${!seen[@]}"; do
    [[ ${want[i]:-} =~ ^[0-9]+$ ]] && seen[i]=$(tr 'lI|!OoSBZ' '111100582' <<<"${seen[i]}")
  done
  printf '%s\n' "${seen[*]}"
}

# Prints the figures, one name=value a line.
storm_report() {
  local sorted
  sorted=$(printf '%s\n' "${STORM_RESTARTS[@]}" | sort -n)
  cat <<REPORT
seed=$STORM_SEED
rounds=$STORM_ROUND
kills=$STORM_KILLS
kills_after_the_burst=$STORM_KILLS_OUTSIDE
fresh_starts=$STORM_RESETS
acknowledged=$STORM_ACKS
long_messages_sent=$STORM_LONG
lost=$STORM_LOST
unanswered=$STORM_UNANSWERED
unanswered_after_resend=$STORM_UNANSWERED_TWICE
unanswered_but_kept=$STORM_KEPT_UNANSWERED
phantoms=$STORM_PHANTOMS
screen_wrong=$STORM_SCREEN_WRONG
restart_median_s=$(sed -n "$(((${#STORM_RESTARTS[@]} + 2) / 2))p" <<<"$sorted")
restart_max_s=$(tail -n 1 <<<"$sorted")
REPORT
}
