/*
 * Writes the all-workspaces value and the sticky state onto the window itself before it is mapped,
 * or sends both to the window manager as requests afterwards.
 */
#include "EveryWorkspace.h"

#include "QtXcb.h"
#include "WindowManagerRequest.h"

#include <QWidget>

namespace {

constexpr uint32_t AllWorkspaces = 0xFFFFFFFF;

} // namespace

void MarkForEveryWorkspace(const QWidget& window)
{
    xcb_connection_t* connection = QtXcbConnection();
    if (!connection)
        return;
    const xcb_atom_t desktop = InternAtom(connection, "_NET_WM_DESKTOP");
    // Returning here skips the sticky state as well, which is marked last.
    if (desktop == XCB_ATOM_NONE)
        return;
    // winId() makes the native window if there is none yet, so the property can be set before the
    // first show.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window.winId()), desktop, XCB_ATOM_CARDINAL, 32,
                        1, &AllWorkspaces);
    MarkStates(window, {"_NET_WM_STATE_STICKY"});
}

void AskForEveryWorkspace(const QWidget& window)
{
    const auto source = static_cast<uint32_t>(RequestSource::Pager);
    SendWindowManagerRequest(window, "_NET_WM_DESKTOP", {AllWorkspaces, source, 0, 0, 0});
    AskToAddState(window, "_NET_WM_STATE_STICKY", RequestSource::Pager);
}
