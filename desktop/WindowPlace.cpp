#include "WindowPlace.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <utility>

using namespace std::chrono_literals;

namespace {

// How long a window that came up may take to be seen at its place: kwin on Xwayland
// frames a window some milliseconds after it is painted.
constexpr auto SettlingTime = 3s;
// The place is asked for again this often while the window is not there, and no more
// than MaxAsks times in all: a window manager that puts it elsewhere for good wins.
constexpr auto AskEvery = 250ms;
constexpr int MaxAsks = 6;

QRect WorkAreaWithPointer()
{
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Whether the monitors show all of FRAME (it may lie across two of them).
bool AllOnMonitors(const QRect& frame)
{
    QRegion monitors;
    for (const QScreen* screen : QGuiApplication::screens())
        monitors += screen->geometry();
    return QRegion(frame).subtracted(monitors).isEmpty();
}

} // namespace

WindowPlace::WindowPlace(QWidget& window)
    : window(window), watch(window, [this](const Sighting& sighting) { seen(sighting); })
{
    again.setInterval(AskEvery);
    connect(&again, &QTimer::timeout, this, &WindowPlace::askAgain);
    deadline.setSingleShot(true);
    deadline.setInterval(SettlingTime);
    connect(&deadline, &QTimer::timeout, this, [this] { settleAs(Settling::Unsettled); });
    // A monitor unplugged or changed while the window is up may leave it where no
    // monitor is.
    const auto watchScreen = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &WindowPlace::screensChanged);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, watchScreen);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &WindowPlace::screensChanged,
            Qt::QueuedConnection);
}

void WindowPlace::beforeShow()
{
    settleAs(Settling::Hidden);
    choose();
    ask(asked);
}

void WindowPlace::choose()
{
    if (operatorPlace && !AllOnMonitors(operatorPlace->frame))
        operatorPlace.reset();
    if (operatorPlace) {
        aim = Aim::OperatorsPlace;
        asked = operatorPlace->client;
    } else {
        aim = Aim::PointersMonitor;
        area = WorkAreaWithPointer();
        asked = centred(lastFrame);
    }
}

// The client area's place, which Qt asks for as it is (static gravity). A move of the
// frame would go by Qt's idea of the frame, which may not be the window manager's yet.
void WindowPlace::ask(QPoint place)
{
    asked = place;
    window.setGeometry(QRect(asked, window.size()));
}

void WindowPlace::onceShown()
{
    startSettling();
}

void WindowPlace::startSettling()
{
    settling = Settling::Unframed;
    asks = 0;
    askDue = true;
    again.start();
    deadline.start();
    watch.start();
}

// Every way out of settling: the watch and its timers end with it.
void WindowPlace::settleAs(Settling end)
{
    if (settling == Settling::Unframed || settling == Settling::Placing || end == Settling::Hidden)
        settling = end;
    again.stop();
    deadline.stop();
    watch.stop();
}

void WindowPlace::askAgain()
{
    askDue = true;
    watch.look();
}

void WindowPlace::seen(const Sighting& sighting)
{
    if (settling != Settling::Unframed && settling != Settling::Placing)
        return;
    if (!window.isVisible()) {
        settleAs(Settling::Unsettled);
        return;
    }
    const bool due = std::exchange(askDue, false);
    if (!sighting.frame) {
        settling = Settling::Unframed;
        return;
    }
    lastFrame = *sighting.frame;
    const QPoint place = aim == Aim::OperatorsPlace ? asked : centred(*sighting.frame);
    if (place == sighting.client && place == asked) {
        settleAs(Settling::Placed);
        return;
    }
    settling = Settling::Placing;
    // Asked again when the place changed (the frame is known now), and now and then
    // while the window manager has not put the window there.
    if (place != asked || (due && asks < MaxAsks)) {
        ++asks;
        ask(place);
    }
}

void WindowPlace::beforeHide()
{
    const bool placed = settling == Settling::Placed;
    settleAs(Settling::Hidden);
    const QPoint now = watch.clientNow();
    if ((placed && now != asked) || aim == Aim::OperatorsMonitor)
        operatorPlace = Place{now, QRect(now, window.size()).marginsAdded(lastFrame)};
}

void WindowPlace::moveToScreen(QScreen* screen)
{
    if (!screen)
        return;
    area = screen->availableGeometry();
    asked = centred(lastFrame);
    if (!window.isVisible()) {
        operatorPlace = Place{asked, QRect(asked, window.size()).marginsAdded(lastFrame)};
        return;
    }
    aim = Aim::OperatorsMonitor;
    ask(asked);
    startSettling();
}

void WindowPlace::screensChanged()
{
    if (!window.isVisible())
        return;
    const QRect frame = QRect(watch.clientNow(), window.size()).marginsAdded(lastFrame);
    if (AllOnMonitors(frame))
        return;
    choose();
    ask(asked);
    startSettling();
}

QPoint WindowPlace::centred(const QMargins& frame) const
{
    if (area.isEmpty())
        return window.geometry().topLeft();
    // A window larger than the monitor keeps its frame's top-left corner on it.
    const QSize outer = window.size().grownBy(frame);
    const int x = area.x() + (area.width() - outer.width()) / 2;
    const int y = area.y() + (area.height() - outer.height()) / 2;
    return QPoint(std::max(x, area.x()), std::max(y, area.y())) + QPoint(frame.left(), frame.top());
}
