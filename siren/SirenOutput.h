#pragma once

#include <QAudio>
#include <QAudioFormat>
#include <QElapsedTimer>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class LoopingSampleSource;
class QAudioSink;
class QTimer;
struct WaveData;

// The audio thread's half of the siren: one long-lived QAudioSink pulling from the
// looping source. It follows the source: while the source sounds the sink runs, opened
// at the first need and resumed after a pause; once the source is silenced and its zeros
// have flushed the sink, the sink is paused, so an idle program neither feeds the server
// nor wakes up.
//
// The sound system is first touched by prepare(), which the player asks for as it is
// made, and only once a server answers (see PulseProbe.h): Qt's backend connects and
// learns the devices then, so that the first alarm only has to open its stream. No
// stream is opened before the first alarm, so nothing wakes up until then. From then on a sink is
// kept open, paused when silent, so that the loss of the server is noticed at once: the thread then
// waits, probing, until a server answers again, and only then lets Qt's backend retry its
// connection; a new sink follows, and the siren goes on if it should. Any other failure to open is
// retried after RetryMs, slower after a run of failures.
class SirenOutput : public QObject {
    Q_OBJECT
public:
    static constexpr int BufferMs = 60;
    // The siren's first tenth of a second is nearly silent: it marks each restart of a
    // sounding siren. A siren that starts from silence begins after it, to be heard as
    // soon as the stream plays.
    static constexpr int SoftStartMs = 100;
    static constexpr int RetryMs = 500;
    static constexpr int SlowRetryMs = 5000;
    static constexpr int FastRetries = 12;    // covers the backend's own 3 s delay
    static constexpr int IdleProbeMs = 30000; // no server and nothing to play: a
                                              // play() cuts the wait short
    static constexpr int ProbeTimeoutMs = 1000;
    static constexpr int MinProbeGapMs = 100; // alarms may come by the thousand
    static constexpr int StuckIdleMs = 300;
    // Zeros played after a stop before the sink is paused: two buffers, so that what the
    // sink held of the siren is gone from it even if the audio thread runs late.
    static constexpr int FlushBeforePauseMs = 2 * BufferMs;

    // Made in any thread, then moved to the audio thread with its children.
    explicit SirenOutput(const WaveData& wave);
    ~SirenOutput() override;

    // The source the sink pulls from. Its restart() and silence() may be called from
    // any thread while this object lives; call sync() afterwards.
    LoopingSampleSource* source() const { return m_source; }

    // Brings the sink in line with the source. Safe to queue from any thread, as often
    // as wanted: every call looks at the state of the moment.
    void sync();

    // Connects Qt's backend to the sound server when one answers; does nothing without
    // one (the first sync() tries again). Safe to queue from any thread.
    void prepare();

    // Any thread: cuts short a wait for the sound server, so that it is probed at once.
    void wake();

    // Any thread: an alarm starts the siren. playingForAlarm() follows once the sink
    // plays it, however long the server takes to be there.
    void noteAlarmStart() { m_alarmStartPending.store(true, std::memory_order_release); }
    // Any thread: the siren stopped before it played; nothing is to follow.
    void dropAlarmStart() { m_alarmStartPending.store(false, std::memory_order_release); }

signals:
    void playingForAlarm();

private:
    void syncOnce();
    bool startBackend();
    bool sinkUsable() const;
    void openSink();
    void dropSink();
    void onSinkStateChanged(QAudio::State state);
    void kickStuckStream();
    void pauseIfSilent();
    void sinkFailed(QAudio::Error error);
    void scheduleRetry();
    void recoverServer();
    bool waitForServer();

    const QAudioFormat m_format;
    LoopingSampleSource* const m_source; // a child
    QTimer* const m_retry;               // a child
    QTimer* const m_stuckIdle;           // a child
    QTimer* const m_flush;               // a child
    std::unique_ptr<QAudioSink> m_sink;
    int m_failures = 0;
    bool m_backendStarted = false;
    bool m_paused = false;
    bool m_recoveryQueued = false;
    QElapsedTimer m_lastProbe;
    bool m_syncing = false;
    bool m_syncAgain = false;
    bool m_closing = false;

    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;
    bool m_woken = false; // guarded by m_wakeMutex

    std::atomic<bool> m_alarmStartPending{false};
};
