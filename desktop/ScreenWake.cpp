#include "ScreenWake.h"

#include "QtXcb.h"

#include <xcb/dpms.h>

namespace {

// Asks for the display to be on, without asking first what it is: an alarm costs the
// program no round trip to the X server. Forcing "on" a display that is on changes
// nothing (the server does it itself whenever DPMS is turned off). While DPMS is
// disabled the server refuses the request, which is harmless, since a display with DPMS
// disabled is never powered down by it; that refusal is dropped here rather than left for
// Qt, which would print it as an X error.
void displayOn(xcb_connection_t* connection)
{
    // Asked once per connection: XCB keeps the answer.
    const xcb_query_extension_reply_t* dpms = xcb_get_extension_data(connection, &xcb_dpms_id);
    if (!dpms || !dpms->present)
        return;
    const xcb_void_cookie_t request =
        xcb_dpms_force_level_checked(connection, XCB_DPMS_DPMS_MODE_ON);
    xcb_discard_reply(connection, request.sequence);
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
