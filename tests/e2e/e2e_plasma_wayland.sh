#!/bin/bash
# KDE Plasma 5.27's Wayland session (kwin_wayland with Xwayland, kded5, plasmashell),
# where the program runs on Xwayland. kwin draws the session into an Xvfb of the
# test's (see plasma.sh): the test looks at it and works the pointer there, as a person
# at the screen would, and asks kwin itself (its scripting) about stacking and focus:
# Xwayland knows nothing of Wayland windows.
# - Twenty first showings, each in a fresh program: every one centred in the work area.
# - The icon in Plasma's panel; an alarm above a focused native Wayland window, active.
# - Five alarms, each closed with "Fechar": centred each time.
# - On desktop 2, a new alarm is seen there.
# - Dragged on its title bar with the pointer, the window comes back where it was put.
# - "Sair" from the icon's menu ends the program with 0.
source "$(dirname "$0")/../lib/e2e.sh"
source "$TEST_LIB_DIR/plasma.sh"
plasma_wayland_begin "$@"

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"

# Every window kwin manages, bottom of the stacking order first, one a line:
# "CAPTION|X11_ID|ACTIVE|KEEP_ABOVE|ON_ALL_DESKTOPS|DESKTOP" (no X11 id for a Wayland
# window).
kwin_windows() {
  kwin_script '
    var all = workspace.clientList().slice();
    all.sort(function (a, b) { return a.stackingOrder - b.stackingOrder; });
    for (var i = 0; i < all.length; ++i) {
      var c = all[i];
      out([c.caption, c.windowId, c === workspace.activeClient, c.keepAbove, c.onAllDesktops,
           c.desktop].join("|"));
    }'
}
# The line of the window whose caption is CAPTION, and its place in the stacking order
# (1: bottom) first: "N|CAPTION|...".
kwin_window() {
  kwin_windows | awk -F'|' -v c="$1" '$1 == c { print NR "|" $0; exit }'
}
# Activates the window whose caption is CAPTION, as a click on it would.
kwin_activate() {
  kwin_script "
    var all = workspace.clientList();
    for (var i = 0; i < all.length; ++i)
      if (all[i].caption == '$1') { workspace.activeClient = all[i]; out('activated'); }" | grep -q activated
}

# Fails unless the alarm window WINDOW lies with its frame centred in the work area
# (within 2 px); leaves the offset in OFF_X OFF_Y. WHAT names the showing.
centred_in_workarea() {
  local window=$1 what=$2 x y w h left right top bottom ax ay aw ah
  wait_window_settled "$window" || { echo "$what: the window kept moving"; return 1; }
  read -r x y w h <<<"$WINDOW_PLACE"
  read -r left right top bottom < <(window_frame_extents "$window") || { echo "$what: no frame extents"; return 1; }
  read -r ax ay aw ah < <(desktop_workarea) || { echo "$what: no work area"; return 1; }
  OFF_X=$(((x - left) - (ax + (aw - (w + left + right)) / 2)))
  OFF_Y=$(((y - top) - (ay + (ah - (h + top + bottom)) / 2)))
  echo "$what: client $x,$y ${w}x$h, frame $left $right $top $bottom, work area $ax $ay $aw $ah: off centre by $OFF_X,$OFF_Y"
  ((OFF_X >= -2 && OFF_X <= 2 && OFF_Y >= -2 && OFF_Y <= 2))
}

alarm_up() {
  send_alarm --local "$1" "$RX_ADDR" "${2:-Sob o Plasma em Wayland}"
  WINDOW=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window for the alarm from $1"
}

step "twenty first showings, each in a fresh program"
centred=0
for run in $(seq 1 20); do
  zelvo_start rx
  RECEIVER_PID=$ZELVO_PID
  check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
  alarm_up "Sala $run" "Primeira vez"
  centred_in_workarea "$WINDOW" "program $run" && centred=$((centred + 1))
  if ((run < 20)); then
    # Closed, or the next program would come up with it: it outlives the program.
    check "Fechar did not close the alarm of program $run" alarm_close_all "$WINDOW" "$RECEIVER_PID"
    zelvo_stop "$RECEIVER_PID"
    check "the port was not let go" wait_until 30 eval '! netns_udp_port_bound rx 4000'
  fi
done
echo "centred at $centred of 20 first showings"
expect "centred at only $centred of 20 first showings" test "$centred" -eq 20
check "Fechar did not close the alarm" alarm_close_all "$WINDOW" "$RECEIVER_PID"

step "the program's icon in Plasma's panel"
check "no item of the program registered with Plasma" wait_until 60 sni_item_registered "$RECEIVER_PID"
check "the icon is not shown in the panel" wait_until 30 on_plasma_screen panel_icon_shown

step "an alarm above a focused native Wayland window, active"
"${AS_USER[@]}" QT_QPA_PLATFORM=wayland plasmawindowed org.kde.plasma.analogclock >"$TEST_TMP/plasmawindowed.log" 2>&1 &
other_pid=$!
track_pid "$other_pid" plasmawindowed
at_exit "_desktop_stop_pid $other_pid"
# plasmawindowed shows the applet in a window titled with its name.
other="Analog Clock"
check "the Wayland window did not come up" wait_until 60 eval '[ -n "$(kwin_window "$other")" ]'
# kwin knows no X11 id for a native Wayland window.
[ -z "$(kwin_window "$other" | cut -d'|' -f3)" ] || fail "'$other' is an X11 window: $(kwin_window "$other")"
echo "the native Wayland window: '$other'"
check "could not activate the Wayland window" kwin_activate "$other"
check "the Wayland window is not active" wait_until 15 eval '[ "$(kwin_window "$other" | cut -d"|" -f4)" = true ]'
alarm_up "Sala 21" "Sobre uma janela Wayland"
check "the alarm window is not active" wait_until 15 eval '[ "$(kwin_window "Zelvo 1.00" | cut -d"|" -f4)" = true ]'
alarm_line=$(kwin_window "Zelvo 1.00")
other_line=$(kwin_window "$other")
echo "kwin: alarm window $alarm_line; Wayland window $other_line"
((${alarm_line%%|*} > ${other_line%%|*})) || fail "the alarm window is not above the Wayland window"
[ "$(cut -d'|' -f5 <<<"$alarm_line")" = true ] || fail "the alarm window is not kept above"
centred_in_workarea "$WINDOW" "above the Wayland window" || record_failure "not centred above the Wayland window"
check "Fechar did not close the alarm" alarm_close_all "$WINDOW" "$RECEIVER_PID"

step "five alarms, each closed with Fechar: centred each time"
for cycle in 1 2 3 4 5; do
  alarm_up "Sala $((21 + cycle))" "Ciclo $cycle"
  centred_in_workarea "$WINDOW" "cycle $cycle" || record_failure "not centred at cycle $cycle"
  check "Fechar did not close the alarm" alarm_close_all "$WINDOW" "$RECEIVER_PID"
done

# Whether the screen shows the alarm window's red or yellow in the middle of window
# WINDOW's client area.
seen_on_screen() {
  local x y w h colour
  read -r x y w h < <(window_geometry "$1") || return 1
  colour=$(on_plasma_screen screen_pixel $((x + 8)) $((y + h / 2)))
  pixel_near "$colour" 255 0 0 || pixel_near "$colour" 255 255 0
}

step "on desktop 2, a new alarm is seen there"
alarm_up "Sala 30" "No primeiro"
check "could not go to desktop 2" eval '"${AS_USER[@]}" qdbus org.kde.KWin /KWin setCurrentDesktop 2 >/dev/null'
check "kwin did not go to desktop 2" wait_until 10 eval '[ "$("${AS_USER[@]}" qdbus org.kde.KWin /KWin currentDesktop)" = 2 ]'
alarm_up "Sala 31" "No segundo"
check "the new alarm is not seen on desktop 2" wait_until 15 seen_on_screen "$WINDOW"
echo "kwin: $(kwin_window "Zelvo 1.00"); current desktop $("${AS_USER[@]}" qdbus org.kde.KWin /KWin currentDesktop)"
check "Fechar did not close the alarms" alarm_close_all "$WINDOW" "$RECEIVER_PID"
"${AS_USER[@]}" qdbus org.kde.KWin /KWin setCurrentDesktop 1 >/dev/null

step "dragged with the pointer, the window comes back where it was put"
alarm_up "Sala 32" "Para mover"
centred_in_workarea "$WINDOW" "before the drag" || record_failure "not centred before the drag"
read -r x y _ _ <<<"$WINDOW_PLACE"
read -r _ _ top _ < <(window_frame_extents "$WINDOW")
on_plasma_screen title_bar_drag "$x" "$y" "$top" -200 -120 || fail "could not drag the title bar"
wait_window_settled "$WINDOW" || fail "the alarm window kept moving"
read -r mx my _ _ <<<"$WINDOW_PLACE"
echo "dragged from $x,$y to $mx,$my"
[ "$mx $my" != "$x $y" ] || fail "the drag on the title bar did not move the window"
check "Fechar did not close the alarm" alarm_close_all "$WINDOW" "$RECEIVER_PID"
for i in 33 34; do
  alarm_up "Sala $i" "Depois de mover"
  wait_window_settled "$WINDOW" || fail "the alarm window kept moving"
  read -r px py _ _ <<<"$WINDOW_PLACE"
  echo "alarm $i: at $px,$py"
  expect "after the drag the window came up at $px,$py, not $mx,$my" test "$px $py" = "$mx $my"
  check "Fechar did not close the alarm" alarm_close_all "$WINDOW" "$RECEIVER_PID"
done

step "Sair from the icon's menu ends the program"
check "the icon did not come back" wait_until 30 on_plasma_screen panel_icon_shown
read -r ix iy < <(on_plasma_screen panel_icon_position) || fail "the icon is not in the panel"
on_plasma_screen click_at "$ix" "$iy" 3 || fail "could not right-click the icon"
if desktop_can_read_text; then
  # Plasma's menu is a Wayland window: it is found on the screen, above the panel.
  sair=$(wait_until 15 on_plasma_screen screen_text_position Sair "640x400+$((ix > 320 ? ix - 320 : 0))+352" &&
    on_plasma_screen screen_text_position Sair "640x400+$((ix > 320 ? ix - 320 : 0))+352") ||
    fail "no menu reading 'Sair' above the icon"
  read -r sx sy <<<"$sair"
  on_plasma_screen click_at "$sx" "$sy" || fail "could not click Sair"
else
  skip "the menu cannot be read: no OCR (tesseract) on this machine"
fi
zelvo_check_exit_zero "$RECEIVER_PID" "Sair"
zelvo_check_stderr "$RECEIVER_PID"
finish
