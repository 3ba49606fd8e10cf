#!/bin/bash
# Wayland, as GNOME's compositor mutter runs it, headless, with XWayland; the program
# runs on XWayland, as it chooses to under Wayland. mutter keeps X windows that ask to
# stay on top (_NET_WM_STATE_ABOVE) above the others: the alarm window keeps that state,
# and stays above an ordinary window that gets the focus after it, in mutter's own
# stacking order (_NET_CLIENT_LIST_STACKING, bottom to top). mutter alone has no
# notification area (GNOME Shell's comes with the AppIndicator extension), so the tray
# icon is not looked for here.
source "$(dirname "$0")/../lib/e2e.sh"
source "$TEST_LIB_DIR/wayland.sh"
wayland_begin mutter "$@"

# Mapped windows titled TITLE (an extended regular expression) on the X display.
x_windows() {
  as_user_on_x xdotool search --onlyvisible --name "$1" 2>/dev/null
}
x_window_exists() {
  [ -n "$(x_windows "$1")" ]
}
# The windows in mutter's stacking order, bottom first, as decimal ids.
x_stacking() {
  as_user_on_x xprop -root _NET_CLIENT_LIST_STACKING | grep -o '0x[0-9a-f]*' | while read -r id; do
    printf '%d\n' "$id"
  done
}
x_active_window() {
  as_user_on_x xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' | head -n 1 | xargs printf '%d\n'
}
x_window_has_state() {
  as_user_on_x xprop -id "$1" _NET_WM_STATE | grep -qw -- "$2"
}
# Whether window A is above window B in the stacking order.
x_above() {
  x_stacking | awk -v a="$1" -v b="$2" '$1 == a { pa = NR } $1 == b { pb = NR } END { exit !(pa && pb && pa > pb) }'
}
# The client window of a frame or of the window itself, as the stacking list names it.
x_top_level() {
  local id=$1
  x_stacking | grep -qx "$id" && { echo "$id"; return 0; }
  as_user_on_x xdotool search --onlyvisible --pid "$2" 2>/dev/null | while read -r candidate; do
    x_stacking | grep -qx "$candidate" && { echo "$candidate"; break; }
  done
}

start_up_window_withdrawn() {
  local id
  for id in $(as_user_on_x xdotool search --name '^Zelvo 1.00$' 2>/dev/null); do
    as_user_on_x xprop -id "$id" WM_STATE | grep -q 'window state: Withdrawn' && return 0
  done
  return 1
}

as_user_on_x xprop -root _NET_SUPPORTED | grep -qw _NET_WM_STATE_ABOVE || fail "mutter does not offer _NET_WM_STATE_ABOVE"
netns_receiver_and_sender || fail "could not build the receiver and sender hosts"

# Waits for the alarm window and fails unless mutter keeps it on top; leaves its id in
# ALARM_X_WINDOW.
check_alarm_on_top() {
  check "no alarm window" wait_until 30 x_window_exists '^Zelvo 1.00$'
  ALARM_X_WINDOW=$(x_windows '^Zelvo 1.00$' | head -n 1)
  wait_until 15 x_window_has_state "$ALARM_X_WINDOW" _NET_WM_STATE_ABOVE ||
    fail "the alarm window $ALARM_X_WINDOW is not kept on top: $(as_user_on_x xprop -id "$ALARM_X_WINDOW" _NET_WM_STATE WM_NAME _NET_WM_WINDOW_TYPE 2>&1)"
  echo "alarm window $ALARM_X_WINDOW: $(as_user_on_x xprop -id "$ALARM_X_WINDOW" _NET_WM_STATE)"
}

step "an alarm as the program starts: on top all the same"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
# Sent at once, it comes while the start-up window shows and hides itself. mutter drops
# the stay-on-top state of a window it withdraws, even when the window has been shown
# again meanwhile; the program asks for the state again.
send_alarm --local "Sala 8" "$RX_ADDR" "Logo ao iniciar"
check_alarm_on_top
kill -TERM "$RECEIVER_PID"
zelvo_check_exit_zero "$RECEIVER_PID" "SIGTERM"
zelvo_check_stderr "$RECEIVER_PID"
# The alarm outlives the SIGTERM, kept for the next copy, which would come up with it
# (e2e_pending_kept shows that); this test wants the next copy idle.
pending_file=$WAYLAND_DIR/runtime/zelvo/pending
[ -s "$pending_file" ] || fail "the alarm pending at SIGTERM was not kept in $pending_file"
rm -f "$pending_file"

step "the program, idle"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
# The window is shown at start-up and hides at its first paint; mutter then marks it
# withdrawn.
check "the window did not hide after start-up" wait_until 30 start_up_window_withdrawn

step "an alarm: the alarm window stays on top"
send_alarm --local "Sala 9" "$RX_ADDR" "Sob o mutter"
check_alarm_on_top
alarm=$ALARM_X_WINDOW

step "an ordinary window opened and focused after it: the alarm window stays above it"
as_user_on_x xmessage -name other -title "Outra janela" "Outra janela" >"$TEST_TMP/xmessage.log" 2>&1 &
other_pid=$!
at_exit "kill $other_pid 2>/dev/null"
check "the ordinary window did not come up" wait_until 30 x_window_exists '^Outra janela$'
other=$(x_windows '^Outra janela$' | head -n 1)
as_user_on_x xdotool windowactivate "$other" 2>/dev/null
check "the ordinary window did not get the focus" wait_until 15 eval '[ "$(x_active_window)" = "$other" ]'
echo "stacking, bottom first: $(x_stacking | tr '\n' ' '); active: $(x_active_window)"
x_window_has_state "$alarm" _NET_WM_STATE_ABOVE || fail "the alarm window lost _NET_WM_STATE_ABOVE"
x_above "$alarm" "$other" || fail "the focused ordinary window is above the alarm window"

step "SIGTERM ends the program"
kill -TERM "$RECEIVER_PID"
zelvo_check_exit_zero "$RECEIVER_PID" "SIGTERM"
zelvo_check_stderr "$RECEIVER_PID"
finish
