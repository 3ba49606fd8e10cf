#pragma once

#include <QFont>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class MonitorBand;
class QScreen;
class QWidget;

// The bands of the alarm window on every monitor that does not hold it (see MonitorBand).
// They come with the window, as the program shows it for an alarm, and go with it; they
// follow the window from monitor to monitor, monitors coming, going and changing, and
// blink with it (each change of the window's colours is theirs too). With one monitor
// there is none.
class MonitorBands : public QObject {
    Q_OBJECT
public:
    // Follows WINDOW, its parent; the bands' texts take the fonts of the window's labels.
    MonitorBands(QWidget* window, const QFont& place, const QFont& more);
    ~MonitorBands() override;

    // The newest alarm's place, and "Mais N alarmes" or nothing: shown on the bands from
    // now until the window is hidden.
    void setAlarm(const QString& place, const QString& more);
    // The bands up now, one per monitor.
    const std::vector<std::unique_ptr<MonitorBand>>& bands() const { return m_bands; }

signals:
    // A band was clicked: the operator wants the window on MONITOR.
    void bandClicked(QScreen* monitor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchMonitor(QScreen* monitor);
    void refresh();
    bool holdsWindow(const QScreen& monitor) const;

    QWidget* m_window;
    QFont m_placeFont;
    QFont m_moreFont;
    bool m_alarm = false;
    QString m_place;
    QString m_more;
    std::vector<std::unique_ptr<MonitorBand>> m_bands;
};
