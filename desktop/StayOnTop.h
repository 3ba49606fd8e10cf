#pragma once

class QWidget;

// Asks the window manager once more to keep WINDOW above ordinary windows
// (_NET_WM_STATE_ABOVE), for a window that is mapped and managed. Qt sets that state
// only as a window is mapped; a window manager that drops it (see TMainForm) is asked
// again this way. Does nothing off X11.
void AskToStayOnTop(const QWidget& window);
