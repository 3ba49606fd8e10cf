#pragma once

#include "RaisedVolumes.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Makes the siren heard on a muted or turned-down workstation (see OutputVolume.h), on a
// thread of its own: the sound server may be slow, absent or hung, and neither the
// window, the acknowledgement nor the siren's own stream may wait for it. raise() and
// restore() only queue the work and return at once; they may be called from any thread.
class VolumeGuard {
public:
    // Starts the thread, which first puts back what an earlier run of the program left
    // raised when it ended without doing so itself (a crash, SIGKILL).
    VolumeGuard();
    // Puts back what is still raised, waiting for the server at most a couple of seconds.
    ~VolumeGuard();
    VolumeGuard(const VolumeGuard&) = delete;
    VolumeGuard& operator=(const VolumeGuard&) = delete;

    // An alarm's siren plays: its stream and its device are made loud enough, once.
    void raise();
    // The siren stopped: the device put back as it was before the run of alarms.
    void restore();

    // Every call in one conversation with the server gives up after this.
    static constexpr int ServerTimeoutMs = 1500;
    // How long a raise looks for the siren's stream at the server.
    static constexpr int FindStreamMs = 2000;
    static constexpr int FindStreamRetryMs = 100;

private:
    enum class Job {
        RestoreLeftover,
        Raise,
        Restore,
    };

    void post(Job job);
    void run();
    void restoreLeftover();
    void raiseNow();
    void restoreNow();
    bool interruptedWhileWaiting();

    RaisedVolumes m_record; // the thread's own

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;  // guarded by m_mutex
    bool m_stopping = false; // guarded by m_mutex

    std::thread m_thread; // last: it starts once the rest is built
};
