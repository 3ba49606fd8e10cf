#include "AlarmAccessibility.h"

#include "AlarmAnnouncer.h"
#include "AlarmLabel.h"

#include <QAccessibleWidget>
#include <QtGlobal>

namespace {

class AlertAccessible : public QAccessibleWidget {
public:
    explicit AlertAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::AlertMessage)
    {
    }
};

class AlarmLabelAccessible : public QAccessibleWidget {
public:
    explicit AlarmLabelAccessible(AlarmLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return static_cast<AlarmLabel*>(widget())->spokenText();
        return QAccessibleWidget::text(kind);
    }
};

class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(QWidget* announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification)
    {
    }
};

// Qt asks with the name of each class of the object, the most derived first. What is
// returned belongs to Qt's accessibility cache, which deletes it with the object.
QAccessibleInterface* alarmWindowParts(const QString& className, QObject* object)
{
    if (className == QLatin1String("TMainForm"))
        return new AlertAccessible(static_cast<QWidget*>(object));
    if (className == QLatin1String("AlarmLabel"))
        return new AlarmLabelAccessible(static_cast<AlarmLabel*>(object));
    if (className == QLatin1String("AlarmAnnouncer"))
        return new AnnouncerAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void EnableAccessibility()
{
    // Qt 6 reads only whether the variable is set (QT_ACCESSIBILITY is gone).
    if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    InstallAlarmAccessibility();
}

void InstallAlarmAccessibility()
{
    // Installing twice would only ask the same function twice.
    static const bool installed = [] {
        QAccessible::installFactory(alarmWindowParts);
        return true;
    }();
    Q_UNUSED(installed);
}
