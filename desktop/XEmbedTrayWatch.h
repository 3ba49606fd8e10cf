#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <xcb/xcb.h>

// Tells when an X notification area (an XEmbed tray manager: the owner of the selection
// _NET_SYSTEM_TRAY_S<screen>) is on the display. XFixes reports every new owner of the
// selection, so nothing polls. Does nothing on platforms other than X11.
class XEmbedTrayWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit XEmbedTrayWatch(QObject* parent = nullptr);
    ~XEmbedTrayWatch() override;
    XEmbedTrayWatch(const XEmbedTrayWatch&) = delete;
    XEmbedTrayWatch& operator=(const XEmbedTrayWatch&) = delete;

    // Whether a tray manager owns the selection now (asks the X server).
    bool trayPresent() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    // A tray manager took the selection; may come more than once.
    void trayAppeared();

private:
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t selection = XCB_NONE;
    uint8_t selectionNotify = 0; // the event type of XFixes' selection notify
};
