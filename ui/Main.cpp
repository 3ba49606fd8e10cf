#include "Main.h"

#include "AlarmLabel.h"
#include "ErrorBox.h"
#include "LocalAddress.h"
#include "SirenPlayer.h"
#include "TrayIcon.h"
#include "UdpServer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <utility>

namespace {

const QColor Red(255, 0, 0);
const QColor Yellow(255, 255, 0);

QString toQString(const std::u32string& text)
{
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TMainForm::TMainForm() : TMainForm(std::make_unique<UdpServer>(ListenerAddress())) {}

TMainForm::TMainForm(std::unique_ptr<UdpServer> listener)
{
    buildDesign();
    createListener(std::move(listener));
}

TMainForm::~TMainForm()
{
    deactivateListener();
}

void TMainForm::createListener(std::unique_ptr<UdpServer> listener)
{
    udpServer = std::move(listener);
    udpServer->setPacketHandler([this](TAlarmPacket packet) { UDPReceivePacket(std::move(packet)); });
    udpServer->setFailureHandler([this](const std::string& message) {
        // The listener has stopped for good: the operator must learn that alarms no
        // longer arrive.
        QMetaObject::invokeMethod(
            this, [message] { ShowErrorBox(QString::fromStdString(message)); }, Qt::QueuedConnection);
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
    // A queued call posts an event and returns at once; events posted to one receiver
    // are delivered in the order they were posted, so alarms keep their order. One still
    // queued when the window is destroyed is discarded with it.
    QMetaObject::invokeMethod(
        this, [this, packet = std::move(packet)] { AlarmEvent(packet); }, Qt::QueuedConnection);
}

void TMainForm::AlarmEvent(const TAlarmPacket& packet)
{
    lbLocal->setText(toQString(packet.Local));
    lbMensagem->setText(toQString(packet.Mensagem));
    // An alarm taken up before the window's first paint must not be hidden by that paint.
    firstPaint = false;
    if (!std::exchange(placed, true)) {
        centreOnScreen(); // now with the frame the window manager gave it at start-up
        // The window manager's activation of the start-up window can arrive after it has
        // hidden itself, and Qt then moves the focus on to the next button; the first
        // alarm starts on "Silenciar".
        btSilenciar->setFocus();
    }
    show();
    raise();
    activateWindow();
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    tray->hide();
    player->play();
    // start() would restart a running timer and break the blinking's pace.
    if (!timerCor->isActive())
        timerCor->start();
}

void TMainForm::paintEvent(QPaintEvent*)
{
    FormPaint();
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
    if (colour == Red)
        setBackground(Yellow);
    else if (colour == Yellow)
        setBackground(Red);
}

void TMainForm::btSilenciarClick()
{
    player->stop();
}

void TMainForm::btFecharClick()
{
    player->stop();
    hide();
    tray->show();
    timerCor->stop();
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
