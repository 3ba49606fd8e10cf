# The Debian package: `make deb`, or `cpack -G DEB` in a build directory, makes
# zelvo_<version>_<arch>.deb from what `cmake --install` lays out under /usr (and /etc).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelvo)
# Set here: CPack's default would rebuild it from the numeric parts and turn "1.00"
# into "1.0.0" (or lose the "00" altogether).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Zelvo developers")
set(CPACK_PACKAGE_CONTACT "${ZELVO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "panic-alarm receiver for the notification area")
# The extended description; its lines stay under 80 characters, as Debian wants, and
# it has no double quotes, which CPackDeb mangles.
set(CPACK_PACKAGE_DESCRIPTION
  "Zelvo sits in the desktop's notification area and listens on UDP port 4000.
Every datagram that starts with PANIC is answered with ACK and raises a
stay-on-top alarm window that blinks red and yellow while a siren loops, until
the operator silences and closes it. It starts with every desktop session
and is started again after a crash.

The package also has zelvo-send, a command-line tool that sends a drill alarm
to a receiver and waits for its acknowledgement.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZELVO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Run-time libraries are found in the binaries by dpkg-shlibdeps. What Qt loads as
# plugins is not: the X11 platform plugin (qt6-qpa-plugins) and a font, without which
# the alarm window's texts would not show. The multimedia plugins and the PulseAudio
# client come with libqt6multimedia6, which dpkg-shlibdeps finds; the sound server that
# plays the siren is the desktop's.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core")
# Stock GNOME shows no notification area without the AppIndicator extension: recommended,
# so that an installation with the defaults has it (it is still to be enabled).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio, gnome-shell-extension-appindicator")

# Everything under /etc must be a conffile, so an administrator's changes to the
# autostart entry survive upgrades.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/control/conffiles
     "/etc/sway/config.d/60-zelvo.conf\n/etc/xdg/autostart/zelvo.desktop\n")
# The user unit is enabled for every user at installation and its enablement goes at
# purge, as Debian's own packages of user units do it (deb-systemd-helper --user).
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/postinst ${CMAKE_CURRENT_BINARY_DIR}/control/postinst COPYONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/postrm ${CMAKE_CURRENT_BINARY_DIR}/control/postrm COPYONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/control/conffiles
    ${CMAKE_CURRENT_BINARY_DIR}/control/postinst ${CMAKE_CURRENT_BINARY_DIR}/control/postrm)
# Gives the control files the modes Debian wants (0644) instead of the source's.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

# `make package_source`: the sources without build trees.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/\\\\.cache/" "\\\\.deb$")

include(CPack)
