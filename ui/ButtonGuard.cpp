#include "ButtonGuard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include <utility>

ButtonGuard::ButtonGuard(QWidget* window) : QObject(window), m_window(window)
{
    m_window->installEventFilter(this);
}

void ButtonGuard::guard(QWidget* button)
{
    button->installEventFilter(this);
}

void ButtonGuard::restart()
{
    m_until = m_clock() + Span;
}

bool ButtonGuard::holding() const
{
    return m_clock() < m_until;
}

void ButtonGuard::setClock(Clock clock)
{
    m_clock = std::move(clock);
    // A second under way was counted on the other clock.
    m_until = {};
}

bool ButtonGuard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        // Shown, the window is not on the screen yet: the window manager maps it and the
        // window paints itself, which on a busy desktop can take a good part of the
        // second. The second that counts starts again at the first paint.
        if (event->type() == QEvent::Show) {
            restart();
            m_awaitingPaint = true;
        } else if (event->type() == QEvent::Paint && std::exchange(m_awaitingPaint, false)) {
            restart();
        }
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return holding();
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return static_cast<QKeyEvent*>(event)->isAutoRepeat() || holding();
    default:
        return false;
    }
}
