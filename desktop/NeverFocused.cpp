/*
 * Takes WM_TAKE_FOCUS out of the window's WM_PROTOCOLS by reading the list, filtering a copy and
 * writing it back, then marks the skip states whether or not that worked.
 */
#include "NeverFocused.h"

#include "QtXcb.h"
#include "WindowManagerRequest.h"

#include <QWidget>

#include <vector>

void MarkNeverFocused(const QWidget& window)
{
    xcb_connection_t* connection = QtXcbConnection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t protocols = InternAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t takeFocus = InternAtom(connection, "WM_TAKE_FOCUS");
    if (protocols != XCB_ATOM_NONE && takeFocus != XCB_ATOM_NONE) {
        // The length 64 counts 32-bit units, so up to 64 atoms are read.
        const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, id, protocols, XCB_ATOM_ATOM, 0, 64),
            nullptr));
        // A window without the property answers with format 0 and type none, and nothing is
        // written.
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* first = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
            // The length is in bytes and an atom takes 4, so 12 bytes give 3 atoms.
            std::vector<xcb_atom_t> kept(first,
                                         first + xcb_get_property_value_length(reply.get()) / 4);
            std::erase(kept, takeFocus);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, protocols, XCB_ATOM_ATOM, 32,
                                static_cast<uint32_t>(kept.size()), kept.data());
        }
    }
    MarkStates(window, {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
}
