#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

#include <optional>

class QScreen;
class QWidget;

// Where a window that keeps coming up and going away shows itself: centred in the work
// area of the monitor that holds the pointer (the primary one when none does), never
// across two monitors, until the user moves it; from then on exactly where the user put
// it. Window managers do not centre a window, and some put a window shown again
// elsewhere than it was (mutter 37 px higher each time, the height of its title bar), so
// the place is given every time the window comes up, and given again once the window
// manager has framed it.
class WindowPlace {
public:
    explicit WindowPlace(QWidget& window) : window(window) {}
    WindowPlace(const WindowPlace&) = delete;
    WindowPlace& operator=(const WindowPlace&) = delete;

    // Before the hidden window is shown: moves it to its place.
    void beforeShow();
    // Once the window that came up is shown and framed: moves it back to its place if
    // the window manager put it elsewhere.
    void onceShown();
    // Before the window is hidden: a window no longer where it was put was moved by the
    // user, and that is its place from now on.
    void beforeHide();
    // Moves the window, up, to be centred on SCREEN, as the user moving it there would.
    void moveToScreen(QScreen* screen);

private:
    QPoint centred(const QMargins& frame) const;

    QWidget& window;
    // The work area of the monitor chosen as the window came up.
    QRect area;
    // Where the frame's top-left corner was put.
    QPoint target;
    std::optional<QPoint> userPlace;
};
