#pragma once

#include <QPointer>
#include <QScreen>
#include <QWidget>

class AlarmLabel;
class QLabel;

// A band along the top edge of one monitor, a tenth of its height, for an operator who
// reads that monitor while the alarm window is up on another: the place of the newest
// alarm and, when others wait, "Mais N alarmes", on the window's blinking colour. It
// stays above other windows on every workspace and never takes the keyboard focus. A
// click on it says the operator wants the alarm window there; nothing on it acts on the
// alarms.
class MonitorBand : public QWidget {
    Q_OBJECT
public:
    // Its texts take the fonts of the window's PLACE and MORE labels.
    MonitorBand(QScreen* monitor, const QFont& place, const QFont& more);

    QScreen* monitor() const { return m_monitor; }
    // The top tenth of its monitor, its full width.
    static QRect bandOf(const QScreen& monitor);
    // Follows its monitor's geometry.
    void fitToMonitor();
    void setTexts(const QString& place, const QString& more);
    void setColours(const QPalette& window);

signals:
    void clicked(QScreen* monitor);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    QPointer<QScreen> m_monitor;
    AlarmLabel* m_place = nullptr;
    QLabel* m_more = nullptr;
};
