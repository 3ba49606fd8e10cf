#!/bin/bash
# Wayland, as sway (a tiling compositor) runs it, headless, with XWayland and swaybar's
# D-Bus notification area; the program runs on XWayland, as it chooses to under Wayland.
# sway has no "stay on top" (_NET_WM_STATE_ABOVE): the alarm window is on top because
# it floats (sway floats a window of fixed size) and has the focus, and floating windows
# are drawn above tiled ones. So: with an ordinary window tiled and focused, an alarm
# brings up the alarm window floating and focused. The icon is registered with
# swaybar's notification area and leaves it during the alarm.
source "$(dirname "$0")/../lib/e2e.sh"
source "$TEST_LIB_DIR/wayland.sh"
wayland_begin sway "$@"

# One line per window of the tree: "NAME|floating or tiled|focused (true/false)".
sway_windows() {
  swaymsg_as_user -t get_tree | jq -r '
    def windows(kind): (.nodes[]?, .floating_nodes[]?) | ((select(.pid != null) | [.name, kind, .focused]), windows(kind));
    .. | objects | select(.type == "workspace") |
      ((.nodes[]? | (select(.pid != null) | [.name, "tiled", .focused]), windows("tiled")),
       (.floating_nodes[]? | (select(.pid != null) | [.name, "floating", .focused]), windows("floating")))
    | map(tostring) | join("|")'
}
sway_window_is() {
  sway_windows | grep -qxF "$1"
}

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"

step "an ordinary window, tiled and focused"
as_user_on_x xmessage -name tiled -title "Outra janela" "Outra janela" >"$TEST_TMP/xmessage.log" 2>&1 &
other=$!
at_exit "kill $other 2>/dev/null"
check "the ordinary window is not tiled and focused" wait_until 30 sway_window_is "Outra janela|tiled|true"

step "the program: its icon registers with swaybar's notification area"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "no item of the program registered with swaybar" wait_until 30 sni_item_registered "$RECEIVER_PID"
echo "registered items: $(sni_items | tr '\n' ' ')"

step "an alarm: the alarm window floats, focused, above the tiled window"
send_alarm --local "Sala 7" "$RX_ADDR" "Sob o Wayland"
if ! wait_until 30 sway_window_is "Zelvo 1.00|floating|true"; then
  echo "windows seen:"; sway_windows
  fail "the alarm window is not floating and focused"
fi
sway_window_is "Outra janela|tiled|false" || { sway_windows; fail "the ordinary window is not tiled beside it"; }
sway_windows | sed 's/^/  /'
check "the icon stayed registered during the alarm" wait_until 15 eval '! sni_item_registered "$RECEIVER_PID"'

step "SIGTERM ends the program"
kill -TERM "$RECEIVER_PID"
zelvo_check_exit_zero "$RECEIVER_PID" "SIGTERM"
zelvo_check_stderr "$RECEIVER_PID"
finish
