# shellcheck shell=bash
# What every test library shares: one EXIT trap that runs the clean-up commands
# registered with at_exit, however the test ends; a poll with a deadline; and the words
# a test ends or judges with, the same in every test:
#
#   fail MESSAGE                   ends the test at once, failed
#   check DESCRIPTION COMMAND...   runs COMMAND; fails the test at once unless it succeeds
#   expect DESCRIPTION COMMAND...  runs COMMAND; unless it succeeds, records a failure
#                                  and goes on
#   record_failure MESSAGE         records a failure and goes on (for a condition that is
#                                  not one command)
#   expect_number NAME VALUE OP BOUND
#                                  compares two numbers (OP: -lt -le -gt -ge -eq), prints
#                                  the figure either way, records a failure when it is off
#   check_range NAME VALUE LOW HIGH
#                                  fails the test at once unless VALUE lies from LOW to
#                                  HIGH; prints the figure either way
#   skip REASON                    ends the test as skipped (exit 77: SKIP_RETURN_CODE)
#   finish                         ends the test: failed when a failure was recorded,
#                                  passed otherwise
#
# A library adds what a failure should leave behind (logs, a screenshot) with
# at_failure COMMAND; it runs when the test fails, either way.
# Sourced by each library; the guard keeps a second sourcing from resetting the lists.
if ! declare -F at_exit >/dev/null; then
  _exit_commands=()
  _failure_commands=()
  # Failures recorded so far (expect, record_failure, expect_number).
  TEST_FAILURES=0
  TEST_NAME=${TEST_NAME:-$(basename "$0" .sh)}

  # Runs COMMAND when the test ends, however it ends; the last registered runs first.
  at_exit() {
    _exit_commands=("$1" "${_exit_commands[@]}")
  }

  _run_exit_commands() {
    local status=$? command
    trap - EXIT
    for command in "${_exit_commands[@]}"; do
      eval "$command" || true
    done
    exit "$status"
  }
  trap _run_exit_commands EXIT
  # A signal ends the test through the EXIT trap, so the clean-up runs.
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM

  # Runs COMMAND when the test fails, before the clean-up; in the order registered.
  at_failure() {
    _failure_commands+=("$1")
  }

  _run_failure_commands() {
    local command
    for command in "${_failure_commands[@]}"; do
      eval "$command" || true
    done
  }

  # Polls COMMAND every tenth of a second until it succeeds; fails after SECONDS.
  wait_until() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
      ((SECONDS < deadline)) || return 1
      sleep 0.1
    done
  }

  # Whether process PID has ended.
  pid_gone() {
    ! kill -0 "$1" 2>/dev/null
  }

  # The epoch time, with nanoseconds.
  epoch_now() {
    date +%s.%N
  }

  # Whether the epoch time EPOCH has come.
  epoch_reached() {
    awk -v n="$(epoch_now)" -v t="$1" 'BEGIN { exit !(n >= t) }'
  }

  # Prints the value of an awk arithmetic EXPRESSION, to the millisecond.
  calc() {
    awk "BEGIN { printf \"%.3f\\n\", $1 }"
  }

  # Reads "name=value" lines (wavstat's and zelvo-load's figures) from standard input
  # into the associative array ARRAY, which is emptied first: ${ARRAY[name]}. Other
  # lines are left out.
  read_figures() {
    local -n _figures_into=$1
    local _name _value
    _figures_into=()
    while IFS='=' read -r _name _value; do
      [[ $_name =~ ^[a-z_][a-z_0-9]*$ ]] && _figures_into[$_name]=$_value
    done
    return 0
  }

  step() {
    echo "--- $*"
  }

  fail() {
    echo "FAIL: $*"
    _run_failure_commands
    exit 1
  }

  check() {
    local description=$1
    shift
    "$@" || fail "$description"
  }

  record_failure() {
    echo "FAIL: $*"
    TEST_FAILURES=$((TEST_FAILURES + 1))
  }

  expect() {
    local description=$1
    shift
    "$@" || record_failure "$description"
  }

  expect_number() {
    local name=$1 value=$2 op=$3 bound=$4
    if awk -v v="$value" -v b="$bound" -v op="$op" 'BEGIN {
          if (op == "-lt") exit !(v < b); if (op == "-le") exit !(v <= b)
          if (op == "-gt") exit !(v > b); if (op == "-ge") exit !(v >= b)
          if (op == "-eq") exit !(v == b); exit 2 }'; then
      echo "ok: $name = $value ($op $bound)"
    else
      record_failure "$name = $value (expected $op $bound)"
    fi
  }

  check_range() {
    local name=$1 value=$2 low=$3 high=$4
    [[ $value =~ ^-?[0-9]+(\.[0-9]+)?$ ]] || fail "$name: '$value' is not a number"
    if awk -v v="$value" -v l="$low" -v h="$high" 'BEGIN { exit !(v >= l && v <= h) }'; then
      echo "ok: $name = $value (from $low to $high)"
    else
      fail "$name = $value, not from $low to $high"
    fi
  }

  skip() {
    echo "SKIPPED: $*"
    exit 77
  }

  finish() {
    if [ "$TEST_FAILURES" -ne 0 ]; then
      echo "$TEST_FAILURES check(s) failed"
      _run_failure_commands
      exit 1
    fi
    echo "PASS: $TEST_NAME"
    exit 0
  }
fi
