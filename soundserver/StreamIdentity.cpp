#include "StreamIdentity.h"

#include <QByteArray>
#include <QtGlobal>

void IdentifySirenStream()
{
    // Overriding, because Qt's backend names its connection itself. A site's own
    // PULSE_PROP_OVERRIDE comes after ours and wins.
    QByteArray properties =
        "application.name='Zelvo' application.icon_name='zelvo' media.role='alarm'";
    const QByteArray site = qgetenv("PULSE_PROP_OVERRIDE");
    if (!site.isEmpty())
        properties += ' ' + site;
    qputenv("PULSE_PROP_OVERRIDE", properties);
}
