#include "MonitorBands.h"

#include "MonitorBand.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

MonitorBands::MonitorBands(QWidget* window, const QFont& place, const QFont& more)
    : QObject(window), m_window(window), m_placeFont(place), m_moreFont(more)
{
    m_window->installEventFilter(this);
    for (QScreen* monitor : QGuiApplication::screens())
        watchMonitor(monitor);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen* monitor) {
        watchMonitor(monitor);
        refresh();
    });
    // Qt has taken the monitor off its list by now, and deletes it once this returns.
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &MonitorBands::refresh);
}

MonitorBands::~MonitorBands() = default;

void MonitorBands::watchMonitor(QScreen* monitor)
{
    connect(monitor, &QScreen::geometryChanged, this, &MonitorBands::refresh);
}

void MonitorBands::setAlarm(const QString& place, const QString& more)
{
    m_alarm = true;
    m_place = place;
    m_more = more;
    refresh();
}

bool MonitorBands::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    // The program shows and hides the window; the window manager's doing (minimising it)
    // comes as spontaneous events, and the alarms are still up then.
    case QEvent::Show:
        if (!event->spontaneous())
            refresh();
        break;
    case QEvent::Hide:
        if (!event->spontaneous()) {
            m_alarm = false;
            refresh();
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
        refresh();
        break;
    case QEvent::PaletteChange:
        for (const auto& band : m_bands)
            band->setColours(m_window->palette());
        break;
    default:
        break;
    }
    return false;
}

bool MonitorBands::holdsWindow(const QScreen& monitor) const
{
    // The monitor with the window's middle; and a band must not cover the window where it
    // reaches into another monitor's top, where the window is seen anyway.
    const QRect frame = m_window->frameGeometry();
    const QScreen* holder = QGuiApplication::screenAt(frame.center());
    if (!holder)
        holder = m_window->screen();
    return &monitor == holder || MonitorBand::bandOf(monitor).intersects(frame);
}

void MonitorBands::refresh()
{
    QList<QScreen*> wanted;
    if (m_alarm && m_window->isVisible()) {
        for (QScreen* monitor : QGuiApplication::screens()) {
            if (!holdsWindow(*monitor))
                wanted.append(monitor);
        }
    }
    std::erase_if(m_bands, [&wanted](const std::unique_ptr<MonitorBand>& band) {
        return !wanted.contains(band->monitor());
    });
    for (QScreen* monitor : wanted) {
        auto found = std::find_if(m_bands.begin(), m_bands.end(), [monitor](const auto& band) {
            return band->monitor() == monitor;
        });
        if (found != m_bands.end()) {
            (*found)->fitToMonitor();
            (*found)->setTexts(m_place, m_more);
            continue;
        }
        auto band = std::make_unique<MonitorBand>(monitor, m_placeFont, m_moreFont);
        band->setTexts(m_place, m_more);
        band->setColours(m_window->palette());
        // Queued: what the click leads to may take the band away, which must not happen
        // while it handles the click.
        connect(band.get(), &MonitorBand::clicked, this, &MonitorBands::bandClicked,
                Qt::QueuedConnection);
        band->show();
        m_bands.push_back(std::move(band));
    }
}
