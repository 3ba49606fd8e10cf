// The alarms waiting for the operator, and their hand-over from the listener thread.
// Alarms are written as "Local/Mensagem"; a sequence as steps separated by spaces:
// an alarm adds it, "F" closes the newest (as "Fechar" does).
#include "AlarmIntake.h"
#include "PendingAlarms.h"

#include <QTest>

#include <atomic>
#include <thread>

namespace {

// Runs alarms written as short text through PendingAlarms, AlarmInbox and MoreAlarmsText, and
// compares what is left, again as text. The table-driven tests read their rows from the matching
// _data slot and build a fresh list for each row. The inbox tests cover the way from listener to
// window: put() adds to a batch and tells whether the UI thread must be woken, take() empties the
// inbox, and addAll() merges the batch into the window's list. Order matters throughout, because
// the list runs from oldest to newest and a repeat moves to the end.
ReceivedAlarm alarm(const QString& text)
{
    const QStringList parts = text.split('/');
    const auto toU32 = [](const QString& s) {
        const QList<uint> codes = s.toUcs4();
        return std::u32string(codes.begin(), codes.end());
    };
    // The second field is value-initialised, so alarms here differ by their texts alone. A text
    // without a slash gives an empty Mensagem, since value() returns an empty string past the end.
    return {TAlarmPacket{toU32(parts.value(0)), toU32(parts.value(1))}, {}};
}

QString describe(const ReceivedAlarm& alarm)
{
    return QString::fromStdU32String(alarm.packet.Local) + '/'
           + QString::fromStdU32String(alarm.packet.Mensagem);
}

// Oldest first, separated by spaces.
QString describe(const PendingAlarms& pending)
{
    QStringList all;
    for (const ReceivedAlarm& alarm : pending.all())
        all << describe(alarm);
    return all.join(' ');
}

} // namespace

class TestPendingAlarms : public QObject {
    Q_OBJECT
private slots:
    void sequences_data();
    void sequences();
    void atMostAHundredKeptNoneDropped_data();
    void atMostAHundredKeptNoneDropped();
    void moreAlarmsText_data();
    void moreAlarmsText();
    void refusedAlarmsText_data();
    void refusedAlarmsText();
    void aBatchAddsAsItsAlarmsOneByOne();
    void intakeWakesOncePerBatchAndKeepsOrder();
    void intakeRefusesNewAlarmsWhenFullAndCountsThemOnce();
    void intakeFromAnotherThreadLosesNothing();
};

void TestPendingAlarms::sequences_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("expected"); // oldest first

    QTest::newRow("none") << ""
                          << "";
    QTest::newRow("one") << "A/x"
                         << "A/x";
    QTest::newRow("two distinct, newest last") << "A/x B/y"
                                               << "A/x B/y";
    QTest::newRow("repeat of the newest adds nothing") << "A/x B/y B/y"
                                                       << "A/x B/y";
    QTest::newRow("repeat of an older one makes it the newest") << "A/x B/y C/z A/x"
                                                                << "B/y C/z A/x";
    QTest::newRow("same place, other message: distinct") << "A/x A/y"
                                                         << "A/x A/y";
    QTest::newRow("same message, other place: distinct") << "A/x B/x"
                                                         << "A/x B/x";
    QTest::newRow("texts that differ only in case are distinct") << "A/x a/x"
                                                                 << "A/x a/x";
    // "/" splits into two empty texts. The second "/" repeats the first and moves behind A/x.
    QTest::newRow("empty texts are an alarm like any other") << "/ A/x /"
                                                             << "A/x /";
    QTest::newRow("close the newest") << "A/x B/y F"
                                      << "A/x";
    QTest::newRow("close all") << "A/x B/y F F"
                               << "";
    QTest::newRow("close with none pending does nothing") << "F A/x F F"
                                                          << "";
    QTest::newRow("a closed alarm that comes again pends again") << "A/x B/y F B/y"
                                                                 << "A/x B/y";
    // F closes C/z and leaves A/x B/y; the repeat then moves A/x to the end, giving B/y A/x.
    QTest::newRow("a repeat after a close is the newest") << "A/x B/y C/z F A/x"
                                                          << "B/y A/x";
}

void TestPendingAlarms::sequences()
{
    QFETCH(QString, steps);
    QFETCH(QString, expected);

    PendingAlarms pending;
    // Empty parts are skipped so that the "none" row runs no step; a plain split of "" would yield
    // one empty string, which would be added as an alarm.
    for (const QString& step : steps.split(' ', Qt::SkipEmptyParts)) {
        if (step == "F")
            pending.closeNewest();
        else
            pending.add(alarm(step));
    }
    QCOMPARE(describe(pending), expected);
    QCOMPARE(pending.empty(), expected.isEmpty());
    if (!pending.empty())
        QCOMPARE(describe(pending.newest()), expected.split(' ').last());
}

void TestPendingAlarms::atMostAHundredKeptNoneDropped_data()
{
    QTest::addColumn<int>("distinct");
    QTest::addColumn<int>("repeats"); // each alarm sent this many times in a row
    QTest::addColumn<int>("kept");

    QTest::newRow("99 distinct") << 99 << 1 << 99;
    QTest::newRow("100 distinct") << 100 << 1 << 100;
    QTest::newRow("101 distinct: the last refused") << 101 << 1 << 100;
    QTest::newRow("150 distinct") << 150 << 1 << 100;
    QTest::newRow("10,000 distinct") << 10000 << 1 << 100;
    QTest::newRow("one alarm 50 times") << 1 << 50 << 1;
    QTest::newRow("150 distinct, each 3 times") << 150 << 3 << 100;
}

void TestPendingAlarms::atMostAHundredKeptNoneDropped()
{
    QFETCH(int, distinct);
    QFETCH(int, repeats);
    QFETCH(int, kept);

    PendingAlarms pending;
    for (int i = 1; i <= distinct; ++i)
        for (int r = 0; r < repeats; ++r) {
            const auto added = pending.add(alarm(QString("Sala %1/m").arg(i)));
            const auto expected = i > kept ? PendingAlarms::Added::Refused
                                  : r == 0 ? PendingAlarms::Added::New
                                           : PendingAlarms::Added::Repeat;
            QVERIFY2(added == expected, qPrintable(QString("Sala %1, time %2").arg(i).arg(r)));
        }
    QCOMPARE(int(pending.size()), kept);
    // The first ones stay: nothing kept makes room for a newcomer.
    QCOMPARE(describe(pending.all().front()), QString("Sala 1/m"));
    QCOMPARE(describe(pending.newest()), QString("Sala %1/m").arg(kept));

    if (distinct > int(PendingAlarms::Capacity)) {
        // A refused one stays refused; a kept one's repeat is still taken, as the newest.
        QVERIFY(pending.add(alarm(QString("Sala %1/m").arg(distinct)))
                == PendingAlarms::Added::Refused);
        QVERIFY(pending.add(alarm("Sala 1/m")) == PendingAlarms::Added::Repeat);
        QCOMPARE(int(pending.size()), kept);
        QCOMPARE(describe(pending.newest()), QString("Sala 1/m"));
    }
}

void TestPendingAlarms::moreAlarmsText_data()
{
    QTest::addColumn<int>("pending");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0 << "";
    QTest::newRow("only the one shown") << 1 << "";
    // The count leaves out the alarm on show, so 2 pending say 1, in the singular.
    QTest::newRow("2") << 2 << "Mais 1 alarme";
    QTest::newRow("3") << 3 << "Mais 2 alarmes";
    QTest::newRow("100") << 100 << "Mais 99 alarmes";
}

void TestPendingAlarms::moreAlarmsText()
{
    QFETCH(int, pending);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(MoreAlarmsText(std::size_t(pending))), text);
}

void TestPendingAlarms::refusedAlarmsText_data()
{
    QTest::addColumn<int>("refused");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0 << "";
    QTest::newRow("1") << 1 << "1 novo recusado (lista cheia)";
    QTest::newRow("2") << 2 << "2 novos recusados (lista cheia)";
}

void TestPendingAlarms::refusedAlarmsText()
{
    QFETCH(int, refused);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(RefusedAlarmsText(std::size_t(refused))), text);
}

void TestPendingAlarms::aBatchAddsAsItsAlarmsOneByOne()
{
    // What the window keeps must not depend on how the alarms were batched on the way.
    const QStringList first{"A/x", "B/y", "C/z"};
    QStringList later;
    for (int i = 0; i < 120; ++i)
        later << QString("S%1/m").arg(i % 90) << "B/y";

    PendingAlarms oneByOne, batched, batch;
    for (const QString& a : first + later)
        oneByOne.add(alarm(a));
    for (const QString& a : first)
        batched.add(alarm(a));
    for (const QString& a : later)
        batch.add(alarm(a));
    batched.addAll(std::move(batch));
    QCOMPARE(describe(batched), describe(oneByOne));
    QVERIFY(batch.empty());
}

void TestPendingAlarms::intakeWakesOncePerBatchAndKeepsOrder()
{
    AlarmIntake intake;
    QVERIFY(intake.take().alarms.empty());
    QVERIFY(intake.receive(alarm("A/x")).wakeUp); // nothing waiting before: wake the window
    QVERIFY(!intake.receive(alarm("B/y")).wakeUp);
    QVERIFY(!intake.receive(alarm("A/x")).wakeUp);
    QCOMPARE(describe(intake.take().alarms), QString("B/y A/x"));
    QVERIFY(intake.take().alarms.empty());
    QVERIFY(intake.receive(alarm("C/z")).wakeUp); // the next batch wakes it again
    QCOMPARE(describe(intake.take().alarms), QString("C/z"));
}

void TestPendingAlarms::intakeRefusesNewAlarmsWhenFullAndCountsThemOnce()
{
    AlarmIntake intake;
    for (int i = 1; i <= int(PendingAlarms::Capacity); ++i)
        QVERIFY(intake.receive(alarm(QString("Sala %1/m").arg(i))).kept);
    AlarmIntake::Batch window = intake.take();
    QCOMPARE(window.refused, std::size_t(0));

    // Two newcomers, each sent three times as senders without an answer do: refused and
    // counted once each; the window is woken once to say so.
    int wakeUps = 0;
    for (int round = 0; round < 3; ++round)
        for (const char* newcomer : {"Nova 1/m", "Nova 2/m"}) {
            const AlarmIntake::Verdict verdict = intake.receive(alarm(newcomer));
            QVERIFY(!verdict.kept);
            wakeUps += verdict.wakeUp;
        }
    QCOMPARE(wakeUps, 1);
    // A repeat of a kept alarm is still taken.
    QVERIFY(intake.receive(alarm("Sala 7/m")).kept);
    AlarmIntake::Batch batch = intake.take();
    QCOMPARE(batch.refused, std::size_t(2));
    QCOMPARE(describe(batch.alarms), QString("Sala 7/m"));

    // The operator closes one: the next try of a newcomer is kept, and no longer counted.
    const ReceivedAlarm first = window.alarms.all().front();
    intake.closed(first);
    window.alarms.close(first);
    QVERIFY(intake.receive(alarm("Nova 2/m")).kept);
    QVERIFY(!intake.receive(alarm("Nova 3/m")).kept);
    batch = intake.take();
    QCOMPARE(batch.refused, std::size_t(2)); // Nova 1 and Nova 3
    QCOMPARE(describe(batch.alarms), QString("Nova 2/m"));

    // All closed: the count starts again.
    window.alarms.addAll(std::move(batch.alarms));
    for (const ReceivedAlarm& kept : window.alarms.all())
        intake.closed(kept);
    QVERIFY(intake.receive(alarm("Depois/m")).kept);
    QCOMPARE(intake.take().refused, std::size_t(0));
}

void TestPendingAlarms::intakeFromAnotherThreadLosesNothing()
{
    // One thread offers 5,000 distinct alarms while this one takes a batch on each
    // wake-up, as the UI thread does, and closes all but the newest, as an operator might:
    // no wake-up is missed, and every alarm the listener was told was kept arrives, in
    // order, also while the list is full and newcomers are refused.
    AlarmIntake intake;
    std::atomic<int> wakeUps = 0; // posted and not yet taken up
    std::atomic<bool> done = false;
    std::vector<QString> kept;
    std::thread listener([&] {
        for (int i = 1; i <= 5000; ++i) {
            const QString name = QString("Sala %1/m").arg(i);
            const AlarmIntake::Verdict verdict = intake.receive(alarm(name));
            if (verdict.kept)
                kept.push_back(name);
            if (verdict.wakeUp)
                ++wakeUps;
        }
        done = true;
    });
    std::vector<QString> arrived;
    PendingAlarms window;
    while (!done || wakeUps > 0) {
        if (wakeUps == 0) {
            std::this_thread::yield();
            continue;
        }
        --wakeUps;
        AlarmIntake::Batch batch = intake.take();
        for (const ReceivedAlarm& a : batch.alarms.all())
            arrived.push_back(describe(a));
        window.addAll(std::move(batch.alarms));
        while (window.size() > 1) {
            const ReceivedAlarm oldest = window.all().front();
            intake.closed(oldest);
            window.close(oldest);
        }
    }
    listener.join();
    QCOMPARE(arrived, kept);
    QVERIFY(intake.take().alarms.empty());
}

// No display is needed, as the guiless main creates a QCoreApplication. The .moc file comes after
// the class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestPendingAlarms)
#include "tst_pendingalarms.moc"
