/*
 * Turns the bytes of a WAVE file into a sample format and samples. load() reads the whole file and
 * hands it to parse(), which walks the chunks, keeps the format fields and judges them only on
 * reaching the data chunk, where the walk ends. Each failure goes through fail(): an empty
 * optional, with the reason stored if the caller passed a string.
 */
#include "WaveData.h"

#include <QFile>
#include <QSysInfo>
#include <QtEndian>

namespace {

constexpr quint16 FormatPcm = 1;
constexpr quint16 FormatExtensible = 0xFFFE;

quint16 u16(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 u32(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

std::optional<WaveData> fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return std::nullopt;
}

} // namespace

std::optional<WaveData> WaveData::parse(const QByteArray& file, QString* error)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return fail(error, QStringLiteral("not a RIFF/WAVE file"));

    quint16 tag = 0, channels = 0, blockAlign = 0, bits = 0;
    quint32 rate = 0;
    bool haveFormat = false;

    qsizetype at = 12;
    // A chunk header takes 8 bytes, so a shorter tail ends the walk and `available` below is never
    // negative.
    while (at + 8 <= file.size()) {
        const QByteArray id = file.mid(at, 4);
        const qint64 size = u32(file, at + 4);
        const qsizetype body = at + 8;
        const qint64 available = file.size() - body;
        if (id == "fmt ") {
            if (size < 16 || available < 16)
                return fail(error, QStringLiteral("short fmt chunk"));
            tag = u16(file, body);
            channels = u16(file, body + 2);
            rate = u32(file, body + 4);
            blockAlign = u16(file, body + 12);
            bits = u16(file, body + 14);
            // WAVE_FORMAT_EXTENSIBLE keeps the real format in the first two bytes of
            // its sub-format GUID.
            if (tag == FormatExtensible && size >= 26 && available >= 26)
                tag = u16(file, body + 24);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return fail(error, QStringLiteral("data chunk before fmt chunk"));
            if (tag != FormatPcm || bits != 16)
                return fail(error, QStringLiteral("not 16-bit integer PCM"));
            // Also keeps blockAlign from being zero, which the remainder below divides by.
            if (channels == 0 || blockAlign != channels * 2 || rate == 0)
                return fail(error, QStringLiteral("inconsistent format"));
            // A size field larger than the file is cut to the bytes present, then to whole frames:
            // 1003 bytes of 4-byte frames give 1000.
            const qint64 bytes = qMin(size, available);
            const qint64 whole = bytes - bytes % blockAlign;
            if (whole <= 0)
                return fail(error, QStringLiteral("no samples"));
            WaveData wave;
            wave.format.setSampleRate(int(rate));
            wave.format.setChannelCount(channels);
            wave.format.setSampleFormat(QAudioFormat::Int16);
            wave.samples = file.mid(body, whole);
            // The audio output takes samples in the machine's own byte order.
            if constexpr (QSysInfo::ByteOrder == QSysInfo::BigEndian) {
                auto* s = reinterpret_cast<quint16*>(wave.samples.data());
                for (qsizetype i = 0; i < whole / 2; ++i)
                    s[i] = qFromLittleEndian(s[i]);
            }
            return wave;
        }
        // The pad byte is not counted in the size: a 5-byte chunk with its body at 20 puts the
        // next header at 26.
        at = body + size + (size & 1);
    }
    // Also reached when a chunk's declared size leads past the end of the file.
    return fail(error,
                haveFormat ? QStringLiteral("no data chunk") : QStringLiteral("no fmt chunk"));
}

std::optional<WaveData> WaveData::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, file.errorString());
    return parse(file.readAll(), error);
}
