#include "FrameWatch.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcbext.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

using namespace std::chrono_literals;

namespace {

// kwin on Xwayland frames a window some milliseconds after it is painted, and sets
// _NET_FRAME_EXTENTS with the frame; a window manager that has not set them by now
// never will.
constexpr auto ExtentsPatience = 500ms;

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

// EWMH _NET_FRAME_EXTENTS (left, right, top, bottom), in device pixels.
std::optional<QMargins> Extents(const xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 32
        || xcb_get_property_value_length(const_cast<xcb_get_property_reply_t*>(reply)) != 16)
        return std::nullopt;
    const auto* v = static_cast<const uint32_t*>(
        xcb_get_property_value(const_cast<xcb_get_property_reply_t*>(reply)));
    return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                    static_cast<int>(v[3]));
}

} // namespace

FrameWatch::Pending::Pending(xcb_connection_t* connection, unsigned int sequence)
    : connection(connection), sequence(sequence)
{
}

FrameWatch::Pending::Pending(Pending&& other) noexcept
    : connection(std::exchange(other.connection, nullptr)), sequence(other.sequence)
{
}

FrameWatch::Pending::~Pending()
{
    if (connection)
        xcb_discard_reply(connection, sequence);
}

template <typename Reply>
XcbReply<Reply> FrameWatch::Pending::take()
{
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (!connection || !xcb_poll_for_reply(connection, sequence, &reply, &error))
        return nullptr;
    connection = nullptr;
    std::free(error);
    return XcbReply<Reply>(static_cast<Reply*>(reply));
}

FrameWatch::FrameWatch(QWidget& window, std::function<void(const Sighting&)> seen)
    : window(window), seen(std::move(seen)), connection(QtXcbConnection())
{
    patience.setSingleShot(true);
    patience.setInterval(ExtentsPatience);
    connect(&patience, &QTimer::timeout, this, &FrameWatch::look);
    if (!connection) {
        window.installEventFilter(this);
        return;
    }
    extentsAtom = InternAtom(connection, "_NET_FRAME_EXTENTS");
    markerAtom = InternAtom(connection, "_ZELVO_FRAME_WATCH");
    // The markers go to a window of this watch's own, unmapped and unmanaged, that no
    // window manager looks at: a property changed on the window itself would reach the
    // window manager too (and move Qt's idea of the server's time).
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    marker = xcb_generate_id(connection);
    const uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, marker, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_flush(connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

FrameWatch::~FrameWatch()
{
    if (!connection)
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    xcb_destroy_window(connection, marker);
    xcb_flush(connection);
}

void FrameWatch::start()
{
    watching = true;
    patience.start();
    look();
}

void FrameWatch::stop()
{
    watching = false;
    patience.stop();
    lookAgain = false;
    // Answers still on their way are dropped as they come.
    round.reset();
}

void FrameWatch::look()
{
    if (!watching)
        return;
    if (!connection) {
        report({window.windowHandle() ? std::optional(QtFrame(window)) : std::nullopt,
                window.geometry().topLeft()});
        return;
    }
    // Asking for the window's id would make the window.
    if (!window.windowHandle())
        return;
    if (round) {
        lookAgain = true;
        return;
    }
    id = static_cast<xcb_window_t>(window.winId());
    Round first;
    first.about = id;
    first.replies.emplace_back(connection, xcb_get_window_attributes(connection, id).sequence);
    first.replies.emplace_back(
        connection,
        xcb_get_property(connection, 0, id, extentsAtom, XCB_ATOM_CARDINAL, 0, 4).sequence);
    first.replies.emplace_back(connection, xcb_get_geometry(connection, id).sequence);
    first.replies.emplace_back(connection, xcb_query_tree(connection, id).sequence);
    ask(std::move(first));
}

void FrameWatch::ask(Round next)
{
    round = std::move(next);
    // An empty append changes nothing but is told as PropertyNotify, after the replies
    // to everything asked before it.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, marker, markerAtom, XCB_ATOM_INTEGER, 32,
                        0, nullptr);
    roundMarker = ++markersSent;
    xcb_flush(connection);
}

bool FrameWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = static_cast<const xcb_property_notify_event_t*>(message);
        if (e->window == marker && e->atom == markerAtom) {
            ++markersSeen;
            if (round && markersSeen == roundMarker)
                answered();
        } else if (watching && e->atom == extentsAtom && e->window == id) {
            look();
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        const auto* e = static_cast<const xcb_configure_notify_event_t*>(message);
        if (watching && (e->window == id || (frame != XCB_WINDOW_NONE && e->window == frame)))
            look();
        break;
    }
    case XCB_MAP_NOTIFY:
        if (watching && static_cast<const xcb_map_notify_event_t*>(message)->window == id)
            look();
        break;
    case XCB_REPARENT_NOTIFY:
        if (watching && static_cast<const xcb_reparent_notify_event_t*>(message)->window == id)
            look();
        break;
    default:
        break;
    }
    return false;
}

void FrameWatch::answered()
{
    Round done = std::move(*round);
    round.reset();
    if (done.step == Round::Step::Window)
        windowAnswered(done);
    else
        ancestorAnswered(done);
    if (!round && std::exchange(lookAgain, false))
        look();
}

void FrameWatch::windowAnswered(Round& done)
{
    const auto attributes = done.replies[0].take<xcb_get_window_attributes_reply_t>();
    const auto property = done.replies[1].take<xcb_get_property_reply_t>();
    const auto geometry = done.replies[2].take<xcb_get_geometry_reply_t>();
    const auto tree = done.replies[3].take<xcb_query_tree_reply_t>();
    if (!attributes || !geometry || !tree)
        return;
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
        report({std::nullopt, {}});
        return;
    }
    extents = Extents(property.get());
    inner = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
    root = tree->root;
    // Not reparented: no window manager, or one that frames nothing in X (sway).
    if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) {
        report({ToLogical(extents.value_or(QMargins()), window.devicePixelRatioF()),
                ToLogical(inner.topLeft())});
        return;
    }
    askAbout(tree->parent);
}

// Whether ANCESTOR is the frame (its parent the root), its size, and where the window is
// in it and on the root.
void FrameWatch::askAbout(xcb_window_t ancestor)
{
    Round next;
    next.step = Round::Step::Ancestor;
    next.about = ancestor;
    next.replies.emplace_back(connection, xcb_query_tree(connection, ancestor).sequence);
    next.replies.emplace_back(connection, xcb_get_geometry(connection, ancestor).sequence);
    next.replies.emplace_back(connection,
                              xcb_translate_coordinates(connection, id, ancestor, 0, 0).sequence);
    next.replies.emplace_back(connection,
                              xcb_translate_coordinates(connection, id, root, 0, 0).sequence);
    ask(std::move(next));
}

void FrameWatch::ancestorAnswered(Round& done)
{
    const auto tree = done.replies[0].take<xcb_query_tree_reply_t>();
    const auto outer = done.replies[1].take<xcb_get_geometry_reply_t>();
    const auto at = done.replies[2].take<xcb_translate_coordinates_reply_t>();
    const auto client = done.replies[3].take<xcb_translate_coordinates_reply_t>();
    if (!tree || !outer || !at || !client)
        return;
    // The window that holds the window right below the root is the window manager's frame.
    if (tree->parent != tree->root && tree->parent != XCB_WINDOW_NONE) {
        askAbout(tree->parent);
        return;
    }
    follow(done.about);
    const QPoint corner = ToLogical(QPoint(client->dst_x, client->dst_y));
    // A frame smaller than the window is not the window manager's yet (kwin's 1x1).
    if (outer->width < inner.width() || outer->height < inner.height()) {
        report({std::nullopt, corner});
        return;
    }
    const qreal ratio = window.devicePixelRatioF();
    if (extents) {
        report({ToLogical(*extents, ratio), corner});
        return;
    }
    if (patience.isActive()) {
        report({std::nullopt, corner});
        return;
    }
    report({ToLogical(QMargins(at->dst_x, at->dst_y, outer->width - inner.width() - at->dst_x,
                               outer->height - inner.height() - at->dst_y),
                      ratio),
            corner});
}

// The frame's own moves and resizes are told to whoever selected them on it.
void FrameWatch::follow(xcb_window_t top)
{
    if (top == frame)
        return;
    frame = top;
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Checked, and the check dropped: a frame gone meanwhile is no error worth a word.
    xcb_discard_reply(
        connection,
        xcb_change_window_attributes_checked(connection, frame, XCB_CW_EVENT_MASK, &mask).sequence);
    xcb_flush(connection);
}

void FrameWatch::report(const Sighting& sighting)
{
    if (watching)
        seen(sighting);
}

bool FrameWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watching && watched == &window
        && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        look();
    return false;
}

QPoint FrameWatch::clientNow() const
{
    if (!connection || !window.windowHandle())
        return window.geometry().topLeft();
    const auto self = static_cast<xcb_window_t>(window.winId());
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, self), nullptr));
    if (!geometry)
        return window.geometry().topLeft();
    const XcbReply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, self, geometry->root, 0, 0), nullptr));
    return at ? ToLogical(QPoint(at->dst_x, at->dst_y)) : window.geometry().topLeft();
}
