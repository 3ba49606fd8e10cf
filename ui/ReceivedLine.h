#pragma once

#include <QLabel>
#include <chrono>
#include <functional>

// The alarm window's line saying when the alarm shown was received: "Recebido às
// 14:02:31" on the day it came, "Recebido em 14/12/2026 às 23:59:58" from the next day
// on, in the workstation's local time. An alarm that came at night, or one of several
// pending, must not look like one that came a second ago.
class ReceivedLine : public QLabel {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // The line for an alarm received at RECEIVED, read at NOW.
    static QString textFor(std::chrono::system_clock::time_point received,
                           std::chrono::system_clock::time_point now);

    explicit ReceivedLine(QWidget* parent = nullptr);

    // Shows when the alarm shown was received.
    void showReceived(std::chrono::system_clock::time_point received);
    // Puts the date in once the day of reception is over; the window calls it as it
    // blinks, so a line left up past midnight does not pass for today's. True when the
    // text changed.
    bool refresh();

    // Tests move the day on with a clock of their own.
    void setClock(Clock clock);

private:
    Clock m_clock = [] { return std::chrono::system_clock::now(); };
    std::chrono::system_clock::time_point m_received{};
};
