// The journal of pending alarms, as the listener and the window use it through the
// intake: what it writes, what a later copy reads back, the bounds it keeps, and the
// damaged and planted files it refuses.
#include "AlarmIntake.h"
#include "JournalRecord.h"
#include "PendingJournal.h"
#include "PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Conversion through UCS-4 makes each element one code point, which is the form the packet's texts
// take; a character stored as two UTF-16 units becomes a single element.
std::u32string u32(const QString& text)
{
    const QList<uint> codes = text.toUcs4();
    return std::u32string(codes.begin(), codes.end());
}

// Calls with the same texts and no moment give equal alarms, so a test can close an alarm by
// building it again instead of keeping it. The default moment has digits down to the nanosecond,
// so a journal that rounded it would be noticed.
ReceivedAlarm alarm(const QString& local, const QString& mensagem = "Assalto",
                    std::chrono::nanoseconds at = 1'765'000'000'123'456'789ns)
{
    // The explicit cast is needed because a system clock coarser than a nanosecond does not take
    // nanoseconds implicitly.
    return {TAlarmPacket{u32(local), u32(mensagem)},
            std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(at))};
}

// Gives "place/message" pairs in the list's own order, joined by one space, and "" for an empty
// list. Moments are left out, so tests that care about them compare receivedAt themselves.
QString describe(const PendingAlarms& pending)
{
    QStringList all;
    for (const ReceivedAlarm& kept : pending.all())
        all << QString::fromStdU32String(kept.packet.Local) + '/'
                   + QString::fromStdU32String(kept.packet.Mensagem);
    return all.join(' ');
}

// One copy of the program as far as its pending alarms go: the folder claimed and the
// intake with its journal. Destroyed without anything more, as a killed copy ends: the
// kernel drops the lock with the descriptor.
class Copy {
public:
    // The claim decides what kind of intake this copy gets: with the folder it has a journal,
    // without it there is none and its alarms leave no file. Both kinds are then used through the
    // same methods.
    explicit Copy(const QString& directory) : m_folder(directory.toStdString())
    {
        if (m_folder.claim())
            m_intake = std::make_unique<AlarmIntake>(std::make_unique<PendingJournal>(m_folder));
        else
            m_intake = std::make_unique<AlarmIntake>();
    }
    bool owns() const { return m_folder.owned(); }
    const std::string& why() const { return m_folder.why(); }

    struct Start {
        PendingAlarms alarms;
        std::string complaint;
    };
    // What the copy shows first: what an earlier one left.
    Start start()
    {
        // takeOver() comes first because it fetches what the earlier copy left; take() then hands
        // those alarms over. The complaint is empty when nothing was wrong with the file.
        std::string complaint = m_intake->takeOver();
        return {m_intake->take().alarms, std::move(complaint)};
    }
    // True means the alarm is in the intake's list, not that it is on disk: a copy without the
    // folder answers true as well. False is the answer to a new alarm when the list is full.
    bool receive(const ReceivedAlarm& alarm) { return m_intake->receive(alarm).kept; }
    // The moment counts as well as the texts. Closing with the moment of an earlier reception
    // leaves a later repeat of the same alarm pending.
    void close(const ReceivedAlarm& alarm) { m_intake->closed(alarm); }

private:
    // Declared before the intake so that it is constructed first and destroyed last: the journal
    // is built from this folder, and the lock must not go while the journal still exists.
    PrivateFolder m_folder;
    std::unique_ptr<AlarmIntake> m_intake;
};

// Builds a journal's bytes without running a copy, so a test can plant a file with any PID in its
// header. The records follow in the order given.
QByteArray journalOf(pid_t owner, const std::vector<JournalRecord>& records)
{
    std::string content = JournalHeader(owner);
    for (const JournalRecord& record : records)
        content += FormatJournalRecord(record);
    return QByteArray::fromStdString(content);
}

JournalRecord added(const ReceivedAlarm& alarm)
{
    return {JournalRecord::Kind::Added, alarm};
}

// Private, as the program writes its files.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // The mode is set explicitly, whatever the umask, because a journal open to others is refused
    // and would hide the damage a test means to plant. Empty content succeeds too, since writing
    // nothing returns 0, which equals its size.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
           && file.write(content) == content.size();
}

// A file that cannot be opened and an empty one both give an empty array, so a test that depends
// on the content has to check for that itself.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Most of these tests run one Copy in an inner scope, let it be destroyed, and then start another
// on the same folder to see what was left. The scope matters: while the first copy lives it holds
// the lock, and the next one could not claim the folder.
class TestPendingJournal : public QObject {
    Q_OBJECT
private slots:
    void init();
    void recordsKeepEveryCharacterAndTheMoment_data();
    void recordsKeepEveryCharacterAndTheMoment();
    void badRecordsAreRefused_data();
    void badRecordsAreRefused();
    void aLaterCopyGetsWhatWasPending_data();
    void aLaterCopyGetsWhatWasPending();
    void aKilledCopyLeavesItsAlarmsInOrder();
    void damagedFilesAtStartUp_data();
    void damagedFilesAtStartUp();
    void nothingPendingNoFile();
    void theFileStaysBoundedThroughAnySequence_data();
    void theFileStaysBoundedThroughAnySequence();
    void nothingKeptIsDroppedAtCapacity();
    void aFolderOthersCanEnterIsMadePrivate();
    void filesArePrivate();
    void aSecondCopyKeepsNothing();
    void aJournalOf100IsReadAsItWas();

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
    // init() does not create this folder. A copy makes it when it claims it, so a test that plants
    // a file before any copy runs must call mkdir first.
    QString directory() const { return m_runtime->path() + "/zelvo"; }
    QString file() const { return directory() + "/pending"; }
};

// Qt Test calls this before every test function and every data row, so each starts with an empty
// runtime directory. Assigning the new one deletes the previous directory with all that was in it.
void TestPendingJournal::init()
{
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
}

void TestPendingJournal::recordsKeepEveryCharacterAndTheMoment_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("mensagem");
    QTest::addColumn<qint64>("nanoseconds");

    QTest::newRow("plain") << "Caixa 1"
                           << "Assalto em curso" << qint64(1'765'000'000'123'456'789);
    QTest::newRow("empty texts") << ""
                                 << "" << qint64(1);
    QTest::newRow("spaces, percent, tab, line breaks") << " a  b "
                                                       << "100% \t\r\n fim\n"
                                                       << qint64(1'765'000'000'000'000'000);
    // The second text gives its length, 7, because it ends in a NUL character that belongs to the
    // message; without the length the conversion would stop before it.
    QTest::newRow("ISO 8859-1 accents and controls")
        << QString::fromLatin1("Recep\xe7\xe3o \x01\x7f\xff")
        << QString::fromLatin1("p\xe2nico\x00", 7) << qint64(0);
    // 32 and 8155 characters are the most a record may carry; the refused rows below use 33 and
    // 8156. A percent sign starts an escape, so each of the 8155 has to be escaped itself.
    QTest::newRow("longest texts")
        << QString(32, QChar(0xe9)) << QString(8155, '%') << std::numeric_limits<qint64>::max();
    // A clock set to before 1970 when the alarm came: kept as it was, or the alarms after
    // it would not come back.
    QTest::newRow("before 1970") << "Caixa 1"
                                 << "Assalto" << qint64(-86'400'000'000'000);
    // The smallest 64-bit value has no positive counterpart, so a reader that took the digits
    // first and negated them afterwards would overflow here.
    QTest::newRow("earliest time") << "Caixa 1"
                                   << "Assalto" << std::numeric_limits<qint64>::min();
}

void TestPendingJournal::recordsKeepEveryCharacterAndTheMoment()
{
    QFETCH(QString, local);
    QFETCH(QString, mensagem);
    QFETCH(qint64, nanoseconds);
    for (const auto kind : {JournalRecord::Kind::Added, JournalRecord::Kind::Closed}) {
        const JournalRecord record{kind,
                                   alarm(local, mensagem, std::chrono::nanoseconds(nanoseconds))};
        const std::string line = FormatJournalRecord(record);
        QVERIFY(line.ends_with('\n'));
        // The text's own line breaks must be escaped, because a line break is what ends a record;
        // a raw one would split the record in two.
        QCOMPARE(std::count(line.begin(), line.end(), '\n'), 1);
        // The parser takes a record without its line end, so the last character is cut off first.
        const auto back = ParseJournalRecord(std::string_view(line).substr(0, line.size() - 1));
        QVERIFY2(back, line.c_str());
        QVERIFY(back->kind == kind);
        QVERIFY(back->alarm.packet == record.alarm.packet);
        QVERIFY(back->alarm.receivedAt == record.alarm.receivedAt);
    }
}

void TestPendingJournal::badRecordsAreRefused_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("unknown kind") << QByteArray("* 1 a b");
    QTest::newRow("no message field") << QByteArray("+ 1 a");
    QTest::newRow("time with a plus") << QByteArray("+ +1 a b");
    QTest::newRow("time of a minus alone") << QByteArray("+ - a b");
    QTest::newRow("time of two minus") << QByteArray("+ --1 a b");
    // Twenty nines lie beyond the 64-bit range, whose limits are near 9.2e18 on either side. Such
    // a time must be refused, not wrapped or clamped to another moment.
    QTest::newRow("time too small") << QByteArray("+ -99999999999999999999 a b");
    QTest::newRow("time not a number") << QByteArray("+ 1x a b");
    QTest::newRow("time too large") << QByteArray("+ 99999999999999999999 a b");
    QTest::newRow("raw space in message") << QByteArray("+ 1 a b c");
    QTest::newRow("raw byte above ASCII") << QByteArray("+ 1 a \xe9");
    QTest::newRow("escape cut short") << QByteArray("+ 1 a %4");
    QTest::newRow("escape not hex") << QByteArray("+ 1 a %G0");
    // Taking both cases would give one character two spellings, and a record that was read could
    // then be written back with different bytes.
    QTest::newRow("lower-case escape") << QByteArray("+ 1 a %e9");
    QTest::newRow("location of 33") << QByteArray("+ 1 " + QByteArray(33, 'x') + " b");
    QTest::newRow("message of 8156") << QByteArray("+ 1 a " + QByteArray(8156, 'x'));
}

void TestPendingJournal::badRecordsAreRefused()
{
    QFETCH(QByteArray, line);
    QVERIFY(!ParseJournalRecord(line.toStdString()));
}

void TestPendingJournal::aLaterCopyGetsWhatWasPending_data()
{
    // Steps: "+X" an alarm from X received at step's moment, "-X" X closed, "=X" a repeat.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one") << QStringList{"+A"} << "A/Assalto";
    QTest::newRow("two in order") << QStringList{"+A", "+B"} << "A/Assalto B/Assalto";
    QTest::newRow("the older closed") << QStringList{"+A", "+B", "-A"} << "B/Assalto";
    QTest::newRow("a repeat is newest") << QStringList{"+A", "+B", "=A"} << "B/Assalto A/Assalto";
    // The first A arrives one second after the base time and the repeat one second later. The
    // close carries the first moment, which no longer matches the one kept, so A stays pending.
    QTest::newRow("close of the repeated one's first moment keeps it")
        << QStringList{"+A", "=A", "-A@0"} << "A/Assalto";
    QTest::newRow("all closed") << QStringList{"+A", "+B", "-B", "-A"} << "";
}

void TestPendingJournal::aLaterCopyGetsWhatWasPending()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    std::map<QString, ReceivedAlarm> latest;
    std::map<QString, ReceivedAlarm> first;
    {
        Copy copy(directory());
        QVERIFY(copy.start().alarms.empty());
        std::chrono::nanoseconds at = 1'765'000'000'000'000'000ns;
        for (const QString& step : steps) {
            // Each step has a moment of its own, so a repeat can be told from the first reception,
            // and a close can name either of them.
            at += 1s;
            const QString who = step.mid(1, 1);
            if (step[0] == '+' || step[0] == '=') {
                latest[who] = alarm(who, "Assalto", at);
                // try_emplace does nothing when the key is there already, so a repeat changes
                // `latest` but not `first`, which "@0" steps use.
                first.try_emplace(who, latest[who]);
                QVERIFY(copy.receive(latest[who]));
            } else {
                copy.close(step.endsWith("@0") ? first[who] : latest[who]);
            }
        }
    }
    // The first copy went with its scope and its lock with it; otherwise this claim would fail
    // even inside one process.
    Copy later(directory());
    const Copy::Start leftover = later.start();
    QCOMPARE(QString::fromStdString(leftover.complaint), QString());
    QCOMPARE(describe(leftover.alarms), expected);
    for (const ReceivedAlarm& kept : leftover.alarms.all()) {
        const QString who = QString::fromStdU32String(kept.packet.Local);
        QVERIFY2(kept.receivedAt == latest[who].receivedAt, qPrintable(who));
    }
    // Closing the last alarm must remove the file, and a start that finds nothing pending must not
    // create one.
    QCOMPARE(QFile::exists(file()), !expected.isEmpty());
}

void TestPendingJournal::aKilledCopyLeavesItsAlarmsInOrder()
{
    // A copy in a process of its own, killed with SIGKILL after two alarms and a close.
    const pid_t child = ::fork();
    // The child must not leave this block, or it would run the remaining tests a second time. That
    // is why it uses no QVERIFY, which returns from the function on failure; the parent judges the
    // result from the file. SIGKILL runs no destructors, so only what each call had already
    // written is left.
    if (child == 0) {
        Copy copy(directory());
        copy.start();
        copy.receive(alarm("Caixa 1", "Assalto", 1s));
        copy.receive(alarm("Caixa 2", "Fogo", 2s));
        copy.receive(alarm("Caixa 3", "Refém", 3s));
        copy.close(alarm("Caixa 2", "Fogo", 2s));
        ::raise(SIGKILL);
    }
    int status = 0;
    // Waiting is more than tidiness: once the child has been reaped its descriptors are closed, so
    // the claim below cannot meet a lock that is still held.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    {
        Copy copy(directory());
        QVERIFY2(copy.owns(), copy.why().c_str());
        const Copy::Start leftover = copy.start();
        QCOMPARE(QString::fromStdString(leftover.complaint), QString());
        QCOMPARE(describe(leftover.alarms), QString("Caixa 1/Assalto Caixa 3/Refém"));
        // The empty alarm only serves to turn 3 s into a moment by the same conversion the child
        // used.
        QVERIFY(leftover.alarms.all().at(1).receivedAt == alarm("", "", 3s).receivedAt);
        // Now this copy's: rewritten under this process, both kept.
        const QByteArray content = readFile(file());
        QVERIFY2(content.startsWith(QByteArray::fromStdString(JournalHeader(::getpid()))), content);
    }
    Copy third(directory());
    QCOMPARE(describe(third.start().alarms), QString("Caixa 1/Assalto Caixa 3/Refém"));
}

// There are two outcomes. Damage after a valid header costs the records from the bad line on, and
// those before it come back. A file that fails as a whole, by its kind, owner, mode, size or
// header, gives no alarms.
void TestPendingJournal::damagedFilesAtStartUp_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("expectedAlarms");
    QTest::addColumn<QString>("complaint"); // part of it; empty: none
    QTest::newRow("empty") << "empty"
                           << ""
                           << "it is empty";
    QTest::newRow("header cut short") << "header cut"
                                      << ""
                                      << "not a list of pending alarms";
    QTest::newRow("last record cut short") << "truncated"
                                           << "Caixa 1/Assalto"
                                           << "line 3 is cut short";
    QTest::newRow("garbage") << "garbage"
                             << ""
                             << "not a list of pending alarms";
    QTest::newRow("garbage after good records") << "bad record"
                                                << "Caixa 1/Assalto"
                                                << "line 3 is not an alarm";
    QTest::newRow("10 MB") << "10 MB"
                           << ""
                           << "it is too large (10485760 bytes)";
    QTest::newRow("symlink to a good file") << "symlink"
                                            << ""
                                            << "it is a symbolic link";
    QTest::newRow("a directory") << "directory"
                                 << ""
                                 << "it is not a plain file";
    QTest::newRow("another owner's") << "other owner"
                                     << ""
                                     << "belongs to another user";
    QTest::newRow("open to others") << "other mode"
                                    << ""
                                    << "it is open to others (mode 0644)";
    QTest::newRow("another copy's, of any PID") << "other writer"
                                                << "Caixa 1/Assalto Caixa 2/Fogo"
                                                << "";
}

void TestPendingJournal::damagedFilesAtStartUp()
{
    QFETCH(QString, damage);
    QFETCH(QString, expectedAlarms);
    QFETCH(QString, complaint);
    QVERIFY(QDir().mkdir(directory()));
    QVERIFY(
        QFile::setPermissions(directory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // The PID names this test: whatever it names, the lock says who writes.
    const QByteArray good =
        journalOf(::getpid(), {added(alarm("Caixa 1")), added(alarm("Caixa 2", "Fogo"))});
    if (damage == "empty") {
        QVERIFY(writeFile(file(), {}));
    } else if (damage == "header cut") {
        QVERIFY(writeFile(file(), "zelvo-pend"));
    } else if (damage == "truncated") {
        // Five bytes off the end take the line break and the tail of the last message, so the
        // record of Caixa 2 is left unfinished while that of Caixa 1 stays whole.
        QVERIFY(writeFile(file(), good.left(good.size() - 5)));
    } else if (damage == "garbage") {
        QByteArray noise(4096, '\0');
        // Computed rather than random, so every run plants the same bytes. The largest product,
        // 4095 * 7919 = 32,428,305, fits an int.
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<char>((i * 7919) % 251);
        QVERIFY(writeFile(file(), noise));
    } else if (damage == "bad record") {
        // The record after the junk is well formed, yet it is not expected back: reading stops at
        // the first bad line and does not look for a place to go on.
        QVERIFY(writeFile(
            file(), journalOf(1, {added(alarm("Caixa 1"))}) + "\x01\x02 junk\n"
                        + QByteArray::fromStdString(FormatJournalRecord(added(alarm("Caixa 2"))))));
    } else if (damage == "10 MB") {
        // The file begins with a good header and two good records and is filled up to exactly
        // 10,485,760 bytes, so its size is the only ground for refusing it.
        QVERIFY(writeFile(file(), good + QByteArray(10 * 1024 * 1024 - good.size(), '\n')));
    } else if (damage == "symlink") {
        const QString elsewhere = m_runtime->path() + "/elsewhere";
        // The target has the right owner, mode and content, so the link itself is what gets
        // refused. The last check of this test makes sure the target was not altered.
        QVERIFY(writeFile(elsewhere, good));
        QVERIFY(QFile::link(elsewhere, file()));
    } else if (damage == "directory") {
        QVERIFY(QDir().mkdir(file()));
    } else if (damage == "other owner") {
        if (::getuid() != 0)
            QSKIP("giving a file to another user needs root");
        QVERIFY(writeFile(file(), good));
        QCOMPARE(::chown(file().toLocal8Bit().constData(), 65534, 65534), 0);
    } else if (damage == "other mode") {
        QVERIFY(writeFile(file(), good));
        QCOMPARE(::chmod(file().toLocal8Bit().constData(), 0644), 0);
    } else if (damage == "other writer") {
        QVERIFY(writeFile(file(), good));
    }

    // Held by pointer so that it can be destroyed before the later copy claims the same folder.
    auto copy = std::make_unique<Copy>(directory());
    const Copy::Start leftover = copy->start();
    QCOMPARE(describe(leftover.alarms), expectedAlarms);
    const QString said = QString::fromStdString(leftover.complaint);
    if (complaint.isEmpty())
        QCOMPARE(said, QString());
    else
        QVERIFY2(said.contains(complaint), qPrintable(said));
    QVERIFY2(!said.contains('\n'), qPrintable(said));

    // A file refused as a whole is gone, so it does not stand in the way of the alarms to
    // come; an alarm after it is kept.
    if (expectedAlarms.isEmpty() && damage != "directory")
        QVERIFY(!QFileInfo(file()).exists() && !QFileInfo(file()).isSymLink());
    QVERIFY(copy->receive(alarm("Caixa 9", "Depois")));
    if (damage == "directory")
        return; // nothing can take a directory's place; the next start says so again
    copy.reset();
    Copy later(directory());
    const QString after = describe(later.start().alarms);
    // What was saved from the damaged file comes first and the new alarm after it, as in "Caixa
    // 1/Assalto Caixa 9/Depois". A file refused whole leaves the new alarm alone.
    QCOMPARE(after, (expectedAlarms.isEmpty() ? "" : expectedAlarms + ' ') + "Caixa 9/Depois");
    if (damage == "symlink")
        QCOMPARE(readFile(m_runtime->path() + "/elsewhere"), good);
}

void TestPendingJournal::nothingPendingNoFile()
{
    Copy copy(directory());
    copy.start();
    QVERIFY(!QFile::exists(file()));
    QVERIFY(copy.receive(alarm("Caixa 1")));
    QVERIFY(QFile::exists(file()));
    copy.close(alarm("Caixa 1"));
    QVERIFY(!QFile::exists(file()));
    // The file was removed with the last pending alarm, so this one has to bring it back.
    QVERIFY(copy.receive(alarm("Caixa 2")));
    QVERIFY(QFile::exists(file()));
}

void TestPendingJournal::theFileStaysBoundedThroughAnySequence_data()
{
    // Rounds of: `distinct` new alarms of the largest size (every character three bytes to
    // write), then `repeats` repeats of them, then all closed but `left`.
    QTest::addColumn<int>("rounds");
    QTest::addColumn<int>("distinct");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("left");
    QTest::newRow("new alarms only, nothing closed") << 1 << 100 << 0 << 100;
    QTest::newRow("a storm of repeats at capacity") << 1 << 100 << 2000 << 100;
    QTest::newRow("100 large, 157 repeats, 99 closed") << 1 << 100 << 157 << 1;
    QTest::newRow("over and over, one left each time") << 12 << 100 << 50 << 1;
    QTest::newRow("closes at capacity") << 6 << 100 << 0 << 99;
}

void TestPendingJournal::theFileStaysBoundedThroughAnySequence()
{
    QFETCH(int, rounds);
    QFETCH(int, distinct);
    QFETCH(int, repeats);
    QFETCH(int, left);
    // Each message takes 8155 * 3 = 24,465 bytes in the file. The 2000 repeats of the storm row
    // would add 48,930,000 bytes if they were only appended, so the bound holds only if the
    // journal is rewritten along the way.
    const QString longest(8155, QChar(0xff));
    std::vector<ReceivedAlarm> pending;
    qint64 largest = 0;
    std::chrono::seconds at{1'765'000'000};
    // Measured after each change, because a rewrite makes the file smaller again and its size at
    // the end would hide a peak.
    const auto grows = [&] { largest = std::max(largest, QFileInfo(file()).size()); };
    {
        Copy copy(directory());
        copy.start();
        int next = 0;
        for (int round = 0; round < rounds; ++round) {
            // Stops at Capacity as well as at `distinct`: alarms left from the round before take
            // up room, and a new one beyond it would be refused.
            for (int i = 0; pending.size() < PendingAlarms::Capacity && i < distinct; ++i) {
                pending.push_back(alarm(QString("Sala %1").arg(next++), longest, at += 1s));
                QVERIFY(copy.receive(pending.back()));
                grows();
            }
            for (int i = 0; i < repeats; ++i) {
                ReceivedAlarm& again = pending[std::size_t(i) % pending.size()];
                again.receivedAt += 1000s;
                QVERIFY(copy.receive(again));
                // Mirrors the rule that a repeat becomes the newest: the alarm moves to the end
                // and those behind it slide forward. With [A, B, C], repeating index 0 gives [B,
                // C, A]. It has to come after receive(), since `again` then refers to whatever
                // slid into that slot.
                std::rotate(pending.begin() + std::ptrdiff_t(std::size_t(i) % pending.size()),
                            pending.begin() + std::ptrdiff_t(std::size_t(i) % pending.size()) + 1,
                            pending.end());
                grows();
            }
            while (int(pending.size()) > left) {
                copy.close(pending.front());
                pending.erase(pending.begin());
                grows();
            }
        }
    }
    QVERIFY2(largest <= qint64(PendingJournal::RewriteAt), qPrintable(QString::number(largest)));
    // Killed now: everything still pending comes back, in order.
    Copy later(directory());
    const Copy::Start start = later.start();
    QCOMPARE(QString::fromStdString(start.complaint), QString());
    QCOMPARE(start.alarms.size(), pending.size());
    for (std::size_t i = 0; i < pending.size(); ++i)
        QVERIFY2(start.alarms.all()[i].packet == pending[i].packet
                     && start.alarms.all()[i].receivedAt == pending[i].receivedAt,
                 qPrintable(QString::number(i)));
}

void TestPendingJournal::nothingKeptIsDroppedAtCapacity()
{
    {
        Copy copy(directory());
        copy.start();
        for (int i = 0; i < int(PendingAlarms::Capacity); ++i)
            QVERIFY(copy.receive(alarm(QString("Sala %1").arg(i))));
        // Full: a new alarm is refused, a repeat of a kept one is still taken.
        QVERIFY(!copy.receive(alarm("Sala nova")));
        QVERIFY(copy.receive(alarm("Sala 0", "Assalto", 1'800'000'000s)));
        // Room again once one is closed.
        copy.close(alarm("Sala 1"));
        QVERIFY(copy.receive(alarm("Sala nova")));
        QVERIFY(!copy.receive(alarm("Sala outra")));
    }
    Copy later(directory());
    const PendingAlarms kept = later.start().alarms;
    QCOMPARE(kept.size(), PendingAlarms::Capacity);
    // Sala 0 moved towards the end when it was repeated and Sala 1 was closed, which leaves Sala 2
    // as the oldest. Sala nova came after the repeat, so Sala 0 is last but one.
    QCOMPARE(QString::fromStdU32String(kept.all().front().packet.Local), QString("Sala 2"));
    QCOMPARE(QString::fromStdU32String(kept.all()[kept.size() - 2].packet.Local),
             QString("Sala 0"));
    QCOMPARE(QString::fromStdU32String(kept.newest().packet.Local), QString("Sala nova"));
}

void TestPendingJournal::aFolderOthersCanEnterIsMadePrivate()
{
    // Only the user can reach it inside the runtime directory: the same rule for every
    // file the program keeps there.
    QVERIFY(QDir().mkdir(directory()));
    // mkdir's mode depends on the umask, so the open mode is set explicitly to be sure there is
    // something to correct.
    QVERIFY(::chmod(directory().toLocal8Bit().constData(), 0755) == 0);
    QVERIFY(writeFile(file(), journalOf(1, {added(alarm("Caixa 1"))})));
    QVERIFY(QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner));
    Copy copy(directory());
    QVERIFY2(copy.owns(), copy.why().c_str());
    QCOMPARE(describe(copy.start().alarms), QString("Caixa 1/Assalto"));
    struct stat status {};
    QCOMPARE(::stat(directory().toLocal8Bit().constData(), &status), 0);
    // The mask leaves the permission bits only; st_mode also holds the file type.
    QCOMPARE(status.st_mode & 0777, 0700u);

    PrivateFolder nowhere("");
    QVERIFY(!nowhere.claim());
    QVERIFY2(nowhere.why().find("XDG_RUNTIME_DIR") != std::string::npos, nowhere.why().c_str());
    // A relative path would name a different folder for each working directory, so two copies
    // could each hold a lock without meeting.
    PrivateFolder relative("run/zelvo");
    QVERIFY(!relative.claim());
}

void TestPendingJournal::filesArePrivate()
{
    Copy copy(directory());
    copy.start();
    QVERIFY(copy.receive(alarm("Caixa 1")));
    struct stat status {};
    QCOMPARE(::stat(directory().toLocal8Bit().constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0700u);
    QCOMPARE(::stat(file().toLocal8Bit().constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0600u);
}

// Both copies live in one process, so the lock must also hold between two descriptors of the same
// process. The second copy is destroyed before the file is compared, which covers its ending as
// well.
void TestPendingJournal::aSecondCopyKeepsNothing()
{
    Copy first(directory());
    first.start();
    QVERIFY(first.receive(alarm("Caixa 1")));
    const QByteArray before = readFile(file());
    {
        Copy second(directory());
        QVERIFY(!second.owns());
        QVERIFY2(second.why().find("kept by another running copy (PID " + std::to_string(::getpid())
                                   + ")")
                     != std::string::npos,
                 second.why().c_str());
        QVERIFY(second.start().alarms.empty());
        // It still takes alarms, in memory only: the first one's file is untouched.
        QVERIFY(second.receive(alarm("Caixa 2")));
    }
    QCOMPARE(readFile(file()), before);
}

void TestPendingJournal::aJournalOf100IsReadAsItWas()
{
    // A file left by Zelvo 1.00 when it was killed (fixtures/README.md says how it was
    // made): an upgrade must show these alarms again, as they were and in their order.
    const QByteArray content = readFile(JOURNAL_FIXTURES "/pending-1.00");
    QVERIFY2(!content.isEmpty(), JOURNAL_FIXTURES "/pending-1.00");
    const auto parsed = ParseJournal(std::string_view(content.constData(), content.size()));
    QVERIFY(parsed);
    // An empty reason means that reading went through to the end of the file, not just up to a bad
    // line.
    QCOMPARE(QString::fromStdString(parsed->stoppedBecause), QString());

    struct Expected {
        QString local;
        QString mensagem;
        qint64 nanoseconds;
    };
    // zelvo-send pads the place to its 32 characters. Portaria Norte, Cozinha and Garagem
    // were closed; Sala 12 came first and again later, and is kept as the later one.
    const QString largest =
        QString("Fogo no depósito nº 3; 100% evacuar já! ").repeated(204).left(8155);
    // The repeated text has 40 characters, so 204 of them make 8160, cut to the 8155 a message may
    // have. In the first alarm "%20" is part of the text and must not come back as a space.
    const Expected expected[] = {
        {"Recepção Central - Ala 12º Andar", "Alarme 100% ativo; 50%20 não é escape",
         1'798'996'717'011'535'946},
        {"Caixa 3                         ", "", 1'798'996'718'764'887'529},
        {"Almoxarifado                    ", largest, 1'798'996'719'077'449'310},
        {"Sala 12 - Bloco B               ", "Paciente caiu no corredor.",
         1'798'996'720'829'832'866},
    };
    QCOMPARE(parsed->alarms.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const ReceivedAlarm& kept = parsed->alarms.all().at(i);
        QCOMPARE(QString::fromStdU32String(kept.packet.Local), expected[i].local);
        QCOMPARE(QString::fromStdU32String(kept.packet.Mensagem), expected[i].mensagem);
        QCOMPARE(qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            kept.receivedAt.time_since_epoch())
                            .count()),
                 expected[i].nanoseconds);
    }

    // The format stays: each record this version reads it writes back byte for byte.
    const QList<QByteArray> lines = content.split('\n');
    // The 11 records are eight additions, Sala 12 counting twice, and three closes. The split adds
    // the empty piece after the last line break.
    QCOMPARE(lines.size(), 13); // the header, 11 records, nothing after the last '\n'
    QVERIFY(lines.last().isEmpty());
    // Starts after the header, which is not a record, and ends before the empty last piece.
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const auto record = ParseJournalRecord(lines[i].toStdString());
        QVERIFY2(record, lines[i].left(80).constData());
        QCOMPARE(QByteArray::fromStdString(FormatJournalRecord(*record)), lines[i] + '\n');
    }
}

// This main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestPendingJournal)
#include "tst_pendingjournal.moc"
