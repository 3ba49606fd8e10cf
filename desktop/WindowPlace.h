#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <optional>

class QScreen;
class QWidget;

// Where a window that keeps coming up and going away shows itself: centred in the work
// area of the monitor that holds the pointer (the primary one when none does), never
// across two monitors, until the operator moves it; from then on exactly where the
// operator put it, for as long as the monitors show all of it there (one unplugged or
// made smaller since forgets the place).
//
// Window managers do not centre a window, some put a window shown again elsewhere than
// it was (mutter 37 px higher each time, the height of its title bar), and some frame it
// only after it is mapped and painted (kwin on Xwayland: a frame still 1x1 then). So the
// place is given as the window comes up, given again once the window manager has framed
// it, and checked until the window is seen there. Only then does a move count as the
// operator's: the window manager's placement and the program's own moves never do.
class WindowPlace : public QObject {
public:
    explicit WindowPlace(QWidget& window);
    WindowPlace(const WindowPlace&) = delete;
    WindowPlace& operator=(const WindowPlace&) = delete;

    // Before the hidden window is shown: moves it to its place.
    void beforeShow();
    // Once the window that came up is painted: puts it at its place once framed.
    void onceShown();
    // Before the window is hidden: a window no longer where it was seen put was moved by
    // the operator, and that is its place from now on.
    void beforeHide();
    // The operator asked for the window on SCREEN (a click on that monitor's mark of the
    // alarm): its frame is centred on that monitor's work area, and that is the
    // operator's place from now on, as if dragged there.
    void moveToScreen(QScreen* screen);

private:
    // The operator's place: the client area's corner, and the frame's rectangle there.
    struct Place {
        QPoint client;
        QRect frame;
    };

    void choose();
    void startSettling();
    void settle();
    void screensChanged();
    QPoint centred(const QMargins& frame) const;
    QPoint clientNow() const;

    QWidget& window;
    // Polls for the window manager's frame and for the window's arrival at its place.
    QTimer settling;
    int ticks = 0;
    int asks = 0;
    // The work area of the monitor chosen as the window came up, when it is centred.
    QRect area;
    bool centring = true;
    // Where the program last put the client area's top-left corner.
    QPoint asked;
    // Seen at that place, framed, since it came up: moves from then on are the operator's.
    bool arrived = false;
    // Put at the operator's request (moveToScreen): the place is the operator's.
    bool chosenByOperator = false;
    // The frame last seen, in Qt's logical pixels; a guess for the next showing.
    QMargins lastFrame;
    std::optional<Place> operatorPlace;
};
