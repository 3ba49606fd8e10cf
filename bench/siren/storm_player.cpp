// Plays the storm of alarms the continuity benchmark records, through either the
// program's SirenPlayer or a stock QSoundEffect looping the same embedded siren.
//
//   storm_player siren|effect SECONDS:ACTION...
//
// ACTION is play, stop or quit, SECONDS counted from when the player is ready (for the
// sound effect: once it has loaded the sound). Prints "ACTION EPOCH" for each action.
// The SirenPlayer keeps its volume record in $XDG_RUNTIME_DIR/zelvo, as the program does.

#include "PrivateFolder.h"
#include "ProcessEnd.h"
#include "SirenPlayer.h"

#include <QCoreApplication>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

void report(const std::string& what)
{
    using namespace std::chrono;
    std::printf("%s %.6f\n", what.c_str(),
                duration<double>(system_clock::now().time_since_epoch()).count());
    std::fflush(stdout);
}

void schedule(int argc, char** argv, const std::function<void(const std::string&)>& act)
{
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto colon = arg.find(':');
        if (colon == std::string::npos)
            continue;
        const double seconds = std::strtod(arg.c_str(), nullptr);
        const std::string action = arg.substr(colon + 1);
        QTimer::singleShot(int(seconds * 1000), Qt::PreciseTimer, qApp, [act, action] {
            if (action == "quit")
                QCoreApplication::quit();
            else
                act(action);
            report(action);
        });
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A sound thread held up by a hanging server ends the player as it ends the program.
    EndProcessWhenSoundThreadHangs();
    QCoreApplication app(argc, argv);
    const std::string which = argc > 1 ? argv[1] : "";
    if (which == "siren") {
        PrivateFolder folder(PrivateFolder::RuntimePath());
        SirenPlayer player;
        if (folder.claim())
            player.keepVolumeRecordIn(folder);
        else
            std::fprintf(stderr, "storm_player: no volume record: %s\n", folder.why().c_str());
        schedule(argc, argv,
                 [&](const std::string& a) { a == "play" ? player.play() : player.stop(); });
        return app.exec();
    }
    if (which == "effect") {
        QSoundEffect effect;
        effect.setLoopCount(QSoundEffect::Infinite);
        QObject::connect(&effect, &QSoundEffect::statusChanged, [&] {
            if (effect.status() == QSoundEffect::Ready)
                schedule(argc, argv, [&](const std::string& a) {
                    a == "play" ? effect.play() : effect.stop();
                });
            else if (effect.status() == QSoundEffect::Error)
                QCoreApplication::exit(1);
        });
        effect.setSource(QUrl(QStringLiteral("qrc:/sounds/alarme.wav")));
        return app.exec();
    }
    std::fprintf(stderr, "usage: storm_player siren|effect SECONDS:ACTION...\n");
    return 2;
}
