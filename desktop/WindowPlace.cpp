#include "WindowPlace.h"

#include "QtXcb.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// The frame the window manager put around WINDOW (EWMH _NET_FRAME_EXTENTS). Qt learns
// of a frame at the window's next move; kwin frames a window without moving it, and Qt
// then takes the client area's corner for the frame's. Off X11, or where the window
// manager does not say, Qt's own idea of the frame.
QMargins FrameOf(const QWidget& window)
{
    const QMargins qtFrame(window.geometry().left() - window.frameGeometry().left(),
                           window.geometry().top() - window.frameGeometry().top(),
                           window.frameGeometry().right() - window.geometry().right(),
                           window.frameGeometry().bottom() - window.geometry().bottom());
    xcb_connection_t* connection = QtXcbConnection();
    // A window not made yet has no frame; asking for its id would make it.
    if (!connection || !window.windowHandle())
        return qtFrame;
    const xcb_atom_t extents = InternAtom(connection, "_NET_FRAME_EXTENTS");
    if (extents == XCB_ATOM_NONE)
        return qtFrame;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, extents, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return qtFrame;
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // Left, right, top, bottom.
    return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                    static_cast<int>(v[3]));
}

// Where the frame's top-left corner is.
QPoint FrameCorner(const QWidget& window, const QMargins& frame)
{
    return window.geometry().topLeft() - QPoint(frame.left(), frame.top());
}

QRect WorkAreaWithPointer()
{
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

void WindowPlace::beforeShow()
{
    if (!userPlace)
        area = WorkAreaWithPointer();
    target = userPlace ? *userPlace : centred(FrameOf(window));
    window.move(target);
}

void WindowPlace::onceShown()
{
    // Framed now, the window's outer size is known: the centre is found again with it.
    const QMargins frame = FrameOf(window);
    if (!userPlace)
        target = centred(frame);
    // The client area's place, which Qt asks for as it is (static gravity): Qt's move of
    // the frame goes by Qt's idea of the frame, which may not be the window manager's yet.
    if (FrameCorner(window, frame) != target && window.windowHandle())
        window.windowHandle()->setPosition(target + QPoint(frame.left(), frame.top()));
}

void WindowPlace::beforeHide()
{
    const QPoint now = FrameCorner(window, FrameOf(window));
    if (now != target)
        userPlace = now;
}

void WindowPlace::moveToScreen(QScreen* screen)
{
    area = screen->geometry();
    const QMargins frame = FrameOf(window);
    target = centred(frame);
    userPlace = target;
    if (window.windowHandle())
        window.windowHandle()->setPosition(target + QPoint(frame.left(), frame.top()));
    else
        window.move(target);
}

QPoint WindowPlace::centred(const QMargins& frame) const
{
    if (area.isEmpty())
        return window.frameGeometry().topLeft();
    // Until the window manager has framed it the frame's size is unknown and the client
    // area is centred. A window larger than the monitor keeps its top-left corner on it.
    const QSize outer = window.size().grownBy(frame);
    const int x = area.x() + (area.width() - outer.width()) / 2;
    const int y = area.y() + (area.height() - outer.height()) / 2;
    return {std::max(x, area.x()), std::max(y, area.y())};
}
