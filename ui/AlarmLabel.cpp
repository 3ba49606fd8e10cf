#include "AlarmLabel.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QStringView>
#include <QTextLayout>

#include <cmath>

AlarmLabel::DisplayText AlarmLabel::displayText(const QString& raw)
{
    // The sender writes C strings: nothing after the terminator was meant to be read.
    const qsizetype terminator = raw.indexOf(QChar(u'\0'));
    const QStringView text = QStringView(raw).left(terminator < 0 ? raw.size() : terminator);

    DisplayText shown;
    shown.text.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text[i];
        bool marked = false;
        // A "&" with nothing after it marks nothing, so it is shown as it is.
        if (c == u'&' && i + 1 < text.size()) {
            c = text[++i];
            marked = c != u'&';
        }
        if (c == u'\r' || c == u'\n') {
            // CR LF is one break, as DOS-style senders end their lines.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            // QTextLayout starts a new line only at a line separator, not at CR or LF. A
            // marked break has nothing to underline.
            shown.text += QChar::LineSeparator;
            continue;
        }
        if (marked)
            shown.underlined.append(shown.text.size());
        shown.text += c;
    }
    return shown;
}

AlarmLabel::AlarmLabel(Layout layout, QWidget* parent) : QWidget(parent), m_layout(layout)
{
    // No background of our own: the window's blinking colour must show around the text.
    setAutoFillBackground(false);
}

void AlarmLabel::setText(const QString& text)
{
    // A repeat of the alarm on screen sets the same texts again: nothing to redraw.
    if (text == m_text)
        return;
    m_text = text;
    update();
    // Screen readers otherwise keep reading the text they asked for last.
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

QString AlarmLabel::spokenText() const
{
    QString spoken = displayText(m_text).text;
    spoken.replace(QChar::LineSeparator, u' ');
    return spoken.trimmed();
}

void AlarmLabel::paintEvent(QPaintEvent*)
{
    const DisplayText shown = displayText(m_text);

    // Laid out by hand rather than by QLabel, which guesses rich text and draws "&"
    // literally, or by QPainter::drawText, which turns CR into a space.
    QTextLayout layout(shown.text, font(), this);
    QTextOption option;
    option.setWrapMode(m_layout == Layout::WrappedLeft ? QTextOption::WordWrap
                                                       : QTextOption::NoWrap);
    // Tab stops every eight average characters, whole pixels so they stay put as the
    // text before them changes.
    const QFontMetrics metrics(font(), this);
    option.setTabStopDistance(8 * metrics.averageCharWidth());
    layout.setTextOption(option);

    QList<QTextLayout::FormatRange> underlines;
    for (qsizetype position : shown.underlined) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(position);
        range.length = 1;
        range.format.setFontUnderline(true);
        underlines.append(range);
    }
    layout.setFormats(underlines);

    // Lines below the box are not laid out at all; the one the bottom edge cuts through
    // still is, and the widget's clip keeps only its upper part.
    const qreal leading = QFontMetricsF(font(), this).leading();
    layout.beginLayout();
    qreal y = 0;
    while (y < height()) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width());
        // Centred on the text's own width, so text wider than the box spills out (and is
        // cut) evenly at both edges. Qt rounds a fractional start left of the edge
        // differently from one right of it; a whole-pixel start draws the same glyphs
        // wherever the line begins.
        const qreal x = m_layout == Layout::SingleLineCentred
                            ? std::floor((width() - line.naturalTextWidth()) / 2)
                            : 0;
        line.setPosition(QPointF(x, y));
        // Spaced as QPainter::drawText spaces its lines.
        y += line.height() + leading;
    }
    layout.endLayout();

    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    layout.draw(&painter, QPointF(0, 0));
}
