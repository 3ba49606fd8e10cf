// The record of what the program raised, as the next start reads it back after a crash:
// what was written comes back the same, the file exists only while something is raised,
// and anything else found in its place is not taken for a record.

#include "RaisedVolumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// Lets a whole record be a column of the test data.
Q_DECLARE_METATYPE(RaisedVolumes)

namespace {

// The order of the devices counts. An optional that is empty differs from one that holds false or
// a volume, so "not changed" and "set to unmuted" are told apart. Comparing the sizes first keeps
// b.devices[i] in range.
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

// `mutedSet` and `volumeSet` hold what the program set; left empty, they say that it did not touch
// that setting.
RaisedVolumes::Device device(const std::string& sink, bool mutedBefore,
                             RaisedVolumes::Volume before, std::optional<bool> mutedSet,
                             std::optional<RaisedVolumes::Volume> volumeSet)
{
    return {sink, mutedBefore, std::move(before), mutedSet, std::move(volumeSet)};
}

} // namespace

// The first tests work on text in memory. Those that use the file make their own runtime folder
// and set XDG_RUNTIME_DIR before the first call, because the variable belongs to the whole process
// and keeps the value of the test before.
class TestRaisedVolumes : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void notARecord_data();
    void notARecord();
    void loudestTakenAsAMixersTop();
    void refusedFiles_data();
    void refusedFiles();
    void aFailedWriteIsSaid();
    void fileOnlyWhileRaised();
};

void TestRaisedVolumes::roundTrip_data()
{
    QTest::addColumn<RaisedVolumes>("record");
    // In the last argument the outer braces make the optional and the inner ones the volume, one
    // number per channel.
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
    // Has to come before *back is read; on failure the message shows the text that was not
    // understood.
    QVERIFY2(back, record.toText().constData());
    QVERIFY2(sameRecord(*back, record), record.toText().constData());
}

void TestRaisedVolumes::notARecord_data()
{
    QTest::addColumn<QByteArray>("text");
    // A valid beginning, so that a row which adds a device line to it is refused for that line
    // alone. The line's fields, split by tabs, are the name, the mute and volume before, then the
    // mute and volume set.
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
    // 2147483648 is one more than the largest volume that loudestTakenAsAMixersTop() expects to be
    // read.
    QTest::newRow("beyond any volume") << header + "device\tcap\t1\t2147483648\t0\t45875\n";
    // Cut down to 32 bits this would be 1215752191, which looks like a valid volume; the number
    // has to be checked before it is narrowed.
    QTest::newRow("far beyond any volume") << header + "device\tcap\t1\t99999999999\t0\t45875\n";
    QTest::newRow("negative volume") << header + "device\tcap\t1\t-1\t0\t45875\n";
    // Two channels before and one set: both volumes must have the same number of channels.
    QTest::newRow("channels differ") << header + "device\tcap\t1\t6554,6554\t0\t45875\n";
    // Each of the two lines is valid by itself, "-" standing for a mute that was not changed; only
    // the repeated name is wrong.
    QTest::newRow("a device twice")
        << header + "device\tcap\t1\t6554\t0\t45875\ndevice\tcap\t0\t100\t-\t45875\n";
}

void TestRaisedVolumes::notARecord()
{
    QFETCH(QByteArray, text);
    QVERIFY(!RaisedVolumes::fromText(text));
}

// The upper edge of the range: 2147483647 is accepted and comes back as MaxVolume, and the second
// channel is left alone.
void TestRaisedVolumes::loudestTakenAsAMixersTop()
{
    const std::optional<RaisedVolumes> record = RaisedVolumes::fromText(
        "zelvo raised output 1\nowner\t5\ndevice\tcap\t0\t2147483647,65536\t-\t45875,45875\n");
    QVERIFY(record);
    QCOMPARE(record->devices[0].volumeBefore,
             (RaisedVolumes::Volume{RaisedVolumes::MaxVolume, 65536}));
}

void TestRaisedVolumes::refusedFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a symbolic link") << "symlink";
    QTest::newRow("a folder others may read") << "open folder";
    QTest::newRow("a file others may read") << "open file";
    QTest::newRow("another user's file") << "other user";
    QTest::newRow("not a file") << "directory";
}

void TestRaisedVolumes::refusedFiles()
{
    QFETCH(QString, kind);
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString path = RaisedVolumes::filePath();
    RaisedVolumes record{1234, {device("cap", true, {6554}, false, {{45875}})}};
    // Each kind starts from a valid record and then changes one thing about the file or its
    // folder, so the refusal can only come from that.
    QVERIFY(record.save());
    const QString folder = runtime.path() + "/zelvo";
    if (kind == "symlink") {
        QVERIFY(QFile::rename(path, folder + "/elsewhere"));
        QVERIFY(QFile::link(folder + "/elsewhere", path));
    } else if (kind == "open folder") {
        // Qt's flags have one hex digit each for owner, user, group and others: 0x7750 lets the
        // group read and enter the folder, and 0x6640 below lets it read the file.
        QVERIFY(QFile::setPermissions(folder, QFile::Permissions(0x7750)));
    } else if (kind == "open file") {
        QVERIFY(QFile::setPermissions(path, QFile::Permissions(0x6640)));
    } else if (kind == "other user") {
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    } else {
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
    }
    // Must stand before the call that warns; the test also fails if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^The record of the raised output .* is not used: "));
    QVERIFY(!RaisedVolumes::load());
    // A new record takes its place; a link is replaced, never written through.
    if (kind != "directory") {
        // The refused file must not block the next record, and loading it again shows that the new
        // one has the right owner and permissions. A directory in its place is left out of this.
        QVERIFY(record.save());
        QVERIFY(RaisedVolumes::load());
    }
    if (kind == "symlink") {
        QFile elsewhere(folder + "/elsewhere");
        QVERIFY(elsewhere.open(QIODevice::ReadOnly));
        QCOMPARE(elsewhere.readAll(), record.toText());
        // The same record is saved both times, so the content alone cannot show what became of the
        // link; this check can.
        QVERIFY(!QFileInfo(path).isSymLink());
    }
}

void TestRaisedVolumes::aFailedWriteIsSaid()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    // save() makes its own folder inside the runtime folder, but here the runtime folder itself is
    // missing, so it has to warn and return false.
    qputenv("XDG_RUNTIME_DIR", (runtime.path() + "/missing").toLocal8Bit());
    const RaisedVolumes record{1234, {device("cap", true, {6554}, false, {{45875}})}};
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression("^The record of the raised output .* could not be kept: "));
    QVERIFY(!record.save());
}

void TestRaisedVolumes::fileOnlyWhileRaised()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString path = RaisedVolumes::filePath();
    QCOMPARE(path, runtime.path() + "/zelvo/raised-output");

    // Neither setting was changed, so there is nothing to put back: save() succeeds without
    // writing a file.
    RaisedVolumes record{1234, {device("cap", false, {6554}, {}, {})}};
    QVERIFY(record.save());
    QVERIFY2(!QFile::exists(path), "a record of nothing raised was written");

    // One changed setting is enough for the record to be written.
    record.devices.front().volumeSet = RaisedVolumes::Volume{45875};
    QVERIFY(record.save());
    QVERIFY(QFile::exists(path));
    QCOMPARE(QFile::permissions(runtime.path() + "/zelvo") & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
    const std::optional<RaisedVolumes> loaded = RaisedVolumes::load();
    QVERIFY(loaded && sameRecord(*loaded, record));

    // Saving an empty record removes the file, and load() then finds nothing.
    record.devices.clear();
    QVERIFY(record.save());
    QVERIFY(!QFile::exists(path));
    QVERIFY(!RaisedVolumes::load());

    // Without the variable there is no path, and save() must fail rather than pick another place.
    // The variable stays unset afterwards, so a test added below has to set it itself.
    qunsetenv("XDG_RUNTIME_DIR");
    QVERIFY(RaisedVolumes::filePath().isEmpty());
    QVERIFY(!record.save());
}

QTEST_GUILESS_MAIN(TestRaisedVolumes)
#include "tst_raised_volumes.moc"
