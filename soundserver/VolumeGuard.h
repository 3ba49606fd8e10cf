#pragma once

#include "RaisedVolumes.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class PrivateFolder;
class PulseClient;

// Makes the siren heard on a muted or turned-down workstation (see OutputVolume.h), on a
// thread of its own: the sound server may be slow, absent or hung, and neither the
// window, the acknowledgement nor the siren's own stream may wait for it. raise() and
// restore() only queue the work and return at once; they may be called from any thread.
//
// One conversation with the server per run of alarms: the connection is made at the
// run's first alarm and kept to the siren's stop (made again if the server goes away).
// In a storm, an alarm costs nothing while the server has told of no change to any
// stream or device since the last alarm left them raised.
//
// The record of what is raised is kept only in a folder this process owns (see
// keepRecordIn()); until it is given one, the guard reads and writes no file, and what it
// raises is put back from memory alone. A restore that did not finish (no answer, a
// refusal) leaves the record in the folder and is tried again until it does (see
// RetryRestoreMs), so an output is put back soon after the server answers again; so is a
// record a crashed copy left there.
class VolumeGuard {
public:
    // Starts the thread; nothing is read from or written to any file yet.
    VolumeGuard();
    // Puts back what is still raised, waiting for the server at most about two
    // ServerTimeoutMs (a raise under way, then the restore); what is left stays in the
    // folder for the next copy that owns it.
    ~VolumeGuard();
    VolumeGuard(const VolumeGuard&) = delete;
    VolumeGuard& operator=(const VolumeGuard&) = delete;

    // From now on the record is kept in `folder`, which this process owns (claimed) and
    // which outlives the guard; what a dead copy left raised there (a crash, SIGKILL) is
    // put back, at once, or with this run's own at its stop when alarms sound. Any thread.
    void keepRecordIn(const PrivateFolder& folder);

    // An alarm's siren plays: its stream and its device are made loud enough.
    void raise();
    // The siren stopped: the device put back as it was before the run of alarms.
    void restore();

    // The longest one job waits for the server (connecting included).
    static constexpr int ServerTimeoutMs = 1000;
    // How long a raise looks for the siren's stream at the server.
    static constexpr int FindStreamMs = 2000;
    static constexpr int FindStreamRetryMs = 100;
    // A restore that did not finish is tried again after RetryRestoreMs, then twice as
    // long each time up to MaxRetryRestoreMs: a server that comes back is soon found, one
    // that keeps refusing costs next to nothing.
    static constexpr int RetryRestoreMs = 1000;
    static constexpr int MaxRetryRestoreMs = 60000;
    // The thread's nice value: below the listener and the UI thread, which answer and
    // show the alarm; the volume work can wait for them.
    static constexpr int Niceness = 5;

private:
    enum class Job {
        RestoreLeftover,
        Raise,
        Restore,
    };

    void post(Job job);
    void run();
    bool nextJob(Job& job);
    void restoreLeftover();
    void raiseNow();
    void restoreNow();
    PulseClient* connection();
    bool interruptedWhileWaiting();

    // Handed over by keepRecordIn(), taken by the thread's RestoreLeftover.
    std::atomic<const PrivateFolder*> m_givenFolder = nullptr;

    // The thread's own. The folder is used once what a dead copy left there is taken
    // in: a raise queued ahead of that must not write over the dead copy's record.
    const PrivateFolder* m_folder = nullptr;
    RaisedVolumes m_record;
    std::unique_ptr<PulseClient> m_client; // the run's conversation
    bool m_settled = false;                // the last raise left everything as it should be
    bool m_restorePending = false;         // a restore to try again
    int m_retryMs = RetryRestoreMs;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;  // guarded by m_mutex
    bool m_stopping = false; // guarded by m_mutex

    std::thread m_thread; // last: it starts once the rest is built
};
