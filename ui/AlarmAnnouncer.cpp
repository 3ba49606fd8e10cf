#include "AlarmAnnouncer.h"

#include <QTimer>

AlarmAnnouncer::AlarmAnnouncer(QWidget* window) : QWidget(window)
{
    // Nothing of it is seen or clicked: a pixel in the corner, drawing nothing.
    setGeometry(0, 0, 1, 1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

QString AlarmAnnouncer::spoken(const QStringList& parts)
{
    QStringList said;
    for (const QString& part : parts) {
        const QString text = part.trimmed();
        if (text.isEmpty())
            continue;
        // A stop of the sender's own is kept; others get one.
        static const QString stops = QStringLiteral(".!?:;");
        said << (stops.contains(text.back()) ? text : text + u'.');
    }
    return said.join(u' ');
}

void AlarmAnnouncer::setAlarm(const QStringList& parts)
{
    const QString text = spoken(parts);
    setAccessibleName(text);
    parentWidget()->setAccessibleName(text);
}

void AlarmAnnouncer::announce()
{
    // Shown again, it tells screen readers it is showing, and they speak it.
    hide();
    show();
}

void AlarmAnnouncer::comingUp()
{
    hide();
    // Read as it is activated; a window left inactive (the window manager did not
    // activate it, or Qt took an earlier activation for this one) is announced instead.
    QTimer::singleShot(ActivationWait, this, [this] {
        if (parentWidget()->isVisible() && !parentWidget()->isActiveWindow())
            announce();
    });
}
