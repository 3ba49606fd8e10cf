#include "TraylessNotice.h"

#include "DesktopNotification.h"
#include "TrayIcon.h"

#include <QPointer>
#include <QTimer>

namespace {

void notify(QDBusConnection& bus)
{
    // Plain text, nothing the desktop could read as markup.
    const QDBusMessage message = NotifyMessage(
        QStringLiteral("Zelvo está recebendo alarmes"),
        QStringLiteral("A janela de alarme aparece a cada alarme. Para ver o ícone do "
                       "Zelvo na barra superior do GNOME, ative a extensão AppIndicator "
                       "(pacote gnome-shell-extension-appindicator) em Extensões."),
        {{QStringLiteral("urgency"), QVariant::fromValue(uchar{1})}}, -1);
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
