/*
 * Works on one file by name with plain POSIX calls and reports each failure as a sentence, an
 * empty string meaning none. Reading opens the file first and then judges the open descriptor, so
 * the checks and the bytes concern the same file even if the name is given to another meanwhile.
 * Writing first makes or tightens the folder, then fills a draft beside the target and renames it
 * into place. Both hold the folder to the same rule of owner and mode.
 */
#include "PrivateFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t PrivateMode = 0700;

// Reads errno, so it has to run before any other call that could change it.
QString errorText(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

// Empty when `info` is the user's own and nobody else may read or write it.
QString notPrivate(const struct stat& info, const char* what)
{
    if (info.st_uid != ::getuid())
        return QStringLiteral("the %1 belongs to user %2")
            .arg(QLatin1String(what))
            .arg(info.st_uid);
    // 077 is every permission of group and others: 0640 leaves 040 and is refused, 0600 and 0700
    // leave 0.
    if ((info.st_mode & 077) != 0)
        return QStringLiteral("the %1 is open to others (mode %2)")
            .arg(QLatin1String(what))
            .arg(info.st_mode & 0777, 3, 8, QLatin1Char('0'));
    return {};
}

QString checkFolder(const QByteArray& folder)
{
    struct stat info {};
    // lstat looks at the link itself, so a symbolic link in the folder's place fails the directory
    // test below.
    if (::lstat(folder.constData(), &info) != 0)
        return errorText("folder");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("the folder is not a directory");
    return notPrivate(info, "folder");
}

// The folder the user's own and private, made so where it is missing.
QString makeFolder(const QByteArray& folder)
{
    // Only the last level is made; a missing parent is reported. Whatever already has the name is
    // judged further down.
    if (::mkdir(folder.constData(), PrivateMode) != 0 && errno != EEXIST)
        return errorText("folder");
    struct stat info {};
    // The result of chmod is not needed: checkFolder looks again and reports a folder that is
    // still open.
    if (::lstat(folder.constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::getuid() && (info.st_mode & 077) != 0)
        ::chmod(folder.constData(), PrivateMode);
    return checkFolder(folder);
}

// Closes the descriptor on each early return. Copies are ruled out because two owners would close
// the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Lets go of the number before closing, or the destructor would close it again, perhaps after
    // another file has received it.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

} // namespace

PrivateFile::Read PrivateFile::read(const QString& path, qint64 maxSize)
{
    const QByteArray file = QFile::encodeName(path);
    Read result;
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open; the plain file test then
    // refuses it. O_NOFOLLOW makes a link fail with ELOOP.
    Descriptor fd(::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return result;
        result.exists = true;
        result.refusal =
            errno == ELOOP ? QStringLiteral("it is a symbolic link") : errorText("file");
        return result;
    }
    result.exists = true;
    // Checked after the open, so that a missing file, or a missing folder, counts as absent and
    // not as refused.
    if (const QString folder = checkFolder(QFile::encodeName(QFileInfo(path).path()));
        !folder.isEmpty()) {
        result.refusal = folder;
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.refusal = errorText("file");
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.refusal = QStringLiteral("it is not a plain file");
        return result;
    }
    if (result.refusal = notPrivate(info, "file"); !result.refusal.isEmpty())
        return result;
    if (info.st_size > maxSize) {
        result.refusal = QStringLiteral("it is larger than %1 bytes").arg(maxSize);
        return result;
    }
    // One byte of room beyond the size shows growth: for a file of 100 bytes, a read of 101 means
    // it grew. A shorter read is kept, cut to what came.
    QByteArray text(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    const ssize_t got = ::read(fd.get(), text.data(), std::size_t(text.size()));
    if (got < 0 || got > info.st_size) {
        result.refusal = got < 0 ? errorText("file") : QStringLiteral("it grew while read");
        return result;
    }
    text.truncate(got);
    result.text = text;
    return result;
}

QString PrivateFile::write(const QString& path, const QByteArray& text)
{
    const QByteArray file = QFile::encodeName(path);
    if (QString folder = makeFolder(QFile::encodeName(QFileInfo(path).path())); !folder.isEmpty())
        return folder;
    // Beside the target, so that the rename stays within one file system. A draft left by an
    // earlier run is removed first, as O_EXCL would fail on it.
    const QByteArray draft = file + ".new";
    ::unlink(draft.constData());
    Descriptor fd(
        ::open(draft.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return errorText("file");
    // A short write counts as a failure. The sync comes before the rename so that the final name
    // does not reach the disk ahead of the contents.
    const bool written =
        ::write(fd.get(), text.constData(), std::size_t(text.size())) == text.size()
        && ::fsync(fd.get()) == 0;
    const QString why = written ? QString() : errorText("file");
    // The close comes first and always runs; the rename is reached only when all before it worked,
    // so a failure leaves the old file in place.
    if (!fd.close() || !written || ::rename(draft.constData(), file.constData()) != 0) {
        const QString failed = why.isEmpty() ? errorText("file") : why;
        ::unlink(draft.constData());
        return failed;
    }
    return {};
}

QString PrivateFile::remove(const QString& path)
{
    // A file that is already absent counts as removed.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return errorText("file");
    return {};
}
