// An alarm's way from the socket to the window, without a window: the wake-up once per
// batch from the listener's thread, the moment of reception, what a dead copy left taken
// over ahead of newcomers, and the refusals of a full list told as they change.
#include "AlarmWay.h"
#include "PrivateFolder.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

TAlarmPacket packet(const QString& local)
{
    const QList<uint> codes = local.toUcs4();
    return TAlarmPacket{std::u32string(codes.begin(), codes.end()), U"Assalto"};
}

QString locals(const PendingAlarms& alarms)
{
    QStringList all;
    for (const ReceivedAlarm& alarm : alarms.all())
        all << QString::fromStdU32String(alarm.packet.Local);
    return all.join(' ');
}

// A way whose wake-ups are counted, as the window would post them.
struct CountedWay {
    std::atomic<int> wakeUps{0};
    AlarmWay way{[this] { ++wakeUps; }};
};

} // namespace

class TestAlarmWay : public QObject {
    Q_OBJECT
private slots:
    void aBatchFromTheListenersThreadWakesTheWindowOnce();
    void theMomentOfReceptionIsTheWays();
    void aDeadCopysAlarmsComeFirstAndWakeTheWindow();
    void refusalsAreToldAsTheyChange();
};

void TestAlarmWay::aBatchFromTheListenersThreadWakesTheWindowOnce()
{
    CountedWay counted;
    std::thread listener([&] {
        for (int i = 1; i <= 50; ++i)
            QVERIFY(counted.way.receive(packet(QString("Sala %1").arg(i))));
    });
    listener.join();
    QCOMPARE(counted.wakeUps.load(), 1);

    const AlarmWay::Batch batch = counted.way.take();
    QCOMPARE(batch.alarms.size(), std::size_t(50));
    QCOMPARE(QString::fromStdU32String(batch.alarms.all().front().packet.Local), QString("Sala 1"));
    QCOMPARE(QString::fromStdU32String(batch.alarms.newest().packet.Local), QString("Sala 50"));
    QCOMPARE(batch.refused, std::size_t(0));
    QVERIFY(!batch.refusalsChanged);

    // Taken, the window is woken again by the next alarm, and only by it.
    QVERIFY(counted.way.take().alarms.empty());
    QVERIFY(counted.way.receive(packet("Sala 51")));
    QCOMPARE(counted.wakeUps.load(), 2);
}

void TestAlarmWay::theMomentOfReceptionIsTheWays()
{
    CountedWay counted;
    std::chrono::system_clock::time_point now(1'765'000'000s);
    counted.way.setClock([&] { return now; });
    QVERIFY(counted.way.receive(packet("Sala 1")));
    now += 90s;
    // Taken up later, the alarm still says when it came.
    QCOMPARE(counted.way.take().alarms.newest().receivedAt,
             std::chrono::system_clock::time_point(1'765'000'000s));

    // A repeat is as new as the moment it came.
    QVERIFY(counted.way.receive(packet("Sala 1")));
    QCOMPARE(counted.way.take().alarms.newest().receivedAt, now);

    // Without a clock of its own, the machine's.
    counted.way.setClock(nullptr);
    const auto before = std::chrono::system_clock::now();
    QVERIFY(counted.way.receive(packet("Sala 2")));
    const auto received = counted.way.take().alarms.newest().receivedAt;
    QVERIFY(received >= before && received <= std::chrono::system_clock::now());
}

void TestAlarmWay::aDeadCopysAlarmsComeFirstAndWakeTheWindow()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const std::string directory = (runtime.path() + "/zelvo").toStdString();
    {
        // A copy that received two alarms, closed one of them, and was killed.
        PrivateFolder folder(directory);
        QVERIFY2(folder.claim(), folder.why().c_str());
        CountedWay dead;
        QVERIFY(dead.way.keepJournalIn(folder).empty());
        for (const char* local : {"Caixa 1", "Caixa 2", "Caixa 3"})
            QVERIFY(dead.way.receive(packet(local)));
        const PendingAlarms taken = dead.way.take().alarms;
        dead.way.closed(taken.all()[1]);
    }

    PrivateFolder folder(directory);
    QVERIFY2(folder.claim(), folder.why().c_str());
    CountedWay next;
    QVERIFY(next.way.keepJournalIn(folder).empty());
    QCOMPARE(next.wakeUps.load(), 1);
    // A newcomer before the window got to them comes after them, in the same batch.
    QVERIFY(next.way.receive(packet("Caixa 4")));
    QCOMPARE(locals(next.way.take().alarms), QString("Caixa 1 Caixa 3 Caixa 4"));
}

void TestAlarmWay::refusalsAreToldAsTheyChange()
{
    CountedWay counted;
    for (std::size_t i = 1; i <= PendingAlarms::Capacity; ++i)
        QVERIFY(counted.way.receive(packet(QString("Sala %1").arg(i))));
    QVERIFY(!counted.way.receive(packet("Sala de fora")));
    // The same sender trying again is counted once.
    QVERIFY(!counted.way.receive(packet("Sala de fora")));
    AlarmWay::Batch batch = counted.way.take();
    const PendingAlarms kept = batch.alarms;
    QCOMPARE(kept.size(), PendingAlarms::Capacity);
    QCOMPARE(batch.refused, std::size_t(1));
    QVERIFY(batch.refusalsChanged);

    // A refusal alone wakes the window, which has something new to say.
    QVERIFY(!counted.way.receive(packet("Outra sala")));
    QCOMPARE(counted.wakeUps.load(), 2);
    batch = counted.way.take();
    QVERIFY(batch.alarms.empty());
    QCOMPARE(batch.refused, std::size_t(2));
    QVERIFY(batch.refusalsChanged);
    QVERIFY(!counted.way.take().refusalsChanged);

    // Once the operator closed every alarm, the count starts again.
    for (const ReceivedAlarm& alarm : kept.all())
        counted.way.closed(alarm);
    QVERIFY(counted.way.receive(packet("Sala de fora")));
    batch = counted.way.take();
    QCOMPARE(locals(batch.alarms), QString("Sala de fora"));
    QCOMPARE(batch.refused, std::size_t(0));
    QVERIFY(batch.refusalsChanged);
}

QTEST_GUILESS_MAIN(TestAlarmWay)
#include "tst_alarmway.moc"
