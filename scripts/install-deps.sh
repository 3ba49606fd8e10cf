#!/bin/sh
# Installs the Debian 12 packages that are missing for building and running Zelvo
# ("build"), and also those its demonstration needs ("demo": a private desktop and sound
# server, namespaces, pictures) or its tests ("test", which include the demonstration's).
set -eu

build_packages="cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools
  qt6-multimedia-dev qt6-qpa-plugins libgl-dev libx11-dev libxcb1-dev libxcb-dpms0-dev libxcb-xfixes0-dev
  libpulse-dev libsystemd-dev fonts-dejavu-core"
demo_packages="xvfb icewm pulseaudio pulseaudio-utils xdotool x11-utils imagemagick iproute2"
test_packages="$demo_packages wmctrl xclip procps desktop-file-utils dpkg-dev file lintian man-db
  tesseract-ocr tesseract-ocr-eng clang-format
  dbus-daemon dbus-bin python3-dbus python3-gi libxtst6 x11-xserver-utils
  systemd xfce4-panel lxqt-panel pipewire wireplumber pipewire-pulse
  sway xwayland jq mutter xfwm4 openbox marco mate-settings-daemon-common
  gnome-shell gnome-shell-extension-appindicator dconf-service libglib2.0-bin gjs
  kwin-x11 kded5 plasma-workspace plasma-desktop kwin-wayland qtwayland5 qt6-wayland
  clang-14 libclang-rt-14-dev llvm-14
  at-spi2-core python3-pyatspi orca speech-dispatcher strace"

wanted=$build_packages
case ${1:-build} in
  demo) wanted="$wanted $demo_packages" ;;
  test) wanted="$wanted $test_packages" ;;
esac

missing=""
for package in $wanted; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = installed ] || missing="$missing $package"
done
[ -n "$missing" ] || exit 0

echo "Installing:$missing"
as_root=""
[ "$(id -u)" -eq 0 ] || as_root=sudo
$as_root apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing
