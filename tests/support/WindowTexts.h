#pragma once
// Places as a datagram carries them, and the place and message of a datagram as the alarm
// window shows them: decoded by the program's own decoder and set on the window's own
// labels, whose text screen readers and the lock screens are given (AlarmLabel's
// spokenText). For the tests of what the lock screens receive.
#include "AlarmLabel.h"
#include "AlarmPacket.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

struct PlaceRow {
    const char* name;
    // The place field's bytes (ISO 8859-1), before its padding to 32.
    QByteArray field;
    // What the window shows, and that as markup (for a reader of markup, to show the same).
    QString shown;
    QString markup;
};

inline const std::vector<PlaceRow>& PlaceRows()
{
    static const std::vector<PlaceRow> rows{
        {"plain", QByteArrayLiteral("Sala 7 - Bloco C"), QStringLiteral("Sala 7 - Bloco C"),
         QStringLiteral("Sala 7 - Bloco C")},
        // "&&" is one "&" on the window; a lone "&" marks the next character (underlined).
        {"ampersand doubled", QByteArrayLiteral("P&&D"), QStringLiteral("P&D"),
         QStringLiteral("P&amp;D")},
        {"ampersand marking", QByteArrayLiteral("&Sala 7"), QStringLiteral("Sala 7"),
         QStringLiteral("Sala 7")},
        // Last in a full field it marks nothing and is shown (before the padding it would
        // mark a blank).
        {"ampersand last", QByteArrayLiteral("Portaria 2 - Bloco C - Sala 17 &"),
         QStringLiteral("Portaria 2 - Bloco C - Sala 17 &"),
         QStringLiteral("Portaria 2 - Bloco C - Sala 17 &amp;")},
        {"angle brackets", QByteArrayLiteral("<b>Sala</b> > 7"), QStringLiteral("<b>Sala</b> > 7"),
         QStringLiteral("&lt;b&gt;Sala&lt;/b&gt; &gt; 7")},
        {"an entity as text", QByteArrayLiteral("&&amp;"), QStringLiteral("&amp;"),
         QStringLiteral("&amp;amp;")},
        // The window shows nothing after a zero byte.
        {"zero byte", QByteArrayLiteral("P&&D <7>\0lixo"), QStringLiteral("P&D <7>"),
         QStringLiteral("P&amp;D &lt;7&gt;")},
        {"zero byte first", QByteArrayLiteral("\0Sala 7"), QString(), QString()},
        // Two lines on the window, read on as one.
        {"line break", QByteArrayLiteral("Sala 7\r\nBloco C"), QStringLiteral("Sala 7 Bloco C"),
         QStringLiteral("Sala 7 Bloco C")},
        {"ISO 8859-1", QByteArrayLiteral("Recep\xe7\xe3o \xb7 A\xf1o"),
         QStringLiteral(u"Recepção · Año"), QStringLiteral(u"Recepção · Año")},
    };
    return rows;
}

// A datagram with the place FIELD (padded to its 32 bytes, as senders pad it) and MESSAGE.
inline QByteArray AlarmDatagram(const QByteArray& field, const QByteArray& message)
{
    QByteArray datagram = QByteArray(AlarmHeader.data(), qsizetype(AlarmHeader.size())) + field;
    datagram += QByteArray(qsizetype(LocalFieldSize) - field.size(), ' ');
    return datagram + message;
}

// The place and message of DATAGRAM (an alarm) as the window's labels give them.
inline std::pair<QString, QString> AsTheWindowShows(const QByteArray& datagram)
{
    const std::optional<TAlarmPacket> alarm = DecodePacket(
        reinterpret_cast<const unsigned char*>(datagram.constData()), std::size_t(datagram.size()));
    const auto text = [](const std::u32string& s) {
        return QString::fromUcs4(s.data(), qsizetype(s.size()));
    };
    AlarmLabel place(AlarmLabel::Layout::SingleLineCentred);
    AlarmLabel message(AlarmLabel::Layout::WrappedLeft);
    if (alarm) {
        place.setText(text(alarm->Local));
        message.setText(text(alarm->Mensagem));
    }
    return {place.spokenText(), message.spokenText()};
}
