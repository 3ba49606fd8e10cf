#pragma once

#include "AlarmPacket.h"
#include "AlarmWay.h"
#include "PendingAlarms.h"
#include "WindowPlace.h"

#include <QWidget>
#include <chrono>
#include <memory>

class AlarmAnnouncer;
class AlarmLabel;
class ButtonGuard;
class AlarmOnLockScreens;
class QAction;
class QLabel;
class QMenu;
class MonitorBands;
class PrivateFolder;
class QPushButton;
class QScreen;
class QTimer;
class ReceivedLine;
class ScreenSaverInhibit;
class SirenPlayer;
class TrayIcon;
class UdpServer;

// The alarm window. Hidden after its first paint, it shows itself with a blinking
// background and a looping siren for every batch of alarms its AlarmWay hands over, until
// the operator silences and closes it. It keeps the alarms not yet closed and shows the
// newest; "Fechar" closes that one and puts the window away only when none is left.
// Closing the window ends the program.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    // The listener binds every address of the machine, port 4000.
    TMainForm();
    // Uses the given listener instead; tests pass one bound on loopback. With the
    // program's folder, claimed once the listener is bound, the alarms pending are kept in
    // it, and those an earlier copy left there come up first; a copy that cannot own the
    // folder says so once and keeps nothing there.
    explicit TMainForm(std::unique_ptr<UdpServer> listener, PrivateFolder* folder = nullptr);
    ~TMainForm() override;

    // Closes the window, and so ends the program, from within it ("Sair", a signal):
    // unlike the window manager's close, never held back in the window's first second.
    void closeProgram();

    // Teardown's first step: no datagram is received or acknowledged after it.
    void deactivateListener();

    // Listener thread: hands the alarm on to its way to the window (see AlarmWay) without
    // waiting; false when it is not kept (and so not to be acknowledged).
    bool UDPReceivePacket(TAlarmPacket packet);
    // The way UDPReceivePacket hands alarms on, and the window takes them from.
    AlarmWay& alarms() { return alarmWay; }

    // The window's handlers, on the UI thread. AlarmBatchEvent takes up every alarm the
    // way handed over since the last batch, with one update of the window and one restart
    // of the siren for all of them.
    void AlarmBatchEvent(PendingAlarms batch);
    void FormPaint();
    void timerCorTimer();
    void btSilenciarClick();
    void btFecharClick();
    void miSairClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildDesign();
    void createListener(std::unique_ptr<UdpServer> listener, PrivateFolder* folder);
    void keepStateIn(PrivateFolder* folder);
    void takeAlarms();
    void comeUp(PendingAlarms batch);
    void addWhileUp(PendingAlarms batch);
    void sound();
    void blink();
    void showNewest();
    void bringBeforeOperator();
    void leaveStarting();
    void putAway();
    void askWindowManagerOnceShown(bool cameUp);
    void moveToMonitor(QScreen* monitor);
    void setBackground(const QColor& colour);
    QColor background() const;

    QLabel* imgAtencao = nullptr;
    AlarmLabel* lbLocal = nullptr;
    AlarmLabel* lbMensagem = nullptr;
    // "Mais N alarmes": there only while alarms wait behind the one shown.
    QLabel* lbPendentes = nullptr;
    // When the alarm shown was received.
    ReceivedLine* lbRecebido = nullptr;
    // Tells screen readers of an alarm that changes the window while it is up.
    AlarmAnnouncer* anuncio = nullptr;
    QPushButton* btSilenciar = nullptr;
    QPushButton* btFechar = nullptr;
    // Drops clicks and keys on the buttons for the window's first second.
    ButtonGuard* buttonGuard = nullptr;
    // The marks of the alarm on the other monitors.
    MonitorBands* bands = nullptr;
    QTimer* timerCor = nullptr;
    TrayIcon* tray = nullptr;
    SirenPlayer* player = nullptr;
    QMenu* menu = nullptr;
    QAction* miSair = nullptr;
    ScreenSaverInhibit* screenSaver = nullptr;
    // The alarm on the lock screens of GNOME, Plasma and Cinnamon.
    AlarmOnLockScreens* lockScreens = nullptr;
    // Declared before the listener, which hands alarms to it from its thread until it is
    // deactivated.
    AlarmWay alarmWay{[this] {
        // A wake-up still queued when the window is destroyed is discarded with it.
        QMetaObject::invokeMethod(this, &TMainForm::takeAlarms, Qt::QueuedConnection);
    }};
    std::unique_ptr<UdpServer> udpServer;

    // The alarms not yet closed with "Fechar", oldest first.
    PendingAlarms pending;
    // New alarms refused because the list was full, as last told by the way.
    std::size_t refused = 0;

    // Where the window is in its coming and going; each change is made in one place.
    enum class Showing {
        // Shown by main() at start-up and hidden at its first paint, unless an alarm
        // comes first. It never takes the activation: see the constructor.
        Starting,
        // No alarm pending: away, with the tray icon in its place.
        Hidden,
        // Shown for an alarm from Starting or Hidden (bringBeforeOperator). Its next paint
        // asks the window manager once more for what it needs and puts it at its place.
        ComingUp,
        // Before the operator.
        Up,
        // Up, and asked for again (out of sight, or not the active window): its next paint
        // asks the window manager once more.
        AskedAgain,
        // closeProgram is closing it: nothing holds that close back.
        Closing,
    };
    Showing showing = Showing::Starting;

    // How long the window manager has to activate the window once shown; less than the
    // announcer's wait, so that an activation taken here is still read as the alarm.
    static constexpr std::chrono::milliseconds FocusWait{300};
    WindowPlace place{*this};
};
