#pragma once

class QWidget;

// Puts WINDOW on every workspace (EWMH: _NET_WM_DESKTOP 0xFFFFFFFF and the state
// _NET_WM_STATE_STICKY; some window managers act on only one of the two), so that it is
// seen on whichever workspace the user goes to. Does nothing off X11.
//
// Before the window is mapped (hidden, withdrawn) its properties say so, which the
// window manager reads as it takes the window on.
void MarkForEveryWorkspace(const QWidget& window);
// Once the window is mapped and managed, the window manager is asked; it drops both
// properties whenever the window is withdrawn, so a window shown again before the window
// manager got to its withdrawal needs this too.
void AskForEveryWorkspace(const QWidget& window);
