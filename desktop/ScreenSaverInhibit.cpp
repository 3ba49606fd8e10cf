#include "ScreenSaverInhibit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString Service = QStringLiteral("org.freedesktop.ScreenSaver");
const QString Path = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString Interface = QStringLiteral("org.freedesktop.ScreenSaver");
// A hung bus must not hold up an alarm's window for long, nor the program's exit.
constexpr int InhibitTimeoutMs = 2000;
constexpr int ReleaseAtExitTimeoutMs = 1000;

QDBusMessage call(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, Interface, method);
    message.setArguments(arguments);
    return message;
}

} // namespace

ScreenSaverInhibit::ScreenSaverInhibit(QObject* parent) : QObject(parent) {}

ScreenSaverInhibit::~ScreenSaverInhibit()
{
    if (m_state == State::Asking && m_asking) {
        // The answer is needed for its cookie; the event loop has ended, so it is waited
        // for here, within the call's own timeout.
        m_asking->disconnect(this);
        QDBusPendingReply<quint32> reply = *m_asking;
        reply.waitForFinished();
        if (reply.isValid()) {
            m_cookie = reply.value();
            m_state = State::Held;
        }
    }
    // The message must leave before the process ends, so this one is waited for.
    if (m_state == State::Held)
        unInhibit(true);
}

void ScreenSaverInhibit::hold()
{
    m_wanted = true;
    if (m_state != State::Released || m_refused)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QDBusPendingCall pending =
        bus.asyncCall(call(QStringLiteral("Inhibit"),
                           {QStringLiteral("Zelvo"), QStringLiteral("Alarme na tela")}),
                      InhibitTimeoutMs);
    m_asking = new QDBusPendingCallWatcher(pending, this);
    connect(m_asking, &QDBusPendingCallWatcher::finished, this,
            &ScreenSaverInhibit::inhibitAnswered);
    m_state = State::Asking;
}

void ScreenSaverInhibit::release()
{
    m_wanted = false;
    m_refused = false;
    // While the answer is on its way, inhibitAnswered() releases what it brings.
    if (m_state == State::Held)
        unInhibit(false);
}

void ScreenSaverInhibit::inhibitAnswered(QDBusPendingCallWatcher* call)
{
    call->deleteLater();
    m_asking = nullptr;
    const QDBusPendingReply<quint32> reply = *call;
    if (!reply.isValid()) {
        m_state = State::Released;
        m_refused = true;
        return;
    }
    m_cookie = reply.value();
    m_state = State::Held;
    if (!m_wanted)
        unInhibit(false);
}

void ScreenSaverInhibit::unInhibit(bool wait)
{
    const QDBusMessage message = call(QStringLiteral("UnInhibit"), {m_cookie});
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (wait)
        bus.call(message, QDBus::Block, ReleaseAtExitTimeoutMs);
    else
        bus.asyncCall(message);
    m_state = State::Released;
}
