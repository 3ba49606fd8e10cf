#include "WindowPlace.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

QRect WorkAreaWithPointer()
{
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

void WindowPlace::beforeShow()
{
    if (!userPlace)
        area = WorkAreaWithPointer();
    target = userPlace ? *userPlace : centred();
    window.move(target);
}

void WindowPlace::onceShown()
{
    // Framed now, the window's outer size is known: the centre is found again with it.
    if (!userPlace)
        target = centred();
    if (window.frameGeometry().topLeft() != target)
        window.move(target);
}

void WindowPlace::beforeHide()
{
    const QPoint now = window.frameGeometry().topLeft();
    if (now != target)
        userPlace = now;
}

QPoint WindowPlace::centred() const
{
    if (area.isEmpty())
        return window.frameGeometry().topLeft();
    // Until the window manager has framed it the frame's size is unknown and the client
    // area is centred. A window larger than the monitor keeps its top-left corner on it.
    const QSize outer = window.frameGeometry().size();
    const int x = area.x() + (area.width() - outer.width()) / 2;
    const int y = area.y() + (area.height() - outer.height()) / 2;
    return {std::max(x, area.x()), std::max(y, area.y())};
}
