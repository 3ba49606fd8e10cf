#pragma once

#include <QObject>

class QDBusPendingCallWatcher;

// Keeps the session's screen saver off while the alarm window is up, through
// org.freedesktop.ScreenSaver's Inhibit on the session bus. Where there is no session
// bus, or no such service on it, nothing happens and nothing fails. The inhibition is
// released by release() and, at the latest, when this object is destroyed.
class ScreenSaverInhibit : public QObject {
    Q_OBJECT
public:
    explicit ScreenSaverInhibit(QObject* parent);
    ~ScreenSaverInhibit() override;

    // Asks for the inhibition unless it is held or asked for already. One refusal is
    // taken as the answer until the next release().
    void hold();
    void release();

private:
    void inhibitAnswered(QDBusPendingCallWatcher* call);
    void unInhibit(bool wait);

    enum class State {
        Released,
        Asking,
        Held
    };
    State m_state = State::Released;
    bool m_wanted = false;
    bool m_refused = false;
    quint32 m_cookie = 0;
    QDBusPendingCallWatcher* m_asking = nullptr;
};
