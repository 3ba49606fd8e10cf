#pragma once

class QWidget;

// Keeps the window manager from ever giving WINDOW the keyboard focus, for a window that
// only shows something and must not take the focus from the window the user types into.
// With Qt::WindowDoesNotAcceptFocus Qt says the window takes no input (ICCCM input hint
// false) but still offers WM_TAKE_FOCUS, which window managers read as a window that
// takes the focus itself when asked: that offer is withdrawn. The window is also left out
// of taskbars and pagers (_NET_WM_STATE_SKIP_TASKBAR, _NET_WM_STATE_SKIP_PAGER), where
// picking it would activate it. Call it once WINDOW is made and before it is mapped; Qt
// writes its protocols again only when it makes the window anew. Does nothing off X11.
void MarkNeverFocused(const QWidget& window);
