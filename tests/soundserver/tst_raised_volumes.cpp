// The record of what the program raised, as the next copy that owns the private folder
// reads it back after a crash: what was written comes back the same (also what the build
// before the folder wrote), the file exists only while something is raised, only the
// folder's owner reads or writes it, and anything else found in its place is not taken
// for a record.

#include "PrivateFolder.h"
#include "RaisedVolumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// Lets whole records stand in data columns, as roundTrip_data() and takeInOlder_data() use them.
Q_DECLARE_METATYPE(RaisedVolumes)

namespace {

// Devices are compared by position, so the same devices in another order count as different. An
// optional that is empty differs from one that holds a value: "not changed" is not the same as
// "set to false".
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

// The arguments come in the order of the fields on a device line of the text. An empty optional
// means that this part was not changed and is written as "-". In the calls, {{45875}} is an
// optional holding a volume of one channel, and {} is an empty one.
RaisedVolumes::Device device(const std::string& sink, bool mutedBefore,
                             RaisedVolumes::Volume before, std::optional<bool> mutedSet,
                             std::optional<RaisedVolumes::Volume> volumeSet)
{
    return {sink, mutedBefore, std::move(before), mutedSet, std::move(volumeSet)};
}

std::string folderIn(const QTemporaryDir& runtime)
{
    return QFile::encodeName(runtime.path() + "/zelvo").toStdString();
}

// The file ends up readable and writable by its owner alone, because load() refuses one that is
// open to others. The flush brings out a write error that buffering would hide until the file
// closes.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size() && file.flush()
           && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives this marker instead of an empty array, so it cannot pass
    // for an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(not readable)");
}

// The two messages, each one line on standard error.
const QRegularExpression Refused("^The record of the raised output [^\\n]*/zelvo/raised-output "
                                 "is not used: [^\\n]+$");
// Both patterns are anchored and allow no line break, so a message on two lines, or one without a
// reason after the colon, does not match. ignoreMessage() then fails the test for the message that
// never came.
const QRegularExpression NotKept("^The record of the raised output [^\\n]*/zelvo/raised-output "
                                 "could not be kept: [^\\n]+$");

} // namespace

// The tests go from the text form (toText and fromText) to the file in the folder (save and load)
// and then to merging two records. Those that need a folder make a temporary one of their own, so
// they share nothing and can run alone.
class TestRaisedVolumes : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void notARecord_data();
    void notARecord();
    void loudestTakenAsAMixersTop();
    void theFileAsTheEarlierBuildWroteIt();
    void theFolderRule_data();
    void theFolderRule();
    void aFailedWriteIsSaid();
    void fileOnlyWhileRaised();
    void nothingWithoutAFolder();
    void takeInOlder_data();
    void takeInOlder();
};

// Volumes count 65536 as 100 %: 6554 is 10 % rounded up, 45875 is 70 %.
void TestRaisedVolumes::roundTrip_data()
{
    QTest::addColumn<RaisedVolumes>("record");
    QTest::newRow("muted at 10 %, unmuted and raised")
        << RaisedVolumes{4242, {device("cap", true, {6554, 6554}, false, {{45875, 45875}})}};
    QTest::newRow("only unmuted") << RaisedVolumes{7, {device("cap", true, {65536}, false, {})}};
    // Unmuted from the start, so the mute was not changed and stays empty. The raised channels
    // keep the balance of 1000 to 2000: 45875 for the louder, and half of it, 22937, for the
    // other.
    QTest::newRow("only raised, unbalanced")
        << RaisedVolumes{7,
                         {device("alsa_output.pci-0000_00_1f.3.analog-stereo", false, {1000, 2000},
                                 {}, {{22937, 45875}})}};
    // Devices may differ in their number of channels, here one and three; within a device, the
    // volume before and the volume set have the same number.
    QTest::newRow("two devices") << RaisedVolumes{
        9,
        {device("a", true, {0}, false, {{45875}}),
         device("b", false, {3, 4, 5}, {}, {{45875, 45875, 45875}})}};
}

void TestRaisedVolumes::roundTrip()
{
    QFETCH(RaisedVolumes, record);
    const std::optional<RaisedVolumes> back = RaisedVolumes::fromText(record.toText());
    // The text itself is the failure message, which shows what could not be read back.
    QVERIFY2(back, record.toText().constData());
    QVERIFY2(sameRecord(*back, record), record.toText().constData());
}

// Rows built on `header` have one thing wrong each. A whole device line has six fields, as in
// "device cap 1 6554 0 45875" with tabs between them.
void TestRaisedVolumes::notARecord_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray header = "zelvo raised output 1\nowner\t5\n";
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("another file") << QByteArray("[General]\nvolume=100\n");
    QTest::newRow("a later kind of record") << QByteArray("zelvo raised output 2\nowner\t5\n");
    // Four fields: what was set, the last two, is cut off, as in a file that ends too early.
    QTest::newRow("too few fields") << header + "device\tcap\t1\t6554\n";
    QTest::newRow("no device name") << header + "device\t\t1\t6554\t0\t45875\n";
    QTest::newRow("mute neither 0 nor 1") << header + "device\tcap\tyes\t6554\t0\t45875\n";
    QTest::newRow("volume not a number") << header + "device\tcap\t1\t10%\t0\t45875\n";
    QTest::newRow("no volume") << header + "device\tcap\t1\t\t0\t45875\n";
    QTest::newRow("owner not a number") << QByteArray("zelvo raised output 1\nowner\tme\n");
    // 2147483648 is 2^31, one more than the highest value that loudestTakenAsAMixersTop() sees
    // accepted.
    QTest::newRow("beyond any volume") << header + "device\tcap\t1\t2147483648\t0\t45875\n";
    // More than 32 bits hold. Cut down to 32 bits it would be 1215752191, which lies below the
    // limit, so the range must be checked on the full number.
    QTest::newRow("far beyond any volume") << header + "device\tcap\t1\t99999999999\t0\t45875\n";
    QTest::newRow("negative volume") << header + "device\tcap\t1\t-1\t0\t45875\n";
    // Two channels before and one set: the volumes of one device must have the same number of
    // channels.
    QTest::newRow("channels differ") << header + "device\tcap\t1\t6554,6554\t0\t45875\n";
    // Two lines for "cap" disagree on how it was before, and nothing tells which one to put back,
    // so the whole text is refused.
    QTest::newRow("a device twice")
        << header + "device\tcap\t1\t6554\t0\t45875\ndevice\tcap\t0\t100\t-\t45875\n";
}

// One bad line spoils the record: fromText() gives nothing at all, not the part it could read.
void TestRaisedVolumes::notARecord()
{
    QFETCH(QByteArray, text);
    QVERIFY(!RaisedVolumes::fromText(text));
}

// 2147483647 is the last value taken; one more is refused in notARecord(). It comes back as
// MaxVolume, and the channel beside it keeps its 65536.
void TestRaisedVolumes::loudestTakenAsAMixersTop()
{
    const std::optional<RaisedVolumes> record = RaisedVolumes::fromText(
        "zelvo raised output 1\nowner\t5\ndevice\tcap\t0\t2147483647,65536\t-\t45875,45875\n");
    QVERIFY(record);
    QCOMPARE(record->devices[0].volumeBefore,
             (RaisedVolumes::Volume{RaisedVolumes::MaxVolume, 65536}));
}

// What the build before the private folder wrote: kept across an upgrade, read the same.
const QByteArray EarlierFile = "zelvo raised output 1\nowner\t31337\n"
                               "device\tcap\t1\t6554,6554\t0\t45875,45875\n"
                               "device\tusb\t0\t1000\t-\t45875\n";

void TestRaisedVolumes::theFileAsTheEarlierBuildWroteIt()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QString path = runtime.path() + "/zelvo/" + RaisedVolumes::FileName;
    // Folder and file are made by hand, without a claim, so that claim() has to accept a folder
    // that is already there and leave its contents alone.
    QVERIFY(QDir().mkdir(runtime.path() + "/zelvo"));
    QVERIFY(writeFile(path, EarlierFile));
    PrivateFolder folder(folderIn(runtime));
    QVERIFY2(folder.claim(), folder.why().c_str());
    const std::optional<RaisedVolumes> loaded = RaisedVolumes::load(&folder);
    const RaisedVolumes expected{31337,
                                 {device("cap", true, {6554, 6554}, false, {{45875, 45875}}),
                                  device("usb", false, {1000}, {}, {{45875}})}};
    QVERIFY(loaded && sameRecord(*loaded, expected));
    // And this build writes it the same way.
    QVERIFY(expected.save(&folder));
    // Compared byte for byte: the order of the fields, the "-" for an unchanged mute and the last
    // line break are all part of the format.
    QCOMPARE(contents(path), EarlierFile);
}

// At most one of the two flags is set. Both are false for the held folder: a copy that does not
// own it reads nothing and gives no message about it.
void TestRaisedVolumes::theFolderRule_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("used");    // the record is read back
    QTest::addColumn<bool>("refused"); // a message says why not
    QTest::newRow("as the program left it") << "as left" << true << false;
    QTest::newRow("a symbolic link") << "symlink" << false << true;
    QTest::newRow("a file others may read (0644)") << "0644" << false << true;
    QTest::newRow("a file the group may read (0640)") << "0640" << false << true;
    QTest::newRow("a file with another name (a hard link)") << "hard link" << false << true;
    QTest::newRow("another user's file") << "other user" << false << true;
    QTest::newRow("not a file") << "directory" << false << true;
    QTest::newRow("larger than any record") << "too large" << false << true;
    QTest::newRow("a folder open to others: made private and used")
        << "open folder" << true << false;
    QTest::newRow("another copy holds the folder: nothing read, nothing kept, until it goes")
        << "held" << false << false;
}

// Runs in stages: a copy saves a record and ends, `kind` changes the file or the folder, a new
// copy claims and loads, and then that copy saves a record of its own over whatever is there.
void TestRaisedVolumes::theFolderRule()
{
    QFETCH(QString, kind);
    QFETCH(bool, used);
    QFETCH(bool, refused);
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QString folderPath = runtime.path() + "/zelvo";
    const QString path = folderPath + '/' + RaisedVolumes::FileName;
    const QString elsewhere = runtime.path() + "/elsewhere";
    const RaisedVolumes record{1234, {device("cap", true, {6554}, false, {{45875}})}};
    {
        // A copy of the program that raised the output and died.
        PrivateFolder dead(folderIn(runtime));
        QVERIFY2(dead.claim(), dead.why().c_str());
        // The file outlives `dead`, while its lock goes with it at the end of this block. Without
        // the block, `folder` could not claim below.
        QVERIFY(record.save(&dead));
    }
    // Taken before `kind` changes anything, to compare with later.
    const QByteArray written = contents(path);
    if (kind == "symlink") {
        // The link leads to a valid record that is private to its owner, so being a link is the
        // one reason left to refuse it.
        QVERIFY(QFile::rename(path, elsewhere));
        QVERIFY(QFile::link(elsewhere, path));
    } else if (kind == "0644" || kind == "0640") {
        // Base 8 turns the text "0644" into the mode 0644.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(kind.toInt(nullptr, 8))), 0);
    } else if (kind == "hard link") {
        QCOMPARE(
            ::link(QFile::encodeName(path).constData(), QFile::encodeName(elsewhere).constData()),
            0);
    } else if (kind == "other user") {
        // Changing the owner of a file takes root, so without it this row is skipped.
        if (::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    } else if (kind == "directory") {
        QVERIFY(QFile::remove(path));
        // Something inside keeps the directory from being replaced by a rename, which the failing
        // save at the end relies on.
        QVERIFY(QDir().mkpath(path + "/inside"));
    } else if (kind == "too large") {
        // A valid record followed by 64 KiB of line breaks, so that its size is what rules it out.
        QVERIFY(writeFile(path, written + QByteArray(64 * 1024, '\n')));
    } else if (kind == "open folder") {
        QCOMPARE(::chmod(QFile::encodeName(folderPath).constData(), 0750), 0);
    }
    // An optional, so that the holder can be let go in the middle of the test.
    std::optional<PrivateFolder> holder;
    if (kind == "held") {
        holder.emplace(folderIn(runtime));
        QVERIFY2(holder->claim(), holder->why().c_str());
    }

    PrivateFolder folder(folderIn(runtime));
    QCOMPARE(folder.claim(), kind != "held");
    // Set up before load(), as it applies to messages still to come. Where no refusal is expected,
    // a warning about the raised output fails the test instead, from here to its end.
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, Refused);
    else
        QTest::failOnWarning(QRegularExpression("raised output"));
    const std::optional<RaisedVolumes> loaded = RaisedVolumes::load(&folder);
    QCOMPARE(bool(loaded), used);
    if (used)
        QVERIFY(sameRecord(*loaded, record));
    if (kind == "open folder")
        QCOMPARE(QFile::permissions(folderPath) & (QFile::ReadGroup | QFile::ExeGroup),
                 QFile::Permissions());

    if (kind == "held") {
        // The holder's record stays as the holder keeps it.
        const RaisedVolumes another{99, {device("cap", false, {1}, true, {})}};
        QVERIFY(!another.save(&folder));
        // Saving a record with nothing raised removes the file, so this would delete the holder's
        // record if save() did not ask for ownership first.
        QVERIFY(!RaisedVolumes{}.save(&folder));
        QCOMPARE(contents(path), written);
        holder.reset();
        // The same object that was refused above can claim once the holder is gone; it then reads
        // what the dead copy left.
        QVERIFY2(folder.claim(), folder.why().c_str());
        const std::optional<RaisedVolumes> left = RaisedVolumes::load(&folder);
        QVERIFY(left && sameRecord(*left, record));
    }
    // A new record takes the refused one's place; a link is replaced, never written
    // through, and what cannot be replaced is said.
    const RaisedVolumes next{4321, {device("cap", false, {20000}, true, {})}};
    if (kind == "directory") {
        QTest::ignoreMessage(QtWarningMsg, NotKept);
        QVERIFY(!next.save(&folder));
        // The save failed and the directory is still in place with what it held: save() does not
        // clear the way by deleting it.
        QVERIFY(QFileInfo(path).isDir());
        return;
    }
    QVERIFY(next.save(&folder));
    const std::optional<RaisedVolumes> back = RaisedVolumes::load(&folder);
    QVERIFY(back && sameRecord(*back, next));
    QVERIFY(!QFileInfo(path).isSymLink());
    // The other name still shows the old bytes, so save() put a new file under the record's name
    // and did not write into the one both names shared.
    if (kind == "symlink" || kind == "hard link")
        QCOMPARE(contents(elsewhere), written);
}

void TestRaisedVolumes::aFailedWriteIsSaid()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    PrivateFolder folder(folderIn(runtime));
    QVERIFY2(folder.claim(), folder.why().c_str());
    // A folder with something in it where the file goes: neither written nor removed.
    const QString path = runtime.path() + "/zelvo/" + RaisedVolumes::FileName;
    QVERIFY(QDir().mkpath(path + "/inside"));
    const RaisedVolumes record{1234, {device("cap", true, {6554}, false, {{45875}})}};
    // One expected message for each save: the first fails to put a file there, the second, with
    // nothing raised, fails to remove what is there. ignoreMessage() covers a single message, so
    // it is called twice.
    QTest::ignoreMessage(QtWarningMsg, NotKept);
    QVERIFY(!record.save(&folder));
    QTest::ignoreMessage(QtWarningMsg, NotKept);
    QVERIFY(!RaisedVolumes{}.save(&folder));
    QVERIFY(QFileInfo(path).isDir());
}

void TestRaisedVolumes::fileOnlyWhileRaised()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    PrivateFolder folder(folderIn(runtime));
    QVERIFY2(folder.claim(), folder.why().c_str());
    // The name is spelled out here, so changing RaisedVolumes::FileName fails this test. A file
    // under the old name would no longer be found after an upgrade.
    const QString path = runtime.path() + "/zelvo/raised-output";

    // A device with neither a mute nor a volume set has nothing to put back. save() succeeds
    // without making a file.
    RaisedVolumes record{1234, {device("cap", false, {6554}, {}, {})}};
    QVERIFY(record.save(&folder));
    QVERIFY2(!QFile::exists(path), "a record of nothing raised was written");

    record.devices.front().volumeSet = RaisedVolumes::Volume{45875};
    QVERIFY(record.save(&folder));
    QVERIFY(QFile::exists(path));
    // The bits of the owner are masked out; whatever remains, for group, others or execution, must
    // be zero.
    QCOMPARE(QFile::permissions(path)
                 & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
             QFile::Permissions());
    const std::optional<RaisedVolumes> loaded = RaisedVolumes::load(&folder);
    QVERIFY(loaded && sameRecord(*loaded, record));

    record.devices.clear();
    // Saving the emptied record removes the file and counts as success, so a later load() finds
    // nothing to put back.
    QVERIFY(record.save(&folder));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!RaisedVolumes::load(&folder));
}

void TestRaisedVolumes::nothingWithoutAFolder()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QTest::failOnWarning(QRegularExpression("raised output"));
    const RaisedVolumes record{1234, {device("cap", true, {6554}, false, {{45875}})}};
    QVERIFY(!record.save(nullptr));
    QVERIFY(!RaisedVolumes::load(nullptr));
    // One given but never claimed is none either.
    const PrivateFolder unclaimed(folderIn(runtime));
    // Without the lock, save() must fail even though the path is a good one; the check at the end
    // shows that not even the folder was made.
    QVERIFY(!record.save(&unclaimed));
    QVERIFY(!RaisedVolumes::load(&unclaimed));
    QVERIFY2(QDir(runtime.path()).isEmpty(), "a file was made without a folder");
}

// The rule for each device: how it was before comes from the older record, what was set comes from
// this run. The merged record keeps this run's owner, 42.
void TestRaisedVolumes::takeInOlder_data()
{
    QTest::addColumn<RaisedVolumes>("older");   // what a dead copy left
    QTest::addColumn<RaisedVolumes>("current"); // what this run raised before it read it
    QTest::addColumn<RaisedVolumes>("merged");
    QTest::newRow("nothing raised yet: the older record as it is")
        << RaisedVolumes{7, {device("cap", true, {6554}, false, {{45875}})}}
        << RaisedVolumes{42, {}}
        << RaisedVolumes{42, {device("cap", true, {6554}, false, {{45875}})}};
    // The dead copy found the device muted at 6554 and set it to 45875. This run found that 45875
    // and took it for the state before, then set 50000. Merged, 6554 and muted are what to go back
    // to, 50000 is what was set last, and the unmuting is taken over from the older record.
    QTest::newRow("the same device: how it was before the dead copy, what this run set")
        << RaisedVolumes{7, {device("cap", true, {6554}, false, {{45875}})}}
        << RaisedVolumes{42, {device("cap", false, {45875}, {}, {{50000}})}}
        << RaisedVolumes{42, {device("cap", true, {6554}, false, {{50000}})}};
    QTest::newRow("a device only the dead copy raised joins")
        << RaisedVolumes{7, {device("usb", false, {100}, {}, {{45875}})}}
        << RaisedVolumes{42, {device("cap", true, {6554}, false, {})}}
        << RaisedVolumes{42,
                         {device("cap", true, {6554}, false, {}),
                          device("usb", false, {100}, {}, {{45875}})}};
    // The older volume has one channel, the device now has two, so 6554 cannot be put back on it.
    // This run's 100,100 stays, while the mute, which has no channels, still comes from the older
    // record.
    QTest::newRow("channels that no longer match: this run's volumes stay")
        << RaisedVolumes{7, {device("cap", true, {6554}, false, {{45875}})}}
        << RaisedVolumes{42, {device("cap", false, {100, 100}, {}, {{45875, 45875}})}}
        << RaisedVolumes{42, {device("cap", true, {100, 100}, false, {{45875, 45875}})}};
}

void TestRaisedVolumes::takeInOlder()
{
    QFETCH(RaisedVolumes, older);
    QFETCH(RaisedVolumes, current);
    QFETCH(RaisedVolumes, merged);
    current.takeInOlder(older);
    QVERIFY2(sameRecord(current, merged), current.toText().constData());
    // The result must still be readable as a record. One that mixed one channel before with two
    // set would be refused by fromText(), and the whole record lost at the next start.
    QVERIFY(RaisedVolumes::fromText(current.toText()));
}

QTEST_GUILESS_MAIN(TestRaisedVolumes)
#include "tst_raised_volumes.moc"
