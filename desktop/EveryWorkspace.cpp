#include "EveryWorkspace.h"

#include "QtXcb.h"
#include "WindowManagerRequest.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

constexpr uint32_t AllWorkspaces = 0xFFFFFFFF;

} // namespace

void MarkForEveryWorkspace(const QWidget& window)
{
    xcb_connection_t* connection = QtXcbConnection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t desktop = InternAtom(connection, "_NET_WM_DESKTOP");
    const xcb_atom_t state = InternAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t sticky = InternAtom(connection, "_NET_WM_STATE_STICKY");
    if (desktop == XCB_ATOM_NONE || state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE)
        return;

    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1,
                        &AllWorkspaces);
    // The states Qt is about to set as it maps the window (stay on top) join the ones
    // already there, so STICKY is added to them rather than written over them.
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
    std::vector<xcb_atom_t> states;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* first = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        states.assign(first, first + xcb_get_property_value_length(reply.get()) / 4);
    }
    if (std::find(states.begin(), states.end(), sticky) == states.end())
        states.push_back(sticky);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    xcb_flush(connection);
}

void AskForEveryWorkspace(const QWidget& window)
{
    const auto source = static_cast<uint32_t>(RequestSource::Pager);
    SendWindowManagerRequest(window, "_NET_WM_DESKTOP", {AllWorkspaces, source, 0, 0, 0});
    AskToAddState(window, "_NET_WM_STATE_STICKY", RequestSource::Pager);
}
