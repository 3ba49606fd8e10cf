#include "ScreenWake.h"

#include <QGuiApplication>

#include <xcb/dpms.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};

void displayOn(xcb_connection_t* connection)
{
    const xcb_query_extension_reply_t* dpms = xcb_get_extension_data(connection, &xcb_dpms_id);
    if (!dpms || !dpms->present)
        return;
    const std::unique_ptr<xcb_dpms_info_reply_t, FreeReply> info(
        xcb_dpms_info_reply(connection, xcb_dpms_info(connection), nullptr));
    // Forcing a level while DPMS is disabled is an X error (which Qt would print); a
    // display with DPMS disabled is never powered down by it anyway.
    if (info && info->state && info->power_level != XCB_DPMS_DPMS_MODE_ON)
        xcb_dpms_force_level(connection, XCB_DPMS_DPMS_MODE_ON);
}

} // namespace

void WakeScreen()
{
    const auto* app = qGuiApp;
    if (!app)
        return;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return; // not X11: Wayland or the offscreen platform
    xcb_connection_t* connection = x11->connection();
    // Core protocol, so every X server has it: a blanked screen comes back, as it would
    // for a key press.
    xcb_force_screen_saver(connection, XCB_SCREEN_SAVER_RESET);
    displayOn(connection);
    xcb_flush(connection);
}
