#include "AlarmLabel.h"

#include <QPainter>

AlarmLabel::AlarmLabel(Layout layout, QWidget* parent) : QWidget(parent), m_layout(layout) {}

void AlarmLabel::setText(const QString& text)
{
    m_text = text;
    update();
}

void AlarmLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
