#include "XEmbedTrayWatch.h"

#include "QtXcb.h"

#include <QCoreApplication>

#include <xcb/xfixes.h>

#include <cstdlib>
#include <string>

namespace {

// The screen DISPLAY names; the tray manager of that screen is the one Qt uses.
int displayScreen()
{
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (!xcb_parse_display(nullptr, &host, &display, &screen))
        return 0;
    std::free(host);
    return screen;
}

xcb_window_t rootOf(xcb_connection_t* connection, int screen)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
        if (i == screen)
            return it.data->root;
    }
    return XCB_NONE;
}

constexpr uint32_t OwnerEvents = XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER;

} // namespace

XEmbedTrayWatch::XEmbedTrayWatch(QObject* parent) : QObject(parent)
{
    xcb_connection_t* display = QtXcbConnection();
    if (!display)
        return;
    const int screen = displayScreen();
    root = rootOf(display, screen);
    selection = InternAtom(display, "_NET_SYSTEM_TRAY_S" + std::to_string(screen));
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(display, &xcb_xfixes_id);
    if (root == XCB_NONE || selection == XCB_NONE || !xfixes || !xfixes->present)
        return;
    // XFixes answers a client only after it has told its version; Qt has, on this
    // connection, but saying it again costs one round trip and relies on nothing.
    XcbReply<xcb_xfixes_query_version_reply_t>(
        xcb_xfixes_query_version_reply(display, xcb_xfixes_query_version(display, 1, 0), nullptr));
    connection = display;
    selectionNotify = static_cast<uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    QCoreApplication::instance()->installNativeEventFilter(this);
    xcb_xfixes_select_selection_input(connection, root, selection, OwnerEvents);
    xcb_flush(connection);
}

XEmbedTrayWatch::~XEmbedTrayWatch()
{
    if (!connection)
        return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    xcb_xfixes_select_selection_input(connection, root, selection, 0);
    xcb_flush(connection);
}

bool XEmbedTrayWatch::trayPresent() const
{
    if (!connection)
        return false;
    const XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr));
    return reply && reply->owner != XCB_NONE;
}

bool XEmbedTrayWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != selectionNotify)
        return false;
    const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection == selection && notify->owner != XCB_NONE) {
        // Queued: the filter runs inside Qt's event handling, where making the tray icon
        // (which talks to the X server and the bus) is better left to the event loop.
        QMetaObject::invokeMethod(this, &XEmbedTrayWatch::trayAppeared, Qt::QueuedConnection);
    }
    // Qt sees the event too; it has nothing of its own on this selection.
    return false;
}
