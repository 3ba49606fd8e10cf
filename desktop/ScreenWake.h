#pragma once

// Lights the display for an alarm: on X11 it ends a running screen saver (and restarts
// its timer) and, where the server has the DPMS extension and the display is in standby,
// suspend or off, turns the display on. Elsewhere (another platform, a server without
// DPMS) it does what it can and nothing fails. It waits for no answer from the X server.
// It never touches a screen locker: a locked session stays locked, with the alarm window
// on a lit screen behind the lock.
void WakeScreen();
