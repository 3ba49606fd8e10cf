#include "StayOnTop.h"

#include "QtXcb.h"

#include <QWidget>

void AskToStayOnTop(const QWidget& window)
{
    xcb_connection_t* connection = QtXcbConnection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    const xcb_atom_t state = InternAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t above = InternAtom(connection, "_NET_WM_STATE_ABOVE");
    if (!geometry || state == XCB_ATOM_NONE || above == XCB_ATOM_NONE)
        return;

    // The request a client sends for a managed window (EWMH _NET_WM_STATE): add ABOVE,
    // from a normal application.
    constexpr uint32_t Add = 1;
    constexpr uint32_t FromApplication = 1;
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = id;
    request.type = state;
    request.data.data32[0] = Add;
    request.data.data32[1] = above;
    request.data.data32[2] = XCB_ATOM_NONE;
    request.data.data32[3] = FromApplication;
    xcb_send_event(connection, 0, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(connection);
}
