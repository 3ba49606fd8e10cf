#pragma once
// Counts the events of one type that reach the objects it is installed on: paints (each
// a redraw), queued calls (each a wake-up of the thread the object lives on)...
#include <QEvent>
#include <QObject>

class EventCounter : public QObject {
public:
    explicit EventCounter(QEvent::Type type) : m_type(type) {}

    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == m_type;
        return false;
    }

private:
    QEvent::Type m_type;
};
