#!/bin/bash
# The tray icon on Xfce's panel, whose systray plugin hosts D-Bus (StatusNotifierItem)
# items and X tray icons both; icewm's own notification area is off. The panel is up
# first: the program's item registers over D-Bus and the panel draws it. A left click
# does nothing; the right button shows the panel's menu of the program's with "Sair"
# (not the panel's own menu); the panel killed and started again shows the icon again;
# "Sair" ends the program with exit code 0.
source "$(dirname "$0")/../lib/e2e.sh"
source "$TEST_LIB_DIR/panels.sh"
panel_require xfce
DESKTOP_ICEWM_TRAY=0
e2e_begin "$@"
session_bus_start || fail "no session bus"

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"

step "xfce4-panel first, then the program: its item registers"
panel_start xfce || fail "xfce4-panel's StatusNotifierItem host did not come up"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "no item of the program registered with the panel" wait_until 30 sni_item_registered "$RECEIVER_PID"
check "the icon is not shown in the panel" wait_until 15 panel_icon_shown
echo "registered items: $(sni_items | tr '\n' ' ')"

step "a left click on the icon does nothing"
read -r x y < <(panel_icon_position) || fail "the icon went away"
check "could not click the icon" click_at "$x" "$y" 1
# Nothing to wait for: whatever a click brings up shows within a second here.
sleep 1
[ -z "$(screen_popups)" ] || fail "a left click opened a pop-up"
alarm_window_visible "$RECEIVER_PID" && fail "a left click showed the alarm window"
check "the program ended on a left click" zelvo_running "$RECEIVER_PID"

step "the right button: the panel shows the program's menu with Sair"
menu=$(panel_open_menu) || fail "no menu from the panel"
# A click elsewhere closes a menu.
check "could not click beside the menu" click_at 640 400
check "the menu stayed open" wait_until 10 no_popup_reading Sair

step "the panel killed and started again: the icon comes back"
panel_check_restart xfce "$RECEIVER_PID"

step "Sair from the panel's menu ends the program"
panel_check_sair "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
