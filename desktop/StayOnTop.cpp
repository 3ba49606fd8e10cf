/*
 * Requests the above state with an application, not a pager, as source.
 */
#include "StayOnTop.h"

#include "WindowManagerRequest.h"

void AskToStayOnTop(const QWidget& window)
{
    AskToAddState(window, "_NET_WM_STATE_ABOVE", RequestSource::Application);
}
