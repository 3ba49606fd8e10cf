// The decisions of raising the output for an alarm and putting it back, against a
// stand-in of the sound server: what is put back, what stays in the record (and on
// disk), and what the restore says, when the device is gone, the server does not answer
// or refuses, the operator changed the volume, volumes are flat, or two devices play. The
// record is kept in a private folder this test claims, as the program's is.

#include "OutputVolume.h"
#include "PrivateFolder.h"
#include "RaisedVolumes.h"
#include "SoundServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

using Volume = SoundServer::Volume;
using Answer = SoundServer::Answer;

constexpr long Pid = 4242;

// Two equal channels, where 0x10000 (65536) is 100 %. The division cuts off the fraction: 10 % is
// 6553 and 70 % is 45875. Set-up and expectations both go through this function, so the lost
// fraction never shows as a difference.
Volume stereo(std::uint32_t percent)
{
    // The product is formed in 64 bits so that it cannot overflow before the division. Parentheses
    // give two channels of one value; braces would list two channels, 2 and the volume.
    return Volume(2, std::uint32_t(std::uint64_t(percent) * 0x10000U / 100));
}

// Devices and streams as a server keeps them. Calls are answered while `answers` lasts
// (-1: always); sets are refused while `refuseSets`. With `flatVolumes`, a device is at
// least as loud as its loudest stream, as PulseAudio's flat volumes keep it.
class StandIn : public SoundServer {
public:
    // Public on purpose: between raise() and restore() the tests change these directly, to play a
    // device that goes away or an operator at the mixer, without spending one of the `answers`.
    std::vector<Sink> sinks;
    std::vector<Stream> streams;
    bool flatVolumes = false;
    bool refuseSets = false;
    int answers = -1;

    // The pointer leads into `sinks` and holds until that vector changes. Null when there is no
    // such device, which lookUp() and set() turn into Gone.
    Sink* find(const std::string& name)
    {
        const auto it =
            std::find_if(sinks.begin(), sinks.end(), [&](const Sink& s) { return s.name == name; });
        return it == sinks.end() ? nullptr : &*it;
    }
    Sink* find(std::uint32_t index)
    {
        const auto it = std::find_if(sinks.begin(), sinks.end(),
                                     [&](const Sink& s) { return s.index == index; });
        return it == sinks.end() ? nullptr : &*it;
    }
    Stream* stream(std::uint32_t index)
    {
        const auto it = std::find_if(streams.begin(), streams.end(),
                                     [&](const Stream& s) { return s.index == index; });
        return it == streams.end() ? nullptr : &*it;
    }

    Reply<std::vector<Stream>> streamsOf(long pid) override
    {
        if (!answer())
            return {};
        // The caller gets a copy, so a stream list it still holds does not follow later sets.
        return {Answer::Done, pid == Pid ? streams : std::vector<Stream>{}};
    }
    Reply<Sink> sink(std::uint32_t index) override { return lookUp(find(index)); }
    Reply<Sink> sink(const std::string& name) override { return lookUp(find(name)); }

    Answer setStreamMuted(std::uint32_t index, bool muted) override
    {
        return set(stream(index), [&](Stream& s) { s.muted = muted; });
    }
    Answer setStreamVolume(std::uint32_t index, const Volume& volume) override
    {
        // Stream first, then its device, as one answered call: with flat volumes a single set can
        // change both.
        return set(stream(index), [&](Stream& s) {
            s.volume = volume;
            Sink* device = find(s.sink);
            if (flatVolumes && device) {
                // Raises and never lowers: a stream set to 100 % lifts a device at 80 % to 100 %,
                // while one set to 50 % leaves it at 80 %. Only channels that both have are
                // touched.
                for (std::size_t i = 0; i < device->volume.size() && i < volume.size(); ++i)
                    device->volume[i] = std::max(device->volume[i], volume[i]);
            }
        });
    }
    Answer setSinkMuted(const std::string& name, bool muted) override
    {
        return set(find(name), [&](Sink& s) { s.muted = muted; });
    }
    Answer setSinkVolume(const std::string& name, const Volume& volume) override
    {
        // Sets the device alone. The streams keep their volumes, also with `flatVolumes`, so a
        // restore can bring a device below its loudest stream here.
        return set(find(name), [&](Sink& s) { s.volume = volume; });
    }

private:
    // Spends one answer for each call, look or set. With `answers` at 1 the first call gets
    // through and the second does not; a negative count is not decremented, so it lasts for good.
    bool answer()
    {
        if (answers == 0)
            return false;
        if (answers > 0)
            --answers;
        return true;
    }
    // Silence is decided before absence: a server that does not answer cannot say that a device is
    // gone. The two must stay apart, since restore() drops a device that is gone and keeps one it
    // got no answer about.
    Reply<Sink> lookUp(const Sink* found)
    {
        if (!answer())
            return {};
        if (!found)
            return {Answer::Gone, std::nullopt};
        return {Answer::Done, *found};
    }
    // The checks run in a fixed order: no answer, then gone, then refused. The change is applied
    // after all three, so a set that fails leaves device and stream as they were.
    template <typename T, typename Change>
    Answer set(T* target, Change change)
    {
        if (!answer())
            return Answer::NoAnswer;
        if (!target)
            return Answer::Gone;
        if (refuseSets)
            return Answer::Refused;
        change(*target);
        return Answer::Done;
    }
};

enum class AtRestore {
    Answers,
    DeviceGone,
    NoAnswer,
    StallsAfterReading, // answers the look at the device, then nothing
    RefusesSets,
    OperatorSetVolume, // the operator set 45 % during the alarm
    OperatorMuted,     // the operator muted it during the alarm
};

} // namespace

// Needed for the AtRestore column of decisions_data(). The macro specialises a Qt template, so it
// stands outside the unnamed namespace.
Q_DECLARE_METATYPE(AtRestore)

class TestOutputVolume : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the first test: the folder is claimed here and stays claimed for the whole
    // run.
    void initTestCase();
    // Runs before each test function and each data row, so that a record kept by one row does not
    // show up in the next.
    void init();
    void decisions_data();
    void decisions();
    void twoDevicesOneGone();
    void triedAgainOnceTheServerAnswers();
    void aRecordLeftFromADeadRunIsPutBack();
    void withoutAFolderOnlyInMemory();

private:
    QString filePath() const { return m_runtime.path() + "/zelvo/" + RaisedVolumes::FileName; }

    // Declared before m_folder, so destroyed after it: the folder lets go before the directory
    // around it is deleted.
    QTemporaryDir m_runtime;
    std::unique_ptr<PrivateFolder> m_folder;
};

void TestOutputVolume::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    m_folder = std::make_unique<PrivateFolder>(
        QFile::encodeName(m_runtime.path() + "/zelvo").toStdString());
    QVERIFY2(m_folder->claim(), m_folder->why().c_str());
}

void TestOutputVolume::init()
{
    // An empty string means removed, or not there to begin with; anything else is the reason it
    // failed.
    QCOMPARE(m_folder->remove(RaisedVolumes::FileName), std::string());
}

// Rows give the values in the order of the columns: state before, flat volumes, what happens, then
// the expected mute, volume, record and return value.
void TestOutputVolume::decisions_data()
{
    QTest::addColumn<bool>("mutedBefore");
    QTest::addColumn<int>("volumeBefore"); // %
    QTest::addColumn<bool>("flatVolumes");
    QTest::addColumn<AtRestore>("atRestore");
    // After the restore:
    QTest::addColumn<bool>("muted");
    QTest::addColumn<int>("volume"); // %
    QTest::addColumn<bool>("kept");  // the device still in the record, and on disk
    QTest::addColumn<bool>("returns");

    QTest::newRow("muted at 10 %: put back")
        << true << 10 << false << AtRestore::Answers << true << 10 << false << true;
    QTest::newRow("loud already, muted: unmuted, then muted again")
        << true << 80 << false << AtRestore::Answers << true << 80 << false << true;
    QTest::newRow("at 20 %, unmuted: put back")
        << false << 20 << false << AtRestore::Answers << false << 20 << false << true;
    // Mute and volume are filler in this row, as decisions() does not look at a device that is
    // gone.
    QTest::newRow("device gone: nothing left to put back")
        << true << 10 << false << AtRestore::DeviceGone << true << 10 << false << true;
    // The device stays as raise() left it, unmuted and at 70 %, and the record stays too, so that
    // a later restore can still bring back 10 %.
    QTest::newRow("no answer: kept, restore failed")
        << true << 10 << false << AtRestore::NoAnswer << false << 70 << true << false;
    QTest::newRow("stalls during the restore: kept, restore failed")
        << true << 10 << false << AtRestore::StallsAfterReading << false << 70 << true << false;
    QTest::newRow("sets refused: kept, restore failed")
        << true << 10 << false << AtRestore::RefusesSets << false << 70 << true << false;
    // Mute and volume are judged apart. The volume is no longer the 70 % that was set, so it stays
    // at 45 %; the mute is untouched since the raise and is put back. Nothing is left to do, so
    // the record goes.
    QTest::newRow("operator set 45 %: stays, mute put back")
        << true << 10 << false << AtRestore::OperatorSetVolume << true << 45 << false << true;
    QTest::newRow("operator muted it: volume put back, stays muted")
        << false << 10 << false << AtRestore::OperatorMuted << true << 10 << false << true;
    QTest::newRow("flat volumes, muted at 10 %: put back")
        << true << 10 << true << AtRestore::Answers << true << 10 << false << true;
    // The device is loud enough by itself, yet setting the stream to 100 % lifts it from 80 % to
    // 100 %. The restore has to undo that side effect as well.
    QTest::newRow("flat volumes, at 80 %: the stream lifted it, put back")
        << false << 80 << true << AtRestore::Answers << false << 80 << false << true;
    // 100 % here, not 70 %, because the stream's full volume carried the device up with it.
    QTest::newRow("flat volumes, no answer: kept")
        << true << 10 << true << AtRestore::NoAnswer << false << 100 << true << false;
}

void TestOutputVolume::decisions()
{
    QFETCH(bool, mutedBefore);
    QFETCH(int, volumeBefore);
    QFETCH(bool, flatVolumes);
    QFETCH(AtRestore, atRestore);

    StandIn server;
    server.flatVolumes = flatVolumes;
    server.sinks = {{7, "cap", stereo(std::uint32_t(volumeBefore)), mutedBefore}};
    // The stream as a mixer left it: muted, at half volume.
    server.streams = {{3, 7, stereo(50), true}};
    RaisedVolumes record;
    QCOMPARE(OutputVolume::raise(server, record, Pid, m_folder.get()), OutputVolume::Raised::Done);
    QCOMPARE(server.streams[0].muted, false);
    QCOMPARE(server.streams[0].volume, stereo(100));
    QCOMPARE(server.sinks[0].muted, false);
    // A lower bound, since the exact value depends on the row: 70 % from 10 %, 80 % left alone, or
    // 100 % through flat volumes.
    QVERIFY(server.sinks[0].volume[0] >= OutputVolume::MinDeviceVolume);
    QCOMPARE(record.devices.size(), 1U);
    // This must be the volume from before the stream was raised. Read afterwards, the flat row
    // that starts at 80 % would record 100 %.
    QCOMPARE(record.devices[0].volumeBefore, stereo(std::uint32_t(volumeBefore)));
    QCOMPARE(record.devices[0].mutedBefore, mutedBefore);
    // The record is on disk as soon as raise() returns, so a crash during the alarm still leaves
    // it behind.
    QCOMPARE(QFile::exists(filePath()), true);

    switch (atRestore) {
    case AtRestore::Answers:
        break;
    case AtRestore::DeviceGone:
        server.sinks.clear();
        break;
    case AtRestore::NoAnswer:
        server.answers = 0;
        break;
    case AtRestore::StallsAfterReading:
        // One answer covers the look at the device; the set that follows gets NoAnswer.
        server.answers = 1;
        break;
    case AtRestore::RefusesSets:
        server.refuseSets = true;
        break;
    case AtRestore::OperatorSetVolume:
        server.sinks[0].volume = stereo(45);
        break;
    case AtRestore::OperatorMuted:
        server.sinks[0].muted = true;
        break;
    }
    const bool restored = OutputVolume::restore(server, record, m_folder.get());
    QTEST(restored, "returns");
    QFETCH(bool, kept);
    QCOMPARE(record.devices.size(), kept ? 1U : 0U);
    QCOMPARE(QFile::exists(filePath()), kept);
    // With the device gone `sinks` is empty, so there is no sinks[0] to look at.
    if (atRestore != AtRestore::DeviceGone) {
        QFETCH(int, volume);
        QTEST(server.sinks[0].muted, "muted");
        QCOMPARE(server.sinks[0].volume, stereo(std::uint32_t(volume)));
    }
}

void TestOutputVolume::twoDevicesOneGone()
{
    StandIn server;
    server.sinks = {{1, "a", stereo(10), true}, {2, "b", stereo(20), false}};
    server.streams = {{5, 1, stereo(100), false}, {6, 2, stereo(100), false}};
    RaisedVolumes record;
    QCOMPARE(OutputVolume::raise(server, record, Pid, m_folder.get()), OutputVolume::Raised::Done);
    QCOMPARE(record.devices.size(), 2U);
    // Device "b" moves up to sinks[0], where the check below finds it.
    server.sinks.erase(server.sinks.begin());
    // A device that is gone counts as settled: it neither makes the restore fail nor keeps "b"
    // from being put back.
    QVERIFY(OutputVolume::restore(server, record, m_folder.get()));
    QCOMPARE(server.sinks[0].volume, stereo(20));
    QVERIFY(record.devices.empty());
    QVERIFY(!QFile::exists(filePath()));
}

void TestOutputVolume::triedAgainOnceTheServerAnswers()
{
    StandIn server;
    server.sinks = {{1, "cap", stereo(10), true}};
    server.streams = {{5, 1, stereo(100), false}};
    RaisedVolumes record;
    QCOMPARE(OutputVolume::raise(server, record, Pid, m_folder.get()), OutputVolume::Raised::Done);
    server.answers = 1;
    // The first try spends the one answer and fails at a set; the second gets no answer at all.
    // Neither may drop the device from the record or touch the file.
    QVERIFY(!OutputVolume::restore(server, record, m_folder.get()));
    QVERIFY(!OutputVolume::restore(server, record, m_folder.get()));
    // What is on disk is what a next start would read.
    const std::optional<RaisedVolumes> onDisk = RaisedVolumes::load(m_folder.get());
    QVERIFY(onDisk && onDisk->devices.size() == 1U);
    QCOMPARE(onDisk->devices[0].volumeBefore, stereo(10));
    server.answers = -1;
    QVERIFY(OutputVolume::restore(server, record, m_folder.get()));
    QCOMPARE(server.sinks[0].volume, stereo(10));
    QCOMPARE(server.sinks[0].muted, true);
    QVERIFY(!QFile::exists(filePath()));
}

void TestOutputVolume::aRecordLeftFromADeadRunIsPutBack()
{
    StandIn server;
    server.sinks = {{1, "cap", stereo(10), true}};
    server.streams = {{5, 1, stereo(100), false}};
    RaisedVolumes record;
    QCOMPARE(OutputVolume::raise(server, record, Pid, m_folder.get()), OutputVolume::Raised::Done);
    std::optional<RaisedVolumes> left = RaisedVolumes::load(m_folder.get());
    QVERIFY(left);
    // `record` is left alone from here on, as if its process had died: what the file holds must be
    // enough to put the device back.
    QVERIFY(OutputVolume::restore(server, *left, m_folder.get()));
    QCOMPARE(server.sinks[0].volume, stereo(10));
    QCOMPARE(server.sinks[0].muted, true);
}

void TestOutputVolume::withoutAFolderOnlyInMemory()
{
    // A copy that does not own the folder: raised and put back all the same, from memory.
    StandIn server;
    server.sinks = {{1, "cap", stereo(10), true}};
    server.streams = {{5, 1, stereo(100), false}};
    RaisedVolumes record;
    QCOMPARE(OutputVolume::raise(server, record, Pid, nullptr), OutputVolume::Raised::Done);
    QCOMPARE(server.sinks[0].muted, false);
    // The private folder exists and is claimed by this test, but raise() was given none and so
    // must not write there.
    QVERIFY(!QFile::exists(filePath()));
    server.answers = 1;
    // A failed restore keeps the record in memory, and it still does not fall back on the file.
    QVERIFY(!OutputVolume::restore(server, record, nullptr));
    QVERIFY(!QFile::exists(filePath()));
    server.answers = -1;
    QVERIFY(OutputVolume::restore(server, record, nullptr));
    QCOMPARE(server.sinks[0].volume, stereo(10));
    QCOMPARE(server.sinks[0].muted, true);
}

QTEST_GUILESS_MAIN(TestOutputVolume)
#include "tst_output_volume.moc"
