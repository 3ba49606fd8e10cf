#include "SirenOutput.h"

#include "LoopingSampleSource.h"
#include "PulseProbe.h"
#include "WaveData.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QLoggingCategory>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>

Q_LOGGING_CATEGORY(lcSiren, "zelvo.siren", QtWarningMsg)

SirenOutput::SirenOutput(const WaveData& wave)
    : m_format(wave.format), m_source(new LoopingSampleSource(
                                 wave.samples, wave.format.channelCount(), wave.format.sampleRate(),
                                 qsizetype(wave.format.sampleRate()) * SoftStartMs / 1000, this)),
      m_retry(new QTimer(this)), m_stuckIdle(new QTimer(this)), m_flush(new QTimer(this))
{
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &SirenOutput::sync);
    m_stuckIdle->setSingleShot(true);
    m_stuckIdle->setInterval(StuckIdleMs);
    connect(m_stuckIdle, &QTimer::timeout, this, &SirenOutput::kickStuckStream);
    m_flush->setSingleShot(true);
    m_flush->setInterval(FlushBeforePauseMs);
    connect(m_flush, &QTimer::timeout, this, &SirenOutput::pauseIfSilent);
}

SirenOutput::~SirenOutput()
{
    // Qt's sink processes events while it closes: a sync() queued meanwhile must not
    // open a new one on this half-destroyed object.
    m_closing = true;
    dropSink();
}

void SirenOutput::sync()
{
    if (m_closing)
        return;
    // Dropping a sink processes events, which may deliver another queued sync(): it is
    // folded into the running one.
    if (m_syncing) {
        m_syncAgain = true;
        return;
    }
    m_syncing = true;
    do {
        m_syncAgain = false;
        syncOnce();
    } while (m_syncAgain && !m_closing);
    m_syncing = false;
}

void SirenOutput::syncOnce()
{
    const bool sounding = m_source->isSounding();
    if (!m_backendStarted) {
        if (!sounding)
            return;
        // A storm of alarms with no server would otherwise probe once per alarm; the
        // retry timer asks again soon enough.
        if (m_retry->isActive() && m_lastProbe.isValid() && m_lastProbe.elapsed() < MinProbeGapMs)
            return;
        if (!startBackend()) {
            scheduleRetry();
            return;
        }
    }

    if (!sinkUsable()) {
        openSink();
        if (!sinkUsable()) {
            const QAudio::Error error = m_sink ? m_sink->error() : QAudio::OpenError;
            dropSink();
            sinkFailed(error);
            return;
        }
    }
    m_failures = 0;
    m_retry->stop();

    // Paused rather than fed with zeros for ever: a paused stream costs nothing, and
    // resuming it keeps the same stream. Whether the sink is paused is tracked here, not
    // read from the sink: Qt's sink takes an underrun that the server reports while a
    // pause is on its way for the end of the pause, and then says Idle of a stream that
    // stays paused.
    if (sounding) {
        m_flush->stop();
        if (m_paused) {
            if (m_sink->state() != QAudio::SuspendedState)
                m_sink->suspend();
            m_sink->resume();
            m_paused = false;
        }
        if (m_alarmStartPending.exchange(false, std::memory_order_acq_rel))
            emit playingForAlarm();
    } else if (!m_paused && !m_flush->isActive()) {
        // Not paused at once: a pause keeps what the sink holds of the siren, and the
        // next alarm would play that piece of the old sound before the new beginning.
        // The silenced source feeds zeros meanwhile, so the siren stops within a buffer.
        m_flush->start();
    }
}

void SirenOutput::prepare()
{
    if (m_closing || m_backendStarted || !startBackend())
        return;
    // Qt's backend connects to the server and lists its devices at the first question;
    // asked here, that is not part of the first alarm's wait.
    QMediaDevices::defaultAudioOutput();
}

bool SirenOutput::startBackend()
{
    m_lastProbe.start();
    if (PulseProbe::check(ProbeTimeoutMs) == PulseProbe::Result::Unreachable) {
        qCDebug(lcSiren) << "no sound server yet";
        return false;
    }
    m_backendStarted = true;
    return true;
}

void SirenOutput::pauseIfSilent()
{
    if (!m_sink || m_paused || m_source->isSounding())
        return;
    m_sink->suspend();
    m_paused = true;
}

bool SirenOutput::sinkUsable() const
{
    if (!m_sink || m_sink->isNull())
        return false;
    const QAudio::Error error = m_sink->error();
    if (error != QAudio::NoError && error != QAudio::UnderrunError)
        return false;
    const QAudio::State state = m_sink->state();
    return state == QAudio::ActiveState || state == QAudio::IdleState
           || state == QAudio::SuspendedState;
}

void SirenOutput::openSink()
{
    dropSink();
    // A null default device means the backend has never seen a server: a sink for an
    // unnamed device could wait forever for a stream the server refuses.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return;
    m_sink = std::make_unique<QAudioSink>(device, m_format);
    if (m_sink->isNull())
        return;
    m_sink->setBufferSize(m_format.bytesForDuration(1000) * BufferMs);
    m_paused = false;
    connect(m_sink.get(), &QAudioSink::stateChanged, this, &SirenOutput::onSinkStateChanged);
    m_sink->start(m_source);
}

void SirenOutput::dropSink()
{
    if (!m_sink)
        return;
    m_sink->disconnect(this);
    m_sink.reset();
}

void SirenOutput::onSinkStateChanged(QAudio::State state)
{
    qCDebug(lcSiren) << "sink state" << state << "error" << m_sink->error();
    // The looping source never runs dry, so a sink that stays idle while the siren
    // should sound is stuck: pauses and resumes sent while the server hung can leave
    // the stream paused at the server although Qt says it runs.
    if (state == QAudio::IdleState && m_source->isSounding() && !m_paused)
        m_stuckIdle->start();
    else
        m_stuckIdle->stop();
    // Failures while opening are dealt with by syncOnce().
    if (state == QAudio::StoppedState && !m_syncing)
        sinkFailed(m_sink->error());
}

void SirenOutput::kickStuckStream()
{
    if (!m_sink || m_paused || !m_source->isSounding() || m_sink->state() != QAudio::IdleState)
        return;
    qCDebug(lcSiren) << "sink idle while the siren sounds: pausing and resuming it";
    m_sink->suspend();
    m_sink->resume();
}

void SirenOutput::sinkFailed(QAudio::Error error)
{
    ++m_failures;
    // The backend stops every sink with a fatal error when it loses the server, and
    // refuses to open any while it has no connection.
    if (error == QAudio::FatalError && !m_recoveryQueued) {
        m_recoveryQueued = true;
        // Queued: the backend is still handling the loss on this thread's stack.
        QMetaObject::invokeMethod(this, &SirenOutput::recoverServer, Qt::QueuedConnection);
        return;
    }
    scheduleRetry();
}

void SirenOutput::scheduleRetry()
{
    m_retry->start(m_failures > FastRetries ? SlowRetryMs : RetryMs);
}

void SirenOutput::recoverServer()
{
    m_recoveryQueued = false;
    if (m_closing)
        return;
    // The backend has queued its reconnection on this thread's event loop; it gives up
    // for good if that finds no server. Holding the loop until a server answers makes
    // its attempt come when it can succeed.
    if (!waitForServer())
        return;
    scheduleRetry();
}

void SirenOutput::wake()
{
    {
        const std::lock_guard lock(m_wakeMutex);
        m_woken = true;
    }
    m_wakeCondition.notify_all();
}

bool SirenOutput::waitForServer()
{
    using namespace std::chrono;
    // Sleeps between probes in slices of at most a second, to notice the end of the
    // program; a play() wakes it at once.
    constexpr milliseconds Slice{1000};
    for (;;) {
        if (PulseProbe::check(ProbeTimeoutMs) != PulseProbe::Result::Unreachable)
            return true;
        qCDebug(lcSiren) << "waiting for a sound server";
        const auto until =
            steady_clock::now() + milliseconds(m_source->isSounding() ? RetryMs : IdleProbeMs);
        std::unique_lock lock(m_wakeMutex);
        while (!m_woken && steady_clock::now() < until) {
            if (QThread::currentThread()->isInterruptionRequested())
                return false;
            const steady_clock::duration left = until - steady_clock::now();
            m_wakeCondition.wait_for(lock, std::min<steady_clock::duration>(Slice, left));
        }
        m_woken = false;
        if (QThread::currentThread()->isInterruptionRequested())
            return false;
    }
}
