/*
 * Folds several D-Bus sources into the one flag that locked() returns. For each source a signal
 * subscription and an owner watcher are set up before the first question is asked; signals and
 * answers then write that source's own flag and end in update(), which emits lockedChanged only
 * when the combined result differs. The questions are asynchronous, so the state starts as
 * unlocked and is corrected as answers reach the event loop. Generation counters, one per screen
 * saver and one for logind, are noted when a question goes out and compared when its answer comes,
 * so an answer overtaken by newer news is dropped.
 */
#include "LockState.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>
#include <QVariantMap>
#include <functional>

#include <unistd.h>

namespace {

const QString LogindService = QStringLiteral("org.freedesktop.login1");
const QString LogindPath = QStringLiteral("/org/freedesktop/login1");
const QString LogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString LogindSession = QStringLiteral("org.freedesktop.login1.Session");
const QString Properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString LockedHint = QStringLiteral("LockedHint");

// The call is answered on this object's thread; the watcher goes with the answer, or
// with this object if it goes first.
template <typename Handler>
void onAnswer(QObject* owner, const QDBusPendingCall& call, Handler handler)
{
    auto* watcher = new QDBusPendingCallWatcher(call, owner);
    // With owner as the context object the connection ends when owner is destroyed, so a handler
    // that captured the owner's this cannot run after it.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner,
                     [watcher, handler = std::move(handler)] {
                         handler(*watcher);
                         // Deleted later, not at once, because this runs inside the watcher's own
                         // finished signal.
                         watcher->deleteLater();
                     });
}

QDBusMessage methodCall(const QString& service, const QString& path, const QString& interface,
                        const QString& method)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    // Nothing is started to ask it: a desktop that runs none has no lock of that kind.
    message.setAutoStartService(false);
    return message;
}

// Receives one service's ActiveChanged: QtDBus hands a signal to the receivers whose
// match names its sender, so each service has its own.
class ActiveChangedReceiver : public QObject {
    Q_OBJECT
public:
    ActiveChangedReceiver(QObject* parent, std::function<void(bool)> changed)
        : QObject(parent), m_changed(std::move(changed))
    {
    }

public slots:
    void activeChanged(bool active) { m_changed(active); }

private:
    // Carries which screen saver the signal belongs to, since the signal itself brings only the
    // bool.
    std::function<void(bool)> m_changed;
};

} // namespace

LockState::LockState(QObject* parent)
    : LockState(QDBusConnection::sessionBus(), QDBusConnection::systemBus(), parent)
{
}

LockState::LockState(QDBusConnection sessionBus, QDBusConnection systemBus, QObject* parent)
    : QObject(parent), m_session(std::move(sessionBus)), m_system(std::move(systemBus))
{
    if (m_session.isConnected()) {
        const QString gnome = QStringLiteral("org.gnome.ScreenSaver");
        const QString gnomePath = QStringLiteral("/org/gnome/ScreenSaver");
        const QString freedesktop = QStringLiteral("org.freedesktop.ScreenSaver");
        const QString cinnamon = QStringLiteral("org.cinnamon.ScreenSaver");
        // One slot for each of the four calls below. Correctness does not rest on it: the
        // callbacks keep an index, not a reference, so a reallocation would not hurt them.
        m_screenSavers.reserve(4);
        // The shell answers on its own name from its start; the helper that owns
        // org.gnome.ScreenSaver passes the same on, once something has started it.
        watchScreenSaver(QStringLiteral("org.gnome.Shell.ScreenShield"), gnomePath, gnome);
        watchScreenSaver(gnome, gnomePath, gnome);
        watchScreenSaver(freedesktop, QStringLiteral("/org/freedesktop/ScreenSaver"), freedesktop);
        watchScreenSaver(cinnamon, QStringLiteral("/org/cinnamon/ScreenSaver"), cinnamon);
    }
    if (m_system.isConnected())
        watchLogind();
}

void LockState::watchScreenSaver(const QString& service, const QString& path,
                                 const QString& interface)
{
    // The position the new entry is about to take: 0 for the first service, 3 for the fourth. It
    // stays valid in the callbacks because entries are only appended.
    const std::size_t index = m_screenSavers.size();
    m_screenSavers.push_back({service, path, interface});
    // The signal is matched before the first question, so that no change between the two
    // is missed.
    auto* receiver = new ActiveChangedReceiver(
        this, [this, index](bool active) { screenSaverActiveChanged(index, active); });
    m_session.connect(service, path, interface, QStringLiteral("ActiveChanged"), receiver,
                      SLOT(activeChanged(bool)));
    auto* watcher =
        new QDBusServiceWatcher(service, m_session, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this, index](const QString&, const QString&, const QString& newOwner) {
                ScreenSaver& saver = m_screenSavers[index];
                // An answer still on its way from the former owner must not be taken for the new
                // one's, so the number moves before askScreenSaver() notes it.
                ++saver.generation;
                // A new owner counts as unlocked until it answers. If this was the only active
                // source, update() below reports an unlock at once.
                saver.active = false;
                if (!newOwner.isEmpty())
                    askScreenSaver(index);
                update();
            });
    askScreenSaver(index);
}

void LockState::askScreenSaver(std::size_t index)
{
    const ScreenSaver& saver = m_screenSavers[index];
    // Example: asked at generation 0, then ActiveChanged(true) makes it 1; an answer of false that
    // arrives afterwards still carries 0 and is dropped, so active stays true.
    const unsigned asked = saver.generation;
    onAnswer(this,
             m_session.asyncCall(methodCall(saver.service, saver.path, saver.interface,
                                            QStringLiteral("GetActive"))),
             [this, index, asked](QDBusPendingCallWatcher& call) {
                 const QDBusPendingReply<bool> reply = call;
                 // A service that is not there, or does not answer, is no lock.
                 if (reply.isError() || m_screenSavers[index].generation != asked)
                     return;
                 setScreenSaverActive(index, reply.value());
             });
}

void LockState::screenSaverActiveChanged(std::size_t index, bool active)
{
    // Raised for signals only. An answer goes straight to setScreenSaverActive(), as it brings
    // nothing newer than the question it belongs to.
    ++m_screenSavers[index].generation;
    setScreenSaverActive(index, active);
}

void LockState::setScreenSaverActive(std::size_t index, bool active)
{
    m_screenSavers[index].active = active;
    update();
}

void LockState::watchLogind()
{
    auto* watcher = new QDBusServiceWatcher(LogindService, m_system,
                                            QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                ++m_logindGeneration;
                // The hint is forgotten but m_sessionPath is kept, so that the answer to the new
                // question can tell whether the subscription has to move.
                m_lockedHint = false;
                if (!newOwner.isEmpty())
                    askLogindSession();
                update();
            });
    askLogindSession();
}

void LockState::askLogindSession()
{
    // The desktop session's own id where it is known: a program started for it by
    // systemd --user runs outside the session's processes.
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    QDBusMessage message = id.isEmpty() ? methodCall(LogindService, LogindPath, LogindManager,
                                                     QStringLiteral("GetSessionByPID"))
                                        : methodCall(LogindService, LogindPath, LogindManager,
                                                     QStringLiteral("GetSession"));
    // GetSessionByPID takes an unsigned 32-bit number; a plain pid_t would be sent as a signed one
    // and not match the method's signature. GetSession takes the id as a string.
    if (id.isEmpty())
        message << static_cast<uint>(getpid());
    else
        message << id;
    const unsigned asked = m_logindGeneration;
    onAnswer(this, m_system.asyncCall(message), [this, asked](QDBusPendingCallWatcher& call) {
        const QDBusPendingReply<QDBusObjectPath> reply = call;
        if (reply.isError() || asked != m_logindGeneration)
            return;
        const QString path = reply.value().path();
        // sessionPropertiesChanged() is not told which path a signal came from, so the former
        // session's subscription must go before the new one is made, or its hint would be mixed
        // in. On the first answer there is none to drop.
        if (path != m_sessionPath) {
            if (!m_sessionPath.isEmpty())
                m_system.disconnect(
                    LogindService, m_sessionPath, Properties, QStringLiteral("PropertiesChanged"),
                    this, SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
            m_sessionPath = path;
            m_system.connect(LogindService, m_sessionPath, Properties,
                             QStringLiteral("PropertiesChanged"), this,
                             SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
        }
        // Asked after subscribing, so that a change in between is not missed, and also when the
        // path is unchanged, because a change of owner has reset the hint.
        askLockedHint();
    });
}

// Needs m_sessionPath: it is called once the session is known, or from that session's own signal.
void LockState::askLockedHint()
{
    QDBusMessage message =
        methodCall(LogindService, m_sessionPath, Properties, QStringLiteral("Get"));
    message << LogindSession << LockedHint;
    const unsigned asked = m_logindGeneration;
    onAnswer(this, m_system.asyncCall(message), [this, asked](QDBusPendingCallWatcher& call) {
        const QDBusPendingReply<QDBusVariant> reply = call;
        if (reply.isError() || asked != m_logindGeneration)
            return;
        // Properties.Get wraps its value in a D-Bus variant, hence the two steps to reach the
        // bool.
        m_lockedHint = reply.value().variant().toBool();
        update();
    });
}

void LockState::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                         const QStringList& invalidated)
{
    // PropertiesChanged is sent for any interface of the session object, and only the session's
    // own carries this hint.
    if (interface != LogindSession)
        return;
    if (const auto value = changed.constFind(LockedHint); value != changed.constEnd()) {
        ++m_logindGeneration;
        m_lockedHint = value->toBool();
        update();
    } else if (invalidated.contains(LockedHint)) {
        // The signal names the property without its value, so it is fetched. The number must move
        // first: going from 4 to 5, an older answer carrying 4 is dropped while the new question
        // notes 5. Raised after asking, it would discard its own answer.
        ++m_logindGeneration;
        askLockedHint();
    }
}

void LockState::update()
{
    // One source going inactive does not unlock while another still says locked: with two active,
    // the first to clear emits nothing and the second emits false.
    bool locked = m_lockedHint;
    for (const ScreenSaver& saver : m_screenSavers)
        locked = locked || saver.active;
    if (locked == m_locked)
        return;
    // Stored before the signal, because receivers such as LockScreenAlarm::update() read locked()
    // instead of the argument.
    m_locked = locked;
    emit lockedChanged(locked);
}

#include "LockState.moc"
