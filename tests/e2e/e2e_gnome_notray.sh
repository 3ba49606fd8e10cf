#!/bin/bash
# GNOME Shell 43 in an X11 session on Xvfb as Debian 12 installs it: the AppIndicator
# extension off, so no notification area takes the program's icon. A few seconds after
# start one notification from Zelvo says that it is running (read with OCR in the banner
# or the message list within 10 s), and only one; an alarm still brings up the window.
# With the extension on, e2e_gnome_locked checks that no such notification is sent.
source "$(dirname "$0")/../lib/e2e.sh"
source "$TEST_LIB_DIR/gnome.sh"
desktop_can_read_text || skip "the shell's banners can only be read with OCR (tesseract), which is not installed"
GNOME_WITHOUT_TRAY=1
gnome_begin x11 "$@"

# The top of the screen (the banner), or the whole of it once the message list is open,
# as OCR reads it: white text on dark grey, inverted and made black and white.
SCREEN_TEXT=
screen_reads() {
  local image=$TEST_TMP/ocr-top.png
  import -display "$DISPLAY" -window root png:- 2>/dev/null |
    convert png:- -crop "$1" +repage -colorspace Gray -negate -resize 200% -threshold 50% \
      -bordercolor white -border 20 "$image" 2>/dev/null || return 1
  SCREEN_TEXT=$(tesseract "$image" - -l eng --psm 11 2>/dev/null | tr -s ' \n\t' '   ')
  [[ $SCREEN_TEXT == *"$2"* ]]
}
# The program's calls to org.freedesktop.Notifications saying it runs (the service
# passes each on to the shell by its unique name: that copy is not counted).
notices_sent() {
  grep -A4 "destination=org.freedesktop.Notifications .*member=Notify\$" "$TEST_TMP/notifications.log" |
    grep -c "string \"Zelvo está recebendo alarmes\""
}

step "GNOME's notification service; the program starts, with no notification area"
check "GNOME Shell's notification service did not start" gnome_notification_service_start
notifications_monitor "$TEST_TMP/notifications.log"
leave_overview() {
  gnome_overview_left || { as_user_on_x xdotool key Escape && sleep 0.5 && gnome_overview_left; }
}
check "the session did not start in the overview" wait_until 30 gnome_overview_active
check "the overview stayed up" wait_until 30 leave_overview
netns_receiver_and_sender || fail "could not build the receiver and sender hosts"
started=$(epoch_now)
zelvo_start rx
RECEIVER_PID=$ZELVO_PID
check "UDP port 4000 never bound" wait_until 30 netns_udp_port_bound rx 4000

step "within 10 s of the start, Zelvo in a banner"
if ! wait_until 10 screen_reads 1280x200+0+0 "Zelvo"; then
  # Gone from the top already: the message list keeps it (the clock opens it).
  as_user_on_x xdotool mousemove 640 12 click 1
  wait_until 5 screen_reads 1280x800+0+0 "Zelvo" ||
    fail "Zelvo was not read in a banner or the message list; last read: $SCREEN_TEXT"
fi
echo "read $(calc "$(epoch_now) - $started") s after the start: $SCREEN_TEXT"
as_user_on_x xdotool key Escape

step "one notice only; an alarm still brings up the window"
sleep 3
[ "$(notices_sent)" -eq 1 ] || fail "$(notices_sent) notices of a missing icon sent"
send_alarm --local "Sala 3" "$RX_ADDR" "Sem bandeja"
window=$(wait_alarm_window "$RECEIVER_PID") || fail "no alarm window"
check "could not close the alarm" alarm_close_all "$window" "$RECEIVER_PID"
[ "$(notices_sent)" -eq 1 ] || fail "$(notices_sent) notices of a missing icon sent"
zelvo_stop "$RECEIVER_PID"
zelvo_check_stderr "$RECEIVER_PID"
finish
