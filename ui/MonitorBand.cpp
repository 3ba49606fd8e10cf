#include "MonitorBand.h"

#include "AlarmLabel.h"
#include "EveryWorkspace.h"
#include "NeverFocused.h"
#include "Version.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

MonitorBand::MonitorBand(QScreen* monitor, const QFont& place, const QFont& more)
    : m_monitor(monitor)
{
    setObjectName(QStringLiteral("band"));
    setWindowTitle(QStringLiteral("Zelvo " ZELVO_VERSION " - faixa"));
    // Frameless and above other windows; it shows, it is not worked in.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                   | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);

    m_place = new AlarmLabel(AlarmLabel::Layout::SingleLineCentred, this);
    m_place->setObjectName(QStringLiteral("bandLocal"));
    m_place->setFont(place);
    m_more = new QLabel(this);
    m_more->setObjectName(QStringLiteral("bandPendentes"));
    m_more->setFont(more);
    m_more->setTextFormat(Qt::PlainText);
    m_more->setAlignment(Qt::AlignCenter);
    m_more->hide();

    setScreen(monitor);
    fitToMonitor();
    // Made now, its X window is marked before it is mapped.
    MarkNeverFocused(*this);
    MarkForEveryWorkspace(*this);
}

QRect MonitorBand::bandOf(const QScreen& monitor)
{
    const QRect whole = monitor.geometry();
    return {whole.topLeft(), QSize(whole.width(), std::max(1, whole.height() / 10))};
}

void MonitorBand::fitToMonitor()
{
    if (m_monitor)
        setGeometry(bandOf(*m_monitor));
}

void MonitorBand::setTexts(const QString& place, const QString& more)
{
    m_place->setText(place);
    m_more->setText(more);
    m_more->setVisible(!more.isEmpty());
    layOut();
}

void MonitorBand::setColours(const QPalette& window)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, window.color(QPalette::Window));
    p.setColor(QPalette::WindowText, window.color(QPalette::WindowText));
    setPalette(p);
}

void MonitorBand::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && m_monitor)
        emit clicked(m_monitor);
}

void MonitorBand::closeEvent(QCloseEvent* event)
{
    // It goes with the alarm window, never on its own (a window manager's close).
    event->ignore();
}

void MonitorBand::resizeEvent(QResizeEvent*)
{
    layOut();
}

void MonitorBand::layOut()
{
    // The place, and the count below it when there is one, centred as a block.
    const int placeHeight = QFontMetrics(m_place->font()).height();
    const int moreHeight = m_more->isVisibleTo(this) ? QFontMetrics(m_more->font()).height() : 0;
    const int top = std::max(0, (height() - placeHeight - moreHeight) / 2);
    m_place->setGeometry(0, top, width(), placeHeight);
    m_more->setGeometry(0, top + placeHeight, width(), moreHeight);
}
