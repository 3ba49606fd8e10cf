#pragma once

#include <QString>
#include <QWidget>

// A fixed-size label that shows a datagram's text as plain text, never as markup.
// "&" marks the next character as a mnemonic (underlined; "&&" shows one "&"), tabs
// expand, CR or LF start a new line, and the text ends at its first U+0000. Its
// background is left to the window, so it blinks with it.
class AlarmLabel : public QWidget {
    Q_OBJECT
public:
    enum class Layout {
        SingleLineCentred, // one centred line, cut off at both edges
        WrappedLeft,       // left-aligned, wrapped at word boundaries, cut at the bottom
    };

    AlarmLabel(Layout layout, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Layout m_layout;
    QString m_text;
};
