#!/bin/bash
# `make run` where there is no desktop: before anything is built it says what is missing,
# that Zelvo runs inside a desktop session, and names `make demo`; it builds nothing.
# Where a display answers (a private Xvfb here) or a platform that needs none is chosen,
# the check lets `make run` go on.
#
#   bash make_run.sh SOURCE_DIR
source "$(dirname "$0")/../lib/desktop.sh"

SOURCE=${1:?usage: $0 SOURCE_DIR}
need_make() { command -v make >/dev/null || skip "make is not installed"; }
need_make
test_tmp_init

unserved=$(unserved_display) || fail "every display number from 700 to 999 is served"

# name | variables | what it must say
cases=(
  "nothing set||neither DISPLAY nor WAYLAND_DISPLAY is set"
  "a display nobody serves|DISPLAY=$unserved|nothing answers on the X display \"$unserved\""
  "Wayland without XWayland|WAYLAND_DISPLAY=wayland-0|only WAYLAND_DISPLAY is set"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name variables expected <<<"$row"
  step "$name"
  build=$TEST_TMP/build-$RANDOM
  # shellcheck disable=SC2086 # the variables are words of their own
  env -i PATH="$PATH" HOME="$TEST_TMP" $variables make -C "$SOURCE" --no-print-directory run BUILD="$build" \
    >"$TEST_TMP/out" 2>"$TEST_TMP/err"
  status=$?
  cat "$TEST_TMP/out" "$TEST_TMP/err"
  expect "$name: make run succeeded" [ "$status" -ne 0 ]
  expect "$name: it does not say '$expected'" grep -qF -- "$expected" "$TEST_TMP/err"
  expect "$name: it does not say Zelvo runs inside a desktop session" \
    grep -qF "Zelvo runs inside a desktop session" "$TEST_TMP/err"
  expect "$name: it does not name make demo" grep -qF "make demo" "$TEST_TMP/err"
  expect "$name: it built (or installed) something" [ ! -e "$build" ]
  expect "$name: it ran something before saying so" [ ! -s "$TEST_TMP/out" ]
done

step "where the program can be shown, the check lets make run go on"
desktop_start
expect "a display that answers ($DISPLAY) was refused" "$SOURCE/scripts/check-desktop.sh"
expect "the offscreen platform was refused" env -u DISPLAY QT_QPA_PLATFORM=offscreen "$SOURCE/scripts/check-desktop.sh"
finish
