#include "ListenerLoss.h"

#include "ErrorBox.h"
#include "ServiceManager.h"

#include <QCoreApplication>

void RespondToListenerLoss(const QString& message)
{
    if (!ServiceManager::supervised()) {
        ShowErrorBox(message);
        return;
    }
    ServiceManager::notifyStatus(
        QStringLiteral("The listener stopped, ending to be started again: ")
        + ErrorBoxText(message));
    // Every event loop ends, an error box's too; the program then ends as it does after
    // "Sair", with this status, and keeps the alarms pending.
    QCoreApplication::exit(ListenerLostExitStatus);
}
