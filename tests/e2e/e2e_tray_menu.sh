#!/bin/bash
# The tray icon's right-button menu offers "Sair", which ends the program: exit code 0,
# tray icon gone.
source "$(dirname "$0")/../lib/e2e.sh"
e2e_begin "$@"

start_receiver_with_tray

step "the right button opens the menu"
check "could not right-click the tray icon" tray_icon_click "$TRAY_CLASS" "$RECEIVER_PID" 3
menu=$(wait_popup "$RECEIVER_PID") || fail "no menu after a right-click on the tray icon"
if desktop_can_read_text; then
  text=$(wait_window_text "$menu") || fail "no text could be read in the menu"
  echo "the menu says: $text"
  [ "$text" = Sair ] || fail "the menu says '$text', not 'Sair'"
else
  echo "NOTE: the menu's text was not checked: no OCR (tesseract) on this machine"
fi

step "Sair ends the program"
read -r mx my mw mh < <(window_geometry "$menu")
# Its only entry fills the menu.
check "could not click Sair" click_at $((mx + mw / 2)) $((my + mh / 2))
zelvo_check_exit_zero "$RECEIVER_PID" "Sair"
[ "$(zelvo_tray_icon_count "$RECEIVER_PID")" -eq 0 ] || fail "the tray icon stayed"
zelvo_check_stderr "$RECEIVER_PID"
finish
