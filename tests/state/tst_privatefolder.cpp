// The program's private folder: one running copy owns it, through a lock the kernel drops
// however that copy ends; what it reads is only a private plain file of the user's, with
// one name and no larger than asked; what it writes replaces a file whole or not at all.

#include "PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The path as the bytes that the system calls below expect.
QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

// The mode is set by chmod() after writing, so the umask has no say in it, and a file can be made
// read-only (0400) after it has been filled.
bool writeFile(const QString& path, const QByteArray& bytes, mode_t mode = 0600)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size() && file.flush()
           && ::chmod(local(path).constData(), mode) == 0;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not readable)");
}

// Uses lstat(), so a symbolic link is seen as the link itself. When there is nothing at the path
// the mode is 0, which is no kind of file: S_ISDIR, S_ISREG and S_ISLNK all say no.
struct stat statusOf(const QString& path)
{
    struct stat status {};
    if (::lstat(local(path).constData(), &status) != 0)
        status.st_mode = 0;
    return status;
}

// The permission bits, with set-user-ID, set-group-ID and sticky among them, so a check for 0700
// also rules those out. A path that does not exist gives 0.
mode_t modeOf(const QString& path)
{
    return statusOf(path).st_mode & 07777;
}

std::string text(const QString& s)
{
    return s.toStdString();
}

// Claims the folder from a process of its own and holds it until it is killed (or this
// object goes, which kills it).
class Holder {
public:
    explicit Holder(const QString& path)
    {
        // What the holder says on standard error shows up in the output of this test; its standard
        // output is kept for answer().
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // FOLDER_HOLDER, the path of the holder program, has to be defined by the build. The
        // holder lives as long as its standard input stays open, which QProcess keeps so until the
        // process is killed.
        m_process.start(QStringLiteral(FOLDER_HOLDER), {path});
    }
    // Kills and then waits, so that when the destructor returns the process has normally ended and
    // its lock is gone, before the temporary directory is deleted.
    ~Holder()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // Its first line: "claimed PID" or "refused WHY"; empty when it said nothing in 10 s.
    QString answer()
    {
        // At most 100 rounds of 100 ms, which makes the 10 s. It asks for a whole line each time,
        // since new data may be just a part of one.
        for (int waited = 0; !m_process.canReadLine() && waited < 100; ++waited)
            m_process.waitForReadyRead(100);
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    // Valid while the process runs; QProcess gives 0 once it has ended, so ask before kill().
    qint64 pid() const { return m_process.processId(); }
    // SIGKILL, and the process reaped.
    bool kill()
    {
        m_process.kill();
        // A process killed by a signal counts as CrashExit. A holder that had already ended by
        // itself gives false, and then the test would have shown nothing about a lock held by a
        // live process.
        return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::CrashExit;
    }

private:
    QProcess m_process;
};

// A file size limit for this process while it lives: writes beyond it fail with EFBIG
// instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // The limit applies to the whole process, so keep such an object in a small scope: any other
    // file the test writes meanwhile falls under it too.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_ok = ::getrlimit(RLIMIT_FSIZE, &m_before) == 0;
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        // Lowers the soft limit and leaves the hard one, so that a process without root can raise
        // it again in the destructor.
        limit.rlim_cur = bytes;
        // ok() is true when the limit was both read and set; a test must check it, or a write
        // could succeed and prove nothing.
        m_ok = m_ok && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        // Put back after the limit: in the other order a write in between could still end the
        // process with SIGXFSZ.
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_before{};
    void (*m_signal)(int) = SIG_DFL;
    bool m_ok = false;
};

} // namespace

// Each test works in a fresh runtime directory. The groups follow the life of a folder: where it
// is, claiming it, reading, replacing and removing files in it, and what a copy without the lock
// may do, which is nothing.
class TestPrivateFolder : public QObject {
    Q_OBJECT
private slots:
    void init();

    void runtimePath_data();
    void runtimePath();

    void claimMakesAPrivateFolder();
    void anOpenFolderIsMadePrivate_data();
    void anOpenFolderIsMadePrivate();
    void claimRefused_data();
    void claimRefused();
    void secondClaimWhileTheFirstHolds();
    void anotherProcessHoldsIt();
    void anotherProcessIsRefused();
    void aPidInTheLockDecidesNothing();

    void readRefused_data();
    void readRefused();
    void readAccepted_data();
    void readAccepted();
    void readMissing();

    void replaceWritesAPrivateFile();
    void replaceNeverWritesThroughALink_data();
    void replaceNeverWritesThroughALink();
    void aFailedReplaceLeavesTheOldFile_data();
    void aFailedReplaceLeavesTheOldFile();

    void removeTakesTheNameAway();
    void namesStayInTheFolder_data();
    void namesStayInTheFolder();
    void nothingWithoutTheLock();

private:
    // A fresh runtime directory and its folder, claimed.
    QString folderPath() const { return m_runtime->path() + QStringLiteral("/zelvo"); }
    // The path as the test sees it from outside, to plant files and look at them without going
    // through PrivateFolder.
    QString inFolder(const QString& name) const { return folderPath() + '/' + name; }

    std::unique_ptr<QTemporaryDir> m_runtime;
};

void TestPrivateFolder::init()
{
    // Runs before each test and each data row. The assignment deletes the directory of the row
    // before, with whatever that row planted in it.
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
}

// An empty or a relative value is treated as if the variable were not set: the path is empty, and
// claim() refuses that.
void TestPrivateFolder::runtimePath_data()
{
    QTest::addColumn<QByteArray>("variable"); // "-": unset
    QTest::addColumn<QString>("path");
    QTest::newRow("unset") << QByteArray("-") << QString();
    QTest::newRow("empty") << QByteArray("") << QString();
    QTest::newRow("relative") << QByteArray("run/user/1000") << QString();
    QTest::newRow("absolute") << QByteArray("/run/user/1000") << "/run/user/1000/zelvo";
}

void TestPrivateFolder::runtimePath()
{
    QFETCH(QByteArray, variable);
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    // qgetenv() gives an empty array both for an unset variable and for an empty one, so whether
    // it was set is asked separately.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    if (variable == "-")
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", variable);
    const std::string path = PrivateFolder::RuntimePath();
    // The environment is put back before the result is compared, because a failed comparison
    // returns from the function at once and would leave the changed variable to the tests after
    // it.
    if (wasSet)
        qputenv("XDG_RUNTIME_DIR", before);
    else
        qunsetenv("XDG_RUNTIME_DIR");
    QTEST(QString::fromStdString(path), "path");
}

void TestPrivateFolder::claimMakesAPrivateFolder()
{
    PrivateFolder folder(text(folderPath()));
    QVERIFY(!folder.owned());
    // Constructing the object has no effect on the disk; the folder is made by claim().
    QVERIFY2(!QFile::exists(folderPath()), "the folder was touched before claim()");
    QVERIFY2(folder.claim(), folder.why().c_str());
    QVERIFY(folder.owned());
    QVERIFY(folder.why().empty());
    // Claiming again as the owner is no error and does not run into its own lock.
    QVERIFY(folder.claim());
    QVERIFY(S_ISDIR(statusOf(folderPath()).st_mode));
    QCOMPARE(modeOf(folderPath()), mode_t(0700));
    // The lock file names the owner, for the message of a copy that finds it held.
    QCOMPARE(contents(inFolder(PrivateFolder::LockName)),
             QByteArray::number(qint64(::getpid())) + '\n');
    QCOMPARE(modeOf(inFolder(PrivateFolder::LockName)), mode_t(0600));
}

void TestPrivateFolder::anOpenFolderIsMadePrivate_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("0750: the group may read") << 0750;
    QTest::newRow("0777: anyone may write") << 0777;
    QTest::newRow("0701: others may enter") << 0701;
}

void TestPrivateFolder::anOpenFolderIsMadePrivate()
{
    QFETCH(int, mode);
    QVERIFY(QDir().mkdir(folderPath()));
    // By chmod(), as the mode of a new directory depends on the umask.
    QCOMPARE(::chmod(local(folderPath()).constData(), mode_t(mode)), 0);
    QVERIFY(writeFile(inFolder("kept"), "left here"));
    PrivateFolder folder(text(folderPath()));
    QVERIFY2(folder.claim(), folder.why().c_str());
    // An open folder is closed to others and used, not refused, and the file that was already in
    // it stays readable.
    QCOMPARE(modeOf(folderPath()), mode_t(0700));
    const PrivateFolder::Read read = folder.read("kept", 100);
    QVERIFY2(read.text, read.refusal.c_str());
    QCOMPARE(*read.text, std::string("left here"));
}

// Where a pattern ends after "cannot open ...: ", the reason given by the system is left open; the
// paths vary with the temporary directory, so they are matched loosely.
void TestPrivateFolder::claimRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why"); // a pattern
    QTest::newRow("no runtime directory") << "no path"
                                          << "^XDG_RUNTIME_DIR is not set";
    QTest::newRow("a relative path") << "relative"
                                     << "is not an absolute path$";
    QTest::newRow("the runtime directory missing") << "no runtime directory"
                                                   << "^cannot make .*: No such file or directory$";
    QTest::newRow("the folder a symbolic link to a folder") << "folder link"
                                                            << "^cannot open .*/zelvo: ";
    QTest::newRow("the folder a file") << "folder file"
                                       << "^cannot open .*/zelvo: ";
    QTest::newRow("another user's folder") << "folder of another user"
                                           << "belongs to another user";
    QTest::newRow("the lock a symbolic link") << "lock link"
                                              << "^cannot open .*/zelvo/lock: ";
    QTest::newRow("the lock with another name")
        << "lock hard link"
        << "/zelvo/lock is not a plain file of this user with one name$";
    QTest::newRow("the lock a folder") << "lock folder"
                                       << "^cannot open .*/zelvo/lock: ";
    QTest::newRow("the lock a named pipe")
        << "lock fifo"
        << "/zelvo/lock is not a plain file of this user with one name$";
}

// Each kind plants one obstacle, at the path, at the folder or at the lock, and the same checks
// then hold for them all: no ownership, one line saying why, and no reading or writing.
void TestPrivateFolder::claimRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    const QString elsewhere = m_runtime->path() + "/elsewhere";
    QString path = folderPath();
    if (kind == "no path") {
        // An empty path is what RuntimePath() gives without a usable XDG_RUNTIME_DIR, which is why
        // the message names that variable.
        path.clear();
    } else if (kind == "relative") {
        path = "relative/zelvo";
    } else if (kind == "no runtime directory") {
        // claim() makes the last folder of the path and not the ones above it, so a runtime
        // directory that does not exist is an error.
        path = m_runtime->path() + "/missing/zelvo";
    } else if (kind == "folder link") {
        QVERIFY(QDir().mkdir(elsewhere));
        QVERIFY(QFile::link(elsewhere, path));
    } else if (kind == "folder file") {
        QVERIFY(writeFile(path, "not a folder"));
    } else if (kind == "folder of another user") {
        if (::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        QVERIFY(QDir().mkdir(path));
        QCOMPARE(::chown(local(path).constData(), 65534, 65534), 0);
    } else {
        QVERIFY(QDir().mkdir(path));
        // A folder that is right in every other way, so that the lock alone is the reason for the
        // refusal.
        QCOMPARE(::chmod(local(path).constData(), 0700), 0);
        const QString lock = inFolder(PrivateFolder::LockName);
        if (kind == "lock link") {
            QVERIFY(writeFile(elsewhere, "someone's file"));
            QVERIFY(QFile::link(elsewhere, lock));
        } else if (kind == "lock hard link") {
            QVERIFY(writeFile(elsewhere, "someone's file"));
            QCOMPARE(::link(local(elsewhere).constData(), local(lock).constData()), 0);
        } else if (kind == "lock folder") {
            QVERIFY(QDir().mkdir(lock));
        } else {
            // Opening a pipe for reading or writing can wait for someone at the other end. claim()
            // has to come back with a refusal and not hang.
            QCOMPARE(::mkfifo(local(lock).constData(), 0600), 0);
        }
    }
    PrivateFolder folder(text(path));
    QVERIFY(!folder.claim());
    QVERIFY(!folder.owned());
    const QString message = QString::fromStdString(folder.why());
    QVERIFY2(QRegularExpression(why).match(message).hasMatch(), qPrintable(message));
    // One line, since callers put the reason into a message of one line.
    QVERIFY2(!message.contains('\n'), qPrintable(message));
    // Nothing is read or written in a folder not owned.
    std::string error;
    QVERIFY(!folder.replace("raised-output", "text", error).valid());
    // Without ownership read() reports that there is no file, and gives no refusal to be shown.
    QVERIFY(!folder.read("raised-output", 100).exists);
    // claim() writes its PID into the lock file. Through either kind of link that would overwrite
    // a file elsewhere, so the check has to come before the write.
    if (kind == "lock link" || kind == "lock hard link")
        QCOMPARE(contents(elsewhere), QByteArray("someone's file"));
}

void TestPrivateFolder::secondClaimWhileTheFirstHolds()
{
    // On the heap, so that the lock can be given up in the middle of the test by destroying its
    // owner.
    auto first = std::make_unique<PrivateFolder>(text(folderPath()));
    QVERIFY2(first->claim(), first->why().c_str());
    PrivateFolder second(text(folderPath()));
    // Both objects live in this process, and the second is still refused. A POSIX record lock
    // (fcntl with F_SETLK) belongs to the process and would let it through, so the lock must not
    // be changed to one of those.
    QVERIFY(!second.claim());
    QCOMPARE(QString::fromStdString(second.why()),
             QStringLiteral("%1 is kept by another running copy (PID %2)")
                 .arg(folderPath())
                 .arg(::getpid()));
    // A second refusal also shows that the first failed attempt did not disturb the lock it ran
    // into.
    QVERIFY(!second.claim());
    first.reset();
    QVERIFY2(second.claim(), second.why().c_str());
    // The reason from the earlier refusals is cleared once a claim succeeds.
    QVERIFY(second.why().empty());
}

void TestPrivateFolder::anotherProcessHoldsIt()
{
    Holder holder(folderPath());
    // Waiting for the line makes sure that the holder has its lock before this process tries; the
    // holder prints it after claiming.
    const QString answer = holder.answer();
    QCOMPARE(answer, QStringLiteral("claimed %1").arg(holder.pid()));
    PrivateFolder folder(text(folderPath()));
    QVERIFY(!folder.claim());
    QCOMPARE(QString::fromStdString(folder.why()),
             QStringLiteral("%1 is kept by another running copy (PID %2)")
                 .arg(folderPath())
                 .arg(holder.pid()));
    // However the holder ends, the kernel lets go of its lock.
    QVERIFY(holder.kill());
    QVERIFY2(folder.claim(), folder.why().c_str());
    // The PID of the dead holder is still in the file when the claim succeeds, and must then give
    // way to this one's.
    QCOMPARE(contents(inFolder(PrivateFolder::LockName)),
             QByteArray::number(qint64(::getpid())) + '\n');
}

void TestPrivateFolder::anotherProcessIsRefused()
{
    PrivateFolder folder(text(folderPath()));
    QVERIFY2(folder.claim(), folder.why().c_str());
    // The other way round: this process owns the folder, and the holder prints "refused" with the
    // reason and exits.
    Holder holder(folderPath());
    QCOMPARE(holder.answer(), QStringLiteral("refused %1 is kept by another running copy (PID %2)")
                                  .arg(folderPath())
                                  .arg(::getpid()));
}

void TestPrivateFolder::aPidInTheLockDecidesNothing()
{
    // A lock file naming a process that runs (this one's parent), held by nobody.
    QVERIFY(QDir().mkdir(folderPath()));
    QCOMPARE(::chmod(local(folderPath()).constData(), 0700), 0);
    // The file is private and plain, so nothing but the PID in it could speak against the claim.
    // What counts is whether someone holds the lock, not whether the process named there is
    // running.
    QVERIFY(writeFile(inFolder(PrivateFolder::LockName),
                      QByteArray::number(qint64(::getppid())) + "\n"));
    PrivateFolder folder(text(folderPath()));
    QVERIFY2(folder.claim(), folder.why().c_str());
    // The whole content is compared, so the old PID has to be replaced in full, with no digits
    // left over from a longer one.
    QCOMPARE(contents(inFolder(PrivateFolder::LockName)),
             QByteArray::number(qint64(::getpid())) + '\n');
}

// The reasons start with "it", for the caller to put the name of the file in front. Each pattern
// covers the whole text.
void TestPrivateFolder::readRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("a symbolic link") << "symlink"
                                     << "^it is a symbolic link$";
    QTest::newRow("a folder") << "directory"
                              << "^it is not a plain file$";
    QTest::newRow("a named pipe") << "fifo"
                                  << "^it is not a plain file$";
    QTest::newRow("others may read it (0644)") << "0644"
                                               << "^it is open to others \\(mode 0644\\)$";
    QTest::newRow("the group may write it (0620)") << "0620"
                                                   << "^it is open to others \\(mode 0620\\)$";
    QTest::newRow("a hard link") << "hard link"
                                 << "^it has other names \\(2 links\\)$";
    // One byte more than the 10 that readRefused() allows.
    QTest::newRow("too large") << "too large"
                               << "^it is too large \\(11 bytes\\)$";
    QTest::newRow("another user's") << "other user"
                                    << "^it belongs to another user \\(uid 65534\\)$";
}

void TestPrivateFolder::readRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    PrivateFolder folder(text(folderPath()));
    // The folder is claimed before the file is planted, so what is refused is the file, not the
    // folder.
    QVERIFY2(folder.claim(), folder.why().c_str());
    const QString path = inFolder("record");
    const QString elsewhere = m_runtime->path() + "/elsewhere";
    if (kind == "symlink") {
        // Ten bytes, exactly the limit: the size is no reason to refuse, which leaves the link.
        QVERIFY(writeFile(elsewhere, "0123456789"));
        QVERIFY(QFile::link(elsewhere, path));
    } else if (kind == "directory") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "fifo") {
        // As with the lock, opening a pipe nobody writes to must not make read() wait.
        QCOMPARE(::mkfifo(local(path).constData(), 0600), 0);
    } else if (kind == "0644" || kind == "0620") {
        QVERIFY(writeFile(path, "0123456789", mode_t(kind.toInt(nullptr, 8))));
    } else if (kind == "hard link") {
        QVERIFY(writeFile(path, "0123456789"));
        // The second name lies outside the folder. The file now has two links, and the refusal
        // gives that number.
        QCOMPARE(::link(local(path).constData(), local(elsewhere).constData()), 0);
    } else if (kind == "too large") {
        QVERIFY(writeFile(path, "0123456789A"));
    } else {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        QVERIFY(writeFile(path, "0123456789"));
        QCOMPARE(::chown(local(path).constData(), 65534, 65534), 0);
    }
    const PrivateFolder::Read read = folder.read("record", 10);
    // A refused file exists but has no text. That keeps it apart from a missing one, where
    // `exists` is false and there is no refusal.
    QVERIFY(read.exists);
    QVERIFY(!read.text);
    const QString refusal = QString::fromStdString(read.refusal);
    QVERIFY2(QRegularExpression(why).match(refusal).hasMatch(), qPrintable(refusal));
}

void TestPrivateFolder::readAccepted_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::newRow("empty") << QByteArray() << 0600;
    // The limit is inclusive: ten bytes pass where ten are allowed.
    QTest::newRow("exactly as large as allowed") << QByteArray("0123456789") << 0600;
    // Being private means no rights for others; the owner having fewer than usual is fine.
    QTest::newRow("read-only to its owner") << QByteArray("zelvo") << 0400;
    // The length is given because the text holds a zero byte, at which the constructor would
    // otherwise stop after "a".
    QTest::newRow("bytes of any value") << QByteArray("a\0b\n\xff", 5) << 0600;
}

void TestPrivateFolder::readAccepted()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    PrivateFolder folder(text(folderPath()));
    QVERIFY2(folder.claim(), folder.why().c_str());
    QVERIFY(writeFile(inFolder("record"), content, mode_t(mode)));
    const PrivateFolder::Read read = folder.read("record", 10);
    QVERIFY(read.exists);
    // Tests whether there is a text, not whether it has any bytes: an empty file is accepted and
    // gives an empty string.
    QVERIFY2(read.text, read.refusal.c_str());
    QCOMPARE(QByteArray::fromStdString(*read.text), content);
    QVERIFY(read.refusal.empty());
}

void TestPrivateFolder::readMissing()
{
    PrivateFolder folder(text(folderPath()));
    QVERIFY2(folder.claim(), folder.why().c_str());
    const PrivateFolder::Read read = folder.read("record", 10);
    // Nothing there is not an error: no text and no refusal, so a caller can start afresh without
    // a warning.
    QVERIFY(!read.exists);
    QVERIFY(!read.text);
    QVERIFY(read.refusal.empty());
}

void TestPrivateFolder::replaceWritesAPrivateFile()
{
    PrivateFolder folder(text(folderPath()));
    QVERIFY2(folder.claim(), folder.why().c_str());
    // With and without syncing the result must be the same. The second round also replaces the
    // file made by the first.
    for (const bool sync : {false, true}) {
        std::string error;
        const QByteArray first = sync ? "synced\n" : "first\n";
        QVERIFY2(folder.replace("record", first.toStdString(), error, sync).valid(), error.c_str());
        QVERIFY(error.empty());
        QCOMPARE(contents(inFolder("record")), first);
    }
    std::string error;
    const FileDescriptor appended = folder.replace("record", "second\n", error);
    QVERIFY2(appended.valid(), error.c_str());
    // The new file comes back open for appending, as a journal goes on writing it.
    QVERIFY(WriteAll(appended.get(), "third\n"));
    // The descriptor belongs to the file that now has the name "record", not to a leftover draft,
    // and writing goes on after "second".
    QCOMPARE(contents(inFolder("record")), QByteArray("second\nthird\n"));
    const struct stat status = statusOf(inFolder("record"));
    QVERIFY(S_ISREG(status.st_mode));
    QCOMPARE(status.st_mode & 07777, mode_t(0600));
    // One link and mode 0600 are what read() asks for, so a file written by replace() can be read
    // back.
    QCOMPARE(status.st_nlink, nlink_t(1));
    // The new content is first written to "record.new" and then renamed into place, so that name
    // must be gone afterwards.
    QVERIFY2(!QFile::exists(inFolder("record.new")), "the draft was left behind");
    const PrivateFolder::Read read = folder.read("record", 100);
    QVERIFY2(read.text, read.refusal.c_str());
    QCOMPARE(*read.text, std::string("second\nthird\n"));
}

void TestPrivateFolder::replaceNeverWritesThroughALink_data()
{
    QTest::addColumn<QString>("name"); // where the link is planted
    QTest::newRow("the file a symbolic link") << "record";
    QTest::newRow("a draft left behind a symbolic link") << "record.new";
    // The ending " hard" is a mark for the test, not part of the file name: the link is planted at
    // "record.new".
    QTest::newRow("a draft left behind a hard link") << "record.new hard";
}

void TestPrivateFolder::replaceNeverWritesThroughALink()
{
    QFETCH(QString, name);
    PrivateFolder folder(text(folderPath()));
    QVERIFY2(folder.claim(), folder.why().c_str());
    const QString elsewhere = m_runtime->path() + "/elsewhere";
    QVERIFY(writeFile(elsewhere, "someone's file"));
    if (name.endsWith(" hard"))
        QCOMPARE(::link(local(elsewhere).constData(), local(inFolder("record.new")).constData()),
                 0);
    else
        QVERIFY(QFile::link(elsewhere, inFolder(name)));
    std::string error;
    QVERIFY2(folder.replace("record", "new\n", error).valid(), error.c_str());
    // A draft left from an earlier run may be a link. Opening it and cutting it to zero length
    // would empty the file it leads to, so replace() must make a new file instead.
    QCOMPARE(contents(elsewhere), QByteArray("someone's file"));
    // The name now stands for a file itself: the link was replaced, not followed.
    QVERIFY(!S_ISLNK(statusOf(inFolder("record")).st_mode));
    QCOMPARE(contents(inFolder("record")), QByteArray("new\n"));
}

void TestPrivateFolder::aFailedReplaceLeavesTheOldFile_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("sync");
    QTest::addColumn<QString>("why");
    // The message starts with the call that failed, then gives the system's reason; "File too
    // large" is the text for EFBIG.
    QTest::newRow("the write fails") << "write" << false << "^write: File too large$";
    QTest::newRow("the write fails, synced") << "write" << true << "^write: File too large$";
    QTest::newRow("the rename fails: a folder in the file's place")
        << "rename" << true << "^rename: ";
}

void TestPrivateFolder::aFailedReplaceLeavesTheOldFile()
{
    QFETCH(QString, failure);
    QFETCH(bool, sync);
    QFETCH(QString, why);
    PrivateFolder folder(text(folderPath()));
    QVERIFY2(folder.claim(), folder.why().c_str());
    std::string error;
    if (failure == "write") {
        // Written before the limit is in force, to have an old file that must survive.
        QVERIFY2(folder.replace("record", "the old file\n", error).valid(), error.c_str());
    } else {
        // A folder with something in it cannot be renamed over.
        QVERIFY(QDir().mkpath(inFolder("record/inside")));
    }
    {
        // 65536 bytes against a limit of 4096: the write can begin and then fails, which is the
        // case where a half-written file could be left.
        const std::string large(64 * 1024, 'x');
        // In the rename case the limit is lifted to RLIM_INFINITY so that the write succeeds.
        // Where the hard limit is lower this may be refused, which ok() then tells.
        const FileSizeLimit limit(failure == "write" ? 4096 : RLIM_INFINITY);
        QVERIFY(limit.ok());
        QVERIFY(!folder.replace("record", large, error, sync).valid());
    }
    const QString message = QString::fromStdString(error);
    QVERIFY2(QRegularExpression(why).match(message).hasMatch(), qPrintable(message));
    if (failure == "write")
        QCOMPARE(contents(inFolder("record")), QByteArray("the old file\n"));
    else
        QVERIFY(QFileInfo(inFolder("record/inside")).isDir());
    // In both cases the draft is cleaned up, also when it was complete and just the rename failed.
    QVERIFY2(!QFile::exists(inFolder("record.new")), "the draft was left behind");
}

void TestPrivateFolder::removeTakesTheNameAway()
{
    PrivateFolder folder(text(folderPath()));
    QVERIFY2(folder.claim(), folder.why().c_str());
    std::string error;
    QVERIFY2(folder.replace("record", "text", error).valid(), error.c_str());
    // remove() returns the reason it failed, so an empty string is success.
    QCOMPARE(folder.remove("record"), std::string());
    QVERIFY(!QFile::exists(inFolder("record")));
    QVERIFY(!folder.read("record", 100).exists);
    // Gone already: nothing to say.
    QCOMPARE(folder.remove("record"), std::string());
    // A link goes, not what it leads to.
    const QString elsewhere = m_runtime->path() + "/elsewhere";
    QVERIFY(writeFile(elsewhere, "someone's file"));
    QVERIFY(QFile::link(elsewhere, inFolder("record")));
    QCOMPARE(folder.remove("record"), std::string());
    // QFileInfo::exists() follows links, and the file behind this one is still there, so a link
    // left in place would be noticed.
    QVERIFY(!QFileInfo::exists(inFolder("record")));
    QCOMPARE(contents(elsewhere), QByteArray("someone's file"));
    // What cannot be removed is said.
    QVERIFY(QDir().mkdir(inFolder("record")));
    // unlink() does not remove folders; the message names the call, and the folder stays.
    QVERIFY(QString::fromStdString(folder.remove("record")).startsWith("unlink: "));
    QVERIFY(QFileInfo(inFolder("record")).isDir());
}

// A name must be a single one within the folder: no slash, and neither "." nor "..".
void TestPrivateFolder::namesStayInTheFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("readable"); // only writing is refused
    QTest::newRow("empty") << "" << false;
    QTest::newRow("the folder") << "." << false;
    QTest::newRow("the folder above") << ".." << false;
    QTest::newRow("a path out") << "../elsewhere" << false;
    QTest::newRow("a path in a folder below") << "below/record" << false;
    // The lock may be read but not replaced or removed. The kernel's lock belongs to the file, not
    // to its name: with a new file under that name a second copy could lock it while the first
    // still runs.
    QTest::newRow("the lock") << PrivateFolder::LockName << true;
}

void TestPrivateFolder::namesStayInTheFolder()
{
    QFETCH(QString, name);
    QFETCH(bool, readable);
    PrivateFolder folder(text(folderPath()));
    QVERIFY2(folder.claim(), folder.why().c_str());
    const QString elsewhere = m_runtime->path() + "/elsewhere";
    // The files that "../elsewhere" and "below/record" lead to do exist and are private, so it is
    // the name that gets refused, not a file that cannot be found.
    QVERIFY(writeFile(elsewhere, "someone's file"));
    QVERIFY(QDir().mkdir(inFolder("below")));
    QVERIFY(writeFile(inFolder("below/record"), "below"));

    const PrivateFolder::Read read = folder.read(text(name), 100);
    QCOMPARE(bool(read.text), readable);
    std::string error;
    QVERIFY(!folder.replace(text(name), "new", error).valid());
    // A caller that shows the error needs a text, and one that fits on a line.
    QVERIFY2(!error.empty() && error.find('\n') == std::string::npos, error.c_str());
    QVERIFY(!folder.remove(text(name)).empty());

    QCOMPARE(contents(elsewhere), QByteArray("someone's file"));
    QCOMPARE(contents(inFolder("below/record")), QByteArray("below"));
    QCOMPARE(contents(inFolder(PrivateFolder::LockName)),
             QByteArray::number(qint64(::getpid())) + '\n');
    // Still the owner: another copy is refused.
    PrivateFolder second(text(folderPath()));
    // Shows that the failed replace() and remove() of the lock left it in force.
    QVERIFY(!second.claim());
}

void TestPrivateFolder::nothingWithoutTheLock()
{
    PrivateFolder owner(text(folderPath()));
    QVERIFY2(owner.claim(), owner.why().c_str());
    std::string error;
    QVERIFY(owner.replace("record", "the owner's\n", error).valid());

    PrivateFolder other(text(folderPath()));
    QVERIFY(!other.claim());
    // The file is there, but a copy that does not own the folder is told that it is not, without a
    // reason.
    QVERIFY(!other.read("record", 100).exists);
    QVERIFY(!other.replace("record", "another copy's\n", error).valid());
    QCOMPARE(error, std::string("the folder is not ours"));
    QCOMPARE(other.remove("record"), std::string("the folder is not ours"));
    // Neither the replace nor the remove of the other copy reached the owner's file.
    QCOMPARE(contents(inFolder("record")), QByteArray("the owner's\n"));
}

QTEST_GUILESS_MAIN(TestPrivateFolder)
#include "tst_privatefolder.moc"
