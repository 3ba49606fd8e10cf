#include "Main.h"

#include "AlarmAnnouncer.h"
#include "AlarmColours.h"
#include "AlarmLabel.h"
#include "AlarmOnLockScreens.h"
#include "ButtonGuard.h"
#include "ListenerLoss.h"
#include "MonitorBands.h"
#include "PrivateFolder.h"
#include "ReceivedLine.h"
#include "ScreenSaverInhibit.h"
#include "ScreenWake.h"
#include "SirenPlayer.h"
#include "TrayIcon.h"
#include "TraylessNotice.h"
#include "UdpServer.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <utility>

namespace {

QString toQString(const std::u32string& text)
{
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TMainForm::TMainForm() : TMainForm(std::make_unique<UdpServer>()) {}

TMainForm::TMainForm(std::unique_ptr<UdpServer> listener, PrivateFolder* folder)
{
    buildDesign();
    // The start-up window, shown and hidden at its first paint, never takes the focus: a
    // screen reader already on would see it activated and, as its going away was not the
    // user's doing, hold it as the active window still and ignore its next activation,
    // the first alarm's, which would then be read as the focused button alone. Its input
    // hint says so (ICCCM), and window managers give the focus to no such window: set on
    // the native window alone, made now, which keeps the protocols of a window that takes
    // the focus for when the flag is cleared, as the window leaves Starting.
    create();
    windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus);
    new TraylessNotice(*tray, this);
    screenSaver = new ScreenSaverInhibit(this);
    lockScreens = new AlarmOnLockScreens(this);
    createListener(std::move(listener), folder);
}

TMainForm::~TMainForm()
{
    deactivateListener();
}

void TMainForm::createListener(std::unique_ptr<UdpServer> listener, PrivateFolder* folder)
{
    udpServer = std::move(listener);
    // Bound first: a copy that cannot listen (the port is another's, a second copy) must
    // leave what the listening one keeps alone.
    udpServer->bind();
    keepStateIn(folder);
    udpServer->setPacketHandler(
        [this](TAlarmPacket packet) { return UDPReceivePacket(std::move(packet)); });
    udpServer->setFailureHandler([this](const std::string& message) {
        // The listener has stopped for good: alarms no longer arrive.
        QMetaObject::invokeMethod(
            this, [message] { RespondToListenerLoss(QString::fromStdString(message)); },
            Qt::QueuedConnection);
    });
    udpServer->activate();
}

void TMainForm::deactivateListener()
{
    if (udpServer)
        udpServer->deactivate();
}

void TMainForm::keepStateIn(PrivateFolder* folder)
{
    if (!folder)
        return;
    if (!folder->claim()) {
        std::fprintf(stderr, "zelvo: pending alarms and volume changes not kept: %s\n",
                     folder->why().c_str());
        return;
    }
    player->keepVolumeRecordIn(*folder);
    // Before the listener runs, so the alarms an earlier copy left come before any new one.
    if (const std::string complaint = alarmWay.keepJournalIn(*folder); !complaint.empty())
        std::fprintf(stderr, "zelvo: %s\n", complaint.c_str());
}

bool TMainForm::UDPReceivePacket(TAlarmPacket packet)
{
    return alarmWay.receive(std::move(packet));
}

void TMainForm::takeAlarms()
{
    AlarmWay::Batch batch = alarmWay.take();
    refused = batch.refused;
    if (!batch.alarms.empty())
        AlarmBatchEvent(std::move(batch.alarms));
    else if (batch.refusalsChanged && !pending.empty())
        showNewest();
}

void TMainForm::AlarmBatchEvent(PendingAlarms batch)
{
    // No alarm pending: the window comes up now (it is down, or only up from start-up).
    if (pending.empty())
        comeUp(std::move(batch));
    else
        addWhileUp(std::move(batch));
}

void TMainForm::comeUp(PendingAlarms batch)
{
    // The siren first: it only hands over to the sound's own thread, and then sounds
    // while the window is still being brought up.
    sound();
    // The window manager's activation of the start-up window can arrive after it has
    // hidden itself: Qt then holds the hidden window as the active one, and its coming up
    // activates nothing that screen readers would read. Read before the window shows.
    const bool activeWhileHidden = !isVisible() && isActiveWindow();
    pending.addAll(std::move(batch));
    showNewest();
    // An alarm taken up before the window's first paint must not be hidden by that paint.
    leaveStarting();
    // Each time the window comes up the focus is on "Silenciar", the harmless button: it
    // may have been left on "Fechar", and the window manager's activation of the start-up
    // window, arriving after it has hidden itself, moves it on from "Silenciar" (set once
    // the window is shown, below). Screen readers read the alarm as the window is
    // activated, or, without an activation, from the announcement as the window shows.
    anuncio->comingUp();
    if (activeWhileHidden)
        anuncio->announce();
    // A window on a blanked or powered-down screen would go unseen.
    WakeScreen();
    bringBeforeOperator();
    // After the window shows, so that screen readers hear of the alarm before the button.
    btSilenciar->setFocus();
    tray->hide();
    blink();
    // And the screen saver must not blank it away while the operator deals with it: held
    // from the alarm that brings the window up until the last "Fechar".
    screenSaver->hold();
}

void TMainForm::addWhileUp(PendingAlarms batch)
{
    // The siren first, as for the alarm that brought the window up.
    sound();
    pending.addAll(std::move(batch));
    showNewest();
    // Nothing a screen reader reads changes by itself while the window is up, and the
    // focus stays where the operator put it.
    anuncio->announce();
    WakeScreen();
    // Up, with the focus and not minimised, the window is before the operator already:
    // asking the window manager again for each alarm of a storm would only make it, the X
    // server and this program compete with the listener for the machine.
    if (!isActiveWindow() || isMinimized())
        bringBeforeOperator();
    tray->hide();
    blink();
}

void TMainForm::sound()
{
    player->play();
    lockScreens->setSounding(true);
}

void TMainForm::blink()
{
    // start() would restart a running timer and break the blinking's pace.
    if (!timerCor->isActive())
        timerCor->start();
}

void TMainForm::showNewest()
{
    // Each of these redraws only what changed (the labels, QLabel and setVisible all
    // return at once when nothing does): a repeat of the alarm on screen, or a batch
    // that leaves the count as it was, costs the window no drawing.
    const ReceivedAlarm& newest = pending.newest();
    lbLocal->setText(toQString(newest.packet.Local));
    lbMensagem->setText(toQString(newest.packet.Mensagem));
    lbRecebido->showReceived(newest.receivedAt);
    QString more = QString::fromStdString(MoreAlarmsText(pending.size()));
    if (const QString refusals = QString::fromStdString(RefusedAlarmsText(refused));
        !refusals.isEmpty())
        more = more.isEmpty() ? refusals : more + QStringLiteral(" - ") + refusals;
    lbPendentes->setText(more);
    lbPendentes->setVisible(!more.isEmpty());
    bands->setAlarm(lbLocal->text(), more);
    lockScreens->setAlarm(lbLocal->spokenText(), lbMensagem->spokenText(), more);
    anuncio->setAlarm({lbLocal->spokenText(), lbMensagem->spokenText(), lbRecebido->text(), more});
}

void TMainForm::timerCorTimer()
{
    const QColor colour = background();
    if (colour == AlarmRed)
        setBackground(AlarmYellow);
    else if (colour == AlarmYellow)
        setBackground(AlarmRed);
    // An alarm left up past midnight gets its date.
    if (lbRecebido->refresh() && !pending.empty())
        showNewest();
}

void TMainForm::btSilenciarClick()
{
    player->stop();
    lockScreens->setSounding(false);
}

void TMainForm::btFecharClick()
{
    player->stop();
    lockScreens->setSounding(false);
    if (!pending.empty())
        alarmWay.closed(pending.newest());
    pending.closeNewest();
    if (!pending.empty()) {
        // The next newest alarm takes its place; the window stays up and blinks on. It is
        // as new to the operator as one that brings the window up.
        showNewest();
        anuncio->announce();
        buttonGuard->restart();
        return;
    }
    putAway();
    tray->show();
    timerCor->stop();
    screenSaver->release();
    lockScreens->clear();
}

void TMainForm::miSairClick()
{
    tray->hide();
    closeProgram();
}

void TMainForm::closeProgram()
{
    // The window manager's close reaches the window as a spontaneous event, the program's
    // own close() (at once) as one that is not (Qt 6.4). Should Qt send a window's own
    // close through the window system, spontaneous as well, the state still tells it apart.
    showing = Showing::Closing;
    close();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // The window manager's close (the close box, Alt+F4) in the window's first second was
    // meant for another window as the alarm came up, as a click or a key on the buttons
    // then would be: it is ignored, or every pending alarm would end unseen with the
    // program.
    if (event->spontaneous() && showing != Showing::Closing && buttonGuard->holding()) {
        event->ignore();
        return;
    }
    // Any other close, from the tray menu, the window manager or a signal, ends the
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
