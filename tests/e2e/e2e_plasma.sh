#!/bin/bash
# KDE Plasma 5.27 (kwin_x11, kded5, plasmashell) on Xvfb. The program's icon registers
# with Plasma's notification area and shows in the panel; with an ordinary window
# focused, an alarm brings the alarm window up above it (_NET_WM_STATE_ABOVE, kwin's
# stacking order); "Fechar" puts the icon back; "Sair" from the icon's menu (the panel's
# own menu of the program's, read with OCR) ends the program with 0.
source "$(dirname "$0")/../lib/e2e.sh"
source "$TEST_LIB_DIR/plasma.sh"
plasma_begin "$@"

# The windows in kwin's stacking order, bottom first, as decimal ids.
stacking() {
  xprop -root _NET_CLIENT_LIST_STACKING | grep -o '0x[0-9a-f]*' | while read -r id; do printf '%d\n' "$id"; done
}
active_window() {
  xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*' | head -n 1 | xargs printf '%d\n'
}
# Whether window A is above window B in the stacking order.
stacked_above() {
  stacking | awk -v a="$1" -v b="$2" '$1 == a { pa = NR } $1 == b { pb = NR } END { exit !(pa && pb && pa > pb) }'
}

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"

step "the program: its icon in Plasma's panel"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "no item of the program registered with Plasma" wait_until 60 sni_item_registered "$RECEIVER_PID"
check "the icon is not shown in the panel" wait_until 30 panel_icon_shown
check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000

step "an ordinary window, focused"
as_user_on_x xmessage -name other -title "Outra janela" "Outra janela" >"$TEST_TMP/xmessage.log" 2>&1 &
other_pid=$!
at_exit "kill $other_pid 2>/dev/null"
other=$(wait_window '^Outra janela$') || fail "the ordinary window did not come up"
xdotool windowactivate "$other" 2>/dev/null
check "the ordinary window did not get the focus" wait_until 30 eval '[ "$(active_window)" = "$other" ]'

step "an alarm: the alarm window above the focused window"
send_alarm --local "Sala 5" "$RX_ADDR" "Sob o Plasma"
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
check "the alarm window is not kept on top" wait_until 30 window_has_state "$window" _NET_WM_STATE_ABOVE
check "the alarm window is not above the focused window" wait_until 30 stacked_above "$window" "$other"
check "the alarm window is not drawn on the screen" wait_until 30 eval '[[ "$(alarm_background "$window")" =~ ^(red|yellow)$ ]]'
echo "stacking, bottom first: $(stacking | tr '\n' ' '); active: $(active_window); alarm window: $window"
# (The panel's task bar shows the window with the program's icon meanwhile.)
check "the icon stayed registered during the alarm" wait_until 30 eval '! sni_item_registered "$RECEIVER_PID"'

step "Fechar closes it and the icon comes back"
check "could not click Fechar" alarm_click_fechar "$window"
check "Fechar did not close the alarm window" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30
check "the icon was not registered again" wait_until 30 sni_item_registered "$RECEIVER_PID"
check "the icon did not come back" wait_until 30 panel_icon_shown

step "Sair from the icon's menu ends the program"
panel_check_sair "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
