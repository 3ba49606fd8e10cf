#pragma once

#include <QtGlobal>

// While it lives, a lost X connection (the X server ended, the session logged out) ends
// the program with one line on standard error and NoDisplayExitStatus (DisplayCheck.h).
//
// Qt 6.4's xcb platform, on finding its connection broken, warns "The X11 connection
// broke (error N). Did the X11 server die?" and calls exit(1); its Xlib I/O error handler
// does the same through Xlib's own exit(1), after Xlib's "XIO: fatal IO error" lines.
// Qt offers no hook for either. So the watch replaces what they say (a message handler
// that drops Qt's messages once the connection is broken, and an Xlib I/O error handler
// of its own) and what they end with (an exit handler that, finding the connection broken,
// prints the line and leaves with _exit(), which an exit handler may call). Both consult
// xcb_connection_has_error() on Qt's own connection, not the text of Qt's warnings, and
// an exit with the connection intact goes on as it would have.
//
// Make one right after QApplication, so that it ends before the connection does. Off X11
// (offscreen, Wayland) it does nothing.
class DisplayLossWatch {
public:
    DisplayLossWatch();
    ~DisplayLossWatch();

    DisplayLossWatch(const DisplayLossWatch&) = delete;
    DisplayLossWatch& operator=(const DisplayLossWatch&) = delete;

private:
    QtMessageHandler m_previousHandler = nullptr;
    bool m_watching = false;
};
