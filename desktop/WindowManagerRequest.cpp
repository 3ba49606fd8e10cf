#include "WindowManagerRequest.h"

#include "QtXcb.h"

#include <QWidget>

void SendWindowManagerRequest(const QWidget& window, std::string_view type,
                              const std::array<uint32_t, 5>& data)
{
    xcb_connection_t* connection = QtXcbConnection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    const xcb_atom_t atom = InternAtom(connection, type);
    if (!geometry || atom == XCB_ATOM_NONE)
        return;

    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = id;
    request.type = atom;
    for (size_t i = 0; i < data.size(); ++i)
        request.data.data32[i] = data[i];
    xcb_send_event(connection, 0, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(connection);
}

void AskToAddState(const QWidget& window, std::string_view state, RequestSource source)
{
    xcb_connection_t* connection = QtXcbConnection();
    if (!connection)
        return;
    const xcb_atom_t atom = InternAtom(connection, state);
    if (atom == XCB_ATOM_NONE)
        return;
    constexpr uint32_t Add = 1;
    SendWindowManagerRequest(window, "_NET_WM_STATE",
                             {Add, atom, XCB_ATOM_NONE, static_cast<uint32_t>(source), 0});
}
