#pragma once

#include <QString>

// A listener that has stopped for good (UdpServer's failure handler) leaves a program that
// receives and acknowledges nothing, while senders take their unanswered alarms elsewhere
// or try again. Under a service manager the program ends with ListenerLostExitStatus, so
// that the unit starts a copy with a listener of its own (the alarms pending stay in the
// journal for it), and tells the manager why first (the unit's status). Unsupervised,
// nothing would start it again: the operator learns from the error box that alarms no
// longer arrive, and the window and the alarms pending stay as they are.
//
// On the UI thread, with the listener's message.
void RespondToListenerLoss(const QString& message);

// 70 (EX_SOFTWARE): a socket that can no longer be waited on is a fault of the program or
// the system. Not 69, which the unit leaves ended; any other failure is started again.
inline constexpr int ListenerLostExitStatus = 70;
