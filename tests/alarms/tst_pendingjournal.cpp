// The journal of pending alarms: what it writes, what a later copy reads back, and the
// damaged, foreign and planted files it refuses.
#include "JournalRecord.h"
#include "LiveCopy.h"
#include "PendingJournal.h"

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

std::u32string u32(const QString& text)
{
    const QList<uint> codes = text.toUcs4();
    return std::u32string(codes.begin(), codes.end());
}

ReceivedAlarm alarm(const QString& local, const QString& mensagem = "Assalto",
                    std::chrono::nanoseconds at = 1'765'000'000'123'456'789ns)
{
    return {TAlarmPacket{u32(local), u32(mensagem)},
            std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(at))};
}

QString describe(const PendingAlarms& pending)
{
    QStringList all;
    for (const ReceivedAlarm& kept : pending.all())
        all << QString::fromStdU32String(kept.packet.Local) + '/'
                   + QString::fromStdU32String(kept.packet.Mensagem);
    return all.join(' ');
}

// A child of this test: the same executable, run by the same user, so a live copy as far
// as the journal can tell. Killed and reaped when it goes out of scope.
class LiveChild {
public:
    LiveChild() : m_pid(::fork())
    {
        if (m_pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~LiveChild()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    LiveChild(const LiveChild&) = delete;
    LiveChild& operator=(const LiveChild&) = delete;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid;
};

// A PID that named a process of ours that has ended.
pid_t deadPid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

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

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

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
    void aCleanEndRemovesTheFileAndWritesNoMore();
    void theFileStaysBoundedInAStorm();
    void aDirectoryOthersCanEnterIsRefused();
    void filesArePrivate();
    void liveCopiesAreTold();
    void aJournalOf100IsReadAsItWas();

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
    QString directory() const { return m_runtime->path() + "/zelvo"; }
    QString file() const { return directory() + "/pending"; }
};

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
    QTest::newRow("ISO 8859-1 accents and controls")
        << QString::fromLatin1("Recep\xe7\xe3o \x01\x7f\xff")
        << QString::fromLatin1("p\xe2nico\x00", 7) << qint64(0);
    QTest::newRow("longest texts")
        << QString(32, QChar(0xe9)) << QString(8155, '%') << std::numeric_limits<qint64>::max();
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
        QCOMPARE(std::count(line.begin(), line.end(), '\n'), 1);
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
    QTest::newRow("negative time") << QByteArray("+ -1 a b");
    QTest::newRow("time not a number") << QByteArray("+ 1x a b");
    QTest::newRow("time too large") << QByteArray("+ 99999999999999999999 a b");
    QTest::newRow("raw space in message") << QByteArray("+ 1 a b c");
    QTest::newRow("raw byte above ASCII") << QByteArray("+ 1 a \xe9");
    QTest::newRow("escape cut short") << QByteArray("+ 1 a %4");
    QTest::newRow("escape not hex") << QByteArray("+ 1 a %G0");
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
        PendingJournal journal(directory().toStdString());
        QVERIFY(journal.takeOver().alarms.empty());
        std::chrono::nanoseconds at = 1'765'000'000'000'000'000ns;
        for (const QString& step : steps) {
            at += 1s;
            const QString who = step.mid(1, 1);
            if (step[0] == '+' || step[0] == '=') {
                latest[who] = alarm(who, "Assalto", at);
                first.try_emplace(who, latest[who]);
                journal.added(latest[who]);
            } else {
                journal.closed(step.endsWith("@0") ? first[who] : latest[who]);
            }
        }
        // No discard: the copy ends as a killed one would.
    }
    PendingJournal later(directory().toStdString());
    const PendingJournal::Leftover leftover = later.takeOver();
    QCOMPARE(QString::fromStdString(leftover.complaint), QString());
    QCOMPARE(describe(leftover.alarms), expected);
    for (const ReceivedAlarm& kept : leftover.alarms.all()) {
        const QString who = QString::fromStdU32String(kept.packet.Local);
        QVERIFY2(kept.receivedAt == latest[who].receivedAt, qPrintable(who));
    }
    QCOMPARE(QFile::exists(file()), !expected.isEmpty());
}

void TestPendingJournal::aKilledCopyLeavesItsAlarmsInOrder()
{
    // A copy in a process of its own, killed with SIGKILL after two alarms and a close.
    const pid_t child = ::fork();
    if (child == 0) {
        PendingJournal journal(directory().toStdString());
        journal.takeOver();
        journal.added(alarm("Caixa 1", "Assalto", 1s));
        journal.added(alarm("Caixa 2", "Fogo", 2s));
        journal.added(alarm("Caixa 3", "Refém", 3s));
        journal.closed(alarm("Caixa 2", "Fogo", 2s));
        ::raise(SIGKILL);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    PendingJournal journal(directory().toStdString());
    const PendingJournal::Leftover leftover = journal.takeOver();
    QCOMPARE(QString::fromStdString(leftover.complaint), QString());
    QCOMPARE(describe(leftover.alarms), QString("Caixa 1/Assalto Caixa 3/Refém"));
    QVERIFY(leftover.alarms.all().at(1).receivedAt == alarm("", "", 3s).receivedAt);
    // Now this copy's: it names this process and keeps both.
    const QByteArray content = readFile(file());
    QVERIFY2(content.startsWith(QByteArray::fromStdString(JournalHeader(::getpid()))), content);
    PendingJournal third(directory().toStdString());
    QCOMPARE(describe(third.takeOver().alarms), QString("Caixa 1/Assalto Caixa 3/Refém"));
}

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
    QTest::newRow("a live copy's") << "live owner"
                                   << ""
                                   << "is kept by a running copy";
    QTest::newRow("a dead copy's") << "dead owner"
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

    const QByteArray good =
        journalOf(deadPid(), {added(alarm("Caixa 1")), added(alarm("Caixa 2", "Fogo"))});
    std::unique_ptr<LiveChild> liveOwner;
    if (damage == "empty") {
        QVERIFY(writeFile(file(), {}));
    } else if (damage == "header cut") {
        QVERIFY(writeFile(file(), "zelvo-pend"));
    } else if (damage == "truncated") {
        QVERIFY(writeFile(file(), good.left(good.size() - 5)));
    } else if (damage == "garbage") {
        QByteArray noise(4096, '\0');
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<char>((i * 7919) % 251);
        QVERIFY(writeFile(file(), noise));
    } else if (damage == "bad record") {
        QVERIFY(writeFile(
            file(), journalOf(deadPid(), {added(alarm("Caixa 1"))}) + "\x01\x02 junk\n"
                        + QByteArray::fromStdString(FormatJournalRecord(added(alarm("Caixa 2"))))));
    } else if (damage == "10 MB") {
        QVERIFY(writeFile(file(), good + QByteArray(10 * 1024 * 1024 - good.size(), '\n')));
    } else if (damage == "symlink") {
        const QString elsewhere = m_runtime->path() + "/elsewhere";
        QVERIFY(writeFile(elsewhere, good));
        QVERIFY(QFile::link(elsewhere, file()));
    } else if (damage == "directory") {
        QVERIFY(QDir().mkdir(file()));
    } else if (damage == "other owner") {
        if (::getuid() != 0)
            QSKIP("giving a file to another user needs root");
        QVERIFY(writeFile(file(), good));
        QCOMPARE(::chown(file().toLocal8Bit().constData(), 65534, 65534), 0);
    } else if (damage == "live owner") {
        liveOwner = std::make_unique<LiveChild>();
        QVERIFY(writeFile(file(), journalOf(liveOwner->pid(), {added(alarm("Caixa 1"))})));
    } else if (damage == "dead owner") {
        QVERIFY(writeFile(file(), good));
    }
    const QByteArray before = readFile(file());

    PendingJournal journal(directory().toStdString());
    const PendingJournal::Leftover leftover = journal.takeOver();
    QCOMPARE(describe(leftover.alarms), expectedAlarms);
    const QString said = QString::fromStdString(leftover.complaint);
    if (complaint.isEmpty())
        QCOMPARE(said, QString());
    else
        QVERIFY2(said.contains(complaint), qPrintable(said));
    QVERIFY2(!said.contains('\n'), qPrintable(said));

    // An alarm after it is kept, except where a live copy keeps the file: that one is
    // left as it was.
    journal.added(alarm("Caixa 9", "Depois"));
    if (damage == "live owner") {
        QCOMPARE(readFile(file()), before);
        return;
    }
    if (damage == "directory")
        return; // nothing can take a directory's place; the next start says so again
    PendingJournal later(directory().toStdString());
    const QString after = describe(later.takeOver().alarms);
    QCOMPARE(after, (expectedAlarms.isEmpty() ? "" : expectedAlarms + ' ') + "Caixa 9/Depois");
    if (damage == "symlink")
        QCOMPARE(readFile(m_runtime->path() + "/elsewhere"), good);
}

void TestPendingJournal::nothingPendingNoFile()
{
    PendingJournal journal(directory().toStdString());
    journal.takeOver();
    QVERIFY(!QFile::exists(file()));
    journal.added(alarm("Caixa 1"));
    QVERIFY(QFile::exists(file()));
    journal.closed(alarm("Caixa 1"));
    QVERIFY(!QFile::exists(file()));
    journal.added(alarm("Caixa 2"));
    QVERIFY(QFile::exists(file()));
}

void TestPendingJournal::aCleanEndRemovesTheFileAndWritesNoMore()
{
    PendingJournal journal(directory().toStdString());
    journal.takeOver();
    journal.added(alarm("Caixa 1"));
    journal.discard();
    QVERIFY(!QFile::exists(file()));
    // A listener not yet stopped.
    journal.added(alarm("Caixa 2"));
    QVERIFY(!QFile::exists(file()));
}

void TestPendingJournal::theFileStaysBoundedInAStorm()
{
    PendingJournal journal(directory().toStdString());
    journal.takeOver();
    // The largest alarms there are, each a character that takes three bytes to write.
    const QString longest(8155, QChar(0xff));
    for (int i = 0; i < 400; ++i) {
        journal.added(alarm(QString::number(i), longest, std::chrono::seconds(i)));
        QVERIFY2(QFileInfo(file()).size() <= qint64(PendingJournal::MaxFileSize),
                 qPrintable(QString::number(QFileInfo(file()).size())));
    }
    PendingJournal later(directory().toStdString());
    const PendingAlarms kept = later.takeOver().alarms;
    QCOMPARE(kept.size(), PendingAlarms::Capacity);
    QCOMPARE(QString::fromStdU32String(kept.all().front().packet.Local), QString("300"));
    QCOMPARE(QString::fromStdU32String(kept.newest().packet.Local), QString("399"));
}

void TestPendingJournal::aDirectoryOthersCanEnterIsRefused()
{
    QVERIFY(QDir().mkdir(directory()));
    QVERIFY(::chmod(directory().toLocal8Bit().constData(), 0755) == 0);
    QVERIFY(writeFile(file(), journalOf(deadPid(), {added(alarm("Caixa 1"))})));
    PendingJournal journal(directory().toStdString());
    const PendingJournal::Leftover leftover = journal.takeOver();
    QVERIFY(leftover.alarms.empty());
    QVERIFY2(leftover.complaint.find("not a private directory") != std::string::npos,
             leftover.complaint.c_str());
    PendingJournal nowhere("");
    QVERIFY2(nowhere.takeOver().complaint.find("XDG_RUNTIME_DIR") != std::string::npos,
             "no runtime");
}

void TestPendingJournal::filesArePrivate()
{
    PendingJournal journal(directory().toStdString());
    journal.takeOver();
    journal.added(alarm("Caixa 1"));
    struct stat status {};
    QCOMPARE(::stat(directory().toLocal8Bit().constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0700u);
    QCOMPARE(::stat(file().toLocal8Bit().constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0600u);
}

void TestPendingJournal::liveCopiesAreTold()
{
    QVERIFY(!IsLiveCopy(::getpid()));
    QVERIFY(!IsLiveCopy(deadPid()));
    QVERIFY(!IsLiveCopy(1)); // init: another program
    LiveChild child;
    QVERIFY(IsLiveCopy(child.pid()));
}

void TestPendingJournal::aJournalOf100IsReadAsItWas()
{
    // A file left by Zelvo 1.00 when it was killed (fixtures/README.md says how it was
    // made): an upgrade must show these alarms again, as they were and in their order.
    const QByteArray content = readFile(JOURNAL_FIXTURES "/pending-1.00");
    QVERIFY2(!content.isEmpty(), JOURNAL_FIXTURES "/pending-1.00");
    const auto parsed = ParseJournal(std::string_view(content.constData(), content.size()));
    QVERIFY(parsed);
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
    QCOMPARE(lines.size(), 13); // the header, 11 records, nothing after the last '\n'
    QVERIFY(lines.last().isEmpty());
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const auto record = ParseJournalRecord(lines[i].toStdString());
        QVERIFY2(record, lines[i].left(80).constData());
        QCOMPARE(QByteArray::fromStdString(FormatJournalRecord(*record)), lines[i] + '\n');
    }
}

QTEST_GUILESS_MAIN(TestPendingJournal)
#include "tst_pendingjournal.moc"
