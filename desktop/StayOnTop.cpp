#include "StayOnTop.h"

#include "QtXcb.h"
#include "WindowManagerRequest.h"

#include <QWidget>

void AskToStayOnTop(const QWidget& window)
{
    xcb_connection_t* connection = QtXcbConnection();
    if (!connection)
        return;
    const xcb_atom_t above = InternAtom(connection, "_NET_WM_STATE_ABOVE");
    if (above == XCB_ATOM_NONE)
        return;
    constexpr uint32_t Add = 1;
    SendWindowManagerRequest(
        window, "_NET_WM_STATE",
        {Add, above, XCB_ATOM_NONE, static_cast<uint32_t>(RequestSource::Application), 0});
}
