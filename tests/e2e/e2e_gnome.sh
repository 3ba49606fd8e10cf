#!/bin/bash
# GNOME Shell 43 in an X11 session on Xvfb, with the AppIndicator extension as its
# notification area. The session starts in the overview, where a window is a small
# thumbnail that takes no input; the program starts with the session, so its first alarm
# may well come there. The alarm leaves the overview: the alarm window is the active
# window (_NET_ACTIVE_WINDOW), drawn full size where it stands (its corners blink on the
# screen), and "Fechar" closes it. The icon sits in the top bar; its right-click menu is
# drawn by the shell (read with OCR), and "Sair" there ends the program with 0.
source "$(dirname "$0")/../lib/e2e.sh"
source "$TEST_LIB_DIR/gnome.sh"
gnome_begin x11 "$@"

# Whether the alarm window WINDOW is drawn full size on the screen: its background
# (red or yellow) at the four corners of its client area.
alarm_drawn_full_size() {
  local window=$1 w h spot
  read -r w h <<<"$ALARM_CLIENT_SIZE"
  for spot in "4 4" "$((w - 5)) 4" "4 $((h - 5))" "$((w - 5)) $((h - 5))"; do
    # shellcheck disable=SC2086
    case $(alarm_background "$window" $spot) in red | yellow) ;; *) return 1 ;; esac
  done
}

# The icon's menu is the shell's own, below the top bar by the icon.
MENU_AREA=
sair_position() {
  screen_text_position Sair "$MENU_AREA"
}
sair_shown() {
  sair_position >/dev/null
}

step "the program starts with the session, in the overview: its icon in the top bar"
gnome_start_program_in_overview
check "the icon is not shown in the top bar" wait_until 30 panel_icon_shown

step "an alarm in the overview: the overview is left, the alarm window active and full size"
gnome_check_alarm_leaves_overview "Sala 3" "Na visão geral"
window=$ALARM_WINDOW
check "the alarm window is not drawn full size on the screen" wait_until 30 alarm_drawn_full_size "$window"

step "Fechar closes it"
check "could not click Fechar" alarm_click_fechar "$window"
check "Fechar did not close the alarm window" wait_no_window "$ALARM_TITLE" "$RECEIVER_PID" 30
check "the icon did not come back" wait_until 30 panel_icon_shown

step "Sair from the icon's menu ends the program"
read -r x y < <(panel_icon_position) || fail "the icon is not in the top bar"
MENU_AREA="600x300+$((x > 300 ? x - 300 : 0))+0"
check "could not right-click the icon" click_at "$x" "$y" 3
if desktop_can_read_text; then
  check "no menu reading Sair by the icon" wait_until 30 sair_shown
  read -r sx sy < <(sair_position)
  check "could not click Sair" click_at "$sx" "$sy"
else
  skip "the shell's menu can only be read with OCR (tesseract), which is not installed"
fi
zelvo_check_exit_zero "$RECEIVER_PID" "Sair"
check "the item stayed registered" wait_until 15 eval '! sni_item_registered "$RECEIVER_PID"'
zelvo_check_stderr "$RECEIVER_PID"
finish
