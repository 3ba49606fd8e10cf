// The siren the program embeds: its format, its soft start, its tone, its loop point, and
// that the generator makes the same bytes every time.

#include "SoundAnalysis.h"
#include "WaveData.h"
#include "WaveFile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// 1,397,108 bytes are 698,554 samples of two bytes, about 31.68 s at 22050 a second. A siren of
// another length must change this number, since the header and size checks are built on it.
constexpr quint32 DataBytes = 1'397'108;
constexpr double Rate = 22050;

// Gives an empty array when the resource cannot be opened; initTestCase() turns that into a
// failure.
QByteArray embedded()
{
    QFile file(QStringLiteral(":/sounds/alarme.wav"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Copies four bytes out, so `at` need not be aligned, but b must hold at + 4 bytes.
quint32 u32At(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

quint16 u16At(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

// Level of the samples in [from, to), where 0 dB is an RMS of 1.0; `to` must be greater than
// `from`.
double rmsDb(const std::vector<double>& x, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += x[i] * x[i];
    // The 1e-12 keeps the logarithm off zero: pure silence gives -240 dB instead of minus
    // infinity.
    return 20 * std::log10(std::sqrt(sum / double(to - from)) + 1e-12);
}

} // namespace

class TestSirenWav : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_bytes = embedded();
        // A failure here makes Qt Test skip the test functions, so none of them runs on empty
        // bytes.
        QVERIFY2(!m_bytes.isEmpty(), "the siren is not embedded");
        m_wave = wavstat::parseWave(std::string_view(m_bytes.constData(), size_t(m_bytes.size())));
    }

    void headerIsPlainPcmMono22050()
    {
        // The canonical 44-byte header: nothing but "fmt " and "data".
        QCOMPARE(m_bytes.left(4), QByteArray("RIFF"));
        // The RIFF size leaves out its own field and the four bytes before it: 44 - 8 = 36 header
        // bytes, plus the data.
        QCOMPARE(u32At(m_bytes, 4), 36 + DataBytes);
        QCOMPARE(m_bytes.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(u32At(m_bytes, 16), 16u);
        QCOMPARE(u16At(m_bytes, 20), quint16(1));  // PCM
        QCOMPARE(u16At(m_bytes, 22), quint16(1));  // one channel
        QCOMPARE(u32At(m_bytes, 24), 22050u);      // samples per second
        QCOMPARE(u32At(m_bytes, 28), 44100u);      // bytes per second
        QCOMPARE(u16At(m_bytes, 32), quint16(2));  // bytes per frame
        QCOMPARE(u16At(m_bytes, 34), quint16(16)); // bits per sample
        QCOMPARE(m_bytes.mid(36, 4), QByteArray("data"));
        QCOMPARE(u32At(m_bytes, 40), DataBytes);
        QCOMPARE(m_bytes.size(), qsizetype(44 + DataBytes));
        QCOMPARE(m_wave.samples.size(), std::size_t(DataBytes / 2));
    }

    void playerReadsTheSameSamples()
    {
        QString error;
        const auto wave = WaveData::parse(m_bytes, &error);
        QVERIFY2(wave, qPrintable(error));
        QCOMPARE(wave->format.sampleRate(), 22050);
        QCOMPARE(wave->format.channelCount(), 1);
        QCOMPARE(wave->format.sampleFormat(), QAudioFormat::Int16);
        // The samples must be the untouched bytes after the header, with no conversion and nothing
        // cut off.
        QCOMPARE(wave->samples, m_bytes.mid(44));
    }

    void firstTenthOfASecondIsNearlySilent()
    {
        const auto& x = m_wave.samples;
        // 2205 samples. The full level is then measured from sample 3307 to 4410, that is 0.15 s
        // to 0.2 s.
        const std::size_t tenth = std::size_t(Rate / 10);
        const double level = rmsDb(x, 0, tenth);
        QVERIFY2(level < -40, qPrintable(QString::number(level)));
        // The RMS alone would let a short click through: one sample of 0.3 among 2205 silent ones
        // is about -44 dB. The peak has to stay under 0.01 as well.
        double peak = 0;
        for (std::size_t i = 0; i < tenth; ++i)
            peak = std::max(peak, std::abs(x[i]));
        QVERIFY2(20 * std::log10(peak) < -40, qPrintable(QString::number(peak)));
        // Within 50 ms of the end of the soft start the siren is at its full level.
        QVERIFY(rmsDb(x, tenth + std::size_t(Rate * 0.05), tenth + std::size_t(Rate * 0.1)) > -10);
    }

    void toneIsSteadyAndUnclipped()
    {
        wavstat::WindowOptions options;
        options.windowSeconds = 0.020;
        options.withFrequency = false;
        const auto windows = wavstat::cutIntoWindows(m_wave, options);
        const double end = m_wave.seconds();
        // The starting values lie outside the expected levels, so the first window measured
        // replaces them.
        double low = 0, high = -200, peak = -200;
        for (const auto& w : windows) {
            // Taken before the windows at both ends are skipped, so clipping there counts too; the
            // range of levels leaves out the soft start and the last 60 ms.
            peak = std::max(peak, w.peakDb);
            if (w.start < 0.15 || w.start > end - 0.06)
                continue;
            low = std::min(low, w.rmsDb);
            high = std::max(high, w.rmsDb);
        }
        QVERIFY2(high - low < 1.0, qPrintable(QStringLiteral("%1 .. %2 dB").arg(low).arg(high)));
        QVERIFY2(low > -10, qPrintable(QString::number(low)));
        QVERIFY2(peak < -1.0, qPrintable(QString::number(peak)));
    }

    void pitchSweepsBetween600And1400HzAboutThreeTimesASecond()
    {
        wavstat::WindowOptions options;
        // Windows of 10 ms make 100 entries of the track one second, which the block size and the
        // rate below rely on.
        options.windowSeconds = 0.010;
        const auto windows = wavstat::cutIntoWindows(m_wave, options);
        std::vector<double> track;
        const double end = m_wave.seconds();
        for (const auto& w : windows)
            if (w.start >= 0.15 && w.start < end - 0.06)
                track.push_back(w.frequency);
        QVERIFY(track.size() > 3000);
        QVERIFY(*std::min_element(track.begin(), track.end()) > 570);
        QVERIFY(*std::max_element(track.begin(), track.end()) < 1430);

        // Every second reaches both ends of the range.
        for (std::size_t from = 0; from + 100 <= track.size(); from += 100) {
            const auto [lo, hi] =
                std::minmax_element(track.begin() + from, track.begin() + from + 100);
            QVERIFY2(
                *lo < 700 && *hi > 1300,
                qPrintable(
                    QStringLiteral("second %1: %2 .. %3 Hz").arg(from / 100).arg(*lo).arg(*hi)));
        }

        // Sweeps: count the upward crossings of the middle of the range.
        int crossings = 0;
        // A sweep up and down counts once: 990 to 1010 Hz is a crossing, 1010 to 990 is not.
        for (std::size_t i = 1; i < track.size(); ++i)
            crossings += track[i - 1] < 1000 && track[i] >= 1000;
        const double perSecond = crossings / (double(track.size()) / 100);
        QVERIFY2(perSecond > 2.5 && perSecond < 3.0, qPrintable(QString::number(perSecond)));
    }

    void loopPointDoesNotClick()
    {
        // No step between neighbouring samples, across the loop point included, is
        // larger than the steepest the tone itself has at 1.4 kHz and full level.
        const auto& x = m_wave.samples;
        // A sine of amplitude A changes by at most 2 * pi * f * A / Rate from one sample to the
        // next, here about 0.283.
        const double steepest = 2 * std::numbers::pi * 1400 / Rate * 0.71;
        // In a loop the first sample follows the last, so their difference is one more step to
        // check.
        double largest = std::abs(x.front() - x.back());
        for (std::size_t i = 1; i < x.size(); ++i)
            largest = std::max(largest, std::abs(x[i] - x[i - 1]));
        QVERIFY2(largest <= steepest,
                 qPrintable(QStringLiteral("%1 > %2").arg(largest).arg(steepest)));
        QVERIFY(std::abs(x.front()) < 0.001 && std::abs(x.back()) < 0.001);
    }

    void generatorIsDeterministic()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString a = dir.filePath(QStringLiteral("a.wav"));
        const QString b = dir.filePath(QStringLiteral("b.wav"));
        // The exit code must be 0; QProcess::execute() gives a negative one when the generator
        // cannot start or crashes.
        for (const QString& path : {a, b})
            QCOMPARE(QProcess::execute(QStringLiteral(GEN_SIREN), {path}), 0);
        QFile fa(a), fb(b);
        QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
        const QByteArray first = fa.readAll();
        QCOMPARE(first, fb.readAll());
        // Ties the embedded file to the generator: a change to the generator's output fails here
        // until the resource is made anew.
        QCOMPARE(first, m_bytes);
    }

private:
    QByteArray m_bytes;
    wavstat::Wave m_wave;
};

QTEST_GUILESS_MAIN(TestSirenWav)
#include "tst_siren_wav.moc"
