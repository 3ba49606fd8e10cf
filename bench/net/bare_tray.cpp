// The baseline for start-up and shutdown: the least a tray program can do. A Qt
// application with one QSystemTrayIcon that quits its event loop on SIGTERM, through the
// same self-pipe a careful program uses (a signal handler may only write(2)).
#include "FileDescriptor.h"

#include <QApplication>
#include <QPixmap>
#include <QSocketNotifier>
#include <QSystemTrayIcon>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The write end, for the handler; main() owns both ends.
volatile sig_atomic_t signalWriteEnd = -1;

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalWriteEnd, &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return 1;
    const FileDescriptor readEnd(ends[0]), writeEnd(ends[1]);
    signalWriteEnd = writeEnd.get();
    QSocketNotifier notifier(readEnd.get(), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);

    QPixmap picture(22, 22);
    picture.fill(Qt::red);
    QSystemTrayIcon icon{QIcon(picture)};
    icon.show();
    const int status = app.exec();
    icon.hide();
    std::signal(SIGTERM, SIG_DFL); // before the pipe closes
    return status;
}
