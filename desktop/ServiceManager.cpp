#include "ServiceManager.h"

#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <systemd/sd-daemon.h>
#include <unistd.h>

ServiceManager::ServiceManager(QObject* parent) : QObject(parent) {}

bool ServiceManager::supervised()
{
    if (qEnvironmentVariableIsEmpty("NOTIFY_SOCKET"))
        return false;
    // systemd 248 and later name the process they started; a program started by another
    // one under a unit, which passed NOTIFY_SOCKET on, is not what the unit restarts.
    bool known = false;
    const qint64 started = qEnvironmentVariableIntValue("SYSTEMD_EXEC_PID", &known);
    return !known || started == ::getpid();
}

void ServiceManager::notifyStatus(const QString& text)
{
    if (!supervised())
        return;
    // A new line would start another assignment of the message: the error texts'
    // "Socket Error # 9\r\nBad file descriptor." becomes "Socket Error # 9: Bad file
    // descriptor.".
    static const QRegularExpression lineBreaks(QStringLiteral("\\s*[\\r\\n]+\\s*"));
    QString line = text.trimmed();
    line.replace(lineBreaks, QStringLiteral(": "));
    sd_notify(0, ("STATUS=" + line.toUtf8()).constData());
}

void ServiceManager::notifyReady()
{
    if (!supervised())
        return;
    sd_notify(0, "READY=1");
    std::uint64_t periodUs = 0;
    // The period is the unit's WatchdogSec; 0 when it sets none (or for another PID).
    if (sd_watchdog_enabled(0, &periodUs) <= 0 || periodUs == 0)
        return;
    m_watchdog = new QTimer(this);
    // Three pings per period: one late tick of a busy but healthy loop is no reason to
    // be killed.
    const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::microseconds(periodUs / 3));
    m_watchdog->setInterval(std::max(interval, std::chrono::milliseconds(1)));
    connect(m_watchdog, &QTimer::timeout, this, &ServiceManager::ping);
    m_watchdog->start();
    ping();
}

void ServiceManager::ping()
{
    sd_notify(0, "WATCHDOG=1");
}
