/*
 * Speaks to the X11 window manager over Qt's own xcb connection, by two routes. Requests about a
 * managed window travel as client messages through the root window; AskToAddState only fills in
 * such a message and leaves the sending to SendWindowManagerRequest. MarkStates edits the window's
 * property itself. Without a connection or the main atom, nothing is sent or written.
 */
#include "WindowManagerRequest.h"

#include "QtXcb.h"

#include <QWidget>

#include <algorithm>
#include <vector>

void SendWindowManagerRequest(const QWidget& window, std::string_view type,
                              const std::array<uint32_t, 5>& data)
{
    xcb_connection_t* connection = QtXcbConnection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    // Asked for only to learn the root window of the screen this window is on, where the message
    // must go.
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
    // With these masks the event reaches whoever selected substructure events on the root, the
    // window manager among them.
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
    // One message can change two states; XCB_ATOM_NONE leaves the second slot unused.
    SendWindowManagerRequest(window, "_NET_WM_STATE",
                             {Add, atom, XCB_ATOM_NONE, static_cast<uint32_t>(source), 0});
}

void MarkStates(const QWidget& window, std::initializer_list<std::string_view> states)
{
    xcb_connection_t* connection = QtXcbConnection();
    if (!connection)
        return;
    // winId() creates the native window if there is none yet, so the property has something to sit
    // on before the first show.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t property = InternAtom(connection, "_NET_WM_STATE");
    if (property == XCB_ATOM_NONE)
        return;
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, property, XCB_ATOM_ATOM, 0, 1024),
        nullptr));
    std::vector<xcb_atom_t> atoms;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* first = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        // The length is in bytes: 8 bytes are 2 atoms.
        atoms.assign(first, first + xcb_get_property_value_length(reply.get()) / 4);
    }
    for (const std::string_view state : states) {
        const xcb_atom_t atom = InternAtom(connection, state);
        // Also drops a state named twice in the argument, as atoms grows while the loop runs.
        if (atom != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), atom) == atoms.end())
            atoms.push_back(atom);
    }
    // Replacing keeps the earlier states because they were read into atoms first.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, property, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
    xcb_flush(connection);
}
