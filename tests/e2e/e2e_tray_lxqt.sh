#!/bin/bash
# The tray icon on a notification area that speaks only D-Bus (StatusNotifierItem):
# lxqt-panel with its statusnotifier plugin and nothing else; icewm's own notification
# area is off. As at a login where the program's autostart wins the race, the program
# starts first and the panel 3 s later: the icon appears all the same. Its right-button
# menu, shown by the panel, offers "Sair"; an alarm hides the icon and "Fechar" brings it
# back; the panel killed and started again shows the icon again; "Sair" ends the
# program with exit code 0.
source "$(dirname "$0")/../lib/e2e.sh"
source "$TEST_LIB_DIR/panels.sh"
panel_require lxqt
DESKTOP_ICEWM_TRAY=0
e2e_begin "$@"
session_bus_start || fail "no session bus"

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"

step "the program first, with no notification area at all"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
check "the window stayed up after start-up" wait_until 30 eval '! alarm_window_visible "$RECEIVER_PID"'

step "lxqt-panel 3 s later: the icon appears"
sleep 3 # the panel starts late: a deliberate delay, not a wait for something
panel_start lxqt || fail "lxqt-panel's StatusNotifierItem host did not come up"
check "no item of the program registered with the panel" wait_until 30 sni_item_registered "$RECEIVER_PID"
check "the icon is not shown in the panel" wait_until 15 panel_icon_shown
echo "registered items: $(sni_items | tr '\n' ' ')"

step "the right button: the panel shows the menu with Sair"
menu=$(panel_open_menu) || fail "no menu from the panel"
# A click elsewhere closes a menu.
check "could not click beside the menu" click_at 640 400
check "the menu stayed open" wait_until 10 no_popup_reading Sair

step "an alarm hides the icon, Fechar brings it back"
send_alarm --local "Caixa 3" "$RX_ADDR" "Painel LXQt"
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
check "the icon stayed during the alarm" wait_until 15 panel_icon_gone
alarm_click_fechar "$window"
check "the icon did not come back after Fechar" wait_until 15 panel_icon_shown

step "the panel killed and started again: the icon comes back"
panel_check_restart lxqt "$RECEIVER_PID"

step "Sair from the panel's menu ends the program"
panel_check_sair "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
