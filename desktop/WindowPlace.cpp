#include "WindowPlace.h"

#include "QtXcb.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// How often the frame and the window's place are looked at while it settles, and for
// how long: kwin on Xwayland frames a window some milliseconds after it is painted.
constexpr auto SettlingTick = 10ms;
constexpr int SettlingTicks = 300;
// A reparenting window manager that never tells its frame (no _NET_FRAME_EXTENTS) is
// believed by its frame window's size after this many ticks.
constexpr int ExtentsPatience = 50;
// The place is asked for again this often while the window is not there, and no more
// than MaxAsks times in all: a window manager that puts it elsewhere for good wins.
constexpr int AskEvery = 25;
constexpr int MaxAsks = 6;

QMargins QtFrame(const QWidget& window)
{
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// X11 speaks device pixels; Qt, on a scaled desktop, logical ones. Qt keeps each
// monitor's top-left corner the same in both and scales from there.
QScreen* ScreenAtDevicePoint(QPoint device)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect logical = screen->geometry();
        const QRect native(logical.topLeft(), logical.size() * screen->devicePixelRatio());
        if (native.contains(device))
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

QPoint ToLogical(QPoint device)
{
    const QScreen* screen = ScreenAtDevicePoint(device);
    if (!screen)
        return device;
    const QPoint origin = screen->geometry().topLeft();
    const qreal ratio = screen->devicePixelRatio();
    const QPoint offset = device - origin;
    return origin
           + QPoint(static_cast<int>(std::lround(offset.x() / ratio)),
                    static_cast<int>(std::lround(offset.y() / ratio)));
}

QMargins ToLogical(const QMargins& device, qreal ratio)
{
    const auto scale = [ratio](int v) { return static_cast<int>(std::lround(v / ratio)); };
    return {scale(device.left()), scale(device.top()), scale(device.right()),
            scale(device.bottom())};
}

// The window's X11 id, or none off X11 or before the window is made (asking for the id
// would make it).
std::optional<xcb_window_t> X11Id(const QWidget& window)
{
    if (!QtXcbConnection() || !window.windowHandle())
        return std::nullopt;
    return static_cast<xcb_window_t>(window.winId());
}

// EWMH _NET_FRAME_EXTENTS, in device pixels.
std::optional<QMargins> FrameExtents(xcb_connection_t* connection, xcb_window_t id)
{
    const xcb_atom_t extents = InternAtom(connection, "_NET_FRAME_EXTENTS");
    if (extents == XCB_ATOM_NONE)
        return std::nullopt;
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, extents, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // Left, right, top, bottom.
    return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                    static_cast<int>(v[3]));
}

std::optional<QRect> X11Geometry(xcb_connection_t* connection, xcb_window_t id)
{
    const XcbReply<xcb_get_geometry_reply_t> reply(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    if (!reply)
        return std::nullopt;
    return QRect(reply->x, reply->y, reply->width, reply->height);
}

// Where ID's top-left corner is in ANCESTOR's coordinates.
std::optional<QPoint> X11Position(xcb_connection_t* connection, xcb_window_t id,
                                  xcb_window_t ancestor)
{
    const XcbReply<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, ancestor, 0, 0), nullptr));
    if (!reply)
        return std::nullopt;
    return QPoint(reply->dst_x, reply->dst_y);
}

// The window that holds ID right below the root (the window manager's frame, or ID
// itself), and the root.
std::optional<std::pair<xcb_window_t, xcb_window_t>> TopLevel(xcb_connection_t* connection,
                                                              xcb_window_t id)
{
    for (xcb_window_t top = id;;) {
        const XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, top), nullptr));
        if (!tree)
            return std::nullopt;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return std::pair(top, tree->root);
        top = tree->parent;
    }
}

// The frame the window manager has put around WINDOW, in Qt's logical pixels; none
// while it has not framed it yet: not mapped, in a frame smaller than the window (kwin's
// 1x1 frame before it sizes it), or with no _NET_FRAME_EXTENTS until PATIENT. Qt's own
// idea of the frame (from the window's parent, updated at some later configure) is not
// trusted on X11; elsewhere (the offscreen platform) it is all there is.
std::optional<QMargins> Framed(const QWidget& window, bool patient)
{
    const std::optional<xcb_window_t> id = X11Id(window);
    if (!id)
        return window.windowHandle() ? std::optional(QtFrame(window)) : std::nullopt;
    xcb_connection_t* connection = QtXcbConnection();
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, *id), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return std::nullopt;
    const auto top = TopLevel(connection, *id);
    if (!top)
        return std::nullopt;
    const std::optional<QMargins> extents = FrameExtents(connection, *id);
    const qreal ratio = window.devicePixelRatioF();
    // Not reparented: no window manager, or one that frames nothing in X (sway).
    if (top->first == *id)
        return ToLogical(extents.value_or(QMargins()), ratio);
    const std::optional<QRect> outer = X11Geometry(connection, top->first);
    const std::optional<QRect> inner = X11Geometry(connection, *id);
    const std::optional<QPoint> at = X11Position(connection, *id, top->first);
    if (!outer || !inner || !at || outer->width() < inner->width()
        || outer->height() < inner->height())
        return std::nullopt;
    if (extents)
        return ToLogical(*extents, ratio);
    if (!patient)
        return std::nullopt;
    return ToLogical(QMargins(at->x(), at->y(), outer->width() - inner->width() - at->x(),
                              outer->height() - inner->height() - at->y()),
                     ratio);
}

QRect WorkAreaWithPointer()
{
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Whether the monitors show all of FRAME (it may lie across two of them).
bool AllOnMonitors(const QRect& frame)
{
    QRegion monitors;
    for (const QScreen* screen : QGuiApplication::screens())
        monitors += screen->geometry();
    return QRegion(frame).subtracted(monitors).isEmpty();
}

} // namespace

WindowPlace::WindowPlace(QWidget& window) : window(window)
{
    settling.setInterval(SettlingTick);
    connect(&settling, &QTimer::timeout, this, [this] {
        ++ticks;
        settle();
    });
    // A monitor unplugged or changed while the window is up may leave it where no
    // monitor is.
    const auto watch = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &WindowPlace::screensChanged);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, watch);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &WindowPlace::screensChanged,
            Qt::QueuedConnection);
}

void WindowPlace::beforeShow()
{
    choose();
    // The client area's place, which Qt asks for as it is (static gravity). A move of
    // the frame would go by Qt's idea of the frame, which may not be the window
    // manager's yet.
    window.setGeometry(QRect(asked, window.size()));
}

void WindowPlace::choose()
{
    if (operatorPlace && !AllOnMonitors(operatorPlace->frame))
        operatorPlace.reset();
    centring = !operatorPlace;
    if (centring)
        area = WorkAreaWithPointer();
    asked = operatorPlace ? operatorPlace->client : centred(lastFrame);
    chosenByOperator = false;
}

void WindowPlace::onceShown()
{
    startSettling();
}

void WindowPlace::startSettling()
{
    arrived = false;
    ticks = 0;
    asks = 0;
    settling.start();
    settle();
}

void WindowPlace::settle()
{
    if (arrived || !window.isVisible() || ticks > SettlingTicks) {
        settling.stop();
        return;
    }
    const std::optional<QMargins> frame = Framed(window, ticks >= ExtentsPatience);
    if (!frame)
        return;
    lastFrame = *frame;
    const QPoint place = centring ? centred(*frame) : asked;
    if (place == clientNow() && place == asked) {
        arrived = true;
        settling.stop();
        return;
    }
    // Asked again when the place changed (the frame is known now), and now and then
    // while the window manager has not put the window there.
    if (place != asked || (ticks % AskEvery == 0 && asks < MaxAsks)) {
        asked = place;
        ++asks;
        window.setGeometry(QRect(asked, window.size()));
    }
}

void WindowPlace::beforeHide()
{
    settling.stop();
    const QPoint now = clientNow();
    if ((arrived && now != asked) || chosenByOperator)
        operatorPlace = Place{now, QRect(now, window.size()).marginsAdded(lastFrame)};
}

void WindowPlace::moveToScreen(QScreen* screen)
{
    if (!screen)
        return;
    area = screen->availableGeometry();
    centring = true;
    asked = centred(lastFrame);
    if (!window.isVisible()) {
        operatorPlace = Place{asked, QRect(asked, window.size()).marginsAdded(lastFrame)};
        return;
    }
    chosenByOperator = true;
    window.setGeometry(QRect(asked, window.size()));
    startSettling();
}

void WindowPlace::screensChanged()
{
    if (!window.isVisible())
        return;
    const QRect frame = QRect(clientNow(), window.size()).marginsAdded(lastFrame);
    if (AllOnMonitors(frame))
        return;
    choose();
    window.setGeometry(QRect(asked, window.size()));
    startSettling();
}

QPoint WindowPlace::centred(const QMargins& frame) const
{
    if (area.isEmpty())
        return window.geometry().topLeft();
    // A window larger than the monitor keeps its frame's top-left corner on it.
    const QSize outer = window.size().grownBy(frame);
    const int x = area.x() + (area.width() - outer.width()) / 2;
    const int y = area.y() + (area.height() - outer.height()) / 2;
    return QPoint(std::max(x, area.x()), std::max(y, area.y())) + QPoint(frame.left(), frame.top());
}

// Where the client area's top-left corner really is: on X11 the server's answer, not
// Qt's, which takes a move asked for as done.
QPoint WindowPlace::clientNow() const
{
    if (const std::optional<xcb_window_t> id = X11Id(window)) {
        xcb_connection_t* connection = QtXcbConnection();
        if (const auto top = TopLevel(connection, *id))
            if (const auto at = X11Position(connection, *id, top->second))
                return ToLogical(*at);
    }
    return window.geometry().topLeft();
}
