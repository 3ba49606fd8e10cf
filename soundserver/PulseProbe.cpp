/*
 * Opens a short-lived PulseClient and reports whether it became ready within the time.
 */
#include "PulseProbe.h"

#include "PulseClient.h"

PulseProbe::Result PulseProbe::check(int timeoutMs)
{
    PulseClient client(QDeadlineTimer(timeoutMs), PulseClient::Spawn::AsQtDoes);
    return client.connected() ? Result::Reachable : Result::Unreachable;
}
