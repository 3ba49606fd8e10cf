// The listener on loopback, through real sockets.
#include "FileDescriptor.h"
#include "LoopbackSocket.h"
#include "SocketError.h"
#include "U32String.h"
#include "UdpServer.h"

#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A UDP socket on loopback standing in for a sender host.
class Peer {
public:
    // Port 0 leaves the choice to the system, so m_port is read back from the bound socket instead
    // of being copied from the argument.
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
        // In a helper, a failed QCOMPARE records the failure and returns from sendTo() only; the
        // calling test runs on.
        QCOMPARE(sent, static_cast<ssize_t>(payload.size()));
    }

    // The next datagram within the timeout, with the port it came from.
    std::optional<std::pair<std::string, std::uint16_t>> receive(int timeoutMs = 5000)
    {
        // poll() gives 1 when a datagram waits, 0 on timeout and -1 on error, and the last two
        // both come back as nullopt. A test that expects silence therefore spends its whole
        // timeout here.
        pollfd wait{m_socket.get(), POLLIN, 0};
        if (::poll(&wait, 1, timeoutMs) != 1)
            return std::nullopt;
        // Room enough for "ACK"; a longer datagram would be cut to 16 bytes and the rest lost.
        char buffer[16];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const auto received = ::recvfrom(m_socket.get(), buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &length);
        // An empty datagram yields 0, which is not an error: it is returned as an empty string,
        // distinct from nullopt.
        if (received < 0)
            return std::nullopt;
        return std::pair{std::string(buffer, received), ntohs(from.sin_port)};
    }

private:
    // Must stay ahead of m_port: members are initialised in declaration order, and m_port is asked
    // of this socket.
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

    // True as soon as at least count packets are in, at once if they already are; false after five
    // seconds. More may have arrived, so a test that needs an exact number checks packets().size()
    // too.
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_packets.size() >= count; });
    }

    // Returns a copy made under the lock, so a test can walk it while the handler goes on adding.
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

// Turns each byte into one code point, which is right for ASCII only; accented letters in UTF-8
// would come out as two wrong ones.
std::u32string widen(std::string_view text)
{
    return std::u32string(text.begin(), text.end());
}

// Builds header, place and message: "PANIC" takes bytes 0 to 4, the place is padded with spaces to
// 32 bytes, and the message starts at byte 37. "Sala" gets 28 spaces; a place over 32 bytes would
// be cut by the resize.
std::string alarm(std::string_view local, std::string_view message)
{
    std::string datagram("PANIC");
    datagram += local;
    datagram.resize(5 + 32, ' ');
    return datagram + std::string(message);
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
    void secondBindFails();
    void deactivationIsPrompt();
    void ignoresAlarmsToLoopbackOnEveryAddress_data();
    void ignoresAlarmsToLoopbackOnEveryAddress();

private:
    std::unique_ptr<Peer> m_ackReceiver; // the sender host's port 4000
    std::unique_ptr<UdpServer> m_server;
    std::unique_ptr<Inbox> m_inbox;
};

// Runs before each test and each data row. The order matters: the server needs the acknowledgement
// port when it is built, and the inbox and handler must be in place before activate() lets
// datagrams in.
void TestListener::init()
{
    m_ackReceiver = std::make_unique<Peer>();
    m_server = std::make_unique<UdpServer>(loopbackAddress(), 0, m_ackReceiver->port());
    m_inbox = std::make_unique<Inbox>();
    m_server->setPacketHandler([this](TAlarmPacket packet) { m_inbox->add(std::move(packet)); });
    m_server->activate();
}

void TestListener::cleanup()
{
    // The server goes first, while the inbox its handler writes to still exists; m_inbox stays
    // until the next init() replaces it.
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

// Lets QTest hold std::string in its data tables; it has to precede the first use as a column
// type.
Q_DECLARE_METATYPE(std::string)

void TestListener::dropsWhatIsNotAnAlarm_data()
{
    QTest::addColumn<std::string>("datagram");
    // UDP does deliver a datagram without payload, so this row reaches the listener too.
    QTest::newRow("zero bytes") << std::string();
    QTest::newRow("four bytes") << std::string("PANI");
    QTest::newRow("lower-case header") << alarm("Sala", "x").replace(0, 5, "panic");
    // The header and place make 37 bytes, so 8156 letters bring the total to exactly 8193.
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
    // Had the first datagram been acknowledged, its "ACK" would have been the one read above, and
    // the marker's would turn up here.
    QVERIFY2(!m_ackReceiver->receive(200), "the dropped datagram was acknowledged");
    QVERIFY(m_inbox->waitFor(1));
    const auto packets = m_inbox->packets();
    QCOMPARE(packets.size(), std::size_t(1));
    // The place is handed over with its padding: 8 letters and 24 spaces fill the 32.
    QCOMPARE(packets.front().Local, widen("Marcador") + std::u32string(24, U' '));
}

void TestListener::keepsArrivalOrder()
{
    Peer sender;
    for (int i = 0; i < 20; ++i)
        sender.sendTo(m_server->boundPort(), alarm("Sala", "alarme " + std::to_string(i)));

    QVERIFY(m_inbox->waitFor(20));
    // Indexing up to 19 is in range because a short inbox has already ended the test at the wait
    // above.
    const auto packets = m_inbox->packets();
    for (int i = 0; i < 20; ++i)
        QCOMPARE(packets[i].Mensagem, widen("alarme " + std::to_string(i)));
    // The acknowledgements have queued in the receiver's socket meanwhile; they are counted, not
    // matched to alarms.
    for (int i = 0; i < 20; ++i)
        QVERIFY2(m_ackReceiver->receive(), "an alarm went unacknowledged");
}

void TestListener::goesOnAfterAFailingHandOver()
{
    // Stopped first, so that the handler is not exchanged while the listener may be calling it.
    m_server->deactivate();
    bool failed = false;
    m_server->setPacketHandler([&](TAlarmPacket packet) {
        // exchange() returns the old value: false for the first packet, which throws, and true
        // from then on, so later packets are stored.
        if (!std::exchange(failed, true))
            throw std::runtime_error("hand-over refused");
        m_inbox->add(std::move(packet));
    });
    m_server->activate();

    Peer sender;
    sender.sendTo(m_server->boundPort(), alarm("Sala", "primeiro"));
    sender.sendTo(m_server->boundPort(), alarm("Sala", "segundo"));
    QVERIFY(m_inbox->waitFor(1));
    QCOMPARE(m_inbox->packets().front().Mensagem, widen("segundo"));
}

void TestListener::secondBindFails()
{
    // Takes the port the first server really got, since asking for 0 would just find another free
    // one.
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
    // Makes sure the clock times the stopping of a running listener.
    QVERIFY(m_server->active());
    QElapsedTimer clock;
    clock.start();
    m_server->deactivate();
    // The wait is at most one second long, so deactivation must never take much longer.
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
    QVERIFY(!m_server->active());

    Peer sender;
    sender.sendTo(m_server->boundPort(), alarm("Sala", "tarde demais"));
    QVERIFY2(!m_ackReceiver->receive(300), "acknowledged after deactivation");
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
    // With the usual server stopped, an acknowledgement or packet could come only from the one
    // below.
    m_server->deactivate();
    UdpServer everyAddress(in_addr{htonl(INADDR_ANY)}, 0, m_ackReceiver->port());
    everyAddress.setPacketHandler([this](TAlarmPacket packet) { m_inbox->add(std::move(packet)); });
    everyAddress.activate();

    Peer sender;
    sender.sendTo(everyAddress.boundPort(), alarm("Sala", "local"), loopbackAddress(lastOctet));
    // The half second also gives the listener time to handle the datagram before the inbox is
    // looked at.
    QVERIFY2(!m_ackReceiver->receive(500), "an alarm sent to loopback was acknowledged");
    QVERIFY2(m_inbox->packets().empty(), "an alarm sent to loopback was handed over");
}

// No application object is created, so nothing in these tests may depend on a Qt event loop.
QTEST_APPLESS_MAIN(TestListener)
#include "tst_listener.moc"
