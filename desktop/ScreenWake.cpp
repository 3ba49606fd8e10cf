#include "ScreenWake.h"

#include "QtXcb.h"

#include <xcb/dpms.h>

namespace {

void displayOn(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* dpms = xcb_get_extension_data(connection, &xcb_dpms_id);
    if (!dpms || !dpms->present)
        return;
    const XcbReply<xcb_dpms_info_reply_t> info(
        xcb_dpms_info_reply(connection, xcb_dpms_info(connection), nullptr));
    // Forcing a level while DPMS is disabled is an X error (which Qt would print); a
    // display with DPMS disabled is never powered down by it anyway.
    if (info && info->state && info->power_level != XCB_DPMS_DPMS_MODE_ON)
        xcb_dpms_force_level(connection, XCB_DPMS_DPMS_MODE_ON);
}

} // namespace

void WakeScreen()
{
    xcb_connection_t* connection = QtXcbConnection();
    if (!connection)
        return; // not X11: Wayland or the offscreen platform
    // Core protocol, so every X server has it: a blanked screen comes back, as it would
    // for a key press.
    xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_RESET);
    displayOn(connection);
    xcb_flush(connection);
}
