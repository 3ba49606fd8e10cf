/*
 * Asks the X11 window manager to keep a window above others, by a message to the root window. The
 * atoms and the root are fetched first, each with a blocking round trip; if one is missing, or the
 * platform is not X11, nothing is sent.
 */
#include "StayOnTop.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    // With only_if_exists 0 an unknown name is created, so NONE here means the request failed.
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

void AskToStayOnTop(const QWidget& window)
{
    const auto* app = qGuiApp;
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    // Fetched only for its root field: the root of the window's own screen, where the message must
    // go.
    const std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    const xcb_atom_t above = atom(connection, "_NET_WM_STATE_ABOVE");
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
    // The window manager selects substructure redirection on the root, so this mask is what gets
    // the message to it.
    xcb_send_event(connection, 0, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    // xcb buffers requests; unflushed, this one could sit unsent.
    xcb_flush(connection);
}
