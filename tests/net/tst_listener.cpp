// The listener on loopback, through real sockets.
#include "FileDescriptor.h"
#include "LoopbackSocket.h"
#include "SocketError.h"
#include "U32String.h"
#include "UdpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A UDP socket on loopback standing in for a sender host.
class Peer {
public:
    explicit Peer(std::uint16_t port = 0)
        : m_socket(bindLoopbackUdp(loopbackAddress(), port)), m_port(boundPort(m_socket))
    {
    }

    std::uint16_t port() const { return m_port; }

    void sendTo(std::uint16_t port, const std::string& payload, in_addr address = loopbackAddress())
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr = address;
        to.sin_port = htons(port);
        const auto sent = ::sendto(m_socket.get(), payload.data(), payload.size(), 0,
                                   reinterpret_cast<sockaddr*>(&to), sizeof to);
        QCOMPARE(sent, static_cast<ssize_t>(payload.size()));
    }

    // The next datagram within the timeout, with the port it came from.
    std::optional<std::pair<std::string, std::uint16_t>> receive(int timeoutMs = 5000)
    {
        pollfd wait{m_socket.get(), POLLIN, 0};
        if (::poll(&wait, 1, timeoutMs) != 1)
            return std::nullopt;
        char buffer[16];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const auto received = ::recvfrom(m_socket.get(), buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
        if (received < 0)
            return std::nullopt;
        return std::pair{std::string(buffer, received), ntohs(from.sin_port)};
    }

private:
    FileDescriptor m_socket;
    std::uint16_t m_port;
};

// Collects what the listener hands over, as the window would.
class Inbox {
public:
    void add(TAlarmPacket packet)
    {
        std::lock_guard lock(m_mutex);
        m_packets.push_back(std::move(packet));
        m_changed.notify_all();
    }

    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_packets.size() >= count; });
    }

    std::vector<TAlarmPacket> packets()
    {
        std::lock_guard lock(m_mutex);
        return m_packets;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<TAlarmPacket> m_packets;
};

std::u32string widen(std::string_view text)
{
    return std::u32string(text.begin(), text.end());
}

std::string alarm(std::string_view local, std::string_view message)
{
    std::string datagram("PANIC");
    datagram += local;
    datagram.resize(5 + 32, ' ');
    return datagram + std::string(message);
}

QByteArray readTaskFile(pid_t thread, const char* name)
{
    QFile file(QString("/proc/self/task/%1/%2").arg(thread).arg(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The listener thread of this process, found by its name; 0 unless there is exactly one.
pid_t listenerThread()
{
    pid_t found = 0;
    int count = 0;
    const QDir tasks("/proc/self/task");
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (readTaskFile(task.toInt(), "comm").trimmed() == UdpServer::ListenerThreadName) {
            found = task.toInt();
            ++count;
        }
    }
    return count == 1 ? found : 0;
}

// The number of the system call THREAD is blocked in; -1 while it runs.
long blockedIn(pid_t thread)
{
    const QByteArray syscall = readTaskFile(thread, "syscall");
    bool number = false;
    const long call = syscall.split(' ').front().trimmed().toLong(&number);
    return number ? call : -1;
}

// How many times THREAD has been taken off the processor, by its own wait or by the
// scheduler: each time it waited for something and was woken, or was preempted.
long contextSwitches(pid_t thread)
{
    long total = 0;
    for (const QByteArray& line : readTaskFile(thread, "status").split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:")
            || line.startsWith("nonvoluntary_ctxt_switches:"))
            total += line.mid(line.indexOf(':') + 1).trimmed().toLong();
    }
    return total;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Waits until the one listener thread of this process is blocked receiving; its id, or 0.
pid_t listenerWaitingInRecvmsg()
{
    pid_t thread = 0;
    if (!waitUntil([&] { return (thread = listenerThread()) != 0; }))
        return 0;
    if (!waitUntil([&] { return blockedIn(thread) == SYS_recvmsg; }))
        return 0;
    return thread;
}

// Deactivates SERVER on another thread and waits for it, generously: should the wait in
// the listener never end, the test ends here rather than hang.
void deactivateOrAbort(UdpServer& server)
{
    auto done = std::async(std::launch::async, [&server] { server.deactivate(); });
    if (done.wait_for(30s) != std::future_status::ready)
        qFatal("deactivation did not end the listener thread's wait within 30 s");
}

} // namespace

class TestListener : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void acknowledgesToTheAckPortOfTheSender();
    void dropsWhatIsNotAnAlarm_data();
    void dropsWhatIsNotAnAlarm();
    void keepsArrivalOrder();
    void goesOnAfterAFailingHandOver();
    void answersOnlyWhatIsTakenAndOnlyOnceTaken();
    void secondBindFails();
    void deactivationIsPrompt();
    void deactivationEndsTheWaitInRecvmsg_data();
    void deactivationEndsTheWaitInRecvmsg();
    void nothingAcknowledgedOnceDeactivated();
    void idleListenerIsNeverWoken();
    void ignoresAlarmsToLoopbackOnEveryAddress_data();
    void ignoresAlarmsToLoopbackOnEveryAddress();

private:
    std::unique_ptr<Peer> m_ackReceiver; // the sender host's port 4000
    std::unique_ptr<UdpServer> m_server;
    std::unique_ptr<Inbox> m_inbox;
};

void TestListener::init()
{
    m_ackReceiver = std::make_unique<Peer>();
    m_server = std::make_unique<UdpServer>(loopbackAddress(), 0, m_ackReceiver->port());
    m_inbox = std::make_unique<Inbox>();
    m_server->setPacketHandler([this](TAlarmPacket packet) {
        m_inbox->add(std::move(packet));
        return true;
    });
    m_server->activate();
}

void TestListener::cleanup()
{
    m_server.reset();
    m_ackReceiver.reset();
}

void TestListener::acknowledgesToTheAckPortOfTheSender()
{
    Peer sender; // an arbitrary source port, not the acknowledgement port
    sender.sendTo(m_server->boundPort(), alarm("Sala 12", "Socorro"));

    const auto ack = m_ackReceiver->receive();
    QVERIFY2(ack, "no acknowledgement reached the sender's acknowledgement port");
    QCOMPARE(ack->first, std::string("ACK"));
    QCOMPARE(ack->second, m_server->boundPort()); // sent from the listening socket
    QVERIFY2(!sender.receive(200), "the acknowledgement went to the source port");

    QVERIFY(m_inbox->waitFor(1));
    QCOMPARE(m_inbox->packets().front().Mensagem, widen("Socorro"));
}

Q_DECLARE_METATYPE(std::string)

void TestListener::dropsWhatIsNotAnAlarm_data()
{
    QTest::addColumn<std::string>("datagram");
    QTest::newRow("zero bytes") << std::string();
    QTest::newRow("four bytes") << std::string("PANI");
    QTest::newRow("lower-case header") << alarm("Sala", "x").replace(0, 5, "panic");
    QTest::newRow("8193 bytes") << alarm("Sala", std::string(8193 - 37, 'm'));
    QTest::newRow("9000 bytes") << alarm("Sala", std::string(9000 - 37, 'm'));
}

void TestListener::dropsWhatIsNotAnAlarm()
{
    QFETCH(std::string, datagram);
    Peer sender;
    sender.sendTo(m_server->boundPort(), datagram);
    // Datagrams are handled in order, so once the alarm sent after it is acknowledged
    // the dropped one has had its chance.
    sender.sendTo(m_server->boundPort(), alarm("Marcador", ""));

    const auto ack = m_ackReceiver->receive();
    QVERIFY(ack);
    QCOMPARE(ack->first, std::string("ACK"));
    QVERIFY2(!m_ackReceiver->receive(200), "the dropped datagram was acknowledged");
    QVERIFY(m_inbox->waitFor(1));
    const auto packets = m_inbox->packets();
    QCOMPARE(packets.size(), std::size_t(1));
    QCOMPARE(packets.front().Local, widen("Marcador") + std::u32string(24, U' '));
}

void TestListener::keepsArrivalOrder()
{
    Peer sender;
    for (int i = 0; i < 20; ++i)
        sender.sendTo(m_server->boundPort(), alarm("Sala", "alarme " + std::to_string(i)));

    QVERIFY(m_inbox->waitFor(20));
    const auto packets = m_inbox->packets();
    for (int i = 0; i < 20; ++i)
        QCOMPARE(packets[i].Mensagem, widen("alarme " + std::to_string(i)));
    for (int i = 0; i < 20; ++i)
        QVERIFY2(m_ackReceiver->receive(), "an alarm went unacknowledged");
}

void TestListener::goesOnAfterAFailingHandOver()
{
    m_server->deactivate();
    bool failed = false;
    m_server->setPacketHandler([&](TAlarmPacket packet) {
        if (!std::exchange(failed, true))
            throw std::runtime_error("hand-over refused");
        m_inbox->add(std::move(packet));
        return true;
    });
    m_server->activate();

    Peer sender;
    sender.sendTo(m_server->boundPort(), alarm("Sala", "primeiro"));
    sender.sendTo(m_server->boundPort(), alarm("Sala", "segundo"));
    QVERIFY(m_inbox->waitFor(1));
    QCOMPARE(m_inbox->packets().front().Mensagem, widen("segundo"));
    // Only the alarm taken was answered.
    QVERIFY(m_ackReceiver->receive());
    QVERIFY2(!m_ackReceiver->receive(200), "the alarm not taken was acknowledged");
}

void TestListener::answersOnlyWhatIsTakenAndOnlyOnceTaken()
{
    // The handler is where an alarm is kept: the "ACK" must not leave before it returns,
    // and not at all when it refuses the alarm.
    m_server->deactivate();
    std::atomic<bool> answeredBeforeKept = false;
    m_server->setPacketHandler([&](TAlarmPacket packet) {
        const bool take = packet.Mensagem != widen("recusado");
        // Anything sent before the handler returned would be waiting already.
        answeredBeforeKept = answeredBeforeKept || m_ackReceiver->receive(50).has_value();
        if (take)
            m_inbox->add(std::move(packet));
        return take;
    });
    m_server->activate();

    Peer sender;
    sender.sendTo(m_server->boundPort(), alarm("Sala", "recusado"));
    sender.sendTo(m_server->boundPort(), alarm("Sala", "aceito"));
    QVERIFY(m_inbox->waitFor(1));
    QCOMPARE(m_inbox->packets().front().Mensagem, widen("aceito"));
    QVERIFY2(m_ackReceiver->receive(), "the alarm taken was not acknowledged");
    QVERIFY2(!m_ackReceiver->receive(200), "the alarm refused was acknowledged");
    QVERIFY2(!answeredBeforeKept, "an acknowledgement left before its alarm was kept");
}

void TestListener::secondBindFails()
{
    UdpServer second(loopbackAddress(), m_server->boundPort(), m_ackReceiver->port());
    try {
        second.activate();
        QFAIL("a second listener bound the same address and port");
    } catch (const BindError& error) {
        QCOMPARE(QString(error.what()),
                 QString("Could not bind socket. Address and port are already in use."));
    }
    QVERIFY(!second.active());
}

void TestListener::deactivationIsPrompt()
{
    QVERIFY(m_server->active());
    QElapsedTimer clock;
    clock.start();
    m_server->deactivate();
    // Deactivation ends the listener's wait at once; a second and a half is room to spare.
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
    QVERIFY(!m_server->active());

    Peer sender;
    sender.sendTo(m_server->boundPort(), alarm("Sala", "tarde demais"));
    QVERIFY2(!m_ackReceiver->receive(300), "acknowledged after deactivation");
}

void TestListener::deactivationEndsTheWaitInRecvmsg_data()
{
    QTest::addColumn<bool>("everyAddress");
    QTest::newRow("bound to loopback") << false;
    QTest::newRow("bound to every address") << true;
}

// The thread waits in recvmsg() itself, with nothing before it and no timeout; the
// socket is closed only after the thread has been joined, so deactivation must end that
// wait by itself, whatever the socket is bound to.
void TestListener::deactivationEndsTheWaitInRecvmsg()
{
    QFETCH(bool, everyAddress);
    m_server->deactivate();
    UdpServer server(everyAddress ? in_addr{htonl(INADDR_ANY)} : loopbackAddress(), 0,
                     m_ackReceiver->port());
    server.setPacketHandler([this](TAlarmPacket packet) {
        m_inbox->add(std::move(packet));
        return true;
    });
    server.activate();
    const pid_t thread = listenerWaitingInRecvmsg();
    QVERIFY2(thread, qPrintable(QString("the listener thread waits in system call %1, not in "
                                        "recvmsg (%2)")
                                    .arg(blockedIn(listenerThread()))
                                    .arg(SYS_recvmsg)));

    deactivateOrAbort(server);
    QVERIFY(!server.active());
    QCOMPARE(listenerThread(), pid_t(0));

    Peer sender;
    sender.sendTo(server.boundPort(), alarm("Sala", "tarde demais"));
    QVERIFY2(!m_ackReceiver->receive(300), "acknowledged after deactivation");
    QVERIFY(m_inbox->packets().empty());
}

// Deactivated in the middle of a stream of alarms, the listener acknowledges none after
// it has returned: every acknowledgement that ever arrives is one of an alarm handed over
// before that.
void TestListener::nothingAcknowledgedOnceDeactivated()
{
    const std::uint16_t port = m_server->boundPort();
    std::atomic<bool> stop = false;
    std::thread stream([&stop, port] {
        const FileDescriptor socket = bindLoopbackUdp(loopbackAddress());
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr = loopbackAddress();
        to.sin_port = htons(port);
        // Paced, so that the acknowledgements never fill the receiving socket's buffer.
        for (int i = 0; !stop; ++i) {
            const std::string datagram = alarm("Sala", "fluxo " + std::to_string(i));
            ::sendto(socket.get(), datagram.data(), datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
            std::this_thread::sleep_for(1ms);
        }
    });

    const bool streaming = m_inbox->waitFor(20);
    deactivateOrAbort(*m_server);
    const std::size_t handedOver = m_inbox->packets().size();
    std::this_thread::sleep_for(200ms); // the stream goes on after deactivation
    stop = true;
    stream.join();
    QVERIFY2(streaming, "the stream of alarms never reached the listener");

    std::size_t acknowledged = 0;
    while (const auto ack = m_ackReceiver->receive(500)) {
        QCOMPARE(ack->first, std::string("ACK"));
        ++acknowledged;
    }
    QCOMPARE(m_inbox->packets().size(), handedOver);
    QCOMPARE(acknowledged, handedOver);
}

// An idle listener costs nothing: blocked in recvmsg() with no timeout, its thread is not
// woken once until a datagram comes.
void TestListener::idleListenerIsNeverWoken()
{
    const pid_t thread = listenerWaitingInRecvmsg();
    QVERIFY2(thread, "the listener thread does not wait in recvmsg");
    const long before = contextSwitches(thread);
    std::this_thread::sleep_for(2s);
    QCOMPARE(contextSwitches(thread) - before, 0L);
    QCOMPARE(blockedIn(thread), long(SYS_recvmsg));

    // The count does move when there is something to do.
    Peer sender;
    sender.sendTo(m_server->boundPort(), alarm("Sala", "acorda"));
    QVERIFY(m_ackReceiver->receive());
    QVERIFY(contextSwitches(thread) > before);
}

void TestListener::ignoresAlarmsToLoopbackOnEveryAddress_data()
{
    QTest::addColumn<unsigned>("lastOctet");
    QTest::newRow("127.0.0.1") << 1u;
    QTest::newRow("127.0.0.2") << 2u;
}

// Listening on every address takes loopback's too; only alarms from the network count.
void TestListener::ignoresAlarmsToLoopbackOnEveryAddress()
{
    QFETCH(unsigned, lastOctet);
    m_server->deactivate();
    UdpServer everyAddress(in_addr{htonl(INADDR_ANY)}, 0, m_ackReceiver->port());
    everyAddress.setPacketHandler([this](TAlarmPacket packet) {
        m_inbox->add(std::move(packet));
        return true;
    });
    everyAddress.activate();

    Peer sender;
    sender.sendTo(everyAddress.boundPort(), alarm("Sala", "local"), loopbackAddress(lastOctet));
    QVERIFY2(!m_ackReceiver->receive(500), "an alarm sent to loopback was acknowledged");
    QVERIFY2(m_inbox->packets().empty(), "an alarm sent to loopback was handed over");
}

QTEST_APPLESS_MAIN(TestListener)
#include "tst_listener.moc"
