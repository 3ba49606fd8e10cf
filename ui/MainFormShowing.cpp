// The alarm window's coming and going on the desktop: the start-up show, bringing the
// window before the operator for an alarm, what the window manager is asked once it is
// painted, putting it away, and moving it to the monitor whose band was clicked. Every
// change of TMainForm::Showing is made here, but the one to Closing (closeProgram).
#include "Main.h"

#include "Activation.h"
#include "EveryWorkspace.h"
#include "GnomeOverview.h"
#include "StayOnTop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

void TMainForm::leaveStarting()
{
    if (showing != Showing::Starting)
        return;
    showing = Showing::Hidden;
    // From now on each showing of the window is an alarm's, which must become the active
    // window.
    windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, false);
}

void TMainForm::FormPaint()
{
    // The start-up show ends at its first paint.
    if (showing != Showing::Starting)
        return;
    hide();
    leaveStarting();
}

void TMainForm::bringBeforeOperator()
{
    LeaveOverview(); // in GNOME's overview it would be a thumbnail out of reach
    // Hidden, also when the start-up window is still up (an alarm before its first paint,
    // or the alarms taken over from the journal): put where every alarm's window goes.
    // The start-up window was placed before the window manager framed it, and so is not
    // yet there: its title bar's height too high.
    if (showing == Showing::Hidden || !isVisible()) {
        place.beforeShow();
        MarkForEveryWorkspace(*this);
        showing = Showing::ComingUp;
    } else if (showing != Showing::ComingUp) {
        showing = Showing::AskedAgain;
    }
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

void TMainForm::paintEvent(QPaintEvent*)
{
    FormPaint();
    if (showing == Showing::ComingUp || showing == Showing::AskedAgain) {
        const bool cameUp = showing == Showing::ComingUp;
        showing = Showing::Up;
        askWindowManagerOnceShown(cameUp);
    }
}

void TMainForm::askWindowManagerOnceShown(bool cameUp)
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
    if (cameUp)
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

void TMainForm::moveToMonitor(QScreen* monitor)
{
    if (!monitor || !isVisible())
        return;
    place.moveToScreen(monitor);
    // The band clicked takes no focus; the window keeps it, or gets it back.
    raise();
    AskToActivate(*this);
}

void TMainForm::putAway()
{
    place.beforeHide();
    hide();
    showing = Showing::Hidden;
}
