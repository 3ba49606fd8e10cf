// The player without any sound server: every call returns and keeps its state, nothing
// throws, and the program can still end cleanly. Its volume record is kept in a private
// folder of the test's, and only once the player is given it.

#include "PrivateFolder.h"
#include "PulseProbe.h"
#include "SirenPlayer.h"

#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A record of a raised output as a copy of the program that died left it.
const QByteArray LeftByADeadCopy = "zelvo raised output 1\nowner\t31337\n"
                                   "device\tcap\t1\t6554,6554\t0\t45875,45875\n";

bool writeFile(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size() && file.flush()
           && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The volume guard's messages, which come from its own thread, kept for the test to
// wait for; everything else goes on to Qt Test.
class RecordMessages {
public:
    RecordMessages() : m_previous(qInstallMessageHandler(&RecordMessages::handle))
    {
        s_instance = this;
    }
    ~RecordMessages()
    {
        qInstallMessageHandler(m_previous);
        s_instance = nullptr;
    }
    RecordMessages(const RecordMessages&) = delete;
    RecordMessages& operator=(const RecordMessages&) = delete;

    QStringList taken()
    {
        const QMutexLocker lock(&m_mutex);
        return m_messages;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (text.startsWith(QLatin1String("The record of the raised output"))) {
            const QMutexLocker lock(&s_instance->m_mutex);
            s_instance->m_messages.append(text);
            return;
        }
        s_instance->m_previous(type, context, text);
    }

    static inline RecordMessages* s_instance = nullptr;
    QtMessageHandler m_previous;
    QMutex m_mutex;
    QStringList m_messages;
};

} // namespace

class TestSirenPlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A server address where nothing listens, and no starting of a server on demand.
        qputenv("PULSE_SERVER", "unix:" + m_dir.filePath(QStringLiteral("native")).toLocal8Bit());
        const QString conf = m_dir.filePath(QStringLiteral("client.conf"));
        QFile file(conf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("autospawn = no\n");
        file.close();
        qputenv("PULSE_CLIENTCONFIG", conf.toLocal8Bit());
        m_folder = std::make_unique<PrivateFolder>(QFile::encodeName(folderPath()).toStdString());
        QVERIFY2(m_folder->claim(), m_folder->why().c_str());
    }

    void init() { QFile::remove(recordPath()); }

    void probeFindsNoServer()
    {
        QCOMPARE(PulseProbe::check(1000), PulseProbe::Result::Unreachable);
    }

    void callsKeepTheirStateWithoutAServer()
    {
        SirenPlayer player;
        player.keepVolumeRecordIn(*m_folder);
        QVERIFY(!player.isPlaying());
        player.play();
        QVERIFY(player.isPlaying());
        // A burst of alarms, silenced, and alarms again, with the audio thread busy
        // trying to reach a server meanwhile.
        for (int i = 0; i < 20; ++i)
            player.play();
        QTest::qWait(700);
        player.stop();
        QVERIFY(!player.isPlaying());
        player.stop();
        QVERIFY(!player.isPlaying());
        player.play();
        QTest::qWait(700);
        QVERIFY(player.isPlaying());
    }

    void playersComeAndGo()
    {
        // Players made and destroyed one after another share the one audio thread.
        for (int i = 0; i < 3; ++i) {
            SirenPlayer player;
            player.keepVolumeRecordIn(*m_folder);
            player.play();
            QTest::qWait(100);
        }
        SirenPlayer unused;
        QVERIFY(!unused.isPlaying());
    }

    void aRecordLeftIsTakenInOnlyOnceTheFolderIsGiven()
    {
        QVERIFY(writeFile(recordPath(), LeftByADeadCopy, 0600));
        SirenPlayer player;
        player.play();
        QTest::qWait(500);
        QCOMPARE(contents(recordPath()), LeftByADeadCopy);
        player.keepVolumeRecordIn(*m_folder);
        // Taken in as this copy's own (no server to put it back to), and kept for the
        // next copy when this one ends without having put it back.
        const QByteArray ours =
            QByteArray(LeftByADeadCopy).replace("31337", QByteArray::number(qint64(::getpid())));
        QTRY_COMPARE_WITH_TIMEOUT(contents(recordPath()), ours, 10000);
        player.stop();
        QTest::qWait(200);
        QCOMPARE(contents(recordPath()), ours);
    }

    void aRefusedRecordIsSaidOnlyOnceTheFolderIsGiven()
    {
        // Others may read it: refused, one line on standard error, and left as it is.
        QVERIFY(writeFile(recordPath(), LeftByADeadCopy, 0644));
        RecordMessages messages;
        SirenPlayer player;
        QTest::qWait(500);
        QCOMPARE(messages.taken(), QStringList());
        player.keepVolumeRecordIn(*m_folder);
        QTRY_COMPARE_WITH_TIMEOUT(messages.taken().size(), 1, 10000);
        const QString message = messages.taken().constFirst();
        QVERIFY2(QRegularExpression("^The record of the raised output .*/zelvo/raised-output is "
                                    "not used: it is open to others \\(mode 0644\\)$")
                     .match(message)
                     .hasMatch(),
                 qPrintable(message));
        QCOMPARE(contents(recordPath()), LeftByADeadCopy);
    }

private:
    QString folderPath() const { return m_dir.filePath(QStringLiteral("zelvo")); }
    QString recordPath() const { return folderPath() + QStringLiteral("/raised-output"); }

    QTemporaryDir m_dir;
    // Outlives every player.
    std::unique_ptr<PrivateFolder> m_folder;
};

QTEST_GUILESS_MAIN(TestSirenPlayer)
#include "tst_siren_player.moc"
