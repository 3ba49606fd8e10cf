// The bytes zelvo-send puts on the wire, and the texts it refuses to send.
#include "AlarmPacket.h"
#include "Datagram.h"
#include "Latin1.h"
#include "U32String.h"

#include <QTest>

namespace {

// Copies by length, so a zero byte inside the string is kept, and gives QCOMPARE a type it can
// print when a comparison fails.
QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Runs `convert` and returns the TextError's message, or a marker when none was thrown.
template <typename F>
QString textErrorOf(F convert)
{
    try {
        convert();
    } catch (const TextError& error) {
        // Only a TextError is turned into text; an exception of another type leaves the helper and
        // fails the test.
        return QString::fromUtf8(error.what());
    }
    // The marker contains none of the texts the callers look for, so a conversion that wrongly
    // succeeds fails their contains() check and shows up in its output.
    return QStringLiteral("<no error>");
}

} // namespace

class TestSendDatagram : public QObject {
    Q_OBJECT
private slots:
    void headerThenPaddedLocationThenMessage()
    {
        const std::string datagram = BuildDatagram("Caixa 2", "Assalto");
        QCOMPARE(bytes(datagram), QByteArray("PANIC"
                                             "Caixa 2                         "
                                             "Assalto"));
        // 5 bytes of prefix, 32 of location and 7 of message make 44; the message is neither
        // padded nor terminated.
        QCOMPARE(datagram.size(), std::size_t(5 + 32 + 7));
    }

    void emptyTextsStillFillTheLocationField()
    {
        QCOMPARE(bytes(BuildDatagram("", "")), QByteArray("PANIC") + QByteArray(32, ' '));
    }

    void datagramDecodesToWhatWasGiven()
    {
        // One byte per character, as in Latin-1: this location has 12 characters, the last of them
        // above 127.
        const std::string local = "Tesouraria \xe9";
        const std::string message = "Socorro\nna sala \xa7 3";
        const std::string datagram = BuildDatagram(local, message);
        const auto packet =
            DecodePacket(reinterpret_cast<const unsigned char*>(datagram.data()), datagram.size());
        QVERIFY(packet.has_value());
        std::u32string expectedLocal(local.begin(), local.end());
        // Where char is signed, 0xe9 widens to 0xffffffe9; going through unsigned char brings it
        // back to 0xe9, the code point the decoder should give.
        for (auto& c : expectedLocal)
            c = static_cast<unsigned char>(c);
        // The decoder is expected to keep the padding: 32 - 12 = 20 spaces follow the text.
        expectedLocal.append(32 - local.size(), U' ');
        QCOMPARE(packet->Local, expectedLocal);
        QCOMPARE(packet->Mensagem.size(), message.size());
        // The last character is the digit 3, so nothing was lost or added at the end, and index 16
        // is the section sign after "Socorro\nna sala ".
        QCOMPARE(static_cast<unsigned>(packet->Mensagem.back()), 0x33u);
        QCOMPARE(static_cast<unsigned>(packet->Mensagem[16]), 0xa7u);
    }

    void locationOfExactlyThirtyTwoIsNotPadded()
    {
        const std::string local(32, 'x');
        QCOMPARE(bytes(BuildDatagram(local, "m")), QByteArray("PANIC") + QByteArray(32, 'x') + "m");
    }

    void longerLocationIsRefusedNotCut()
    {
        // One character over the limit is enough to be refused, even with an empty message.
        QVERIFY_THROWS_EXCEPTION(DatagramError, BuildDatagram(std::string(33, 'x'), ""));
        try {
            BuildDatagram(std::string(40, 'x'), "");
        } catch (const DatagramError& error) {
            // The message has to name both the length that was given and the limit, so that the
            // user knows how much to shorten.
            QVERIFY(QString::fromUtf8(error.what()).contains(QLatin1String("40")));
            QVERIFY(QString::fromUtf8(error.what()).contains(QLatin1String("32")));
        }
    }

    void messageUpToTheReceiversBufferFits()
    {
        // Prefix and location take 37 bytes whatever the location's length, so the message may use
        // the rest. Exactly that much is accepted and one byte more is refused.
        const std::size_t longest = MaxDatagramSize - 5 - 32;
        QCOMPARE(BuildDatagram("", std::string(longest, 'm')).size(), MaxDatagramSize);
        QVERIFY_THROWS_EXCEPTION(DatagramError, BuildDatagram("", std::string(longest + 1, 'm')));
    }

    void utf8BecomesLatin1()
    {
        // Each two-byte sequence shrinks to one byte: c3 a7 becomes e7, c3 a3 becomes e3, and c3
        // bf becomes ff, the last character Latin-1 has.
        QCOMPARE(bytes(ToLatin1("Recep\xc3\xa7\xc3\xa3o \xc2\xa7 \xc3\xbf", "UTF-8")),
                 QByteArray("Recep\xe7\xe3o \xa7 \xff"));
        QCOMPARE(bytes(ToLatin1("plain ASCII", "UTF-8")), QByteArray("plain ASCII"));
        QCOMPARE(bytes(ToLatin1("", "UTF-8")), QByteArray());
    }

    void everyLatin1CharacterSurvives()
    {
        std::string utf8;
        std::string latin1;
        for (unsigned c = 0x20; c <= 0xff; ++c) {
            // Leaves out DEL and the control codes 0x80 to 0x9f; only the characters around them
            // are tested.
            if (c >= 0x7f && c < 0xa0)
                continue;
            latin1 += static_cast<char>(c);
            if (c < 0x80) {
                utf8 += static_cast<char>(c);
            } else {
                // Builds the two-byte UTF-8 form by hand; the shift binds tighter than the bitwise
                // or. For 0xe7 the lead byte is 0xc0 | 3 = 0xc3 and the second is 0x80 | 0x27 =
                // 0xa7.
                utf8 += static_cast<char>(0xc0 | c >> 6);
                utf8 += static_cast<char>(0x80 | (c & 0x3f));
            }
        }
        QCOMPARE(bytes(ToLatin1(utf8, "UTF-8")), bytes(latin1));
    }

    void thirtyTwoAccentedLettersFitTheLocation()
    {
        // 64 bytes of UTF-8, but 32 characters on the wire.
        std::string utf8;
        for (int i = 0; i < 32; ++i)
            utf8 += "\xc3\xa7";
        const std::string local = ToLatin1(utf8, "UTF-8");
        QCOMPARE(local.size(), std::size_t(32));
        QCOMPARE(BuildDatagram(local, "").size(), std::size_t(37));
    }

    void characterOutsideLatin1IsAnErrorNamingIt()
    {
        const QString euro = textErrorOf([] { ToLatin1("R$ 5 \xe2\x82\xac", "UTF-8"); });
        QVERIFY2(euro.contains(QLatin1String("U+20AC")), qPrintable(euro));
        // Positions count bytes from 1: "R$ 5 " fills the first five, so the euro sign starts at
        // byte 6.
        QVERIFY2(euro.contains(QLatin1String("byte 6")), qPrintable(euro));
        QVERIFY2(euro.contains(QLatin1String("ISO 8859-1")), qPrintable(euro));

        const QString dash = textErrorOf([] { ToLatin1("a \xe2\x80\x94 b", "UTF-8"); });
        QVERIFY2(dash.contains(QLatin1String("U+2014")), qPrintable(dash));

        // A four-byte sequence, whose code point lies above U+FFFF and needs five hex digits in
        // the message.
        const QString emoji = textErrorOf([] { ToLatin1("\xf0\x9f\x9a\xa8", "UTF-8"); });
        QVERIFY2(emoji.contains(QLatin1String("U+1F6A8")), qPrintable(emoji));
    }

    void bytesInvalidInTheirCharsetAreAnError()
    {
        // 0xff occurs nowhere in UTF-8; after "ok" it is byte 3.
        const QString stray = textErrorOf([] { ToLatin1("ok\xff", "UTF-8"); });
        QVERIFY2(stray.contains(QLatin1String("not valid UTF-8")), qPrintable(stray));
        QVERIFY2(stray.contains(QLatin1String("byte 3")), qPrintable(stray));

        // 0xc3 opens a two-byte sequence, but the input ends there: a truncated character must be
        // reported, not dropped.
        const QString cut = textErrorOf([] { ToLatin1("a\xc3", "UTF-8"); });
        QVERIFY2(cut.contains(QLatin1String("not valid UTF-8")), qPrintable(cut));
    }

    void otherLocaleCharsetsAreHonoured()
    {
        // ISO 8859-15 shares most of Latin-1 but puts the euro sign where Latin-1 has ¤.
        QCOMPARE(bytes(ToLatin1("caf\xe9", "ISO-8859-15")), QByteArray("caf\xe9"));
        // The byte would be valid Latin-1 if copied as it stands; the error shows that it was
        // first decoded in the charset named.
        const QString euro = textErrorOf([] { ToLatin1("\xa4", "ISO-8859-15"); });
        QVERIFY2(euro.contains(QLatin1String("U+20AC")), qPrintable(euro));

        // The C locale's charset is ASCII: anything above 127 is not text in it.
        QCOMPARE(bytes(ToLatin1("abc", "ANSI_X3.4-1968")), QByteArray("abc"));
        const QString ascii = textErrorOf([] { ToLatin1("\xc3\xa7", "ANSI_X3.4-1968"); });
        QVERIFY2(ascii.contains(QLatin1String("not valid")), qPrintable(ascii));
    }

    void unknownCharsetIsAnError()
    {
        QVERIFY_THROWS_EXCEPTION(TextError, ToLatin1("abc", "NO-SUCH-CHARSET"));
    }

    void hexGivesTheBytes()
    {
        QCOMPARE(bytes(BytesFromHex("50414e4943")), QByteArray("PANIC"));
        // Colons and spaces may stand between pairs, and digits may be of either case.
        QCOMPARE(bytes(BytesFromHex("70:61 6E 69:63")), QByteArray("panic"));
        // The explicit length is needed because the expected bytes begin with a zero.
        QCOMPARE(bytes(BytesFromHex("00ff")), QByteArray("\x00\xff", 2));
    }

    void badHexIsRefused()
    {
        // Refused in turn: no digits at all, an odd number of them, a lone digit before a space,
        // letters that are not hex, and a 0x prefix.
        QVERIFY_THROWS_EXCEPTION(DatagramError, BytesFromHex(""));
        QVERIFY_THROWS_EXCEPTION(DatagramError, BytesFromHex("abc"));
        QVERIFY_THROWS_EXCEPTION(DatagramError, BytesFromHex("a bc"));
        QVERIFY_THROWS_EXCEPTION(DatagramError, BytesFromHex("zz"));
        QVERIFY_THROWS_EXCEPTION(DatagramError, BytesFromHex("0x50"));
    }
};

// No application object is created. The moc output is included below because the Q_OBJECT class is
// defined in this source file rather than in a header.
QTEST_APPLESS_MAIN(TestSendDatagram)
#include "tst_send_datagram.moc"
