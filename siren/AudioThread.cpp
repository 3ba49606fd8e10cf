#include "AudioThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Longer than one probe of the sound server (SirenOutput::ProbeTimeoutMs).
constexpr int StopTimeoutMs = 3000;

struct Holder {
    std::unique_ptr<QThread> thread;

    void stop()
    {
        if (!thread)
            return;
        thread->requestInterruption();
        thread->quit();
        // A sound server that hangs can hold the thread inside Qt's backend, waiting for
        // a reply. The program must end all the same; but destroying a running QThread
        // aborts, and so does libpulse when its main loop is freed at exit while the
        // thread still waits in it. Nothing is left to do at this point: leave now.
        if (!thread->wait(QDeadlineTimer(StopTimeoutMs))) {
            qWarning("The sound thread did not stop in time (the sound server hangs); "
                     "ending the program without further clean-up");
            std::fflush(nullptr);
            std::_Exit(EXIT_SUCCESS);
        }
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
