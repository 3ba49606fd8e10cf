#pragma once

#include <QList>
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

    // What a raw text turns into before any font is involved: the characters that are
    // drawn, with every line break as QChar::LineSeparator, and the positions (in
    // `text`) of the characters a "&" marked for underlining.
    struct DisplayText {
        QString text;
        QList<qsizetype> underlined;
        bool operator==(const DisplayText&) const = default;
    };
    static DisplayText displayText(const QString& raw);

    AlarmLabel(Layout layout, QWidget* parent = nullptr);

    // Redraws only when the text changes.
    void setText(const QString& text);
    QString text() const { return m_text; }
    // The text as screen readers get it: what is drawn, its lines read on as one, without
    // the blanks around it.
    QString spokenText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Layout m_layout;
    QString m_text;
};
