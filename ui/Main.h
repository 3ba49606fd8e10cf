#pragma once

#include "AlarmIntake.h"
#include "AlarmPacket.h"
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
// background and a looping siren for every alarm the listener hands over, until the
// operator silences and closes it. It keeps the alarms not yet closed and shows the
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

    // Listener thread: keeps the alarm and hands it over to the UI thread without
    // waiting; false when it is not kept (and so not to be acknowledged).
    bool UDPReceivePacket(TAlarmPacket packet);

    // The window's handlers, on the UI thread. AlarmEvent takes up one alarm,
    // AlarmBatchEvent every alarm the listener handed over since the last batch, with one
    // update of the window and one restart of the siren for all of them.
    // receivedAt: when its datagram came in.
    void
    AlarmEvent(const TAlarmPacket& packet,
               std::chrono::system_clock::time_point receivedAt = std::chrono::system_clock::now());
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
    void showNewest();
    void bringBeforeOperator();
    void askWindowManagerOnceShown();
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
    std::unique_ptr<AlarmIntake> intake = std::make_unique<AlarmIntake>();
    std::unique_ptr<UdpServer> udpServer;

    // The alarms not yet closed with "Fechar", oldest first.
    PendingAlarms pending;
    // New alarms refused because the list was full, as last told by the intake.
    std::size_t refused = 0;

    bool firstPaint = true;
    // Set by an alarm that brings the window up; the paint that follows asks the window
    // manager once more for what the window needs (see askWindowManagerOnceShown).
    bool askOnceShown = false;
    // How long the window manager has to activate the window once shown; less than the
    // announcer's wait, so that an activation taken here is still read as the alarm.
    static constexpr std::chrono::milliseconds FocusWait{300};
    // Set when the window comes up from hidden; the paint that follows checks its place.
    bool placeOnceShown = false;
    // Set once an alarm has brought the window up, with every request for it; cleared as
    // the window goes away. The start-up window, up until its first paint, is not.
    bool broughtUp = false;
    // Set while closeProgram closes the window.
    bool closingProgram = false;
    WindowPlace place{*this};
};
