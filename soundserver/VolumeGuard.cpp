#include "VolumeGuard.h"

#include "OutputVolume.h"
#include "PulseClient.h"

#include <QDeadlineTimer>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace {

bool processAlive(long pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace

VolumeGuard::VolumeGuard()
{
    m_jobs.push_back(Job::RestoreLeftover);
    m_thread = std::thread([this] { run(); });
    // Named so that its cost shows apart in the benchmarks and in top.
    ::pthread_setname_np(m_thread.native_handle(), "zelvo-volume");
}

VolumeGuard::~VolumeGuard()
{
    post(Job::Restore);
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void VolumeGuard::raise()
{
    post(Job::Raise);
}

void VolumeGuard::restore()
{
    post(Job::Restore);
}

void VolumeGuard::post(Job job)
{
    {
        const std::lock_guard lock(m_mutex);
        // A storm of alarms asks for the same thing over and over: once is enough.
        if (!m_jobs.empty() && m_jobs.back() == job)
            return;
        m_jobs.push_back(job);
    }
    m_wake.notify_all();
}

void VolumeGuard::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = m_jobs.front();
            m_jobs.pop_front();
            // At the end only putting back matters.
            if (m_stopping && job == Job::Raise)
                continue;
        }
        switch (job) {
        case Job::RestoreLeftover:
            restoreLeftover();
            break;
        case Job::Raise:
            raiseNow();
            break;
        case Job::Restore:
            restoreNow();
            break;
        }
    }
}

void VolumeGuard::restoreLeftover()
{
    std::optional<RaisedVolumes> left = RaisedVolumes::load();
    if (!left)
        return;
    // Another copy of the program that runs (one that cannot listen is about to end)
    // keeps its own.
    if (left->owner != long(::getpid()) && processAlive(left->owner))
        return;
    m_record = std::move(*left);
    restoreNow();
}

void VolumeGuard::raiseNow()
{
    PulseClient client(QDeadlineTimer(FindStreamMs + ServerTimeoutMs));
    if (!client.connected())
        return;
    // Called once the siren's stream plays; the server may still be setting it up.
    const QDeadlineTimer lookUntil(FindStreamMs);
    while (!OutputVolume::raise(client, m_record, long(::getpid()))) {
        if (lookUntil.hasExpired() || interruptedWhileWaiting())
            return;
    }
}

void VolumeGuard::restoreNow()
{
    if (m_record.devices.empty())
        return;
    PulseClient client{QDeadlineTimer(ServerTimeoutMs)};
    OutputVolume::restore(client, m_record);
}

bool VolumeGuard::interruptedWhileWaiting()
{
    // A little time before the next look; anything newer to do (a stop) ends the search.
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, std::chrono::milliseconds(FindStreamRetryMs),
                           [this] { return m_stopping || !m_jobs.empty(); });
}
