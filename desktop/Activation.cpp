#include "Activation.h"

#include "QtXcb.h"
#include "WindowManagerRequest.h"

#include <QWidget>

#include <xcb/xcb.h>

void AskToActivate(const QWidget& window)
{
    // No timestamp (the current time) and no window of ours active: a pager's request
    // needs neither.
    SendWindowManagerRequest(
        window, "_NET_ACTIVE_WINDOW",
        {static_cast<uint32_t>(RequestSource::Pager), XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0});
}

void TakeFocus(const QWidget& window)
{
    xcb_connection_t* connection = QtXcbConnection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, id), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return;
    // Checked, so that a window unmapped meanwhile costs an error here, not one Qt reports.
    const XcbReply<xcb_generic_error_t> error(xcb_request_check(
        connection,
        xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME)));
}
