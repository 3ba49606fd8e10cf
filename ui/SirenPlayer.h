#pragma once

#include <QObject>

// Plays the embedded siren in an endless loop. play() starts it from its first sample,
// also when it is already playing; stop() silences it. Neither blocks nor throws: with
// no sound output available the calls still keep the state, and the siren is heard once
// an output can be opened again.
class SirenPlayer : public QObject {
    Q_OBJECT
public:
    explicit SirenPlayer(QObject* parent = nullptr);
    ~SirenPlayer() override;

    void play();
    void stop();
    // True from play() until stop(), whether or not a sound device is reachable.
    bool isPlaying() const { return m_playing; }

private:
    bool m_playing = false;
};
