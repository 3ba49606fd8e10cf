// The window with its journal of pending alarms: what an earlier copy left comes up
// first, in order, as alarms that just arrived; alarms from the network and "Fechar" are
// written down; no end of the program forgets them; a full list refuses newcomers and
// says so.
#include "AlarmIntake.h"
#include "AlarmLabel.h"
#include "LoopbackSocket.h"
#include "Main.h"
#include "PendingJournal.h"
#include "PrivateFolder.h"
#include "SirenPlayer.h"
#include "UdpServer.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <poll.h>
#include <string_view>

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
    PrivateFolder folder(directory.toStdString());
    QVERIFY2(folder.claim(), folder.why().c_str());
    AlarmIntake intake(std::make_unique<PendingJournal>(folder));
    intake.takeOver();
    for (const ReceivedAlarm& kept : alarms)
        QVERIFY(intake.receive(kept).kept);
}

PendingAlarms readBack(const QString& directory)
{
    PrivateFolder folder(directory.toStdString());
    if (!folder.claim())
        qFatal("the folder is still held: %s", folder.why().c_str());
    AlarmIntake intake(std::make_unique<PendingJournal>(folder));
    intake.takeOver();
    return intake.take().alarms;
}

QString locals(const PendingAlarms& pending)
{
    QStringList all;
    for (const ReceivedAlarm& kept : pending.all())
        all << QString::fromStdU32String(kept.packet.Local).trimmed();
    return all.join(' ');
}

// The program as main() makes it: its folder, which outlives the window, and the window
// with a listener on loopback that acknowledges to `ackPort`.
struct Running {
    std::unique_ptr<PrivateFolder> folder;
    std::unique_ptr<TMainForm> form;
    UdpServer* udp = nullptr;
    // As the process ends, whatever ended it.
    void end()
    {
        form.reset();
        folder.reset();
    }
};

Running startWith(const QString& directory, std::uint16_t ackPort = 0)
{
    Running running;
    running.folder = std::make_unique<PrivateFolder>(directory.toStdString());
    auto listener = std::make_unique<UdpServer>(loopbackAddress(), 0, ackPort);
    running.udp = listener.get();
    running.form = std::make_unique<TMainForm>(std::move(listener), running.folder.get());
    return running;
}

void sendAlarms(const FileDescriptor& sender, std::uint16_t port, const QStringList& locals)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = loopbackAddress();
    to.sin_port = htons(port);
    for (const QString& local : locals) {
        const std::string text = local.toStdString();
        const std::string datagram = "PANIC" + text + std::string(32 - text.size(), ' ') + "Fogo";
        ::sendto(sender.get(), datagram.data(), datagram.size(), 0,
                 reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
}

// The acknowledgements that reach `socket` within `ms` of the last.
int countAcks(const FileDescriptor& socket, int ms = 1000)
{
    int acks = 0;
    char reply[16];
    for (;;) {
        pollfd ready{socket.get(), POLLIN, 0};
        if (::poll(&ready, 1, ms) != 1)
            return acks;
        if (::recv(socket.get(), reply, sizeof reply, 0) == 3
            && std::string_view(reply, 3) == "ACK")
            ++acks;
    }
}

} // namespace

class TestMainFormJournal : public QObject {
    Q_OBJECT
private slots:
    void init();
    void aDeadCopysAlarmsComeUpAtOnceInOrder();
    void alarmsAndFecharAreWrittenDown();
    void everyEndKeepsThem();
    void aFullListRefusesNewcomersAndSaysSo();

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
    Running running = startWith(directory());
    TMainForm* form = running.form.get();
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
    running.end();
    const PendingAlarms left = readBack(directory());
    QCOMPARE(locals(left), QString("Caixa 1 Caixa 2"));
    QVERIFY(left.newest().receivedAt == alarm("", 20s).receivedAt);
}

void TestMainFormJournal::alarmsAndFecharAreWrittenDown()
{
    const FileDescriptor sender = bindLoopbackUdp(loopbackAddress());
    Running running = startWith(directory(), boundPort(sender));
    TMainForm* form = running.form.get();
    form->show();
    sendAlarms(sender, running.udp->boundPort(), {"Sala 1", "Sala 2"});
    QTRY_COMPARE(form->findChild<AlarmLabel*>("lbLocal")->text().trimmed(), QString("Sala 2"));
    form->btFecharClick();
    const auto before = std::chrono::system_clock::now();
    running.end();
    const PendingAlarms left = readBack(directory());
    QCOMPARE(locals(left), QString("Sala 1"));
    QVERIFY(left.newest().receivedAt <= before);
    QVERIFY(left.newest().receivedAt > before - 60s);
}

void TestMainFormJournal::everyEndKeepsThem()
{
    // "Sair", a signal, the window manager's close: the program ends as main() ends it,
    // and only "Fechar" closes an alarm.
    leaveBehind(directory(), {alarm("Caixa 1", 10s), alarm("Caixa 2", 20s)});
    Running running = startWith(directory());
    running.form->show();
    QTRY_VERIFY(running.form->isVisible());
    running.form->closeProgram();
    running.form->deactivateListener();
    running.end();
    QCOMPARE(locals(readBack(directory())), QString("Caixa 1 Caixa 2"));
}

void TestMainFormJournal::aFullListRefusesNewcomersAndSaysSo()
{
    const FileDescriptor sender = bindLoopbackUdp(loopbackAddress());
    Running running = startWith(directory(), boundPort(sender));
    TMainForm* form = running.form.get();
    form->show();
    QStringList full;
    for (int i = 1; i <= int(PendingAlarms::Capacity); ++i)
        full << QString("Sala %1").arg(i);
    sendAlarms(sender, running.udp->boundPort(), full);
    QCOMPARE(countAcks(sender), int(PendingAlarms::Capacity));
    auto* pendentes = form->findChild<QLabel*>("lbPendentes");
    QTRY_COMPARE(pendentes->text(), QString("Mais 99 alarmes"));

    // Two newcomers, one of them sent twice: none answered, both counted once; a repeat
    // of a kept alarm is still answered.
    sendAlarms(sender, running.udp->boundPort(), {"Nova 1", "Nova 2", "Nova 1"});
    QCOMPARE(countAcks(sender), 0);
    QTRY_COMPARE(pendentes->text(), QString("Mais 99 alarmes - 2 novos recusados (lista cheia)"));
    sendAlarms(sender, running.udp->boundPort(), {"Sala 1"});
    QCOMPARE(countAcks(sender), 1);
    QTRY_COMPARE(form->findChild<AlarmLabel*>("lbLocal")->text().trimmed(), QString("Sala 1"));

    // "Fechar" makes room: the newcomer's next try is taken.
    form->btFecharClick();
    sendAlarms(sender, running.udp->boundPort(), {"Nova 2"});
    QCOMPARE(countAcks(sender), 1);
    QTRY_COMPARE(pendentes->text(), QString("Mais 99 alarmes - 1 novo recusado (lista cheia)"));

    // Everything acknowledged is kept, nothing else.
    running.end();
    const PendingAlarms left = readBack(directory());
    QCOMPARE(left.size(), PendingAlarms::Capacity);
    QCOMPARE(QString::fromStdU32String(left.all().front().packet.Local).trimmed(),
             QString("Sala 2"));
    QCOMPARE(QString::fromStdU32String(left.newest().packet.Local).trimmed(), QString("Nova 2"));
}

QTEST_MAIN(TestMainFormJournal)
#include "tst_mainform_journal.moc"
