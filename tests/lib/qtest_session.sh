#!/bin/bash
# Runs a test program in a session of its own: a private XDG_RUNTIME_DIR (removed
# afterwards), PULSE_SERVER and the session bus at sockets that do not exist and no
# display, so that nothing it builds (the window, its tray icon, the siren, the volume
# guard) reaches the sound server, the panel or the files of the session it is run
# from: a developer's muted laptop stays muted, a workstation's record of a raised output
# stays as it is. zelvo_add_qtest (tests/CMakeLists.txt) runs every Qt test through it; a
# test that wants a sound server or a bus starts its own (sound.sh, PrivateBus.h).
#
#   bash tests/lib/qtest_session.sh PROGRAM [ARGUMENTS...]
dir=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-qtest.XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
mkdir -m 700 "$dir/runtime"
export XDG_RUNTIME_DIR=$dir/runtime PULSE_SERVER=unix:$dir/no-sound-server
# Nothing of the session's sound setup is used: no server of its own choosing.
export PULSE_CLIENTCONFIG=$dir/client.conf
printf 'autospawn = no\n' >"$PULSE_CLIENTCONFIG"
unset PULSE_RUNTIME_PATH PULSE_COOKIE PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY
# Nor is what a service manager running the tests gave them: the program would take it
# for its own.
unset NOTIFY_SOCKET SYSTEMD_EXEC_PID
export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/no-session-bus
"$@"
