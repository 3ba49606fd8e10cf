#include "SirenPlayer.h"

#include "AudioThread.h"
#include "LoopingSampleSource.h"
#include "SirenOutput.h"
#include "WaveData.h"

#include <QThread>

namespace {
const QString SirenResource = QStringLiteral(":/sounds/alarme.wav");
}

void SirenPlayer::DeleteLater::operator()(QObject* object) const
{
    object->deleteLater();
}

SirenPlayer::SirenPlayer(QObject* parent) : QObject(parent) {}

SirenPlayer::~SirenPlayer() = default;

void SirenPlayer::play()
{
    m_playing = true;
    if (!ensureOutput())
        return;
    // The restart reaches the stream at its next read, without a round trip through the
    // audio thread's event loop; the sync only matters when the output was paused or
    // has yet to be opened.
    m_output->source()->restart();
    m_output->wake();
    requestSync();
}

void SirenPlayer::stop()
{
    m_playing = false;
    if (!m_output)
        return;
    m_output->source()->silence();
    requestSync();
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
    m_output->moveToThread(AudioThread::instance());
    return true;
}

void SirenPlayer::requestSync()
{
    QMetaObject::invokeMethod(m_output.get(), &SirenOutput::sync, Qt::QueuedConnection);
}
