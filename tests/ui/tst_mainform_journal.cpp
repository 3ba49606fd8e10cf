// The window with its journal of pending alarms: what a dead copy left comes up first,
// in order, as alarms that just arrived; alarms from the network and "Fechar" are
// written down; a clean end forgets them.
#include "AlarmLabel.h"
#include "LoopbackSocket.h"
#include "Main.h"
#include "PendingJournal.h"
#include "SirenPlayer.h"
#include "UdpServer.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

std::u32string u32(const QString& text)
{
    const QList<uint> codes = text.toUcs4();
    return std::u32string(codes.begin(), codes.end());
}

ReceivedAlarm alarm(const QString& local, std::chrono::seconds at)
{
    return {TAlarmPacket{u32(local), u32("Assalto")}, std::chrono::system_clock::time_point(at)};
}

// Alarms as a copy that was then killed left them in `directory`.
void leaveBehind(const QString& directory, const std::vector<ReceivedAlarm>& alarms)
{
    PendingJournal journal(directory.toStdString());
    journal.takeOver();
    for (const ReceivedAlarm& kept : alarms)
        journal.added(kept);
}

PendingAlarms readBack(const QString& directory)
{
    PendingJournal journal(directory.toStdString());
    return journal.takeOver().alarms;
}

QString locals(const PendingAlarms& pending)
{
    QStringList all;
    for (const ReceivedAlarm& kept : pending.all())
        all << QString::fromStdU32String(kept.packet.Local).trimmed();
    return all.join(' ');
}

// The listener acknowledges to `ackPort`: an alarm whose acknowledgement cannot be sent is
// not shown.
std::unique_ptr<TMainForm> startWith(const QString& directory, UdpServer** udp = nullptr,
                                     std::uint16_t ackPort = 0)
{
    auto listener = std::make_unique<UdpServer>(loopbackAddress(), 0, ackPort);
    if (udp)
        *udp = listener.get();
    return std::make_unique<TMainForm>(std::move(listener),
                                       std::make_unique<PendingJournal>(directory.toStdString()));
}

} // namespace

class TestMainFormJournal : public QObject {
    Q_OBJECT
private slots:
    void init();
    void aDeadCopysAlarmsComeUpAtOnceInOrder();
    void alarmsAndFecharAreWrittenDown();
    void aCleanEndForgetsThem();

private:
    std::unique_ptr<QTemporaryDir> m_runtime;
    QString directory() const { return m_runtime->path() + "/zelvo"; }
};

void TestMainFormJournal::init()
{
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
}

void TestMainFormJournal::aDeadCopysAlarmsComeUpAtOnceInOrder()
{
    leaveBehind(directory(), {alarm("Caixa 1", 10s), alarm("Caixa 2", 20s), alarm("Caixa 3", 30s)});
    auto form = startWith(directory());
    form->show();
    // Up, sounding and blinking, with the newest in front and the rest counted behind it.
    QTRY_VERIFY(form->isVisible() && form->findChild<QTimer*>("timerCor")->isActive());
    QVERIFY(form->findChild<SirenPlayer*>("player")->isPlaying());
    QCOMPARE(form->findChild<AlarmLabel*>("lbLocal")->text(), QString("Caixa 3"));
    QCOMPARE(form->findChild<QLabel*>("lbPendentes")->text(), QString("Mais 2 alarmes"));
    // "Fechar" brings up the one before, still as the journal had it.
    form->btFecharClick();
    QCOMPARE(form->findChild<AlarmLabel*>("lbLocal")->text(), QString("Caixa 2"));
    // The journal is this copy's now; the alarms keep the moment they were first received.
    form.reset();
    const PendingAlarms left = readBack(directory());
    QCOMPARE(locals(left), QString("Caixa 1 Caixa 2"));
    QVERIFY(left.newest().receivedAt == alarm("", 20s).receivedAt);
}

void TestMainFormJournal::alarmsAndFecharAreWrittenDown()
{
    const FileDescriptor sender = bindLoopbackUdp(loopbackAddress());
    UdpServer* udp = nullptr;
    auto form = startWith(directory(), &udp, boundPort(sender));
    form->show();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = loopbackAddress();
    to.sin_port = htons(udp->boundPort());
    for (const std::string local : {"Sala 1", "Sala 2"}) {
        const std::string datagram = "PANIC" + local + std::string(32 - local.size(), ' ') + "Fogo";
        ::sendto(sender.get(), datagram.data(), datagram.size(), 0,
                 reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    QTRY_COMPARE(form->findChild<AlarmLabel*>("lbLocal")->text().trimmed(), QString("Sala 2"));
    form->btFecharClick();
    const auto before = std::chrono::system_clock::now();
    form.reset(); // as a killed copy: no clean end
    const PendingAlarms left = readBack(directory());
    QCOMPARE(locals(left), QString("Sala 1"));
    QVERIFY(left.newest().receivedAt <= before);
    QVERIFY(left.newest().receivedAt > before - 60s);
}

void TestMainFormJournal::aCleanEndForgetsThem()
{
    leaveBehind(directory(), {alarm("Caixa 1", 10s)});
    auto form = startWith(directory());
    QVERIFY(QFile::exists(directory() + "/pending"));
    form->deactivateListener();
    form->forgetPendingAlarms();
    QVERIFY(!QFile::exists(directory() + "/pending"));
    form.reset();
    QVERIFY(readBack(directory()).empty());
}

QTEST_MAIN(TestMainFormJournal)
#include "tst_mainform_journal.moc"
