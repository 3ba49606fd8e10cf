#include "AlarmIntake.h"

#include <functional>
#include <string_view>
#include <utility>

namespace {

constexpr std::size_t MaxRefusedTracked = 100000;

std::size_t hashOf(const TAlarmPacket& packet)
{
    const std::hash<std::u32string_view> hash;
    return hash(packet.Local) * 31 + hash(packet.Mensagem);
}

} // namespace

AlarmIntake::AlarmIntake(std::unique_ptr<PendingJournal> journal) : m_journal(std::move(journal)) {}

std::string AlarmIntake::takeOver()
{
    const std::lock_guard lock(m_mutex);
    if (!m_journal)
        return {};
    PendingJournal::Leftover leftover = m_journal->takeOver();
    m_kept = leftover.alarms;
    m_batch.addAll(std::move(leftover.alarms));
    return leftover.complaint;
}

AlarmIntake::Verdict AlarmIntake::receive(ReceivedAlarm alarm)
{
    const std::lock_guard lock(m_mutex);
    Verdict verdict;
    if (m_kept.add(alarm) == PendingAlarms::Added::Refused) {
        if (m_refused.size() < MaxRefusedTracked && m_refused.insert(hashOf(alarm.packet)).second)
            verdict.wakeUp = !std::exchange(m_woken, true);
        return verdict;
    }
    m_refused.erase(hashOf(alarm.packet));
    // Written before it is answered: should the process die between the two, the sender,
    // without an answer, tries again; the other way round, an acknowledged alarm would be
    // gone. A write that fails is said once and costs neither the "ACK" nor the window.
    if (m_journal)
        m_journal->added(alarm, m_kept);
    m_batch.add(std::move(alarm));
    verdict.kept = true;
    verdict.wakeUp = !std::exchange(m_woken, true);
    return verdict;
}

AlarmIntake::Batch AlarmIntake::take()
{
    const std::lock_guard lock(m_mutex);
    m_woken = false;
    return {std::exchange(m_batch, PendingAlarms{}), m_refused.size()};
}

void AlarmIntake::closed(const ReceivedAlarm& alarm)
{
    const std::lock_guard lock(m_mutex);
    // Not kept as received then: a repeat since made it a new alarm, still pending.
    if (!m_kept.close(alarm))
        return;
    if (m_journal)
        m_journal->closed(alarm, m_kept);
    if (m_kept.empty())
        m_refused.clear();
}
