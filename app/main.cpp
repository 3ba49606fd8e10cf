#include "Main.h"
#include "AlarmAccessibility.h"
#include "DisplayCheck.h"
#include "DisplayLossWatch.h"
#include "ErrorBox.h"
#include "PrivateFolder.h"
#include "ProcessEnd.h"
#include "ServiceManager.h"
#include "StreamIdentity.h"
#include "UdpServer.h"
#include "UnixSignalWatcher.h"
#include "ZelvoApplication.h"

#include <exception>
#include <memory>

namespace {

// Wayland compositors neither keep a window on top nor let it raise itself, so an alarm
// could open behind other windows. Where XWayland offers an X display, use it, unless
// the user chose a platform.
void preferX11OnWayland()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

std::unique_ptr<TMainForm> createMainForm(ServiceManager& serviceManager, PrivateFolder& folder)
{
    QString failure;
    try {
        return std::make_unique<TMainForm>(std::make_unique<UdpServer>(), &folder);
    } catch (const std::exception& error) {
        failure = QString::fromLocal8Bit(error.what());
    } catch (...) {
    }
    // A failed start has ended too: told so, the service manager waits for the operator
    // to dismiss the box (the watchdog pinged meanwhile) and takes the exit 0 that
    // follows, or that a stop's SIGTERM brings, as the clean end it is, instead of timing
    // the start out and starting a copy that fails the same way again. Its status says
    // why the unit runs without receiving anything, and then why it ended.
    ServiceManager::notifyStatus(
        QStringLiteral("Not receiving alarms, its error box waiting to be dismissed: ")
        + ErrorBoxText(failure));
    serviceManager.notifyReady();
    ShowErrorBox(failure);
    ServiceManager::notifyStatus(QStringLiteral("Ended without receiving alarms: ")
                                 + ErrorBoxText(failure));
    return nullptr;
}

// Everything the program has lives and ends in here, before the process ends.
int run(int argc, char** argv)
{
    preferX11OnWayland();
    ExitUnlessDisplayReachable(argc, argv);
    IdentifySirenStream();
    EnableAccessibility();
    ZelvoApplication app(argc, argv);
    const DisplayLossWatch displayLossWatch;

    // What outlives the process (the pending alarms, a raised output) is kept here, by
    // whichever copy listens; held until the process ends.
    PrivateFolder folder(PrivateFolder::RuntimePath());
    std::unique_ptr<TMainForm> mainForm;
    UnixSignalWatcher signalWatcher;
    // A close request closes the window; before there is one (a start-up error box is
    // up) it ends every event loop, the box's included: exit(), as Qt 6.4's quit() does
    // nothing until app.exec() runs.
    QObject::connect(&signalWatcher, &UnixSignalWatcher::closeRequested, &app, [&mainForm] {
        if (mainForm)
            mainForm->closeProgram();
        else
            QCoreApplication::exit(0);
    });
    ServiceManager serviceManager;
    mainForm = createMainForm(serviceManager, folder);
    if (!mainForm)
        return 0;
    // The listener is bound and the window built: the service manager may count on us.
    serviceManager.notifyReady();

    // Shown once so that its first paint hides it again: from then on only the tray
    // icon is visible.
    mainForm->show();
    const int status = app.exec();

    // Whatever ended the program, the alarms still pending stay in the journal for the
    // next copy: only "Fechar" closes one. ("Sair" is offered only while none is up.)
    mainForm->deactivateListener();
    mainForm->hide();
    mainForm.reset();
    // Not 0 when the listener stopped for good under a service manager, which then starts
    // a copy with a listener of its own.
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    EndProcessWhenSoundThreadHangs();
    EndProcess(run(argc, argv));
}
