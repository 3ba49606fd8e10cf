// The alarms waiting for the operator, and their hand-over from the listener thread.
// Alarms are written as "Local/Mensagem"; a sequence as steps separated by spaces:
// an alarm adds it, "F" closes the newest (as "Fechar" does).
#include "AlarmInbox.h"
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
    void atMostAHundredKeptOldestDropped_data();
    void atMostAHundredKeptOldestDropped();
    void moreAlarmsText_data();
    void moreAlarmsText();
    void aBatchAddsAsItsAlarmsOneByOne();
    void inboxWakesOncePerBatchAndKeepsOrder();
    void inboxFromAnotherThreadLosesNothing();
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

void TestPendingAlarms::atMostAHundredKeptOldestDropped_data()
{
    QTest::addColumn<int>("distinct");
    QTest::addColumn<int>("repeats"); // each alarm sent this many times in a row
    QTest::addColumn<int>("kept");
    QTest::addColumn<QString>("oldest");

    // With n distinct alarms the list keeps min(n, 100), and the oldest kept is number n - 99 once
    // n passes 100: 150 gives 51, 10,000 gives 9901.
    QTest::newRow("99 distinct") << 99 << 1 << 99 << "Sala 1/m";
    QTest::newRow("100 distinct") << 100 << 1 << 100 << "Sala 1/m";
    QTest::newRow("101 distinct: the first dropped") << 101 << 1 << 100 << "Sala 2/m";
    QTest::newRow("150 distinct") << 150 << 1 << 100 << "Sala 51/m";
    QTest::newRow("10,000 distinct") << 10000 << 1 << 100 << "Sala 9901/m";
    QTest::newRow("one alarm 50 times") << 1 << 50 << 1 << "Sala 1/m";
    QTest::newRow("150 distinct, each 3 times") << 150 << 3 << 100 << "Sala 51/m";
}

void TestPendingAlarms::atMostAHundredKeptOldestDropped()
{
    QFETCH(int, distinct);
    QFETCH(int, repeats);
    QFETCH(int, kept);
    QFETCH(QString, oldest);

    PendingAlarms pending;
    for (int i = 1; i <= distinct; ++i)
        for (int r = 0; r < repeats; ++r)
            pending.add(alarm(QString("Sala %1/m").arg(i)));
    QCOMPARE(int(pending.size()), kept);
    QCOMPARE(describe(pending.all().front()), oldest);
    QCOMPARE(describe(pending.newest()), QString("Sala %1/m").arg(distinct));

    // A repeat of one that was dropped comes back as the newest and drops the oldest.
    if (distinct > int(PendingAlarms::Capacity)) {
        pending.add(alarm("Sala 1/m"));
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

void TestPendingAlarms::aBatchAddsAsItsAlarmsOneByOne()
{
    // What the window keeps must not depend on how the alarms were batched on the way.
    const QStringList first{"A/x", "B/y", "C/z"};
    QStringList later;
    // The remainder brings S0 to S9 round a second time after they were dropped, and the B/y after
    // each step keeps moving to the end. Both lists must end as S21 to S109, S0 to S9 and B/y: 89
    // + 10 + 1 = 100.
    for (int i = 0; i < 120; ++i)
        later << QString("S%1/m").arg(i % 110) << "B/y";

    PendingAlarms oneByOne, batched, batch;
    for (const QString& a : first + later)
        oneByOne.add(alarm(a));
    for (const QString& a : first)
        batched.add(alarm(a));
    for (const QString& a : later)
        batch.add(alarm(a));
    batched.addAll(std::move(batch));
    QCOMPARE(describe(batched), describe(oneByOne));
    // batch is read after being handed over, so this holds addAll() to leaving the list it was
    // given empty.
    QVERIFY(batch.empty());
}

void TestPendingAlarms::inboxWakesOncePerBatchAndKeepsOrder()
{
    AlarmInbox inbox;
    QVERIFY(inbox.take().empty());
    QVERIFY(inbox.put(alarm("A/x"))); // empty before: wake the UI thread
    QVERIFY(!inbox.put(alarm("B/y")));
    // The repeat moves A/x behind B/y within the batch, and needs no wake-up because the batch is
    // already announced.
    QVERIFY(!inbox.put(alarm("A/x")));
    QCOMPARE(describe(inbox.take()), QString("B/y A/x"));
    QVERIFY(inbox.take().empty());
    QVERIFY(inbox.put(alarm("C/z"))); // the next batch wakes it again
    QCOMPARE(describe(inbox.take()), QString("C/z"));
}

void TestPendingAlarms::inboxFromAnotherThreadLosesNothing()
{
    // One thread puts 5,000 distinct alarms while this one takes batches, as the UI
    // thread does on every wake-up: every batch was announced, and the newest 100 arrive
    // in order.
    AlarmInbox inbox;
    std::atomic<int> wakeUps = 0;
    std::thread listener([&] {
        for (int i = 1; i <= 5000; ++i)
            if (inbox.put(alarm(QString("Sala %1/m").arg(i))))
                ++wakeUps;
    });
    const TAlarmPacket last = alarm("Sala 5000/m").packet;
    PendingAlarms window;
    int batches = 0;
    // "Sala 5000" is put last, so once it is the newest in the window no batch can follow and the
    // count of batches is final. empty() is tested first because newest() needs an alarm.
    while (window.empty() || !(window.newest().packet == last)) {
        PendingAlarms batch = inbox.take();
        // take() is called without waiting for a wake-up and may find nothing; such a call is not
        // a batch.
        if (!batch.empty()) {
            ++batches;
            window.addAll(std::move(batch));
        }
    }
    // Join before comparing: the listener raises wakeUps after put() returns, so the window may
    // hold the last alarm before its wake-up is counted.
    listener.join();
    QCOMPARE(batches, wakeUps.load());
    QCOMPARE(int(window.size()), 100);
    for (std::size_t i = 0; i < window.size(); ++i)
        QCOMPARE(describe(window.all()[i]), QString("Sala %1/m").arg(4901 + int(i)));
}

// No display is needed, as the guiless main creates a QCoreApplication. The .moc file comes after
// the class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestPendingAlarms)
#include "tst_pendingalarms.moc"
