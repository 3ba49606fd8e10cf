#pragma once

class QWidget;

// Asks the window manager to activate WINDOW: bring it to the workspace shown if it must,
// raise it and give it the keyboard focus (EWMH _NET_ACTIVE_WINDOW, as a pager asks).
// Qt's own activation asks as a program, which several window managers hold back as
// focus stealing. The window must be mapped; a request for a window the window manager
// has not taken on yet is lost, so ask again once it is. Does nothing off X11.
void AskToActivate(const QWidget& window);

// Gives WINDOW the keyboard focus itself, when it is viewable: for a window the window
// manager was asked to activate and left without the focus. Does nothing off X11.
void TakeFocus(const QWidget& window);
