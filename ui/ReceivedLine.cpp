#include "ReceivedLine.h"

#include <QDateTime>

namespace {

QDateTime localTime(std::chrono::system_clock::time_point moment)
{
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(sinceEpoch.count());
}

} // namespace

QString ReceivedLine::textFor(std::chrono::system_clock::time_point received,
                              std::chrono::system_clock::time_point now)
{
    const QDateTime when = localTime(received);
    const QString time = when.toString(QStringLiteral("HH:mm:ss"));
    // A clock set back after the alarm came leaves it on "today" rather than dating it.
    if (when.date() >= localTime(now).date())
        return QStringLiteral("Recebido às %1").arg(time);
    return QStringLiteral("Recebido em %1 às %2")
        .arg(when.toString(QStringLiteral("dd/MM/yyyy")), time);
}

ReceivedLine::ReceivedLine(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // No background of its own: it blinks with the window, as the other texts do.
    setAutoFillBackground(false);
}

void ReceivedLine::showReceived(std::chrono::system_clock::time_point received)
{
    m_received = received;
    refresh();
}

bool ReceivedLine::refresh()
{
    // Left alone all day long: the text changes at most once, at midnight.
    const QString now = textFor(m_received, m_clock());
    if (now == QLabel::text())
        return false;
    setText(now);
    return true;
}

void ReceivedLine::setClock(Clock clock)
{
    m_clock = std::move(clock);
}
