#include "Activation.h"

#include "WindowManagerRequest.h"

#include <xcb/xcb.h>

void AskToActivate(const QWidget& window)
{
    // No timestamp (the current time) and no window of ours active: a pager's request
    // needs neither.
    SendWindowManagerRequest(
        window, "_NET_ACTIVE_WINDOW",
        {static_cast<uint32_t>(RequestSource::Pager), XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0});
}
