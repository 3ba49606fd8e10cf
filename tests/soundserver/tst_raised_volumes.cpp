// The record of what the program raised, as the next start reads it back after a crash:
// what was written comes back the same, the file exists only while something is raised,
// and anything else found in its place is not taken for a record.

#include "RaisedVolumes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(RaisedVolumes)

namespace {

bool sameRecord(const RaisedVolumes& a, const RaisedVolumes& b)
{
    if (a.owner != b.owner || a.devices.size() != b.devices.size())
        return false;
    for (std::size_t i = 0; i < a.devices.size(); ++i) {
        const RaisedVolumes::Device& x = a.devices[i];
        const RaisedVolumes::Device& y = b.devices[i];
        if (x.sink != y.sink || x.mutedBefore != y.mutedBefore || x.volumeBefore != y.volumeBefore
            || x.mutedSet != y.mutedSet || x.volumeSet != y.volumeSet)
            return false;
    }
    return true;
}

RaisedVolumes::Device device(const std::string& sink, bool mutedBefore,
                             RaisedVolumes::Volume before, std::optional<bool> mutedSet,
                             std::optional<RaisedVolumes::Volume> volumeSet)
{
    return {sink, mutedBefore, std::move(before), mutedSet, std::move(volumeSet)};
}

} // namespace

class TestRaisedVolumes : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void notARecord_data();
    void notARecord();
    void fileOnlyWhileRaised();
};

void TestRaisedVolumes::roundTrip_data()
{
    QTest::addColumn<RaisedVolumes>("record");
    QTest::newRow("muted at 10 %, unmuted and raised")
        << RaisedVolumes{4242, {device("cap", true, {6554, 6554}, false, {{45875, 45875}})}};
    QTest::newRow("only unmuted") << RaisedVolumes{7, {device("cap", true, {65536}, false, {})}};
    QTest::newRow("only raised, unbalanced")
        << RaisedVolumes{7,
                         {device("alsa_output.pci-0000_00_1f.3.analog-stereo", false, {1000, 2000},
                                 {}, {{22937, 45875}})}};
    QTest::newRow("two devices") << RaisedVolumes{
        9,
        {device("a", true, {0}, false, {{45875}}),
         device("b", false, {3, 4, 5}, {}, {{45875, 45875, 45875}})}};
}

void TestRaisedVolumes::roundTrip()
{
    QFETCH(RaisedVolumes, record);
    const std::optional<RaisedVolumes> back = RaisedVolumes::fromText(record.toText());
    QVERIFY2(back, record.toText().constData());
    QVERIFY2(sameRecord(*back, record), record.toText().constData());
}

void TestRaisedVolumes::notARecord_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray header = "zelvo raised output 1\nowner\t5\n";
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("another file") << QByteArray("[General]\nvolume=100\n");
    QTest::newRow("a later kind of record") << QByteArray("zelvo raised output 2\nowner\t5\n");
    QTest::newRow("too few fields") << header + "device\tcap\t1\t6554\n";
    QTest::newRow("no device name") << header + "device\t\t1\t6554\t0\t45875\n";
    QTest::newRow("mute neither 0 nor 1") << header + "device\tcap\tyes\t6554\t0\t45875\n";
    QTest::newRow("volume not a number") << header + "device\tcap\t1\t10%\t0\t45875\n";
    QTest::newRow("no volume") << header + "device\tcap\t1\t\t0\t45875\n";
    QTest::newRow("owner not a number") << QByteArray("zelvo raised output 1\nowner\tme\n");
}

void TestRaisedVolumes::notARecord()
{
    QFETCH(QByteArray, text);
    QVERIFY(!RaisedVolumes::fromText(text));
}

void TestRaisedVolumes::fileOnlyWhileRaised()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString path = RaisedVolumes::filePath();
    QCOMPARE(path, runtime.path() + "/zelvo/raised-output");

    RaisedVolumes record{1234, {device("cap", false, {6554}, {}, {})}};
    QVERIFY(record.save());
    QVERIFY2(!QFile::exists(path), "a record of nothing raised was written");

    record.devices.front().volumeSet = RaisedVolumes::Volume{45875};
    QVERIFY(record.save());
    QVERIFY(QFile::exists(path));
    QCOMPARE(QFile::permissions(runtime.path() + "/zelvo") & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
    const std::optional<RaisedVolumes> loaded = RaisedVolumes::load();
    QVERIFY(loaded && sameRecord(*loaded, record));

    record.devices.clear();
    QVERIFY(record.save());
    QVERIFY(!QFile::exists(path));
    QVERIFY(!RaisedVolumes::load());

    qunsetenv("XDG_RUNTIME_DIR");
    QVERIFY(RaisedVolumes::filePath().isEmpty());
    QVERIFY(!record.save());
}

QTEST_GUILESS_MAIN(TestRaisedVolumes)
#include "tst_raised_volumes.moc"
