#!/bin/bash
# GNOME Shell 43 in an X11 session on Xvfb, locked and faded to black, as an idle
# receiving workstation mostly is. A stand-in display manager on the stand-in system bus
# lets the shell lock (display_manager_standin.py); GNOME's own notification service
# runs as the shell's session starts it. An alarm wakes the lock screen and its place and
# message are read there (OCR), the place with characters markup would take; a second
# alarm while locked puts its place there. Unlocked, the window is up; after "Fechar" of
# every alarm, locked again, nothing of the alarms is on the lock screen.
source "$(dirname "$0")/../lib/e2e.sh"
source "$TEST_LIB_DIR/gnome.sh"

start_display_manager() {
  # Run as the session's user, who cannot enter a checkout in a private home: a copy of
  # its own in the test's directory.
  install -m 644 -o "$WAYLAND_UID" "$E2E_DIR/display_manager_standin.py" "$WAYLAND_DIR/display_manager_standin.py" || return 1
  "${AS_USER[@]}" /usr/bin/python3 "$WAYLAND_DIR/display_manager_standin.py" >"$TEST_TMP/gdm-standin.out" 2>"$TEST_TMP/gdm-standin.err" &
  local pid=$!
  track_pid "$pid" python3
  at_exit "_desktop_stop_pid $pid"
  wait_until 15 grep -qx ready "$TEST_TMP/gdm-standin.out"
}
E2E_DIR=$(cd "$(dirname "$0")" && pwd)
GNOME_BEFORE_SHELL=start_display_manager
[ -d /run/systemd/seats ] || skip "no /run/systemd/seats: GNOME Shell offers no lock without it"
desktop_can_read_text || skip "the lock screen can only be read with OCR (tesseract), which is not installed"
gnome_begin x11 "$@"
# The shell turns the AppIndicator extension off while it is locked and on again at the
# unlock; Qt's item registers again with its new watcher, which may not be ready for it
# yet ("this._items is undefined"). The watcher then finds the item itself: checked below.
ZELVO_STDERR_ALLOWED="${ZELVO_STDERR_ALLOWED:+$ZELVO_STDERR_ALLOWED|}^QDBusTrayIcon encountered a D-Bus error: .*this\._items is undefined"

busctl_user() {
  "${AS_USER[@]}" busctl --user "$@"
}
locked() {
  [ "$(busctl_user call org.gnome.ScreenSaver /org/gnome/ScreenSaver org.gnome.ScreenSaver GetActive 2>/dev/null)" = "b true" ]
}
unlocked() {
  [ "$(busctl_user call org.gnome.ScreenSaver /org/gnome/ScreenSaver org.gnome.ScreenSaver GetActive 2>/dev/null)" = "b false" ]
}
lock_screen() {
  busctl_user call org.gnome.ScreenSaver /org/gnome/ScreenSaver org.gnome.ScreenSaver Lock >/dev/null &&
    wait_until 15 locked
}
# Authentication cannot succeed here; the shell lifts its lock on SetActive false.
unlock_screen() {
  busctl_user call org.gnome.ScreenSaver /org/gnome/ScreenSaver org.gnome.ScreenSaver SetActive b false >/dev/null &&
    wait_until 15 unlocked
}

# The lower half of the screen, where the lock screen lists notifications below its
# clock, as OCR reads it, on one line: white text on a dark background, inverted for
# tesseract, and made black and white (the list's grey rows defeat it otherwise).
screen_text() {
  local image=$TEST_TMP/ocr-lock.png
  import -display "$DISPLAY" -window root png:- 2>/dev/null |
    convert png:- -crop 1280x400+0+400 +repage -colorspace Gray -negate -resize 200% -threshold 50% \
      -bordercolor white -border 20 "$image" 2>/dev/null || return 1
  tesseract "$image" - -l eng --psm 11 2>/dev/null | tr -s ' \n\t' '   ' | sed 's/^ //; s/ $//'
}
SCREEN_TEXT=
screen_reads() {
  local word
  SCREEN_TEXT=$(screen_text)
  for word in "$@"; do
    [[ $SCREEN_TEXT == *"$word"* ]] || return 1
  done
}


step "GNOME's notification service, and the program started with the session"
check "GNOME Shell's notification service did not start" gnome_notification_service_start
# What the program asks of the notification service.
notifications_monitor "$TEST_TMP/notifications.log"
gnome_start_program_in_overview
as_user_on_x xdotool key Escape
check "the overview stayed up" wait_until 30 gnome_overview_left

step "locked and black: an alarm puts its place and message on the lock screen within 3 s"
check "the session did not lock" lock_screen
sleep 1
screen_reads P\&D && fail "alarm text on the lock screen before any alarm: $SCREEN_TEXT"
sent=$(epoch_now)
send_alarm --local "P&&D <7>" "$RX_ADDR" "Assalto na tesouraria"
wait_until 3 screen_reads "P&D <7>" Assalto ||
  fail "the place and message were not read on the lock screen; last read: $SCREEN_TEXT"
echo "read $(calc "$(epoch_now) - $sent") s after the alarm was sent (or earlier): $SCREEN_TEXT"

step "a second alarm while locked: its place on the lock screen"
send_alarm --local "Portaria Norte" "$RX_ADDR" "Incendio no patio"
wait_until 10 screen_reads Portaria Norte ||
  fail "the second place was not read on the lock screen; last read: $SCREEN_TEXT"
echo "read: $SCREEN_TEXT"

step "unlocked: the alarm window is up, and Fechar of both alarms puts it away"
check "the session did not unlock" unlock_screen
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window after the unlock"
check "not every notification the program sent was closed at the unlock: $(calls_to_notifications Notify) sent, $(calls_to_notifications CloseNotification) closed" \
  wait_until 10 every_notification_closed
check "could not close both alarms" alarm_close_all "$window" "$RECEIVER_PID"
check "the icon did not come back to the top bar after the unlock" wait_until 30 sni_item_registered "$RECEIVER_PID"

step "locked again: nothing of the alarms on the lock screen"
check "the session did not lock again" lock_screen
as_user_on_x xdotool mousemove 640 400 mousemove 650 410
sleep 2
screen_text >/dev/null
for word in "P&D" Portaria Assalto Incendio zelvo; do
  screen_reads "$word" && fail "\"$word\" on the lock screen after every alarm was closed: $SCREEN_TEXT"
done
echo "read: $SCREEN_TEXT"
check "the session did not unlock" unlock_screen
# The icon is in the top bar (the extension is on): no word of a missing one.
grep -q "recebendo alarmes" "$TEST_TMP/notifications.log" && fail "the program said it had no icon, with the AppIndicator extension on"
zelvo_stop "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
