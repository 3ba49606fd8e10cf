#!/bin/bash
# KDE Plasma 5.27 (kwin_x11, kded5, plasmashell, and ksmserver with its screen locker) on
# Xvfb, locked, as an idle receiving workstation mostly is. Plasma's lock screen shows no
# notifications, but it shows the desktop's media player under the password field while
# its prompt is up (after the pointer moves or a key is pressed): the program's player
# carries the alarm there. An alarm while locked: its place and message read there (OCR),
# as the window shows them (characters markup would take, a zero byte); a second alarm:
# the new ones. A stand-in logind on the stand-in system bus unlocks the session as an
# authentication would (login_manager_standin.py): the window is up, and every
# notification the program sent while locked (GNOME's lock-screen one) is closed. After
# "Fechar" of every alarm, locked again, nothing of the alarms is on the lock screen and
# no player of the program's is on the bus.
source "$(dirname "$0")/../lib/e2e.sh"
source "$TEST_LIB_DIR/plasma.sh"

E2E_DIR=$(cd "$(dirname "$0")" && pwd)
start_lock_services() {
  wayland_system_bus_start || return 1
  AS_USER+=(DBUS_SYSTEM_BUS_ADDRESS="unix:path=$WAYLAND_DIR/runtime/system-bus" XDG_SESSION_ID=zelvo)
  # Run as the session's user, who cannot enter a checkout in a private home: a copy of
  # its own in the test's directory.
  install -m 644 -o "$WAYLAND_UID" "$E2E_DIR/login_manager_standin.py" "$WAYLAND_DIR/login_manager_standin.py" || return 1
  "${AS_USER[@]}" /usr/bin/python3 "$WAYLAND_DIR/login_manager_standin.py" >"$TEST_TMP/logind-standin.out" 2>"$TEST_TMP/logind-standin.err" &
  local pid=$!
  track_pid "$pid" python3
  at_exit "_desktop_stop_pid $pid"
  wait_until 15 grep -qx ready "$TEST_TMP/logind-standin.out" || return 1
  # A plain black background behind the prompt, for OCR: black also while the prompt
  # fades in and out, when the lock screen dims its background by degrees (a colour would
  # pass through every shade behind the text). No lock of its own on idle.
  printf '[Daemon]\nAutolock=false\nLockOnResume=false\n\n[Greeter]\nWallpaperPlugin=org.kde.color\n\n[Greeter][Wallpaper][org.kde.color][General]\nColor=0,0,0\n' \
    >"$WAYLAND_DIR/home/.config/kscreenlockerrc"
  chown "$WAYLAND_UID:$WAYLAND_UID" "$WAYLAND_DIR/home/.config/kscreenlockerrc"
}
PLASMA_BEFORE_DESKTOP=start_lock_services
desktop_can_read_text || skip "the lock screen can only be read with OCR (tesseract), which is not installed"
command -v ksmserver >/dev/null || skip "ksmserver is not installed (scripts/install-deps.sh test installs it)"
plasma_begin "$@"

user_program_start ksmserver ksmserver
busctl_user() {
  "${AS_USER[@]}" busctl --user "$@"
}
screen_saver() {
  busctl_user call org.freedesktop.ScreenSaver /ScreenSaver org.freedesktop.ScreenSaver "$@" 2>/dev/null
}
check "ksmserver's screen saver did not come up" wait_until 60 eval '[ -n "$(screen_saver GetActive)" ]'

locked() {
  [ "$(screen_saver GetActive)" = "b true" ]
}
unlocked() {
  [ "$(screen_saver GetActive)" = "b false" ]
}
lock_screen() {
  screen_saver Lock >/dev/null && wait_until 15 locked
}
# What an authentication would do: logind's Unlock for the session.
unlock_screen() {
  "${AS_USER[@]}" busctl --address="unix:path=$WAYLAND_DIR/runtime/system-bus" call org.freedesktop.login1 \
    /org/freedesktop/login1 org.zelvo.test.LoginManager Unlock >/dev/null &&
    wait_until 15 unlocked
}
# The players on the session bus that are the program's.
zelvo_players() {
  busctl_user list --acquired --no-legend 2>/dev/null | awk '$1 ~ /^org\.mpris\.MediaPlayer2\.zelvo/ { print $1 }'
}

# The lock screen's prompt and the player's row under its password field, as OCR reads
# them: the user's name (which shows that the prompt is up) and the player's title and
# artist, its play button left out, "NAME | TITLE | ARTIST". The light text on the black
# background is inverted for tesseract, enlarged three times and made black and white:
# all but the darkest greys count as text (the player's row is dimmed; the prompt lays a
# faint grey over the background).
PROMPT_NAME_BOX=300x40+490+400
PLAYER_BOX=250x52+488+503
_lock_text() {
  local image=$TEST_TMP/ocr-lock-$2.png
  convert "$1" -crop "$3" +repage -colorspace Gray -negate -resize 300% -threshold 80% \
    -bordercolor white -border 20 "$image" 2>/dev/null || return 1
  tesseract "$image" - -l eng --psm 6 2>/dev/null | sed '/^[[:space:]]*$/d'
}
lock_screen_text() {
  local shot=$TEST_TMP/lock-screen.png
  import -display "$DISPLAY" -window root "$shot" 2>/dev/null || return 1
  { _lock_text "$shot" name "$PROMPT_NAME_BOX"; _lock_text "$shot" player "$PLAYER_BOX"; } |
    paste -sd '|' | sed 's/|/ | /g'
}
SCREEN_TEXT=
# Whether the prompt is up and the screen reads every TEXT given. The prompt comes up as
# the pointer moves and goes 10 s later, and stays away for some seconds whatever the
# pointer does: each look moves the pointer.
screen_reads() {
  local text
  as_user_on_x xdotool mousemove 640 400 mousemove 650 410
  SCREEN_TEXT=$(lock_screen_text)
  [[ $SCREEN_TEXT == nobody* ]] || return 1
  for text in "$@"; do
    [[ $SCREEN_TEXT == *"$text"* ]] || return 1
  done
}
# Whether the prompt is read up twice, 2 s apart: by the second look it has faded in
# wholly, and what is under it is drawn (a look as it fades in can find the name alone).
prompt_settled() {
  screen_reads nobody || return 1
  sleep 2
  screen_reads nobody
}

# What is asked of org.freedesktop.Notifications (plasmashell's) on the session bus: the
# program also sends its lock-screen notification for GNOME while the session is locked,
# which Plasma keeps (a critical one) until it is closed.
notifications_monitor "$TEST_TMP/notifications.log"
# And who keeps Plasma's notification area's watcher, which the icon registers with each
# time it comes back (kept with a failure's evidence).
"${AS_USER[@]}" dbus-monitor --session "type='signal',member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'" \
  "interface='org.kde.StatusNotifierWatcher'" >"$TEST_TMP/notification-area.log" 2>&1 &
monitor_pid=$!
track_pid "$monitor_pid" dbus-monitor
at_exit "_desktop_stop_pid $monitor_pid"

# Whether the alarm window is gone on two looks half a second apart: one look can miss a
# window that is there (xdotool finds nothing when a window it walks past goes meanwhile,
# as Plasma's pop-ups do).
alarm_window_gone() {
  [ -z "$(visible_windows "$ALARM_TITLE" "$RECEIVER_PID")" ] && sleep 0.5 &&
    [ -z "$(visible_windows "$ALARM_TITLE" "$RECEIVER_PID")" ]
}

# TEXT's bytes (ASCII) in hexadecimal.
hex() {
  printf '%s' "$1" | od -An -tx1 | tr -d ' \n'
}

netns_receiver_and_sender || fail "could not build the receiver and sender hosts"

step "the program: its icon in Plasma's panel, no player of its own on the bus"
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "no item of the program registered with Plasma" wait_until 60 sni_item_registered "$RECEIVER_PID"
check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000
[ -z "$(zelvo_players)" ] || fail "a player of the program's is on the bus before any alarm: $(zelvo_players)"

step "locked: the prompt up on a pointer move, and no player under it"
check "the session did not lock" lock_screen
wait_until 60 prompt_settled || fail "the lock screen's prompt was not read; last read: $SCREEN_TEXT"
echo "read: $SCREEN_TEXT"
[ "$SCREEN_TEXT" = nobody ] || fail "more than the prompt on the lock screen before any alarm: $SCREEN_TEXT"

step "an alarm while locked: its place and message under the password field, as the window shows them"
# The place "P&&D <7>", a zero byte and "lixo" (the window shows "P&D <7>": "&&" is one
# "&", and nothing after the zero byte), in its field of 32; the message likewise ends
# at a zero byte.
place=$(hex "P&&D <7>")00$(hex "lixo")$(printf '%019d' 0 | sed 's/0/20/g')
send_alarm --raw-hex "$(hex PANIC)$place$(hex "Assalto na tesouraria")00$(hex lixo)" "$RX_ADDR"
wait_until 40 screen_reads "P&D <7>" "Assalto na tesouraria" ||
  fail "the place and message were not read on the lock screen; last read: $SCREEN_TEXT"
echo "read: $SCREEN_TEXT"
[[ $SCREEN_TEXT == *lixo* ]] && fail "what follows a zero byte is on the lock screen: $SCREEN_TEXT"
[ -n "$(zelvo_players)" ] || fail "no player of the program's on the bus during the alarm"

step "a second alarm while locked: its place and message there"
send_alarm --local "Portaria Norte" "$RX_ADDR" "Incendio no patio"
wait_until 40 screen_reads "Portaria Norte" "Incendio no patio" ||
  fail "the second place and message were not read on the lock screen; last read: $SCREEN_TEXT"
echo "read: $SCREEN_TEXT"

step "unlocked by logind: the alarm window is up, the first alarm's place there after a Fechar as on the lock screen; the last Fechar puts it away and the icon back"
check "the session did not unlock" unlock_screen
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window after the unlock"
alarm_wait_text "$window" "$LOCAL_BOX" "Portaria Norte" ||
  fail "the window does not show the second alarm's place; it read: $ALARM_TEXT"
check "not every notification the program sent was closed at the unlock: $(calls_to_notifications Notify) sent, $(calls_to_notifications CloseNotification) closed" \
  wait_until 10 every_notification_closed
check "could not click Fechar" alarm_click_fechar "$window"
alarm_wait_text "$window" "$LOCAL_BOX" "P&D <7>" ||
  fail "Fechar did not bring up the first alarm's place as on the lock screen; the window read: $ALARM_TEXT"
echo "the window read: $ALARM_TEXT"
check "could not click Fechar" alarm_click_fechar "$window"
check "the last Fechar did not put the window away" wait_until 30 alarm_window_gone
check "a player of the program's stayed on the bus after the last Fechar: $(zelvo_players)" \
  wait_until 10 eval '[ -z "$(zelvo_players)" ]'
check "the icon was not registered again after the last Fechar" wait_until 30 sni_item_registered "$RECEIVER_PID"

step "locked again, the pointer moved: nothing of the alarms on the lock screen"
check "the session did not lock again" lock_screen
wait_until 60 prompt_settled || fail "the lock screen's prompt was not read; last read: $SCREEN_TEXT"
echo "read: $SCREEN_TEXT"
[ "$SCREEN_TEXT" = nobody ] || fail "more than the prompt on the lock screen after every alarm was closed: $SCREEN_TEXT"
[ -z "$(zelvo_players)" ] || fail "a player of the program's is on the bus: $(zelvo_players)"
check "the session did not unlock" unlock_screen
echo "the stand-in logind heard: $(sed 1d "$TEST_TMP/logind-standin.out" | sort | uniq -c | sed 's/^ *//' | paste -sd ',' | sed 's/,/, /g')"
zelvo_stop "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
