#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

class QMenu;
class QSystemTrayIcon;

// The program's icon in the notification area, with its tooltip and right-button menu.
//
// Qt decides once per process, when it makes the first platform tray icon, whether icons
// go to a StatusNotifierItem host over D-Bus or to an X tray, and never looks again. A
// program started before the panel (autostart races the desktop) would keep the wrong
// answer and show no icon at all on a D-Bus-only panel. So the platform icon is made
// only when a host of either kind is up; until then this object keeps what it is told
// and hands it on then. Once made, Qt follows the host itself: it re-registers the item
// with a restarted D-Bus watcher and re-docks in a new X tray.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(const QIcon& icon, QObject* parent);

    void setToolTip(const QString& text);
    QString toolTip() const { return tip; }
    // Qt publishes the menu over D-Bus (com.canonical.dbusmenu) for the host to show, and
    // opens it itself on the right button in an X tray. Other clicks do nothing.
    void setContextMenu(QMenu* contextMenu);

    // Whether the icon is meant to be shown; it is only seen once a host is up.
    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }
    bool isVisible() const { return visible; }

    // The platform icon, once a notification area has appeared; null until then.
    QSystemTrayIcon* platformIcon() const { return sys; }

signals:
    // The platform icon was made: a notification area is up.
    void hostFound();

private:
    void makePlatformIcon();

    QIcon icon;
    QString tip;
    QPointer<QMenu> menu;
    bool visible = false;
    QSystemTrayIcon* sys = nullptr;
    QObject* watches = nullptr; // parent of the host watches, deleted once the icon is made
};
