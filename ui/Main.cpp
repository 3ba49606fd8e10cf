#include "Main.h"

#include "Activation.h"
#include "AlarmAnnouncer.h"
#include "AlarmColours.h"
#include "AlarmLabel.h"
#include "AlarmOnLockScreens.h"
#include "ButtonGuard.h"
#include "EveryWorkspace.h"
#include "GnomeOverview.h"
#include "ListenerLoss.h"
#include "MonitorBands.h"
#include "PendingJournal.h"
#include "PrivateFolder.h"
#include "ReceivedLine.h"
#include "ScreenSaverInhibit.h"
#include "ScreenWake.h"
#include "SirenPlayer.h"
#include "StayOnTop.h"
#include "TrayIcon.h"
#include "TraylessNotice.h"
#include "UdpServer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimer>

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
    intake = std::make_unique<AlarmIntake>(std::make_unique<PendingJournal>(*folder));
    // Before the listener runs, so the alarms an earlier copy left come before any new one.
    if (const std::string complaint = intake->takeOver(); !complaint.empty())
        std::fprintf(stderr, "zelvo: %s\n", complaint.c_str());
    QMetaObject::invokeMethod(this, &TMainForm::takeAlarms, Qt::QueuedConnection);
}

bool TMainForm::UDPReceivePacket(TAlarmPacket packet)
{
    // The moment of reception is taken here, on the listener thread, not when the window
    // gets to the alarm. The journal has it before the sender's answer leaves: should the
    // window's thread hang or the process die now, the next copy shows it.
    const AlarmIntake::Verdict verdict =
        intake->receive({std::move(packet), std::chrono::system_clock::now()});
    // Only the alarm that finds the window not yet woken posts a wake-up: the ones that
    // follow before the UI thread gets to it join the same batch, so a storm wakes the
    // window once per batch, not once per datagram. A wake-up still queued when the window
    // is destroyed is discarded with it.
    if (verdict.wakeUp)
        QMetaObject::invokeMethod(this, &TMainForm::takeAlarms, Qt::QueuedConnection);
    return verdict.kept;
}

void TMainForm::takeAlarms()
{
    AlarmIntake::Batch batch = intake->take();
    const bool refusalsChanged = std::exchange(refused, batch.refused) != batch.refused;
    if (!batch.alarms.empty())
        AlarmBatchEvent(std::move(batch.alarms));
    else if (refusalsChanged && !pending.empty())
        showNewest();
}

void TMainForm::AlarmEvent(const TAlarmPacket& packet,
                           std::chrono::system_clock::time_point receivedAt)
{
    PendingAlarms one;
    one.add({packet, receivedAt});
    AlarmBatchEvent(std::move(one));
}

void TMainForm::AlarmBatchEvent(PendingAlarms batch)
{
    // No alarm pending: the window comes up now (it is down, or only up from start-up).
    const bool comingUp = pending.empty();
    // The siren first: it only hands over to the sound's own thread, and then sounds
    // while the window is still being brought up.
    player->play();
    lockScreens->setSounding(true);
    // The window manager's activation of the start-up window can arrive after it has
    // hidden itself: Qt then holds the hidden window as the active one, and its coming up
    // activates nothing that screen readers would read.
    const bool activeWhileHidden = comingUp && !isVisible() && isActiveWindow();
    pending.addAll(std::move(batch));
    showNewest();
    // An alarm taken up before the window's first paint must not be hidden by that paint.
    firstPaint = false;
    if (comingUp) {
        // Each time the window comes up the focus is on "Silenciar", the harmless button:
        // it may have been left on "Fechar", and the window manager's activation of the
        // start-up window, arriving after it has hidden itself, moves it on from
        // "Silenciar" (set once the window is shown, below). Screen readers read the
        // alarm as the window is activated, or, without an activation, from the
        // announcement as the window shows.
        anuncio->comingUp();
        if (activeWhileHidden)
            anuncio->announce();
    } else {
        anuncio->announce();
    }
    // A window on a blanked or powered-down screen would go unseen.
    WakeScreen();
    bringBeforeOperator();
    // After the window shows, so that screen readers hear of the alarm before the button.
    if (comingUp)
        btSilenciar->setFocus();
    tray->hide();
    // start() would restart a running timer and break the blinking's pace.
    if (!timerCor->isActive())
        timerCor->start();
    // And the screen saver must not blank it away while the operator deals with it: held
    // from the alarm that brings the window up until the last "Fechar".
    if (comingUp)
        screenSaver->hold();
}

void TMainForm::bringBeforeOperator()
{
    // Up, with the focus and not minimised, the window is before the operator already:
    // asking the window manager again for each alarm of a storm would only make it, the X
    // server and this program compete with the listener for the machine.
    if (broughtUp && isActiveWindow() && !isMinimized())
        return;
    broughtUp = true;
    LeaveOverview(); // in GNOME's overview it would be a thumbnail out of reach
    if (!isVisible()) {
        place.beforeShow();
        MarkForEveryWorkspace(*this);
        placeOnceShown = true;
    }
    askOnceShown = true;
    show();
    raise();
    activateWindow();
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    // Shown already but out of sight (the operator went to another workspace, where the
    // window manager did not keep it, or minimised it): the window manager brings it to
    // the operator. A window just mapped is asked for again once painted, and its paint
    // is what tells that it is back in sight.
    AskToActivate(*this);
    update();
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

void TMainForm::paintEvent(QPaintEvent*)
{
    FormPaint();
    if (std::exchange(askOnceShown, false))
        askWindowManagerOnceShown();
}

void TMainForm::askWindowManagerOnceShown()
{
    // Painted, the window is mapped and managed, and requests about it are acted on.
    // A window manager drops a window's _NET_WM_STATE and _NET_WM_DESKTOP when it
    // withdraws it (the start-up hide, "Fechar"). Shown again before the window manager
    // got to that, the window loses the stay-on-top state Qt set for its new mapping
    // (seen with mutter: an alarm within a tenth of a second of start-up came up below
    // other windows), and its place on every workspace. An activation asked for before the
    // window manager took the window on is lost too.
    AskToStayOnTop(*this);
    AskForEveryWorkspace(*this);
    AskToActivate(*this);
    if (std::exchange(placeOnceShown, false))
        place.onceShown();
    // Not active a moment later: either Qt still holds the window as focused from before
    // it was hidden (icewm, asked while it is still taking the window back on, gives it the
    // focus again as Qt sees it hide: Qt takes that for the focus it already had and
    // activates no widget, and nothing the window manager or a click does changes that),
    // or the window manager left it without the focus. Either way the window is made
    // active here, before screen readers are told of the alarm without an activation.
    QTimer::singleShot(FocusWait, this, [this] {
        if (!isVisible() || isActiveWindow() || isMinimized())
            return;
        if (QGuiApplication::focusWindow() == windowHandle())
            QApplication::setActiveWindow(this);
        else
            TakeFocus(*this);
    });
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
        intake->closed(pending.newest());
    pending.closeNewest();
    if (!pending.empty()) {
        // The next newest alarm takes its place; the window stays up and blinks on. It is
        // as new to the operator as one that brings the window up.
        showNewest();
        anuncio->announce();
        buttonGuard->restart();
        return;
    }
    place.beforeHide();
    hide();
    broughtUp = false;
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
    // close through the window system, spontaneous as well, the flag still tells it apart.
    const QScopedValueRollback<bool> own(closingProgram, true);
    close();
}

void TMainForm::moveToMonitor(QScreen* monitor)
{
    if (!monitor || !isVisible())
        return;
    place.moveToScreen(monitor);
    // The band clicked takes no focus; the window keeps it, or gets it back.
    raise();
    AskToActivate(*this);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // The window manager's close (the close box, Alt+F4) in the window's first second was
    // meant for another window as the alarm came up, as a click or a key on the buttons
    // then would be: it is ignored, or every pending alarm would end unseen with the
    // program.
    if (event->spontaneous() && !closingProgram && buttonGuard->holding()) {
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
