/*
 * Feeds a sink from a looped sample buffer, with control and playback meeting in two atomics only.
 * restart() and silence() just change those; the next readData() compares them with what the
 * previous read saw. From that it decides whether to fade out the old sound, where to set m_frame,
 * and whether samples or zeros fill the rest. The position and the remembered state are touched by
 * the reading side alone and so need no lock.
 */
#include "LoopingSampleSource.h"

#include <QtEndian>
#include <cstring>

namespace {
constexpr int FadeMilliseconds = 2;
constexpr int SampleBytes = 2;
} // namespace

// Division drops an incomplete last frame, and a start position outside the samples falls back to
// 0. At 44100 Hz the fade is 44100 * 2 / 1000 = 88 frames.
LoopingSampleSource::LoopingSampleSource(QByteArray samples, int channels, int sampleRate,
                                         qsizetype startFromSilence, QObject* parent)
    : QIODevice(parent), m_samples(std::move(samples)), m_channels(qMax(1, channels)),
      m_frameCount(m_samples.size() / (SampleBytes * m_channels)),
      m_startFromSilence(startFromSilence < m_frameCount ? qMax<qsizetype>(0, startFromSilence)
                                                         : 0),
      m_fadeFrames(qMax(1, sampleRate * FadeMilliseconds / 1000))
{
    // Unbuffered: a buffered QIODevice reads ahead by kilobytes, and a restart would wait
    // until that read-ahead has been played.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void LoopingSampleSource::restart()
{
    // The count is published before the flag: a reader that sees the flag raised also
    // sees the restart that raised it.
    m_restarts.fetch_add(1, std::memory_order_release);
    m_sounding.store(true, std::memory_order_release);
}

void LoopingSampleSource::silence()
{
    m_sounding.store(false, std::memory_order_release);
}

qint64 LoopingSampleSource::readData(char* data, qint64 maxSize)
{
    const qint64 frameBytes = qint64(SampleBytes) * m_channels;
    // Hands out whole frames only: with stereo, room for 10 bytes gives 2 frames, so 8 bytes.
    const qint64 frames = maxSize / frameBytes;
    if (frames <= 0 || m_frameCount == 0)
        return 0;

    // Read before the count, the reverse of the order in restart(). The other way round, a read
    // could see the flag raised but miss its restart, and play on from the old position.
    const bool sounding = m_sounding.load(std::memory_order_acquire);
    const quint32 restarts = m_restarts.load(std::memory_order_acquire);
    // Several restarts between two reads count as one.
    const bool restarting = restarts != m_restartsSeen;
    m_restartsSeen = restarts;

    qint64 done = 0;
    if (m_wasSounding && (restarting || !sounding))
        done = fadeOut(data, frames);
    // Set after the fade, which still plays from the old position and moves it.
    if (restarting)
        m_frame = m_wasSounding ? 0 : m_startFromSilence;

    if (sounding)
        done += copyLooping(data + done * frameBytes, frames - done);
    else
        std::memset(data + done * frameBytes, 0, size_t((frames - done) * frameBytes));
    m_wasSounding = sounding;
    return frames * frameBytes;
}

qint64 LoopingSampleSource::fadeOut(char* out, qint64 frames)
{
    const qint64 count = qMin(frames, m_fadeFrames);
    const char* in = m_samples.constData();
    for (qint64 i = 0; i < count; ++i) {
        // Stays strictly between 1 and 0: four frames get 4/5, 3/5, 2/5 and 1/5.
        const double gain = double(count - i) / double(count + 1);
        const qint64 frameAt = (m_frame + i) % m_frameCount;
        for (int c = 0; c < m_channels; ++c) {
            const qint64 offset = (frameAt * m_channels + c) * SampleBytes;
            const qint16 sample = qFromUnaligned<qint16>(in + offset);
            qToUnaligned(qint16(sample * gain), out + (i * m_channels + c) * SampleBytes);
        }
    }
    m_frame = (m_frame + count) % m_frameCount;
    return count;
}

qint64 LoopingSampleSource::copyLooping(char* out, qint64 frames)
{
    const qint64 frameBytes = qint64(SampleBytes) * m_channels;
    qint64 done = 0;
    while (done < frames) {
        // Copies up to the end of the samples, then wraps. With 10 frames, position 8 and 5
        // wanted, it copies 2, then 3, and stops at position 3.
        const qint64 run = qMin(frames - done, qint64(m_frameCount - m_frame));
        std::memcpy(out + done * frameBytes, m_samples.constData() + m_frame * frameBytes,
                    size_t(run * frameBytes));
        done += run;
        m_frame = (m_frame + run) % m_frameCount;
    }
    return done;
}

qint64 LoopingSampleSource::writeData(const char*, qint64)
{
    return -1;
}
