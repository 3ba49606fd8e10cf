#include "AlarmWay.h"

#include "PendingJournal.h"

#include <utility>

AlarmWay::AlarmWay(std::function<void()> wakeUp) : m_wakeUp(std::move(wakeUp))
{
    setClock(nullptr);
}

std::string AlarmWay::keepJournalIn(const PrivateFolder& folder)
{
    m_intake = std::make_unique<AlarmIntake>(std::make_unique<PendingJournal>(folder));
    std::string complaint = m_intake->takeOver();
    // What was taken over waits in the intake as a batch no datagram woke the window for.
    m_wakeUp();
    return complaint;
}

bool AlarmWay::receive(TAlarmPacket packet)
{
    // The journal has the alarm before the sender's answer leaves: should the window's
    // thread hang or the process die now, the next copy shows it.
    const AlarmIntake::Verdict verdict = m_intake->receive({std::move(packet), m_clock()});
    // Only the alarm that finds the window not yet woken wakes it: the ones that follow
    // before the window's thread gets to it join the same batch, so a storm wakes the
    // window once per batch, not once per datagram.
    if (verdict.wakeUp)
        m_wakeUp();
    return verdict.kept;
}

AlarmWay::Batch AlarmWay::take()
{
    AlarmIntake::Batch taken = m_intake->take();
    Batch batch{std::move(taken.alarms), taken.refused, taken.refused != m_refused};
    m_refused = taken.refused;
    return batch;
}

void AlarmWay::closed(const ReceivedAlarm& alarm)
{
    m_intake->closed(alarm);
}

void AlarmWay::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); });
}
