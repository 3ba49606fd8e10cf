/*
 * Checks how DecodePacket() splits a datagram: 5 bytes of header, PANIC, then up to 32 of
 * location, then the message. Each row gives the raw bytes and the expected fields, with lengths
 * chosen on both sides of every boundary. A datagram that is no alarm must yield no packet, and
 * its text columns are then not compared.
 */
#include "AlarmPacket.h"
#include "U32String.h"

#include <QTest>

namespace {

// The length to pad to counts the text as well: bytes("PANIC", 37) adds 32 fill characters. Longer
// text is returned uncut.
std::string bytes(std::string_view text, std::size_t padTo = 0, char fill = 'x')
{
    std::string s(text);
    if (s.size() < padTo)
        s.append(padTo - s.size(), fill);
    return s;
}

std::u32string widen(std::string_view text)
{
    std::u32string s;
    // Unsigned, so that 0xC7 becomes U+00C7; a signed char would be extended to 0xFFFFFFC7.
    for (unsigned char c : text)
        s.push_back(c);
    return s;
}

} // namespace

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::u32string)

class TestDecoder : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
};

void TestDecoder::decode_data()
{
    QTest::addColumn<std::string>("datagram");
    QTest::addColumn<bool>("isAlarm");
    QTest::addColumn<std::u32string>("local");
    QTest::addColumn<std::u32string>("mensagem");

    const std::u32string none;
    QTest::newRow("0 bytes") << std::string() << false << none << none;
    QTest::newRow("4 bytes, header cut short") << bytes("PANI") << false << none << none;
    QTest::newRow("5 bytes, header only") << bytes("PANIC") << true << none << none;
    QTest::newRow("6 bytes, one-character location")
        << bytes("PANICS") << true << widen("S") << none;
    QTest::newRow("36 bytes, 31-character location")
        << bytes("PANIC", 36) << true << widen(std::string(31, 'x')) << none;
    QTest::newRow("37 bytes, full location")
        << bytes("PANIC", 37) << true << widen(std::string(32, 'x')) << none;
    QTest::newRow("38 bytes, one-character message")
        << bytes("PANIC", 37) + "M" << true << widen(std::string(32, 'x')) << widen("M");
    // 8192 less 5 of header and 32 of location leaves 8155.
    QTest::newRow("8192 bytes, 8155-character message")
        << bytes("PANIC", 8192) << true << widen(std::string(32, 'x'))
        << widen(std::string(8155, 'x'));
    QTest::newRow("lower-case header") << bytes("panic", 40) << false << none << none;
    QTest::newRow("one header byte wrong") << bytes("PANIX", 40) << false << none << none;
    // The location is cut after 32 characters, the last being the space before 3B, even though the
    // sender's text runs on.
    QTest::newRow("no separator is looked for")
        << std::string("PANICSala 1Socorro, caiu no corredor 3B") << true
        << widen("Sala 1Socorro, caiu no corredor ") << widen("3B");
    // 4 letters and 28 zero bytes fill the location's 32. The zeros are appended by count, since a
    // literal would end at the first.
    const std::string zeroPadded =
        std::string("PANICSala") + std::string(28, '\0') + "Ajuda\xC7\x01\r\n";
    std::u32string zeroLocal = widen("Sala");
    zeroLocal.append(28, U'\0');
    QTest::newRow("zero bytes, 0xC7 and control characters kept")
        << zeroPadded << true << zeroLocal << std::u32string(U"Ajuda\u00C7\u0001\r\n");
}

void TestDecoder::decode()
{
    QFETCH(std::string, datagram);
    QFETCH(bool, isAlarm);
    QFETCH(std::u32string, local);
    QFETCH(std::u32string, mensagem);

    const auto packet =
        DecodePacket(reinterpret_cast<const unsigned char*>(datagram.data()), datagram.size());
    QCOMPARE(packet.has_value(), isAlarm);
    // An empty result has no fields to read.
    if (!packet)
        return;
    QCOMPARE(packet->Local, local);
    QCOMPARE(packet->Mensagem, mensagem);
}

QTEST_APPLESS_MAIN(TestDecoder)
#include "tst_decoder.moc"
