// The program's title, its error box, exceptions escaping handlers, close requests
// arriving as Unix signals, what the service manager is told, a listener that stops
// for good, with and without a service manager, and the process's end when the sound
// thread cannot stop.
#include "AudioThread.h"
#include "ErrorBox.h"
#include "ListenerLoss.h"
#include "NotifySocket.h"
#include "ProcessEnd.h"
#include "ServiceManager.h"
#include "UnixSignalWatcher.h"
#include "ZelvoApplication.h"

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

namespace {

// Throws from its event handler, as a faulty UI handler would.
class Thrower : public QObject {
public:
    // Other events go to QObject as usual; just the posted QEvent::User throws, from inside Qt's
    // event delivery.
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("Falha no tratamento");
        return QObject::event(event);
    }
};

// The text stays empty until a box has been read, which the exception test uses to tell that one
// came up.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool modal = false;
};

// Reads the modal box once it is up and dismisses it with OK.
void dismissErrorBoxInto(SeenBox& seen)
{
    // Tries every 50 ms until a message box is the active modal widget, each try arming the next.
    // The caller's SeenBox is held by reference, so it must live until the box has been read.
    QTimer::singleShot(50, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            dismissErrorBoxInto(seen);
            return;
        }
        // Everything is copied before the click, which closes the box.
        seen = {box->windowTitle(), box->text(), box->icon(), int(box->buttons().size()),
                box->windowModality() == Qt::ApplicationModal};
        box->button(QMessageBox::Ok)->click();
    });
}

// This test program, started with this argument and a case of soundThreadAtTheEnd, plays
// that case's end instead of running the tests.
constexpr char SoundThreadEndCase[] = "--sound-thread-end";

// The application object goes while the sound thread works on ("held": for longer than
// it is given to stop, as in a sound server that hangs; "free": not at all), with or
// without the program's handler; "after" is printed once the application object is gone,
// and the process ends with 7 unless something else ended it first.
[[noreturn]] void endWithSoundThread(int argc, char** argv, const QByteArray& which)
{
    if (which.endsWith("handler"))
        EndProcessWhenSoundThreadHangs();
    {
        QCoreApplication app(argc, argv);
        // A class of ours, so that ThreadSanitizer's build sees the queued call reach it
        // (tests/sanitizers/TsanQtCore.cpp).
        struct OnSoundThread : QObject {};
        struct DeleteLater {
            void operator()(QObject* object) const { object->deleteLater(); }
        };
        std::unique_ptr<OnSoundThread, DeleteLater> onSoundThread(new OnSoundThread);
        onSoundThread->moveToThread(AudioThread::instance());
        if (which.startsWith("held")) {
            QSemaphore working;
            QMetaObject::invokeMethod(onSoundThread.get(), [&working] {
                working.release();
                QThread::sleep(6);
            });
            working.acquire();
        }
    }
    std::printf("after\n");
    std::fflush(nullptr);
    std::_Exit(7);
}

} // namespace

class TestLifecycle : public QObject {
    Q_OBJECT
private slots:
    void title_data();
    void title();
    void fullStop_data();
    void fullStop();
    void exceptionInAHandlerIsShownAndTheLoopGoesOn();
    void signalsRequestAClose_data();
    void signalsRequestAClose();
    void dismissingTheBoxDoesNotEndTheProgram();
    void statusIsOneLine_data();
    void statusIsOneLine();
    void listenerLoss_data();
    void listenerLoss();
    void soundThreadAtTheEnd_data();
    void soundThreadAtTheEnd();
};

void TestLifecycle::title_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("upper case with extension") << "ALARM.EXE"
                                               << "Alarm";
    QTest::newRow("installed binary") << "/usr/bin/zelvo"
                                      << "Zelvo";
    // The directory has to go before the cut: the first dot of the whole path is the one in "./",
    // which would leave nothing.
    QTest::newRow("cut at the first dot") << "./build/zelvo.v2.bin"
                                          << "Zelvo";
    QTest::newRow("mixed case") << "ZeLVo"
                                << "Zelvo";
}

void TestLifecycle::title()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(TitleFromExecutableName(path), title);
}

// The rows fit one comparison of the last character's code with that of the full stop, 46: "t"
// (116) and "8" (56) get a stop added, while "." itself, "," (44) and LF (10) leave the message as
// it is.
void TestLifecycle::fullStop_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("ends in a letter") << "Host not found"
                                      << "Host not found.";
    QTest::newRow("ends in a full stop")
        << "Could not bind socket. Address and port are already in use."
        << "Could not bind socket. Address and port are already in use.";
    QTest::newRow("ends in a digit") << "Socket Error # 98"
                                     << "Socket Error # 98.";
    QTest::newRow("ends in a comma, below the full stop") << "a,"
                                                          << "a,";
    QTest::newRow("ends in CR LF") << "Socket Error # 1\r\n"
                                   << "Socket Error # 1\r\n";
}

void TestLifecycle::fullStop()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(message), shown);
}

void TestLifecycle::exceptionInAHandlerIsShownAndTheLoopGoesOn()
{
    Thrower thrower;
    SeenBox seen;
    // Armed before the event is posted, because the open box holds up the code that showed it and
    // something must already be waiting to dismiss it.
    dismissErrorBoxInto(seen);
    // Only queued here, and owned by the queue from now on; the handler throws once the wait below
    // runs the event loop.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));

    bool loopWentOn = false;
    QTimer::singleShot(0, [&] { loopWentOn = true; });
    QTRY_VERIFY_WITH_TIMEOUT(loopWentOn && !seen.text.isEmpty(), 10000);
    // The exception's text had no full stop: the box adds it, as in the rows of fullStop_data().
    QCOMPARE(seen.text, QString("Falha no tratamento."));
    QCOMPARE(seen.title, TitleFromExecutableName(QCoreApplication::arguments().first()));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, 1);
    QVERIFY(seen.modal);
}

void TestLifecycle::signalsRequestAClose_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestLifecycle::signalsRequestAClose()
{
    QFETCH(int, number);
    // A new watcher for each row, and the spy attached before the signal is raised, so that the
    // count starts at 0 and no request is missed.
    UnixSignalWatcher watcher;
    QSignalSpy closeRequested(&watcher, &UnixSignalWatcher::closeRequested);
    QCOMPARE(::raise(number), 0); // would end the test if the handler were missing
    // The request comes through the event loop and not from within raise(), hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(closeRequested.count(), 1, 5000);
}

void TestLifecycle::dismissingTheBoxDoesNotEndTheProgram()
{
    // No window is visible, as while the alarm window is hidden.
    SeenBox seen;
    dismissErrorBoxInto(seen);
    // Fires once exec() is running, so the box opens and closes inside the loop under test.
    QTimer::singleShot(0, [] { ShowErrorBox("Socket Error # 5\r\nInput/output error."); });
    // The 5 tells the two endings apart: a loop ended by the closing of the last window would
    // return 0. Three seconds leave time for the box to be dismissed first.
    QTimer::singleShot(3000, [] { QCoreApplication::exit(5); });
    // The loop must run on until the timer ends it, not end when the box closes.
    QCOMPARE(QCoreApplication::exec(), 5);
    QCOMPARE(seen.text, QString("Socket Error # 5\r\nInput/output error."));
}

void TestLifecycle::statusIsOneLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("one line") << "Could not bind socket. Address and port are already in use."
                              << QByteArray("STATUS=Could not bind socket. Address and port are "
                                            "already in use.");
    QTest::newRow("a socket error's two lines")
        << "Socket Error # 9\r\nBad file descriptor."
        << QByteArray("STATUS=Socket Error # 9: Bad file descriptor.");
    QTest::newRow("line breaks at the end") << "Socket Error # 1\r\n"
                                            << QByteArray("STATUS=Socket Error # 1");
}

void TestLifecycle::statusIsOneLine()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, message);
    NotifySocket manager;
    QVERIFY(ServiceManager::supervised());
    ServiceManager::notifyStatus(text);
    QCOMPARE(manager.next(), message);
}

void TestLifecycle::listenerLoss_data()
{
    // notifySocket: a service manager's socket in NOTIFY_SOCKET; execPid: what
    // SYSTEMD_EXEC_PID says ("": unset, "own": this process, "other": another one).
    QTest::addColumn<bool>("notifySocket");
    QTest::addColumn<QString>("execPid");
    QTest::addColumn<bool>("supervised");
    QTest::newRow("a service manager (systemd before 248)") << true << "" << true;
    QTest::newRow("a service manager that started this process") << true << "own" << true;
    QTest::newRow("NOTIFY_SOCKET passed on by the process a unit started")
        << true << "other" << false;
    QTest::newRow("no service manager") << false << "" << false;
}

void TestLifecycle::listenerLoss()
{
    QFETCH(bool, notifySocket);
    QFETCH(QString, execPid);
    QFETCH(bool, supervised);
    std::optional<NotifySocket> manager;
    if (notifySocket)
        manager.emplace();
    if (execPid == "own")
        qputenv("SYSTEMD_EXEC_PID", QByteArray::number(QCoreApplication::applicationPid()));
    else if (execPid == "other")
        qputenv("SYSTEMD_EXEC_PID", QByteArray::number(QCoreApplication::applicationPid() + 1));
    const auto unsetExecPid = qScopeGuard([] { qunsetenv("SYSTEMD_EXEC_PID"); });
    QCOMPARE(ServiceManager::supervised(), supervised);
    SeenBox seen;
    if (!supervised)
        dismissErrorBoxInto(seen);

    QTimer::singleShot(0,
                       [] { RespondToListenerLoss("Socket Error # 9\r\nBad file descriptor."); });
    // Ends the loop unless the response did (the program going on, as it does after its
    // box); gone with the test, so it cannot end a later test's loop.
    QTimer end;
    end.setSingleShot(true);
    connect(&end, &QTimer::timeout, [] { QCoreApplication::exit(5); });
    end.start(3000);
    QCOMPARE(QCoreApplication::exec(), supervised ? ListenerLostExitStatus : 5);

    if (supervised) {
        QCOMPARE(manager->next(), QByteArray("STATUS=The listener stopped, ending to be started "
                                             "again: Socket Error # 9: Bad file descriptor."));
        QVERIFY(seen.text.isEmpty());
    } else {
        QCOMPARE(seen.text, QString("Socket Error # 9\r\nBad file descriptor."));
        if (manager)
            QCOMPARE(manager->next(0), QByteArray());
    }
}

void TestLifecycle::soundThreadAtTheEnd_data()
{
    // The case given to endWithSoundThread; the exit status, whether it went on past the
    // application object's end, and the warning expected ("": none).
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("wentOn");
    QTest::addColumn<QString>("warning");
    QTest::newRow("held, the program's handler: ended there, 0")
        << "held-handler" << 0 << false
        << "The sound thread did not stop in time (the sound server hangs); "
           "ending the program without further clean-up\n";
    QTest::newRow("held, no handler: left running, nothing ended")
        << "held" << 7 << true
        << "The sound thread did not stop in time (the sound server hangs); "
           "leaving it running\n";
    QTest::newRow("stopped in time, the program's handler: not called")
        << "free-handler" << 7 << true << "";
}

void TestLifecycle::soundThreadAtTheEnd()
{
    QFETCH(QString, which);
    QFETCH(int, status);
    QFETCH(bool, wentOn);
    QFETCH(QString, warning);
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {SoundThreadEndCase, which});
    QVERIFY2(child.waitForFinished(30000), "the child did not end within 30 s");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), status);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), wentOn ? "after\n" : "");
    QCOMPARE(QString::fromUtf8(child.readAllStandardError()), warning);
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], SoundThreadEndCase) == 0)
        endWithSoundThread(argc, argv, argv[2]);
    ZelvoApplication app(argc, argv);
    TestLifecycle test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lifecycle.moc"
