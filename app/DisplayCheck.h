#pragma once
// Zelvo shows itself only inside a desktop session. Where it finds none to reach, it says
// so in one line on standard error and ends with NoDisplayExitStatus, a status of its
// own that the service manager is told not to restart on: without a display a restart
// cannot help, and Qt alone would abort (a crash, restarted in a loop) with advice to
// reinstall.

#include <QString>
#include <QStringList>

// EX_UNAVAILABLE of <sysexits.h>: a service the program needs is not there.
inline constexpr int NoDisplayExitStatus = 69;

// What every line about a missing display ends with.
inline constexpr char NoDisplayAdvice[] = "Zelvo runs inside a desktop session.";

// The line that says why the platform Qt is about to start cannot reach its display, or
// an empty string when it can or needs none (offscreen and the like). Reads what Qt
// reads: the program's ARGUMENTS (-platform NAME, -display NAME, also with "--"), else
// QT_QPA_PLATFORM and DISPLAY, and WAYLAND_DISPLAY and XDG_RUNTIME_DIR; connects to the
// display once. Without a platform chosen, Zelvo needs an X display (X11 or XWayland):
// only there can its alarm window keep itself on top, and only that is installed with it.
QString MissingDisplay(const QStringList& arguments = {});

// Before QApplication: ends the program with MissingDisplay()'s line and
// NoDisplayExitStatus when there is one.
void ExitUnlessDisplayReachable(int argc, char** argv);
