#include "Main.h"

#include "AlarmColours.h"
#include "AlarmLabel.h"
#include "ButtonGuard.h"
#include "ErrorBox.h"
#include "ScreenSaverInhibit.h"
#include "ScreenWake.h"
#include "SirenPlayer.h"
#include "StayOnTop.h"
#include "TrayIcon.h"
#include "UdpServer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace {

QString toQString(const std::u32string& text)
{
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TMainForm::TMainForm() : TMainForm(std::make_unique<UdpServer>()) {}

TMainForm::TMainForm(std::unique_ptr<UdpServer> listener)
{
    buildDesign();
    screenSaver = new ScreenSaverInhibit(this);
    createListener(std::move(listener));
}

TMainForm::~TMainForm()
{
    deactivateListener();
}

void TMainForm::createListener(std::unique_ptr<UdpServer> listener)
{
    udpServer = std::move(listener);
    udpServer->setPacketHandler(
        [this](TAlarmPacket packet) { UDPReceivePacket(std::move(packet)); });
    udpServer->setFailureHandler([this](const std::string& message) {
        // The listener has stopped for good: the operator must learn that alarms no
        // longer arrive.
        QMetaObject::invokeMethod(
            this, [message] { ShowErrorBox(QString::fromStdString(message)); },
            Qt::QueuedConnection);
    });
    udpServer->activate();
}

void TMainForm::deactivateListener()
{
    if (udpServer)
        udpServer->deactivate();
}

void TMainForm::UDPReceivePacket(TAlarmPacket packet)
{
    // Only the alarm that finds the inbox empty posts a wake-up: the ones that follow
    // before the UI thread gets to it join the same batch, so a storm wakes the window
    // once per batch, not once per datagram. The inbox keeps the alarms' order. A wake-up
    // still queued when the window is destroyed is discarded with it.
    if (inbox.put(std::move(packet)))
        QMetaObject::invokeMethod(this, &TMainForm::takeAlarms, Qt::QueuedConnection);
}

void TMainForm::takeAlarms()
{
    PendingAlarms batch = inbox.take();
    if (!batch.empty())
        AlarmBatchEvent(std::move(batch));
}

void TMainForm::AlarmEvent(const TAlarmPacket& packet)
{
    PendingAlarms one;
    one.add(packet);
    AlarmBatchEvent(std::move(one));
}

void TMainForm::AlarmBatchEvent(PendingAlarms batch)
{
    pending.addAll(std::move(batch));
    showNewest();
    // An alarm taken up before the window's first paint must not be hidden by that paint.
    firstPaint = false;
    if (!std::exchange(placed, true)) {
        centreOnScreen(); // now with the frame the window manager gave it at start-up
        // The window manager's activation of the start-up window can arrive after it has
        // hidden itself, and Qt then moves the focus on to the next button; the first
        // alarm starts on "Silenciar".
        btSilenciar->setFocus();
    }
    // A window on a blanked or powered-down screen would go unseen.
    WakeScreen();
    keepOnTopOnceShown = true;
    show();
    raise();
    activateWindow();
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    tray->hide();
    player->play();
    // start() would restart a running timer and break the blinking's pace.
    if (!timerCor->isActive())
        timerCor->start();
    // And the screen saver must not blank it away while the operator deals with it.
    screenSaver->hold();
}

void TMainForm::showNewest()
{
    const TAlarmPacket& shown = pending.newest();
    lbLocal->setText(toQString(shown.Local));
    lbMensagem->setText(toQString(shown.Mensagem));
    const std::string more = MoreAlarmsText(pending.size());
    lbPendentes->setText(QString::fromStdString(more));
    lbPendentes->setVisible(!more.empty());
}

void TMainForm::paintEvent(QPaintEvent*)
{
    FormPaint();
    if (std::exchange(keepOnTopOnceShown, false))
        askToStayOnTop();
}

void TMainForm::askToStayOnTop()
{
    // A window manager drops a window's _NET_WM_STATE when it withdraws it (the start-up
    // hide, "Fechar"). Shown again before the window manager got to that, the window
    // loses the stay-on-top state Qt set for its new mapping (seen with mutter: an alarm
    // within a tenth of a second of start-up came up below other windows). Painted, the
    // window is mapped and managed, and a request for the state is acted on.
    AskToStayOnTop(*this);
}

void TMainForm::FormPaint()
{
    if (!firstPaint)
        return;
    hide();
    firstPaint = false;
}

void TMainForm::timerCorTimer()
{
    const QColor colour = background();
    if (colour == AlarmRed)
        setBackground(AlarmYellow);
    else if (colour == AlarmYellow)
        setBackground(AlarmRed);
}

void TMainForm::btSilenciarClick()
{
    player->stop();
}

void TMainForm::btFecharClick()
{
    player->stop();
    pending.closeNewest();
    if (!pending.empty()) {
        // The next newest alarm takes its place; the window stays up and blinks on. It is
        // as new to the operator as one that brings the window up.
        showNewest();
        buttonGuard->restart();
        return;
    }
    hide();
    tray->show();
    timerCor->stop();
    screenSaver->release();
}

void TMainForm::miSairClick()
{
    tray->hide();
    close();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Closing the window, from the tray menu, the window manager or a signal, ends the
    // program; it never asks and never turns into hiding.
    event->accept();
    QCoreApplication::quit();
}

void TMainForm::keyPressEvent(QKeyEvent* event)
{
    // Push buttons outside a dialog ignore Enter; here it presses the focused button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->animateClick();
            return;
        }
    }
    // Escape and everything else do nothing.
    event->ignore();
}

QColor TMainForm::background() const
{
    return palette().color(QPalette::Window);
}

void TMainForm::setBackground(const QColor& colour)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, colour);
    setPalette(p);
}
