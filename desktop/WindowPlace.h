#pragma once

#include "FrameWatch.h"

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
// it, and followed (FrameWatch) until the window is seen there. Only then does a move
// count as the operator's: the window manager's placement and the program's own moves
// never do.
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
    // How far the window has come to its place since it came up. Hidden becomes Unframed
    // as the window is painted (onceShown), sent to a monitor, or left where no monitor
    // is (startSettling); each sighting then makes it Unframed, Placing or Placed (seen);
    // the deadline or a hidden window makes it Unsettled; beforeShow and beforeHide make
    // it Hidden (settleAs).
    enum class Settling {
        // Not up, or up and not yet painted: the place is asked for, nothing is watched.
        Hidden,
        // Up, and the window manager has not framed it yet: its frame decides where the
        // client area goes, so the place waits for it.
        Unframed,
        // Framed, asked for its place, not yet seen there.
        Placing,
        // Seen at its place: a move from now on is the operator's.
        Placed,
        // Not seen there in time, or hidden meanwhile: where the window manager put it
        // stands, and no move counts as the operator's.
        Unsettled,
    };
    // Whose place the window goes to.
    enum class Aim {
        // Centred on the monitor that held the pointer as it came up.
        PointersMonitor,
        // Centred on a monitor the operator chose while it was up: the operator's place
        // once it is hidden.
        OperatorsMonitor,
        // Where the operator put it.
        OperatorsPlace,
    };
    // The operator's place: the client area's corner, and the frame's rectangle there.
    struct Place {
        QPoint client;
        QRect frame;
    };

    void choose();
    void ask(QPoint place);
    void startSettling();
    void settleAs(Settling end);
    void seen(const Sighting& sighting);
    void askAgain();
    void screensChanged();
    QPoint centred(const QMargins& frame) const;

    QWidget& window;
    Settling settling = Settling::Hidden;
    Aim aim = Aim::PointersMonitor;
    // The work area the window is centred on, unless it goes to the operator's place.
    QRect area;
    // Where the program last put the client area's top-left corner.
    QPoint asked;
    // While it settles: asked again now and then, a few times at most.
    QTimer again;
    int asks = 0;
    bool askDue = false;
    QTimer deadline;
    // The frame last seen, in Qt's logical pixels; a guess for the next showing.
    QMargins lastFrame;
    std::optional<Place> operatorPlace;
    FrameWatch watch;
};
