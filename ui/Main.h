#pragma once

#include "AlarmPacket.h"

#include <QWidget>
#include <memory>

class AlarmLabel;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class SirenPlayer;
class TrayIcon;
class UdpServer;

// The alarm window. Hidden after its first paint, it shows itself with a blinking
// background and a looping siren for every alarm the listener hands over, until the
// operator silences and closes it. Closing it ends the program.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    // The listener binds the host's address, port 4000.
    TMainForm();
    // Uses the given listener instead; tests pass one bound on loopback.
    explicit TMainForm(std::unique_ptr<UdpServer> listener);
    ~TMainForm() override;

    // Teardown's first step: no datagram is received or acknowledged after it.
    void deactivateListener();

    // Listener thread: hands the alarm over to the UI thread without waiting.
    void UDPReceivePacket(TAlarmPacket packet);

    // The window's handlers, on the UI thread.
    void AlarmEvent(const TAlarmPacket& packet);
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
    void centreOnScreen();
    void createListener(std::unique_ptr<UdpServer> listener);
    void setBackground(const QColor& colour);
    QColor background() const;

    QLabel* imgAtencao = nullptr;
    AlarmLabel* lbLocal = nullptr;
    AlarmLabel* lbMensagem = nullptr;
    QPushButton* btSilenciar = nullptr;
    QPushButton* btFechar = nullptr;
    QTimer* timerCor = nullptr;
    TrayIcon* tray = nullptr;
    SirenPlayer* player = nullptr;
    QMenu* menu = nullptr;
    QAction* miSair = nullptr;
    std::unique_ptr<UdpServer> udpServer;

    bool firstPaint = true;
    // Set once the first alarm has placed the window; from then on it stays where the
    // operator puts it.
    bool placed = false;
};
