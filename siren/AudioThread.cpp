/*
 * Starts one named thread on first request, holds it in a function-local static, and stops it from
 * a Qt post routine, or from that static's destructor if the routine never ran.
 */
#include "AudioThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <memory>

namespace {

// Longer than one probe of the sound server (SirenOutput::ProbeTimeoutMs).
constexpr int StopTimeoutMs = 3000;

std::atomic<AudioThread::StopTimeoutHandler> stopTimeoutHandler{nullptr};

struct Holder {
    std::unique_ptr<QThread> thread;

    void stop()
    {
        if (!thread)
            return;
        // Both calls are needed: quit() only ends the event loop, while
        // SirenOutput::waitForServer() blocks inside a slot and leaves when it sees the
        // interruption request between its sleeps.
        thread->requestInterruption();
        thread->quit();
        if (!thread->wait(QDeadlineTimer(StopTimeoutMs))) {
            if (const AudioThread::StopTimeoutHandler handler = stopTimeoutHandler.load())
                handler();
            qWarning("The sound thread did not stop in time (the sound server hangs); "
                     "leaving it running");
            // Destroying it while it runs would abort.
            static_cast<void>(thread.release());
            return;
        }
        // With the pointer empty, a second stop() returns at once, and a later instance() starts a
        // new thread and registers the routine again.
        thread.reset();
    }

    // Covers a program that ends without destroying its application object.
    ~Holder() { stop(); }
};

Holder& holder()
{
    static Holder h;
    return h;
}

void stopAtApplicationEnd()
{
    holder().stop();
}

} // namespace

QThread* AudioThread::instance()
{
    Holder& h = holder();
    if (!h.thread) {
        h.thread = std::make_unique<QThread>();
        h.thread->setObjectName(QStringLiteral("zelvo-sound"));
        h.thread->start();
        qAddPostRoutine(stopAtApplicationEnd);
    }
    return h.thread.get();
}

void AudioThread::setStopTimeoutHandler(StopTimeoutHandler handler)
{
    stopTimeoutHandler = handler;
}
