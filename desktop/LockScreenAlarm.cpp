#include "LockScreenAlarm.h"

#include "DesktopNotification.h"
#include "LockState.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <algorithm>
#include <utility>

namespace {

// A close at the program's end waits this long for the service at most.
constexpr int EndWaitMs = 1000;

// GNOME Shell reads the title, as well as the body, as markup.
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

LockScreenAlarm::LockScreenAlarm(QObject* parent) : LockScreenAlarm(new LockState(nullptr), parent)
{
    m_lock->setParent(this);
}

LockScreenAlarm::LockScreenAlarm(LockState* lock, QObject* parent)
    : LockScreenAlarm(lock, QDBusConnection::sessionBus(), parent)
{
}

LockScreenAlarm::LockScreenAlarm(LockState* lock, QDBusConnection sessionBus, QObject* parent)
    : QObject(parent), m_lock(lock), m_bus(std::move(sessionBus))
{
    connect(m_lock, &LockState::lockedChanged, this, &LockScreenAlarm::update);
}

LockScreenAlarm::~LockScreenAlarm()
{
    // The program may end right after this: the ids still to come are waited for, and the
    // closes are sent and answered, or a critical notification would stay behind.
    for (const Asking& asking : std::exchange(m_asking, {})) {
        asking.call->waitForFinished();
        const QDBusPendingReply<quint32> reply = *asking.call;
        if (!reply.isError())
            m_open.push_back(reply.value());
    }
    for (const quint32 id : std::exchange(m_open, {}))
        closeNotification(id, true);
}

void LockScreenAlarm::setAlarm(const QString& place, const QString& message, const QString& more)
{
    m_set = true;
    m_title = place;
    m_body = more.isEmpty() ? message : message + QLatin1Char('\n') + more;
    update();
}

void LockScreenAlarm::clear()
{
    m_set = false;
    update();
}

void LockScreenAlarm::update()
{
    if (!m_set || !m_lock->locked() || !m_bus.isConnected()) {
        closeAll();
        return;
    }
    if (m_shown && m_shownTitle == m_title && m_shownBody == m_body)
        return;
    closeAll();
    send();
}

void LockScreenAlarm::send()
{
    // No actions: nothing on the lock screen closes or silences an alarm.
    const QDBusMessage message =
        NotifyMessage(escaped(m_title), escaped(m_body),
                      {{QStringLiteral("urgency"), QVariant::fromValue(uchar{2})},
                       {QStringLiteral("x-gnome-privacy-scope"), QStringLiteral("system")}},
                      0);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    m_asking.push_back({watcher, true});
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &LockScreenAlarm::notified);
    m_shown = true;
    m_shownTitle = m_title;
    m_shownBody = m_body;
}

void LockScreenAlarm::notified(QDBusPendingCallWatcher* watcher)
{
    watcher->deleteLater();
    const auto asking = std::find_if(m_asking.begin(), m_asking.end(),
                                     [watcher](const Asking& a) { return a.call == watcher; });
    if (asking == m_asking.end())
        return;
    const bool wanted = asking->wanted;
    m_asking.erase(asking);
    const QDBusPendingReply<quint32> reply = *watcher;
    if (reply.isError())
        return;
    if (wanted)
        m_open.push_back(reply.value());
    else
        closeNotification(reply.value(), false);
}

void LockScreenAlarm::closeAll()
{
    // The ids still to come are closed as they come (notified).
    for (Asking& asking : m_asking)
        asking.wanted = false;
    m_shown = false;
    m_shownTitle.clear();
    m_shownBody.clear();
    for (const quint32 id : std::exchange(m_open, {}))
        closeNotification(id, false);
}

void LockScreenAlarm::closeNotification(quint32 id, bool wait)
{
    QDBusMessage message = NotificationCall(QStringLiteral("CloseNotification"));
    message << id;
    if (wait)
        m_bus.call(message, QDBus::Block, EndWaitMs);
    else
        m_bus.send(message);
}
