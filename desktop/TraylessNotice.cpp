#include "TraylessNotice.h"

#include "TrayIcon.h"

#include <QDBusMessage>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

namespace {

void notify(QDBusConnection& bus)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    message.setAutoStartService(false);
    const QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue(uchar{1})},
        {QStringLiteral("desktop-entry"), QStringLiteral("zelvo")},
    };
    // Plain text, nothing the desktop could read as markup.
    message << QStringLiteral("Zelvo") << quint32{0} << QStringLiteral("zelvo")
            << QStringLiteral("Zelvo está recebendo alarmes")
            << QStringLiteral("A janela de alarme aparece a cada alarme. Para ver o ícone do "
                              "Zelvo na barra superior do GNOME, ative a extensão AppIndicator "
                              "(pacote gnome-shell-extension-appindicator) em Extensões.")
            << QStringList() << hints << qint32{-1};
    // The id is not needed: the notification stays in the desktop's list as any other.
    bus.send(message);
}

} // namespace

TraylessNotice::TraylessNotice(TrayIcon& tray, QObject* parent, std::chrono::milliseconds wait,
                               QDBusConnection sessionBus)
    : QObject(parent)
{
    if (!sessionBus.isConnected())
        return;
    QTimer::singleShot(wait, this, [tray = QPointer<TrayIcon>(&tray), sessionBus]() mutable {
        if (tray && !tray->platformIcon())
            notify(sessionBus);
    });
}
