#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QString>
#include <optional>

// The samples and format of a 16-bit integer PCM WAVE file, as the siren's player
// needs them.
struct WaveData {
    QAudioFormat format;
    QByteArray samples; // interleaved 16-bit frames in the machine's byte order, whole frames

    // Walks the RIFF chunks to "fmt " and "data", skipping any others (LIST, fact, ...)
    // and honouring the pad byte after odd-sized chunks. Returns nothing, with the
    // reason in *error, for anything else than 16-bit integer PCM with at least one
    // frame of samples.
    static std::optional<WaveData> parse(const QByteArray& file, QString* error = nullptr);

    // Reads a file or a Qt resource (":/...") and parses it.
    static std::optional<WaveData> load(const QString& path, QString* error = nullptr);
};
