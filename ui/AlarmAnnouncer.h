#pragma once

#include <QStringList>
#include <QWidget>
#include <chrono>

// What screen readers say of the alarm window. The window is an alert named with the
// alarm shown, so that its coming up is read with its place and message first. An alarm
// that comes while it is up, or that "Fechar" brings up, changes nothing a screen reader
// reads by itself, and moving the focus to make it speak would put the operator's next
// key on another button. Qt 6.4 has no announcement for this; screen readers speak an
// object of the notification role when it is shown, so this invisible child of the
// window is one, named with the alarm and shown again for each announcement.
class AlarmAnnouncer : public QWidget {
    Q_OBJECT
public:
    explicit AlarmAnnouncer(QWidget* window);

    // The alarm shown, its parts in the order they are read; empty parts are left out.
    // Names the window with it.
    void setAlarm(const QStringList& parts);
    // Speaks the alarm set, without the focus moving.
    void announce();
    // How long the window may take to become active once it comes up.
    static constexpr std::chrono::milliseconds ActivationWait{1500};

    // Before the window comes up: hides the announcement, so that the window's
    // activation alone reads the alarm; if it is not active after ActivationWait,
    // announces the alarm.
    void comingUp();

    // The parts as one text, each ending in a stop so that they are read apart.
    static QString spoken(const QStringList& parts);
};
