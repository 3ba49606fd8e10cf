// Drives the real SirenPlayer for the recorded tests.
//
//   siren_driver [--quiet-ui] [-] [SECONDS:ACTION]...
//
// ACTION is play, stop or quit; SECONDS counts from the driver's start. With "-", actions
// are also read from standard input, one a line, and done at once. Every action done is
// printed as "ACTION EPOCH" (seconds since 1970, microseconds), after a first line
// "start EPOCH". On quit it prints "max_ui_stall_ms=N": the longest the UI thread went
// without running a 10 ms heartbeat timer, which is how a blocking sound call would
// show. --quiet-ui leaves the heartbeat out, for measuring what the player costs when
// idle. As the program does, it claims $XDG_RUNTIME_DIR/zelvo (the test's own) and keeps
// the player's volume record there; without it, it says so and plays all the same.

#include "PrivateFolder.h"
#include "ProcessEnd.h"
#include "SirenPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

double epochNow()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void report(const char* what)
{
    std::printf("%s %.6f\n", what, epochNow());
    std::fflush(stdout);
}

class Driver {
public:
    explicit Driver(SirenPlayer& player) : m_player(player) {}

    void startHeartbeat()
    {
        m_heartbeat.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_heartbeat, &QTimer::timeout, [this] { beat(); });
        m_sinceBeat.start();
        m_heartbeat.start(10);
    }

    bool act(const std::string& action)
    {
        if (action == "play")
            m_player.play();
        else if (action == "stop")
            m_player.stop();
        else if (action == "quit")
            QCoreApplication::quit();
        else
            return false;
        report(action.c_str());
        return true;
    }

    void readCommands()
    {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_stdin->setEnabled(false);
            return;
        }
        m_pending.append(buffer, size_t(n));
        for (auto end = m_pending.find('\n'); end != std::string::npos;
             end = m_pending.find('\n')) {
            const std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            if (!line.empty() && !act(line))
                std::fprintf(stderr, "siren_driver: unknown action '%s'\n", line.c_str());
        }
    }

    void listenToStdin()
    {
        m_stdin = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(m_stdin.get(), &QSocketNotifier::activated, [this] { readCommands(); });
    }

    qint64 maxStallMs() const { return m_maxStall; }

private:
    void beat() { m_maxStall = qMax(m_maxStall, m_sinceBeat.restart()); }

    SirenPlayer& m_player;
    QTimer m_heartbeat;
    QElapsedTimer m_sinceBeat;
    qint64 m_maxStall = 0;
    std::unique_ptr<QSocketNotifier> m_stdin;
    std::string m_pending;
};

int run(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Before the player: it outlives it.
    PrivateFolder folder(PrivateFolder::RuntimePath());
    const bool owned = folder.claim();
    SirenPlayer player;
    if (owned)
        player.keepVolumeRecordIn(folder);
    else
        std::fprintf(stderr, "siren_driver: no volume record: %s\n", folder.why().c_str());
    Driver driver(player);
    bool heartbeat = true;
    report("start");

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quiet-ui") {
            heartbeat = false;
            continue;
        }
        if (arg == "-") {
            driver.listenToStdin();
            continue;
        }
        const auto colon = arg.find(':');
        char* end = nullptr;
        const double seconds = std::strtod(arg.c_str(), &end);
        if (colon == std::string::npos || end != arg.c_str() + colon || seconds < 0) {
            std::fprintf(stderr, "siren_driver: bad argument '%s'\n", arg.c_str());
            return 2;
        }
        const std::string action = arg.substr(colon + 1);
        QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, &app, [&driver, action, arg] {
            if (!driver.act(action))
                std::fprintf(stderr, "siren_driver: unknown action in '%s'\n", arg.c_str());
        });
    }

    if (heartbeat)
        driver.startHeartbeat();
    app.exec();
    std::printf("max_ui_stall_ms=%lld\n", static_cast<long long>(driver.maxStallMs()));
    std::fflush(stdout);
    return 0;
}

} // namespace

// Ends as the program does (ProcessEnd.h).
int main(int argc, char** argv)
{
    EndProcessWhenSoundThreadHangs();
    EndProcess(run(argc, argv));
}
