#pragma once

#include <QObject>
#include <chrono>
#include <functional>

class QWidget;

// Keeps the alarm window's buttons from being pressed before the operator can have seen
// the alarm. An operator typing into another window presses the focused button with the
// next space, and a click meant for the window below lands where "Fechar" appears; a
// double click on "Fechar" would close the next alarm unread. So for one second after
// the window comes up (counted again from its first paint, once it is on the screen)
// and after restart(), clicks and keys on the guarded buttons are dropped. Alarms that
// come while the window is up do not start the second again: a storm must not keep the
// operator from silencing it. Auto-repeated keys are dropped always: a held key is not
// a decision.
class ButtonGuard : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds Span{1000};

    // Watches WINDOW, its parent, come up; guards the buttons given to guard().
    explicit ButtonGuard(QWidget* window);

    void guard(QWidget* button);
    // Starts the second again from now, as for a new alarm brought up in the window.
    void restart();
    // Whether clicks and keys on the buttons are dropped now.
    bool holding() const;

    // Tests step through the second with a clock of their own.
    void setClock(Clock clock);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    Clock m_clock = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point m_until{};
    bool m_awaitingPaint = false;
};
