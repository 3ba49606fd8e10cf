#include "VolumeGuard.h"

#include "OutputVolume.h"
#include "PulseClient.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

VolumeGuard::VolumeGuard()
{
    m_thread = std::thread([this] {
        ::setpriority(PRIO_PROCESS, ::gettid(), Niceness);
        run();
    });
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

void VolumeGuard::keepRecordIn(const PrivateFolder& folder)
{
    m_givenFolder.store(&folder);
    post(Job::RestoreLeftover);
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

bool VolumeGuard::nextJob(Job& job)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto ready = [this] { return m_stopping || !m_jobs.empty(); };
        if (!m_restorePending) {
            m_wake.wait(lock, ready);
        } else if (!m_wake.wait_for(lock, std::chrono::milliseconds(m_retryMs), ready)) {
            m_retryMs = std::min(2 * m_retryMs, MaxRetryRestoreMs);
            job = Job::Restore;
            return true;
        }
        if (m_jobs.empty())
            return false;
        job = m_jobs.front();
        m_jobs.pop_front();
        // At the end only putting back matters.
        if (!m_stopping || job == Job::Restore)
            return true;
    }
}

void VolumeGuard::run()
{
    Job job;
    while (nextJob(job)) {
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
    const PrivateFolder* folder = m_givenFolder.load();
    if (folder == m_folder)
        return;
    m_folder = folder;
    // Raised before the folder came, and not yet stopped.
    const bool runUnderWay = !m_record.devices.empty() && !m_restorePending;
    // The folder is ours alone: whoever left a record there has ended, whatever process
    // the record names.
    if (const std::optional<RaisedVolumes> left = RaisedVolumes::load(m_folder))
        m_record.takeInOlder(*left);
    if (m_record.devices.empty())
        return;
    // Kept in the folder from now on, what this run raised before it came too.
    m_record.owner = long(::getpid());
    m_record.save(m_folder);
    // Alarms sound: their stop puts back the dead copy's changes with this run's.
    if (!runUnderWay)
        restoreNow();
}

PulseClient* VolumeGuard::connection()
{
    const QDeadlineTimer deadline(ServerTimeoutMs);
    if (m_client && m_client->connected()) {
        m_client->setDeadline(deadline);
        return m_client.get();
    }
    m_settled = false;
    m_client = std::make_unique<PulseClient>(deadline);
    if (!m_client->connected())
        m_client.reset();
    return m_client.get();
}

void VolumeGuard::raiseNow()
{
    // A new run of alarms: its stop puts back what the record holds.
    m_restorePending = false;
    m_retryMs = RetryRestoreMs;
    PulseClient* client = connection();
    if (!client)
        return;
    if (!client->anythingChanged() && m_settled)
        return;
    m_settled = false;
    // Called once the siren's stream plays; the server may still be setting it up.
    const QDeadlineTimer lookUntil(FindStreamMs);
    for (;;) {
        switch (OutputVolume::raise(*client, m_record, long(::getpid()), m_folder)) {
        case OutputVolume::Raised::Done:
            m_settled = true;
            return;
        case OutputVolume::Raised::NoAnswer:
            return;
        case OutputVolume::Raised::NoStream:
            break;
        }
        if (lookUntil.hasExpired() || interruptedWhileWaiting())
            return;
        client->setDeadline(QDeadlineTimer(ServerTimeoutMs));
    }
}

void VolumeGuard::restoreNow()
{
    m_settled = false;
    if (!m_record.devices.empty()) {
        PulseClient* client = connection();
        m_restorePending = !client || !OutputVolume::restore(*client, m_record, m_folder);
    }
    if (!m_restorePending)
        m_retryMs = RetryRestoreMs;
    // The run is over.
    m_client.reset();
}

bool VolumeGuard::interruptedWhileWaiting()
{
    // A little time before the next look; anything newer to do (a stop) ends the search.
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, std::chrono::milliseconds(FindStreamRetryMs),
                           [this] { return m_stopping || !m_jobs.empty(); });
}
