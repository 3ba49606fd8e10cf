# shellcheck shell=bash
# A private X desktop for end-to-end tests: Xvfb, a window manager (icewm unless
# DESKTOP_WM says otherwise, see desktop_start), and helpers that find, read and click
# what a person would see. Source it from bash; call desktop_start once. Everything it
# starts is stopped by the EXIT trap, also when the test fails half-way.
#
# Programs started after desktop_start inherit an environment that points only at this
# desktop: DISPLAY, a private HOME and XDG_RUNTIME_DIR, no session bus (so Qt's tray icon
# is an XEmbed one) and PULSE_SERVER at a socket that does not exist (no sound server:
# a sound library started afterwards overrides it).

# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# --- This test's files and processes ---------------------------------------------------

# A private directory for this test's files, removed at the end. Its name carries the
# test's process id, so a later run can tell a leftover from a killed run.
# Must run in the test's own shell, not in $(...), so that the clean-up is registered.
test_tmp_init() {
  [ -n "${TEST_TMP:-}" ] && return 0
  TEST_TMP=$(mktemp -d "/tmp/zelvo-e2e.$$.XXXXXX") || exit 1
  export TEST_TMP
  at_exit 'rm -rf "$TEST_TMP"'
}

# Remembers background process PID of this test, whose program is NAME, so that a later
# run can end it if this one is killed before its EXIT trap runs (CTest kills a test
# that times out). NAME is what /proc/PID/comm will say once the program runs; the
# process's start time is kept with it (see sweep_leftovers).
track_pid() {
  printf '%s %s %s\n' "$1" "$(process_start_time "$1" || echo -)" "${2:0:15}" >>"$TEST_TMP/pids"
}

# When process PID started, in clock ticks since boot (/proc/PID/stat's 22nd field; the
# fields are counted after the program's name, which may hold spaces and parentheses).
# It does not change when the process runs another program.
process_start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  # shellcheck disable=SC2086 # split into its fields on purpose
  set -- $stat
  [ -n "${20:-}" ] && printf '%s\n' "${20}"
}

# Whether process PID is still the one this test tracked: false once it has ended and its
# id may be another's (a running test's window manager, say), true for an untracked id.
tracked_pid_alive() {
  local started
  started=$(awk -v p="$1" '$1 == p { s = $2 } END { print s }' "${TEST_TMP:-/nonexistent}/pids" 2>/dev/null)
  [ -z "$started" ] && return 0
  [ "$started" != - ] && [ "$(process_start_time "$1")" = "$started" ]
}

# Whether process PID exists, whoever runs it. kill -0 alone says no for another user's
# process (EPERM), as root's are to a test run in a user namespace: their X servers and
# files would be taken for leftovers.
process_exists() {
  kill -0 "$1" 2>/dev/null || [ -d "/proc/$1" ]
}

# Ends what killed earlier runs left behind: their tracked processes and directories.
sweep_leftovers() {
  local dir owner pid started name
  for dir in /tmp/zelvo-e2e.*; do
    [ -d "$dir" ] || continue
    owner=${dir#/tmp/zelvo-e2e.}
    owner=${owner%%.*}
    [[ $owner =~ ^[0-9]+$ ]] || continue
    process_exists "$owner" && continue
    if [ -f "$dir/pids" ]; then
      while read -r pid started name; do
        # Process ids come round again within a minute on a busy machine, and a running
        # test's window manager or bus can have the id and the name of a leftover: only
        # the process that also started when the leftover did is the leftover.
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ] &&
          [ "$(process_start_time "$pid")" = "$started" ] && kill -KILL "$pid" 2>/dev/null
      done <"$dir/pids"
    fi
    rm -rf "$dir"
  done
}

# --- The desktop -------------------------------------------------------------------------

DESKTOP_SIZE=${DESKTOP_SIZE:-1280x800}

# The window manager desktop_start runs: icewm (taskbar, XEmbed notification area and
# four workspaces), or one without a notification area, with four workspaces: xfwm4,
# openbox, marco, mutter (GNOME's, in X11 mode) or kwin_x11 (KDE's, without compositing).
# All but openbox get a private session bus (session_bus.sh; xfwm4's settings come over
# it), which the programs started afterwards share.
DESKTOP_WM=${DESKTOP_WM:-icewm}
DESKTOP_WORKSPACES=4

# Starts Xvfb on a free display and the window manager on it, waits until the window
# manager is up (with icewm: until the notification area exists), and exports the
# environment described at the top.
desktop_start() {
  local tmp
  test_tmp_init
  tmp=$TEST_TMP
  sweep_leftovers
  _desktop_start_x "$tmp" || { echo "desktop: no X server could be started" >&2; exit 1; }
  _desktop_environment "$tmp"
  if [ "$DESKTOP_WM" = icewm ]; then
    _desktop_start_wm "$tmp"
  else
    _desktop_start_other_wm "$tmp"
  fi || { echo "desktop: $DESKTOP_WM did not come up; its log:" >&2; cat "$tmp/wm.log" >&2; exit 1; }
}

# Skips the test (exit 77) unless DESKTOP_WM is installed.
desktop_require_wm() {
  command -v "$DESKTOP_WM" >/dev/null || { echo "SKIPPED: $DESKTOP_WM is not installed"; exit 77; }
  if [ "$DESKTOP_WM" = marco ] &&
    [ "$(dpkg-query -W -f='${db:Status-Status}' mate-settings-daemon-common 2>/dev/null)" != installed ]; then
    echo "SKIPPED: marco needs mate-settings-daemon-common"
    exit 77
  fi
}

# Prints a display number (":N") no X server here serves, neither through its socket nor
# through its abstract socket, for a test of what a program does with a display nobody
# answers on; fails when every one from 700 to 999 is served. Far above the numbers
# desktop_start takes.
unserved_display() {
  local n
  for n in $(seq 700 999); do
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    grep -q "/tmp/.X11-unix/X$n\$" /proc/net/unix && continue
    echo ":$n"
    return 0
  done
  return 1
}

_desktop_start_x() {
  local tmp=$1 n lock owner
  for n in $(seq 90 189); do
    lock=/tmp/.X$n-lock
    if [ -e "$lock" ]; then
      owner=$(_desktop_x_lock_owner "$n")
      # A server that died without cleaning up leaves its lock and socket behind.
      if [ -n "$owner" ] && process_exists "$owner"; then
        continue
      fi
      _desktop_x_files_remove "$n" "$owner"
    fi
    Xvfb ":$n" -screen 0 "${DESKTOP_SIZE}x24" -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
    DESKTOP_XVFB_PID=$!
    track_pid "$DESKTOP_XVFB_PID" Xvfb
    at_exit "_desktop_stop_pid $DESKTOP_XVFB_PID"
    # Either the socket appears or the server gives up, e.g. another test took the
    # display number in between. Only a server of our own leaves files of ours behind:
    # those of a server that lost the race are the winner's, and so are those found
    # after ours has gone, once another test has started a server of its own there.
    if wait_until 30 _desktop_x_ready "$n" "$DESKTOP_XVFB_PID" && kill -0 "$DESKTOP_XVFB_PID" 2>/dev/null; then
      DESKTOP_DISPLAY=:$n
      at_exit "_desktop_stop_pid $DESKTOP_XVFB_PID; _desktop_x_files_remove $n $DESKTOP_XVFB_PID"
      return 0
    fi
    _desktop_stop_pid "$DESKTOP_XVFB_PID"
  done
  return 1
}

# Whether server PID is up on display N, or has given up. The display's lock names the
# server that holds it: a socket there may be another test's server, started at the same
# moment, which ours is about to give way to.
_desktop_x_ready() {
  kill -0 "$2" 2>/dev/null || return 0
  [ "$(_desktop_x_lock_owner "$1")" = "$2" ] &&
    [ -S "/tmp/.X11-unix/X$1" ] && DISPLAY=:$1 xdpyinfo >/dev/null 2>&1
}

# The process id in display N's lock, which its server writes there; empty without one.
_desktop_x_lock_owner() {
  { tr -dc 0-9 <"/tmp/.X$1-lock"; } 2>/dev/null
}

# Removes display N's lock and socket, left behind by server PID (empty: a lock naming
# no process), unless the lock has since become another server's. Programs in another
# network namespace reach a server only through that socket (the abstract one is per
# namespace): removing a live server's would cut them off.
_desktop_x_files_remove() {
  [ "$(_desktop_x_lock_owner "$1")" = "$2" ] && rm -f "/tmp/.X$1-lock" "/tmp/.X11-unix/X$1"
  return 0
}

_desktop_environment() {
  local tmp=$1
  export DISPLAY=$DESKTOP_DISPLAY
  mkdir -p "$tmp/home" "$tmp/runtime"
  chmod 700 "$tmp/runtime"
  export HOME=$tmp/home
  export XDG_RUNTIME_DIR=$tmp/runtime
  export XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache XDG_DATA_HOME=$tmp/home/.local/share
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$tmp/no-session-bus
  export PULSE_SERVER=unix:$tmp/no-sound-server
  # Qt warns about a locale that is not UTF-8.
  export LC_ALL=C.UTF-8 LANG=C.UTF-8
  # The real xcb platform, untouched by the user's desktop settings.
  unset QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS \
    QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING QT_LOGGING_RULES QT_DEBUG_PLUGINS \
    WAYLAND_DISPLAY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP SESSION_MANAGER XAUTHORITY DESKTOP_SESSION
}

# DESKTOP_ICEWM_TRAY=0 turns icewm's notification area off, for a test whose notification
# area is another panel's.
_desktop_start_wm() {
  local tmp=$1
  mkdir -p "$tmp/icewm"
  # A private configuration: no user preferences, no startup scripts.
  if [ "${DESKTOP_ICEWM_TRAY:-1}" = 0 ]; then
    printf 'TaskBarEnableSystemTray=0\n' >"$tmp/icewm/preferences"
  fi
  ICEWM_PRIVCFG=$tmp/icewm icewm >"$tmp/wm.log" 2>&1 &
  DESKTOP_WM_PID=$!
  track_pid "$DESKTOP_WM_PID" icewm
  at_exit "_desktop_stop_pid $DESKTOP_WM_PID"
  if [ "${DESKTOP_ICEWM_TRAY:-1}" = 0 ]; then
    wait_until 30 _desktop_taskbar_built
  else
    wait_until 30 tray_window >/dev/null
  fi
}
_desktop_taskbar_built() {
  xwininfo -root -tree 2>/dev/null | grep -qF '("icewm" "TaskBar")'
}

_desktop_start_other_wm() {
  local tmp=$1 command
  case $DESKTOP_WM in
    xfwm4) command=(xfwm4 --compositor=off) ;;
    openbox) command=(openbox) ;;
    marco) command=(marco --replace --no-composite) ;;
    mutter) command=(mutter --x11 --replace --sm-disable) ;;
    kwin_x11) command=(env KWIN_COMPOSE=N kwin_x11 --replace) ;;
    *) echo "desktop: unknown window manager $DESKTOP_WM" >&2; return 1 ;;
  esac
  case $DESKTOP_WM in
    xfwm4 | marco | mutter | kwin_x11)
      # shellcheck source=session_bus.sh
      source "$(dirname "${BASH_SOURCE[0]}")/session_bus.sh"
      session_bus_start || return 1
      ;;
  esac
  "${command[@]}" >"$tmp/wm.log" 2>&1 &
  DESKTOP_WM_PID=$!
  track_pid "$DESKTOP_WM_PID" "$DESKTOP_WM"
  at_exit "_desktop_stop_pid $DESKTOP_WM_PID"
  wait_until 30 _desktop_wm_up || return 1
  # Some ask the session for their number of workspaces, or remember one: ask for it.
  wait_until 15 _desktop_workspaces_are "$DESKTOP_WORKSPACES"
}
_desktop_wm_up() {
  kill -0 "$DESKTOP_WM_PID" 2>/dev/null || return 1
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
_desktop_workspaces_are() {
  [ "$(desktop_workspace_count)" = "$1" ] && return 0
  wmctrl -n "$1" 2>/dev/null
  return 1
}

# --- Monitors ------------------------------------------------------------------------------

# Splits the X screen into monitors side by side, WIDTH x HEIGHT each, named NAME... from
# the left (RandR monitors, as a graphics card with several outputs shows them; the first
# takes the screen's output). Fails unless the X server then shows that many.
desktop_split_monitors() {
  local width=$1 height=$2 name x=0 output=screen count=0
  shift 2
  for name in "$@"; do
    xrandr --setmonitor "$name" "$width/338x$height/211+$x+0" "$output" >/dev/null 2>&1 || return 1
    x=$((x + width))
    output=none
    count=$((count + 1))
  done
  [ "$(xrandr --listmonitors | head -n 1)" = "Monitors: $count" ]
}

# --- Workspaces ----------------------------------------------------------------------------

desktop_workspace_count() {
  xprop -root _NET_NUMBER_OF_DESKTOPS 2>/dev/null | awk -F' = ' '/CARDINAL/ { print $2 }'
}

# The workspace shown, from 0.
desktop_current_workspace() {
  xprop -root _NET_CURRENT_DESKTOP 2>/dev/null | awk -F' = ' '/CARDINAL/ { print $2 }'
}

# Switches to workspace N (from 0), as a pager does, and waits until it shows.
desktop_switch_workspace() {
  wmctrl -s "$1" || return 1
  wait_until 15 _desktop_workspace_is "$1"
}
_desktop_workspace_is() { [ "$(desktop_current_workspace)" = "$1" ]; }

# The workspace a window is on (_NET_WM_DESKTOP): from 0, or 4294967295 for all of them.
window_workspace() {
  xprop -id "$1" _NET_WM_DESKTOP 2>/dev/null | awk -F' = ' '/CARDINAL/ { print $2 }'
}

# The active window (_NET_ACTIVE_WINDOW) as a decimal id, or 0.
active_window() {
  local id
  id=$(xprop -root _NET_ACTIVE_WINDOW 2>/dev/null | grep -o '0x[0-9a-f]*' | head -n 1)
  printf '%d\n' "${id:-0}"
}

# Ends one of our processes: politely, then for good.
_desktop_stop_pid() {
  local pid=$1
  tracked_pid_alive "$pid" || { wait "$pid" 2>/dev/null; return 0; }
  kill -TERM "$pid" 2>/dev/null || return 0
  wait_until 5 pid_gone "$pid" || kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
}

# --- Windows -----------------------------------------------------------------------------

# The id of icewm's notification area.
tray_window() {
  local id
  id=$(xwininfo -root -tree 2>/dev/null | awk '/"SystemTray"/ { print $1; exit }')
  [ -n "$id" ] && printf '%s\n' "$id"
}

# One line "WINDOW X Y WIDTH HEIGHT" (absolute position) per icon of window class CLASS
# in the notification area; only those of process PID when it is given.
tray_icons() {
  local class=$1 pid=${2:-} tray line id
  tray=$(tray_window) || return 0
  xwininfo -tree -id "$tray" 2>/dev/null | grep -F "(\"$class\" \"$class\")" | while read -r line; do
    id=${line%% *}
    if [ -n "$pid" ] && [ "$(window_pid "$id")" != "$pid" ]; then
      continue
    fi
    # "... WxH+x+y  +absx+absy"
    [[ $line =~ ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+\ +\+(-?[0-9]+)\+(-?[0-9]+) ]] || continue
    printf '%s %s %s %s %s\n' "$id" "${BASH_REMATCH[3]}" "${BASH_REMATCH[4]}" "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
  done
}

tray_icon_count() {
  tray_icons "$@" | wc -l
}

# Waits until CLASS (of PID) has exactly COUNT icons in the notification area.
wait_tray_icons() {
  local count=$1 class=$2 pid=${3:-} timeout=${4:-30}
  wait_until "$timeout" _tray_icons_are "$count" "$class" "$pid"
}
_tray_icons_are() { [ "$(tray_icon_count "$2" "$3")" -eq "$1" ]; }

# Clicks the middle of the first tray icon of CLASS (of PID) with BUTTON (3: right).
tray_icon_click() {
  local class=$1 pid=${2:-} button=${3:-1} id x y w h
  read -r id x y w h < <(tray_icons "$class" "$pid") || return 1
  click_at $((x + w / 2)) $((y + h / 2)) "$button"
}

# The process id a window declares (_NET_WM_PID), or nothing.
window_pid() {
  xprop -id "$1" _NET_WM_PID 2>/dev/null | awk -F' = ' '/CARDINAL/ { print $2 }'
}

# Ids of the mapped windows whose title matches the extended regular expression TITLE;
# only those of process PID when it is given.
visible_windows() {
  local title=$1 pid=${2:-} id
  for id in $(xdotool search --onlyvisible --name "$title" 2>/dev/null); do
    if [ -z "$pid" ] || [ "$(window_pid "$id")" = "$pid" ]; then
      printf '%s\n' "$id"
    fi
  done
}

# Waits for a mapped window titled TITLE (of PID) and prints its id.
wait_window() {
  local title=$1 pid=${2:-} timeout=${3:-30}
  wait_until "$timeout" _window_exists "$title" "$pid" || return 1
  visible_windows "$title" "$pid" | head -n 1
}
_window_exists() { [ -n "$(visible_windows "$1" "$2")" ]; }

wait_no_window() {
  local title=$1 pid=${2:-} timeout=${3:-30}
  wait_until "$timeout" _window_gone "$title" "$pid"
}
# Gone on two looks a moment apart: xdotool's search gives up on the windows it has not
# yet walked when one goes away under it (a pop-up, say), and one look can miss a window
# that is there.
_window_gone() {
  [ -z "$(visible_windows "$1" "$2")" ] || return 1
  sleep 0.2
  [ -z "$(visible_windows "$1" "$2")" ]
}

# Mapped pop-up windows (menus, tooltips: override-redirect, outside the tray) of PID.
popup_windows() {
  local pid=$1 id in_tray
  in_tray=$(tray_icons "${TRAY_CLASS:-}" "$pid" | cut -d' ' -f1)
  for id in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    grep -qx "$(printf '0x%x' "$id")" <<<"$in_tray" && continue
    printf '%s\n' "$id"
  done
}

# Waits for a pop-up window of PID (e.g. a context menu) and prints its id.
wait_popup() {
  wait_until "${2:-30}" _popup_exists "$1" || return 1
  popup_windows "$1" | head -n 1
}
_popup_exists() { [ -n "$(popup_windows "$1")" ]; }

# "X Y WIDTH HEIGHT" of a window's client area, X and Y on the screen.
window_geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF }
    END { if (w != "") print x, y, w, h; else exit 1 }'
}

# "LEFT RIGHT TOP BOTTOM": the window manager's frame around a window.
window_frame_extents() {
  xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | awk -F' = ' '/CARDINAL/ { gsub(/,/, "", $2); print $2 }'
}

# Whether the window manager lists STATE (e.g. _NET_WM_STATE_ABOVE) for the window.
window_has_state() {
  xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -qw -- "$2"
}

window_title() {
  xdotool getwindowname "$1" 2>/dev/null
}

# The screen minus the taskbar: "X Y WIDTH HEIGHT".
desktop_workarea() {
  xprop -root _NET_WORKAREA 2>/dev/null | awk -F' = ' '{ split($2, a, ", "); print a[1], a[2], a[3], a[4] }'
}

# --- Pixels --------------------------------------------------------------------------------

# "R G B", 0 to 255, of the screen pixel at X Y.
screen_pixel() {
  import -display "$DISPLAY" -window root -crop "1x1+$1+$2" txt:- 2>/dev/null | _txt_pixel
}

# "R G B" of the pixel at X Y of the image in FILE (a screenshot).
image_pixel() {
  convert "$1" -crop "1x1+$2+$3" txt:- 2>/dev/null | _txt_pixel
}

_txt_pixel() {
  # "# ImageMagick pixel enumeration: 1,1,MAX,srgb" then "0,0: (R,G,B)  #...", where MAX is
  # 255 or 65535 depending on how ImageMagick was built.
  awk '
    /^#/ { split($0, header, ","); max = header[3] + 0; next }
    { line = $0; sub(/^[^(]*\(/, "", line); sub(/\).*/, "", line); split(line, c, ",")
      if (max <= 0) max = 255
      printf "%d %d %d\n", c[1] * 255 / max + 0.5, c[2] * 255 / max + 0.5, c[3] * 255 / max + 0.5 }'
}

# "R G B" at X Y inside a window's client area.
window_pixel() {
  local wx wy w h
  read -r wx wy w h < <(window_geometry "$1") || return 1
  screen_pixel $((wx + $2)) $((wy + $3))
}

# Whether "R G B" is within TOLERANCE (default 8) of each of the three given values.
pixel_near() {
  local r g b er eg eb tolerance=${5:-8}
  read -r r g b <<<"$1"
  er=$2 eg=$3 eb=$4
  ((${r:-999} - er <= tolerance && er - ${r:-999} <= tolerance &&
    ${g:-999} - eg <= tolerance && eg - ${g:-999} <= tolerance &&
    ${b:-999} - eb <= tolerance && eb - ${b:-999} <= tolerance))
}

desktop_screenshot() {
  import -display "$DISPLAY" -window root "$1" 2>/dev/null
}

# --- Input ---------------------------------------------------------------------------------

# A real click (XTEST), as a mouse would make it. BUTTON: 1 left, 3 right.
# (xdotool's own --sync waits for a motion event, and so hangs for a while when the
# pointer is there already.)
click_at() {
  xdotool mousemove "$1" "$2" || return 1
  wait_until 10 _pointer_at "$1" "$2" || return 1
  xdotool click "${3:-1}"
}
_pointer_at() {
  [ "$(xdotool getmouselocation 2>/dev/null | cut -d' ' -f1-2)" = "x:$1 y:$2" ]
}

# Clicks at X Y of a window's client area.
window_click() {
  local wx wy w h
  read -r wx wy w h < <(window_geometry "$1") || return 1
  click_at $((wx + $2)) $((wy + $3)) "${4:-1}"
}

# A drag on a window's title bar, as a mouse makes it: the client area's top-left corner
# at X Y under a title bar TOP pixels high (its frame's top), moved by DX DY in ten steps.
title_bar_drag() {
  local x=$1 y=$2 top=$3 dx=$4 dy=$5 grab_x grab_y n
  grab_x=$((x + 293))
  grab_y=$((y - (top + 1) / 2))
  xdotool mousemove "$grab_x" "$grab_y" && sleep 0.2 && xdotool mousedown 1 || return 1
  for n in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove "$((grab_x + dx * n / 10))" "$((grab_y + dy * n / 10))"
    sleep 0.05
  done
  xdotool mouseup 1
}

# Gives a window the keyboard focus and types KEYS (xdotool names: Return, ctrl+c).
window_keys() {
  local id=$1
  shift
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || xdotool windowfocus --sync "$id" || return 1
  xdotool key --clearmodifiers "$@"
}

# The window manager's close request, as the title bar's close box sends it.
window_close() {
  wmctrl -i -c "$1"
}

# --- Reading text on the screen --------------------------------------------------------------

# Whether text can be read off the screen (tesseract is optional).
desktop_can_read_text() {
  command -v tesseract >/dev/null && [ -n "$(tesseract --list-langs 2>/dev/null | grep -x eng)" ]
}

# The text in a window's client area as OCR reads it, on one line with single spaces.
# CROP (ImageMagick geometry, e.g. 200x80+50+0) limits it to part of the window, which
# keeps icons from being read as letters. Screen text is small, so it is enlarged first.
window_text() {
  local image=$TEST_TMP/ocr-$1.png crop=()
  [ -n "${2:-}" ] && crop=(-crop "$2" +repage)
  # Frame lines along the edges confuse OCR: they are shaved off, and a white margin
  # added instead.
  import -display "$DISPLAY" -window "$1" png:- 2>/dev/null |
    convert png:- "${crop[@]}" -shave 2x2 -colorspace Gray -resize 400% -bordercolor white -border 20 \
      "$image" 2>/dev/null || return 1
  tesseract "$image" - -l eng --psm 6 2>/dev/null | tr -s ' \n\t' '   ' | sed 's/^ //; s/ $//'
}

# Like window_text, but waits (up to 10 s) for text to show: a window is mapped before
# it is painted. Fails when none shows.
wait_window_text() {
  local deadline=$((SECONDS + 10)) text
  while :; do
    text=$(window_text "$@")
    [ -n "$text" ] && { printf '%s\n' "$text"; return 0; }
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# "X Y": the middle of the word TEXT where OCR reads it in part CROP of the screen
# (ImageMagick geometry: WIDTHxHEIGHT+X+Y), for what a shell draws itself and no window
# of its own holds (GNOME Shell's menus). Fails when the word is not read there.
screen_text_position() {
  local text=$1 crop=$2 image=$TEST_TMP/ocr-screen.png cx cy
  [[ $crop =~ \+(-?[0-9]+)\+(-?[0-9]+)$ ]] || return 1
  cx=${BASH_REMATCH[1]}
  cy=${BASH_REMATCH[2]}
  import -display "$DISPLAY" -window root png:- 2>/dev/null |
    convert png:- -crop "$crop" +repage -colorspace Gray -resize 400% -bordercolor white -border 20 \
      "$image" 2>/dev/null || return 1
  # tesseract's table: left, top, width and height are fields 7 to 10, the word field 12.
  tesseract "$image" - -l eng --psm 11 tsv 2>/dev/null | awk -F'\t' -v t="$text" -v cx="$cx" -v cy="$cy" '
    $12 == t { printf "%d %d\n", cx + ($7 + $9 / 2 - 20) / 4, cy + ($8 + $10 / 2 - 20) / 4; found = 1; exit }
    END { exit !found }'
}
