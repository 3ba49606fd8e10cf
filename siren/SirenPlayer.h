#pragma once

#include <QObject>
#include <memory>

class PrivateFolder;
class SirenOutput;
class VolumeGuard;

// Plays the embedded siren in an endless loop. play() starts it from its beginning, also
// when it is already playing (from its first sample then; from the end of its soft start
// when it was silent, see SirenOutput::SoftStartMs); stop() silences it. Neither blocks nor throws:
// with no sound output available the calls still keep the state, and the siren is heard once an
// output can be opened again.
//
// The sound system is only touched from the audio thread (see AudioThread.h): a
// connection is made ready as the player is made, and a stream opened at the first
// play(). Each play() also lets the siren out of a muted or turned-down
// workstation once its stream plays, and stop() puts the workstation's output back (see
// VolumeGuard.h); so does the end of the player.
class SirenPlayer : public QObject {
    Q_OBJECT
public:
    explicit SirenPlayer(QObject* parent = nullptr);
    ~SirenPlayer() override;

    // The record of an output raised for the siren is kept in `folder`, which this
    // process owns (claimed) and which outlives the player, and what a copy that died left
    // there is put back. Until then (and without it) nothing is kept: what is raised is
    // put back from memory, and a crash leaves it raised.
    void keepVolumeRecordIn(const PrivateFolder& folder);

    void play();
    void stop();
    // True from play() until stop(), whether or not a sound device is reachable.
    bool isPlaying() const { return m_playing; }

private:
    bool ensureOutput();
    void requestSync();
    void onPlayingForAlarm();

    // Objects of the audio thread are deleted there, by its event loop.
    struct DeleteLater {
        void operator()(QObject* object) const;
    };

    bool m_playing = false;
    bool m_soundMissing = false;
    std::unique_ptr<VolumeGuard> m_volume;
    std::unique_ptr<SirenOutput, DeleteLater> m_output;
};
