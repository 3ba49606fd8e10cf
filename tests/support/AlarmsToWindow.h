#pragma once
// Alarms handed to the alarm window the way its listener hands them over: each through
// TMainForm::UDPReceivePacket (here on the test's thread, not the listener's), and the
// wake-up that sends the window delivered before the call returns, not from the event
// loop, so that a test sees the window as the alarm left it.
#include "Main.h"

#include <QCoreApplication>
#include <QEvent>
#include <chrono>
#include <utility>
#include <vector>

// The window takes up what its way holds for it, as the wake-up it was sent makes it.
inline void TakeUp(TMainForm& form)
{
    QCoreApplication::sendPostedEvents(&form, QEvent::MetaCall);
}

// One alarm, taken up at once. False when the way did not keep it (the list is full).
inline bool Receive(TMainForm& form, TAlarmPacket packet)
{
    const bool kept = form.UDPReceivePacket(std::move(packet));
    TakeUp(form);
    return kept;
}

// One alarm received at `at`, taken up at once.
inline bool ReceiveAt(TMainForm& form, TAlarmPacket packet,
                      std::chrono::system_clock::time_point at)
{
    form.alarms().setClock([at] { return at; });
    const bool kept = Receive(form, std::move(packet));
    form.alarms().setClock(nullptr);
    return kept;
}

// Alarms that came while the window was busy, taken up in one batch, as a storm is.
inline void ReceiveInOneBatch(TMainForm& form, std::vector<TAlarmPacket> packets)
{
    for (TAlarmPacket& packet : packets)
        form.UDPReceivePacket(std::move(packet));
    TakeUp(form);
}
