#pragma once

#include "QtXcb.h"

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

class QWidget;

// The window as the window system last showed it, in Qt's logical pixels: the frame the
// window manager has put around it (none while it has not framed it yet) and where the
// client area's top-left corner is.
struct Sighting {
    std::optional<QMargins> frame;
    QPoint client;
};

// Tells, while it watches, how the window manager frames a window and where it puts it:
// a fresh sighting each time the X server tells of a change (the window mapped,
// reparented, moved, its frame moved or resized, _NET_FRAME_EXTENTS set) and each time
// one is asked for with look(). On X11 the questions go out together and their answers
// are collected, without waiting for them, once a marker property changed after them
// comes back as an event; the UI thread never blocks on the server while it watches.
// Off X11 (the offscreen platform) the widget's own moves and Qt's frame are all there is.
class FrameWatch : public QObject, private QAbstractNativeEventFilter {
public:
    FrameWatch(QWidget& window, std::function<void(const Sighting&)> seen);
    ~FrameWatch() override;
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    // Watches from now on, and looks at once.
    void start();
    void stop();
    // A fresh sighting soon (at once off X11).
    void look();
    // Where the client area's corner is at this moment, asked of the server and waited
    // for: for the one-off decisions that cannot wait (the window about to be hidden).
    QPoint clientNow() const;

private:
    // A request whose reply is taken later, or dropped unread with the request.
    class Pending {
    public:
        Pending(xcb_connection_t* connection, unsigned int sequence);
        Pending(Pending&& other) noexcept;
        Pending& operator=(Pending&&) = delete;
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
        ~Pending();
        // The reply, if it has come (null for an error or when it has not).
        template <typename Reply>
        XcbReply<Reply> take();

    private:
        xcb_connection_t* connection;
        unsigned int sequence;
    };
    // What one round of questions asked, answered once its marker comes back.
    struct Round {
        enum class Step {
            Window,
            Ancestor
        } step = Step::Window;
        xcb_window_t about = XCB_WINDOW_NONE;
        std::vector<Pending> replies;
    };

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;
    void ask(Round round);
    void answered();
    void windowAnswered(Round& round);
    void ancestorAnswered(Round& round);
    void askAbout(xcb_window_t ancestor);
    void report(const Sighting& sighting);
    void follow(xcb_window_t frame);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget& window;
    std::function<void(const Sighting&)> seen;
    xcb_connection_t* connection = nullptr;
    xcb_atom_t extentsAtom = XCB_ATOM_NONE;
    xcb_atom_t markerAtom = XCB_ATOM_NONE;
    xcb_window_t marker = XCB_WINDOW_NONE;
    bool watching = false;
    // A window manager that never tells its frame (no _NET_FRAME_EXTENTS) is believed by
    // its frame window's size once this has run out.
    QTimer patience;
    // The round whose answers are awaited, and whether a change came meanwhile.
    std::optional<Round> round;
    bool lookAgain = false;
    // Markers sent and seen: a round is answered when the marker sent after it is seen.
    unsigned int markersSent = 0;
    unsigned int markersSeen = 0;
    unsigned int roundMarker = 0;
    // What the first round learnt, kept while the window's ancestors are asked for.
    xcb_window_t id = XCB_WINDOW_NONE;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::optional<QMargins> extents;
    QRect inner;
    // The window manager's frame whose moves are followed.
    xcb_window_t frame = XCB_WINDOW_NONE;
};
