# shellcheck shell=bash
# Real desktop panels whose notification area speaks D-Bus (StatusNotifierItem), for
# end-to-end tests: xfce4-panel with only its systray plugin (it hosts D-Bus items and
# X tray icons both) and lxqt-panel with only its statusnotifier plugin (D-Bus items
# only). Their one-plugin configurations are in ../desktops/. Both sit along the top of
# the screen, above icewm, whose own notification area must be off (DESKTOP_ICEWM_TRAY=0
# before desktop_start) so that the program finds no other.
#
# Call desktop_start, then session_bus_start (session_bus.sh), then panel_start KIND.
# A D-Bus item is drawn by the panel, not by the program: there is no window of the
# program to click, so the icon is found on the screen by the yellow of its sign.

# shellcheck source=session_bus.sh
source "$(dirname "${BASH_SOURCE[0]}")/session_bus.sh"

PANELS_CONFIG_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../desktops" && pwd)
# The strip of the screen the panels take (they are 32 or 33 pixels high).
PANEL_STRIP="1280x40+0+0"
# The icon's sign yellow (tools/gen_art.cpp).
ICON_YELLOW="255 204 0"

# Skips the test (exit 77) unless the panel KIND's program is installed.
panel_require() {
  local program
  program=$(_panel_program "$1")
  command -v "$program" >/dev/null || {
    echo "SKIPPED: $program is not installed (scripts/install-deps.sh test installs it)"
    exit 77
  }
  command -v busctl >/dev/null || { echo "SKIPPED: busctl (systemd) is not installed"; exit 77; }
}

_panel_program() {
  case $1 in
    xfce) echo xfce4-panel ;;
    lxqt) echo lxqt-panel ;;
    *) echo "panels.sh: no panel '$1'" >&2; return 1 ;;
  esac
}

# Starts the panel KIND (again, after panel_stop) with its one-plugin configuration and
# waits until its StatusNotifierItem host is registered; PANEL_PID is its process.
panel_start() {
  local kind=$1 program
  program=$(_panel_program "$kind") || return 1
  case $kind in
    xfce)
      # xfconfd, which the bus starts for the panel, reads this.
      mkdir -p "$XDG_CONFIG_HOME/xfce4"
      cp -r "$PANELS_CONFIG_DIR/xfce4/xfconf" "$XDG_CONFIG_HOME/xfce4/"
      ;;
    lxqt)
      mkdir -p "$XDG_CONFIG_HOME/lxqt"
      cp "$PANELS_CONFIG_DIR/lxqt/panel.conf" "$XDG_CONFIG_HOME/lxqt/"
      ;;
  esac
  # The panel is a Qt or GTK program of the desktop: it must not inherit the test's
  # logging rules or platform.
  env -u QT_QPA_PLATFORM -u QT_LOGGING_RULES "$program" >>"$TEST_TMP/panel-$kind.log" 2>&1 &
  PANEL_PID=$!
  PANEL_KIND=$kind
  track_pid "$PANEL_PID" "$program"
  at_exit "_desktop_stop_pid $PANEL_PID"
  wait_until 30 sni_host_registered
}

# Ends the panel as a crash would (SIGKILL) and waits until its D-Bus watcher is gone.
panel_kill() {
  kill -KILL "$PANEL_PID" 2>/dev/null
  wait "$PANEL_PID" 2>/dev/null
  wait_until 10 eval '! session_bus_has_owner org.kde.StatusNotifierWatcher'
}

# --- The StatusNotifierItem protocol, as the panel's watcher sees it -----------------------

# A command prefix for busctl: the bus of a desktop that runs as another user is only
# open to that user (see wayland.sh).
SNI_AS_USER=()

_sni_property() {
  "${SNI_AS_USER[@]}" busctl --user get-property org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.kde.StatusNotifierWatcher "$1" 2>/dev/null
}

sni_host_registered() {
  [ "$(_sni_property IsStatusNotifierHostRegistered)" = "b true" ]
}

# The items registered with the watcher, one a line: "BUS_NAME", "BUS_NAME/PATH" or, as
# GNOME's AppIndicator extension writes them, "BUS_NAME@/PATH".
sni_items() {
  # 'as 2 ":1.16/StatusNotifierItem" "org.kde..."'
  _sni_property RegisteredStatusNotifierItems | grep -o '"[^"]*"' | tr -d '"'
}

# Whether an item of process PID is registered.
sni_item_registered() {
  local pid=$1 item name
  for item in $(sni_items); do
    name=${item%%[/@]*}
    [ "$("${SNI_AS_USER[@]}" busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
      GetConnectionUnixProcessID s "$name" 2>/dev/null)" = "u $pid" ] && return 0
  done
  return 1
}

# --- The icon and the menu on the screen ---------------------------------------------------

# "X Y": the middle of the program's icon in the panel, or nothing when none is shown.
panel_icon_position() {
  local r g b
  read -r r g b <<<"$ICON_YELLOW"
  [[ $PANEL_STRIP =~ \+([0-9]+)\+([0-9]+)$ ]] || return 1
  import -display "$DISPLAY" -window root -crop "$PANEL_STRIP" +repage -depth 8 txt:- 2>/dev/null |
    awk -F'[,:() ]+' -v r="$r" -v g="$g" -v b="$b" -v ox="${BASH_REMATCH[1]}" -v oy="${BASH_REMATCH[2]}" '
      /^#/ { next }
      { dr = $3 - r; dg = $4 - g; db = $5 - b
        if (dr * dr <= 64 && dg * dg <= 64 && db * db <= 64) { x += $1; y += $2; n++ } }
      END { if (n >= 20) printf "%d %d\n", ox + x / n, oy + y / n; else exit 1 }'
}

panel_icon_shown() {
  panel_icon_position >/dev/null
}
panel_icon_gone() {
  ! panel_icon_position >/dev/null
}

# Mapped pop-up windows (override-redirect: menus, tooltips) on the whole screen; the
# panel's menus carry no process id of their own. icewm's frames are override-redirect
# too, but have no window class; toolkits' pop-ups have one.
screen_popups() {
  local id info
  for id in $(xwininfo -root -children 2>/dev/null | awk '$1 ~ /^0x/ && /\("[^"]+" "[^"]+"\)/ { print $1 }'); do
    info=$(xwininfo -id "$id" 2>/dev/null) || continue
    grep -q 'Map State: IsViewable' <<<"$info" || continue
    grep -q 'Override Redirect State: yes' <<<"$info" || continue
    # Not the small helper windows toolkits keep.
    awk '/^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { exit !(w >= 20 && h >= 10) }' <<<"$info" || continue
    printf '%s\n' "$id"
  done
}

# Waits until a pop-up reads TEXT (OCR; see desktop_can_read_text) and prints its id;
# PANEL_MENU_TEXT keeps what the pop-ups read last.
wait_popup_reading() {
  local text=$1 deadline=$((SECONDS + ${2:-15})) id read_text
  while :; do
    PANEL_MENU_TEXT=
    for id in $(screen_popups); do
      read_text=$(window_text "$id")
      PANEL_MENU_TEXT="$PANEL_MENU_TEXT[$read_text]"
      if [ "$read_text" = "$text" ]; then
        printf '%s\n' "$id"
        return 0
      fi
    done
    ((SECONDS < deadline)) || return 1
    sleep 0.3
  done
}

# Whether no pop-up reads TEXT (any longer).
no_popup_reading() {
  local id
  for id in $(screen_popups); do
    [ "$(window_text "$id")" = "$1" ] && return 1
  done
  return 0
}

# Right-clicks the program's icon in the panel and waits for the panel's menu, which must
# read "Sair" when OCR is at hand (desktop_can_read_text); prints the menu's window id.
panel_open_menu() {
  local x y
  read -r x y < <(panel_icon_position) || { echo "the icon is not in the panel" >&2; return 1; }
  click_at "$x" "$y" 3 || return 1
  if desktop_can_read_text; then
    wait_popup_reading Sair 15 || { echo "no menu reading 'Sair'; the pop-ups read: $PANEL_MENU_TEXT" >&2; return 1; }
  else
    echo "NOTE: the menu's text was not checked: no OCR (tesseract) on this machine" >&2
    wait_until 15 eval '[ -n "$(screen_popups)" ]' && screen_popups | head -n 1
  fi
}

# Clicks the middle of the menu MENU (its only entry, Sair, fills it).
panel_menu_choose() {
  local mx my mw mh
  read -r mx my mw mh < <(window_geometry "$1") || return 1
  click_at $((mx + mw / 2)) $((my + mh / 2))
}

# The panel of KIND (xfce, lxqt) killed and started again: fails the test unless process
# PID goes on and its icon comes back in the new panel.
panel_check_restart() {
  local kind=$1 pid=$2
  panel_kill || fail "the panel's watcher outlived it"
  check "the program ended with the panel" zelvo_running "$pid"
  panel_start "$kind" || fail "the $kind panel did not come up again"
  check "the item was not registered again" wait_until 30 sni_item_registered "$pid"
  check "the icon is not shown in the restarted panel" wait_until 15 panel_icon_shown
}

# "Sair" chosen in the panel's menu: fails the test unless process PID ends with 0 and
# its item leaves the panel.
panel_check_sair() {
  local pid=$1 menu
  menu=$(panel_open_menu) || fail "no menu from the panel"
  check "could not click Sair" panel_menu_choose "$menu"
  zelvo_check_exit_zero "$pid" "Sair"
  check "the item stayed registered" wait_until 10 eval '! sni_item_registered "$pid"'
}
