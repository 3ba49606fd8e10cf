// The player's two building blocks that need no sound server: reading WAVE files, and
// the looping source the audio sink pulls from.

#include "LoopingSampleSource.h"
#include "WaveData.h"

#include <QTest>
#include <QtEndian>

#include <cstring>
#include <optional>
#include <vector>

namespace {

QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray chunk(const char* id, const QByteArray& body, std::optional<quint32> declared = {})
{
    QByteArray c = QByteArray(id) + le32(declared.value_or(quint32(body.size()))) + body;
    if (body.size() % 2)
        c += '\0'; // pad byte
    return c;
}

QByteArray fmtBody(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    const quint16 align = quint16(channels * bits / 8);
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

QByteArray riff(const QByteArray& chunks)
{
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

QByteArray samples(std::initializer_list<qint16> values)
{
    QByteArray b;
    for (qint16 v : values)
        b += le16(quint16(v));
    return b;
}

// Frames 1, 2, ..., n of a mono source, as the machine's 16-bit samples.
QByteArray ramp(int n)
{
    QByteArray b(n * 2, '\0');
    auto* s = reinterpret_cast<qint16*>(b.data());
    for (int i = 0; i < n; ++i)
        s[i] = qint16(1000 + i);
    return b;
}

std::vector<qint16> pull(QIODevice& device, int frames)
{
    QByteArray buffer(frames * 2, 'x');
    const qint64 got = device.read(buffer.data(), buffer.size());
    std::vector<qint16> out(size_t(got / 2));
    std::memcpy(out.data(), buffer.constData(), out.size() * 2);
    return out;
}

} // namespace

class TestSirenSource : public QObject {
    Q_OBJECT
private slots:
    void parsesChunksInAnyOrderAndSkipsOthers()
    {
        // A LIST chunk of odd size (with its pad byte) before "fmt ", a "fact" chunk
        // between "fmt " and "data".
        const QByteArray file =
            riff(chunk("LIST", "INFOabc") + chunk("fmt ", fmtBody(1, 2, 8000, 16))
                 + chunk("fact", le32(2)) + chunk("data", samples({1, -1, 2, -2})));
        QString error;
        const auto wave = WaveData::parse(file, &error);
        QVERIFY2(wave, qPrintable(error));
        QCOMPARE(wave->format.sampleRate(), 8000);
        QCOMPARE(wave->format.channelCount(), 2);
        QCOMPARE(wave->format.sampleFormat(), QAudioFormat::Int16);
        QCOMPARE(wave->samples.size(), 8);
        QCOMPARE(qFromUnaligned<qint16>(wave->samples.constData() + 2), qint16(-1));
    }

    void takesWhatATruncatedFileHolds()
    {
        // Declares 100 bytes of data but holds 5: the two whole frames are used.
        QByteArray file = riff(chunk("fmt ", fmtBody(1, 1, 22050, 16)) + "data" + le32(100)
                               + samples({7, 8}) + QByteArray(1, '\x01'));
        const auto wave = WaveData::parse(file);
        QVERIFY(wave);
        QCOMPARE(wave->samples, samples({7, 8}));
    }

    void acceptsExtensibleFormatWithPcmInside()
    {
        QByteArray body = fmtBody(0xFFFE, 1, 22050, 16) + le16(22) + le16(16) + le32(4) + le16(1)
                          + QByteArray(14, '\0');
        const auto wave = WaveData::parse(riff(chunk("fmt ", body) + chunk("data", samples({3}))));
        QVERIFY(wave);
        QCOMPARE(wave->samples, samples({3}));
    }

    void rejectsWhatItCannotPlay_data()
    {
        QTest::addColumn<QByteArray>("file");
        const QByteArray data = chunk("data", samples({1, 2}));
        QTest::newRow("not RIFF") << QByteArray("RIFX") + riff(data).mid(4);
        QTest::newRow("8-bit") << riff(chunk("fmt ", fmtBody(1, 1, 22050, 8)) + data);
        QTest::newRow("float") << riff(chunk("fmt ", fmtBody(3, 1, 22050, 32)) + data);
        QTest::newRow("no fmt") << riff(data);
        QTest::newRow("no data") << riff(chunk("fmt ", fmtBody(1, 1, 22050, 16)));
        QTest::newRow("empty data")
            << riff(chunk("fmt ", fmtBody(1, 1, 22050, 16)) + chunk("data", {}));
        QTest::newRow("short fmt") << riff(chunk("fmt ", QByteArray(8, '\0')) + data);
        QTest::newRow("empty") << QByteArray();
    }

    void rejectsWhatItCannotPlay()
    {
        QFETCH(QByteArray, file);
        QString error;
        QVERIFY(!WaveData::parse(file, &error));
        QVERIFY(!error.isEmpty());
    }

    void silentUntilRestarted()
    {
        LoopingSampleSource source(ramp(10), 1, 22050);
        QVERIFY(!source.isSounding());
        QCOMPARE(pull(source, 4), std::vector<qint16>(4, 0));
    }

    void loopsSeamlesslyAndNeverEnds()
    {
        LoopingSampleSource source(ramp(5), 1, 22050);
        source.restart();
        // Reads that straddle the loop point, of sizes unrelated to the sound's length.
        std::vector<qint16> got;
        for (int n : {3, 4, 7, 1})
            for (qint16 s : pull(source, n))
                got.push_back(s);
        const std::vector<qint16> expected{1000, 1001, 1002, 1003, 1004, 1000, 1001, 1002,
                                           1003, 1004, 1000, 1001, 1002, 1003, 1004};
        QCOMPARE(got, expected);
        QCOMPARE(source.read(1).size(), 0); // never half a frame
        // Qt's sink drains a stream whose source says it has ended.
        QVERIFY(!source.atEnd());
        source.silence();
        QVERIFY(!source.atEnd());
    }

    void restartFadesOutThenBeginsAgain()
    {
        // 22050 Hz: a 2 ms fade is 44 frames.
        LoopingSampleSource source(ramp(1000), 1, 22050);
        source.restart();
        pull(source, 500);
        source.restart();
        const auto got = pull(source, 100);
        // The fade continues from where the sound was, falling steadily...
        QVERIFY(got[0] < 1500 && got[0] > 1400);
        for (int i = 1; i < 44; ++i)
            QVERIFY2(got[i] < got[i - 1], qPrintable(QString::number(i)));
        QVERIFY(got[43] < 100);
        // ... and then the sound starts from its first frame.
        for (int i = 44; i < 100; ++i)
            QCOMPARE(got[i], qint16(1000 + i - 44));
    }

    void silenceFadesOutThenGivesZeros()
    {
        LoopingSampleSource source(ramp(1000), 1, 22050);
        source.restart();
        pull(source, 10);
        source.silence();
        QVERIFY(!source.isSounding());
        const auto got = pull(source, 100);
        QVERIFY(got[0] > 900);
        for (int i = 44; i < 100; ++i)
            QCOMPARE(got[i], qint16(0));
        // Restarting after silence begins at once: there is nothing to fade.
        source.restart();
        QCOMPARE(pull(source, 3), (std::vector<qint16>{1000, 1001, 1002}));
    }

    void aStartFromSilenceSkipsTheSoftStart()
    {
        LoopingSampleSource source(ramp(1000), 1, 22050, 100);
        source.restart();
        QCOMPARE(pull(source, 3), (std::vector<qint16>{1100, 1101, 1102}));
        // A restart of the sounding siren begins with its soft start: the mark of a
        // restart.
        source.restart();
        const auto got = pull(source, 47);
        QVERIFY(got[0] > 1050);
        QCOMPARE((std::vector<qint16>(got.end() - 3, got.end())),
                 (std::vector<qint16>{1000, 1001, 1002}));
        // Silenced, then started again: from silence again.
        source.silence();
        pull(source, 100);
        source.restart();
        QCOMPARE(pull(source, 2), (std::vector<qint16>{1100, 1101}));
    }

    void stereoFramesStayWhole()
    {
        LoopingSampleSource source(samples({1, -1, 2, -2, 3, -3}), 2, 22050);
        source.restart();
        QByteArray buffer(10, '\0'); // two and a half frames
        QCOMPARE(source.read(buffer.data(), buffer.size()), 8);
        QCOMPARE(pull(source, 4), (std::vector<qint16>{3, -3, 1, -1}));
    }
};

QTEST_GUILESS_MAIN(TestSirenSource)
#include "tst_siren_source.moc"
