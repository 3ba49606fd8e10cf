// The player without any sound server: every call returns and keeps its state, nothing
// throws, and the program can still end cleanly.

#include "PulseProbe.h"
#include "SirenPlayer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
    }

    void probeFindsNoServer()
    {
        QCOMPARE(PulseProbe::check(1000), PulseProbe::Result::Unreachable);
    }

    void callsKeepTheirStateWithoutAServer()
    {
        SirenPlayer player;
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
            player.play();
            QTest::qWait(100);
        }
        SirenPlayer unused;
        QVERIFY(!unused.isPlaying());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestSirenPlayer)
#include "tst_siren_player.moc"
