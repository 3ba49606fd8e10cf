/*
 * A flag set by play() and cleared by stop() backs isPlaying().
 */
#include "SirenPlayer.h"

SirenPlayer::SirenPlayer(QObject* parent) : QObject(parent) {}
SirenPlayer::~SirenPlayer() = default;

void SirenPlayer::play()
{
    m_playing = true;
}

void SirenPlayer::stop()
{
    m_playing = false;
}
