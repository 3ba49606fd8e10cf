#include "SirenPlayer.h"

#include "AudioThread.h"
#include "LoopingSampleSource.h"
#include "SirenOutput.h"
#include "VolumeGuard.h"
#include "WaveData.h"

#include <QThread>

namespace {
const QString SirenResource = QStringLiteral(":/sounds/alarme.wav");
}

void SirenPlayer::DeleteLater::operator()(QObject* object) const
{
    object->deleteLater();
}

SirenPlayer::SirenPlayer(QObject* parent)
    : QObject(parent), m_volume(std::make_unique<VolumeGuard>())
{
    // Whatever can be done before the first alarm is not part of its wait.
    if (ensureOutput())
        QMetaObject::invokeMethod(m_output.get(), &SirenOutput::prepare, Qt::QueuedConnection);
}

SirenPlayer::~SirenPlayer()
{
    // The program ends (or the window goes) with the siren on: the output is put back
    // all the same.
    stop();
    // The output is deleted on the audio thread once this destructor has handed it over;
    // QObject's own destructor would otherwise reach into it from here, through the
    // connection, while that thread tears it down.
    if (m_output)
        disconnect(m_output.get(), nullptr, this, nullptr);
}

void SirenPlayer::keepVolumeRecordIn(const PrivateFolder& folder)
{
    m_volume->keepRecordIn(folder);
}

void SirenPlayer::play()
{
    m_playing = true;
    if (!ensureOutput())
        return;
    // The restart reaches the stream at its next read, without a round trip through the
    // audio thread's event loop; the sync only matters when the output was paused or
    // has yet to be opened.
    m_output->noteAlarmStart();
    m_output->source()->restart();
    m_output->wake();
    requestSync();
}

void SirenPlayer::stop()
{
    m_playing = false;
    // Costs nothing when nothing was raised.
    m_volume->restore();
    if (!m_output)
        return;
    m_output->dropAlarmStart();
    m_output->source()->silence();
    requestSync();
}

void SirenPlayer::onPlayingForAlarm()
{
    // Queued from the audio thread: a stop() may have come in between.
    if (m_playing)
        m_volume->raise();
}

bool SirenPlayer::ensureOutput()
{
    if (m_output)
        return true;
    if (m_soundMissing)
        return false;
    QString error;
    const std::optional<WaveData> wave = WaveData::load(SirenResource, &error);
    if (!wave) {
        qWarning("The siren %s cannot be played: %s", qUtf8Printable(SirenResource),
                 qUtf8Printable(error));
        m_soundMissing = true;
        return false;
    }
    m_output.reset(new SirenOutput(*wave));
    connect(m_output.get(), &SirenOutput::playingForAlarm, this, &SirenPlayer::onPlayingForAlarm);
    m_output->moveToThread(AudioThread::instance());
    return true;
}

void SirenPlayer::requestSync()
{
    QMetaObject::invokeMethod(m_output.get(), &SirenOutput::sync, Qt::QueuedConnection);
}
