#pragma once

#include <QByteArray>
#include <QIODevice>
#include <atomic>

// An endless stream of 16-bit PCM for an audio sink in pull mode: the samples over and
// over, or zeros while silenced. restart() and silence() may be called from any thread
// and take effect at the sink's next read, so with a short sink buffer they are heard
// within that buffer. The stream never ends and never blocks.
class LoopingSampleSource : public QIODevice {
    Q_OBJECT
public:
    // `samples` holds whole interleaved frames of `channels` 16-bit samples in the
    // machine's byte order; at least one frame. Starts silenced and opened. A start
    // from silence begins at frame `startFromSilence` (see restart()).
    LoopingSampleSource(QByteArray samples, int channels, int sampleRate,
                        qsizetype startFromSilence = 0, QObject* parent = nullptr);

    // Sounding from the beginning. A restart of the sound that plays goes back to the
    // first frame, after the interrupted sound has faded out over a couple of
    // milliseconds (so it does not click); a start from silence begins at frame
    // `startFromSilence`, so that a sound whose beginning is nearly silent is heard at
    // once, while every restart of a sounding one still begins with it.
    void restart();
    // Zeros from the next read on, after the same short fade.
    void silence();
    bool isSounding() const { return m_sounding.load(std::memory_order_acquire); }

    bool isSequential() const override { return true; }
    // A sequential device with nothing buffered counts as ended, and Qt's PulseAudio sink
    // drains a stream whose source has ended at its next underflow. A drained stream that
    // is then paused and resumed stays silent on PipeWire's pulse server, though it
    // reports that it plays (seen with PipeWire 0.3.65 and Qt 6.4): the next alarm would
    // not be heard.
    bool atEnd() const override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    qint64 fadeOut(char* out, qint64 frames);
    qint64 copyLooping(char* out, qint64 frames);

    const QByteArray m_samples;
    const int m_channels;
    const qsizetype m_frameCount;
    const qsizetype m_startFromSilence;
    const qint64 m_fadeFrames;

    // Written by the controlling thread, read by the sink's thread.
    std::atomic<quint32> m_restarts{0};
    std::atomic<bool> m_sounding{false};

    // The sink's thread only.
    quint32 m_restartsSeen = 0;
    qsizetype m_frame = 0; // next frame to play
    bool m_wasSounding = false;
};
