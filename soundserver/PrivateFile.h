#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A small file of the user's own in a folder of the user's own, such as the session's
// runtime directory holds: read only when both are the user's and private, without
// following a symbolic link, and written whole in their place (a new file renamed over
// the old), so that nothing planted there is read, written through or half written.
namespace PrivateFile {

struct Read {
    bool exists = false;
    std::optional<QByteArray> text; // the contents, unless the file was refused
    QString refusal;                // why it was refused
};

// At most `maxSize` bytes are taken; a larger file is refused.
Read read(const QString& path, qint64 maxSize);

// The folder is made (private) where missing. An empty string on success, else why not.
QString write(const QString& path, const QByteArray& text);
QString remove(const QString& path);

} // namespace PrivateFile
