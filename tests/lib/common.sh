# shellcheck shell=bash
# What every test-bench library needs: one EXIT trap that runs the clean-up commands
# registered with at_exit, however the test ends, and a poll with a deadline.
# Sourced by each library; the guard keeps a second sourcing from resetting the list.
if ! declare -F at_exit >/dev/null; then
  _bench_exit_commands=()

  # Runs COMMAND when the test ends, however it ends; the last registered runs first.
  at_exit() {
    _bench_exit_commands=("$1" "${_bench_exit_commands[@]}")
  }

  _bench_run_exit_commands() {
    local status=$? command
    trap - EXIT
    for command in "${_bench_exit_commands[@]}"; do
      eval "$command" || true
    done
    exit "$status"
  }
  trap _bench_run_exit_commands EXIT
  # A signal ends the test through the EXIT trap, so the clean-up runs.
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM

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

fi
