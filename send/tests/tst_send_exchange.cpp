// The send-and-wait exchange against stand-in responders on loopback addresses. The
// ports are free ones picked at run time, not 4000, so a receiver on this machine does
// not get in the way; loopback's whole 127/8 gives every responder its own address.
#include "Exchange.h"
#include "LoopbackSocket.h"

#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

namespace {

// A port that was free a moment ago, for the exchange's own socket.
std::uint16_t freePort()
{
    // Port 0 lets the system choose. The temporary socket is gone once the number is returned, so
    // another process could still take the port before the exchange binds it.
    return boundPort(bindLoopbackUdp(loopbackAddress(1), 0));
}

// Stands in for receivers: takes datagrams on 127.0.0.2 and, after ignoring the first
// few, answers from each of its addresses with its reply list, to the sender's
// address at `replyPort`.
class Responder {
public:
    // The socket is bound before the thread starts, so a datagram sent right after construction
    // waits in it instead of being lost. Each reply pairs the last number of a 127.0.0.x address
    // with the payload sent from there.
    Responder(std::uint16_t replyPort, int ignoreFirst,
              std::vector<std::pair<int, std::string>> replies)
        : m_socket(bindLoopbackUdp(loopbackAddress(2), 0)), m_replyPort(replyPort),
          m_ignoreFirst(ignoreFirst), m_replies(std::move(replies))
    {
        // Started in the body, when all the members that run() uses have been constructed.
        m_thread = std::thread([this] { run(); });
    }
    ~Responder()
    {
        // The flag must be raised before the join, or run() would never return; the join must come
        // before the members are destroyed, since run() uses them until its end.
        m_stop = true;
        m_thread.join();
    }

    sockaddr_in address() const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr = loopbackAddress(2);
        // The system chose the port, so it is read back from the socket.
        a.sin_port = htons(boundPort(m_socket));
        return a;
    }
    std::vector<std::string> received()
    {
        // Returns a copy made under the lock, because run() may append to the list at the same
        // moment.
        const std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    void run()
    {
        while (!m_stop) {
            pollfd waitFor{m_socket.get(), POLLIN, 0};
            // The wait is cut into 20 ms pieces so that m_stop is noticed soon even when no
            // datagram comes.
            if (::poll(&waitFor, 1, 20) <= 0)
                continue;
            char bytes[9000];
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const ssize_t size = ::recvfrom(m_socket.get(), bytes, sizeof bytes, 0,
                                            reinterpret_cast<sockaddr*>(&peer), &length);
            if (size < 0)
                continue;
            // Taken while the lock is held and used after it, so that sending replies does not
            // keep received() waiting.
            std::size_t count;
            {
                const std::lock_guard lock(m_mutex);
                m_received.emplace_back(bytes, static_cast<std::size_t>(size));
                count = m_received.size();
            }
            // Ignored datagrams are still recorded. With m_ignoreFirst at 2, the first and second
            // go unanswered and the third gets the replies.
            if (count <= static_cast<std::size_t>(m_ignoreFirst))
                continue;
            // Keeps the sender's address but replaces its port: answers go to the fixed reply
            // port, whatever port the datagram came from.
            peer.sin_port = htons(m_replyPort);
            for (const auto& [from, payload] : m_replies) {
                // Number 2 answers from the socket that received the datagram, so address and port
                // match the target. Other numbers get a socket of their own on a port the system
                // picks, which lives for this one reply.
                const FileDescriptor sender =
                    from == 2 ? FileDescriptor() : bindLoopbackUdp(loopbackAddress(from), 0);
                const int fd = from == 2 ? m_socket.get() : sender.get();
                ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&peer),
                         sizeof peer);
            }
        }
    }

    FileDescriptor m_socket;
    std::uint16_t m_replyPort;
    int m_ignoreFirst;
    std::vector<std::pair<int, std::string>> m_replies;
    // Set by the test's thread and read by run(), hence atomic.
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    // Guarded by m_mutex.
    std::vector<std::string> m_received;
    std::thread m_thread;
};

// Aims the exchange at the responder and binds it to 127.0.0.1. `localPort` must be the
// responder's reply port, or the answers go elsewhere.
ExchangeSettings settingsFor(const Responder& responder, std::uint16_t localPort)
{
    ExchangeSettings settings;
    settings.target = responder.address();
    settings.bindAddress = loopbackAddress(1);
    settings.localPort = localPort;
    // Long enough for a loaded machine: the tests that expect an answer end as soon as
    // it comes.
    settings.timeout = std::chrono::milliseconds(3000);
    return settings;
}

} // namespace

class TestSendExchange : public QObject {
    Q_OBJECT
private slots:
    void firstAnswerEndsTheExchange()
    {
        const std::uint16_t port = freePort();
        Responder responder(port, 0, {{2, "ACK"}});
        std::vector<int> retries;
        const auto answers = SendAndWait("PANIC datagram", settingsFor(responder, port),
                                         [&](int attempt) { retries.push_back(attempt); });
        QCOMPARE(answers.size(), std::size_t(1));
        QCOMPARE(FormatEndpoint(answers[0].from), FormatEndpoint(responder.address()));
        QCOMPARE(answers[0].attempt, 1);
        QVERIFY(answers[0].roundTrip.count() >= 0);
        // The callback reports resends only; the first send does not call it.
        QVERIFY(retries.empty());
        QCOMPARE(responder.received(), std::vector<std::string>{"PANIC datagram"});
    }

    void resendsTheSameBytesUntilAnswered()
    {
        const std::uint16_t port = freePort();
        // Two datagrams are ignored, so the first two tries time out after 200 ms each and the
        // third is answered, with two of the five tries left over.
        Responder responder(port, 2, {{2, "ACK"}});
        ExchangeSettings settings = settingsFor(responder, port);
        settings.timeout = std::chrono::milliseconds(200);
        settings.tries = 5;
        std::vector<int> retries;
        // The length is given because the text holds a zero byte; without it the string would end
        // after "PANIC".
        const auto answers = SendAndWait(std::string("PANIC\0x", 7), settings,
                                         [&](int attempt) { retries.push_back(attempt); });
        QCOMPARE(answers.size(), std::size_t(1));
        QCOMPARE(answers[0].attempt, 3);
        // The callback gets the number of the try that is starting, so the first resend reports 2.
        QCOMPARE(retries, (std::vector<int>{2, 3}));
        QCOMPARE(responder.received(), std::vector<std::string>(3, std::string("PANIC\0x", 7)));
    }

    void givesUpAfterTheLastTry()
    {
        const std::uint16_t port = freePort();
        Responder responder(port, 1000, {});
        ExchangeSettings settings = settingsFor(responder, port);
        settings.timeout = std::chrono::milliseconds(100);
        settings.tries = 2;
        QVERIFY(SendAndWait("PANIC", settings).empty());
        // The exchange can return before the responder's thread has recorded the last datagram, so
        // the count is polled rather than read once.
        QTRY_COMPARE_WITH_TIMEOUT(responder.received().size(), std::size_t(2), 5000);
    }

    void onlyAnExactAckFromTheTargetCounts()
    {
        const std::uint16_t port = freePort();
        // Three near misses from the right address (wrong case, one byte too many, one too few),
        // then the right text from the wrong address.
        Responder responder(port, 0, {{2, "ack"}, {2, "ACK!"}, {2, "AC"}, {3, "ACK"}});
        ExchangeSettings settings = settingsFor(responder, port);
        settings.timeout = std::chrono::milliseconds(500);
        settings.tries = 1;
        QVERIFY(SendAndWait("PANIC", settings).empty());
    }

    void strangersDoNotHideTheTargetsAnswer()
    {
        const std::uint16_t port = freePort();
        // Both wrong replies arrive ahead of the good one, so the exchange has to go on listening
        // after discarding them.
        Responder responder(port, 0, {{3, "ACK"}, {2, "NAK"}, {2, "ACK"}});
        const auto answers = SendAndWait("PANIC", settingsFor(responder, port));
        QCOMPARE(answers.size(), std::size_t(1));
        QCOMPARE(FormatAddress(answers[0].from.sin_addr), std::string("127.0.0.2"));
    }

    void censusCountsEachReceiverOnce()
    {
        const std::uint16_t port = freePort();
        Responder responder(port, 0, {{2, "ACK"}, {3, "ACK"}, {2, "ACK"}, {4, "ACK"}, {5, "nope"}});
        ExchangeSettings settings = settingsFor(responder, port);
        settings.census = true;
        settings.timeout = std::chrono::milliseconds(1000);
        settings.tries = 3;
        const auto answers = SendAndWait("PANIC", settings);
        std::vector<std::string> who;
        for (const auto& answer : answers)
            who.push_back(FormatAddress(answer.from.sin_addr));
        // Replies from different sockets need not arrive in a fixed order, so the addresses are
        // sorted before comparing.
        std::sort(who.begin(), who.end());
        QCOMPARE(who, (std::vector<std::string>{"127.0.0.2", "127.0.0.3", "127.0.0.4"}));
        // Answered at the first try, so the receivers were not alarmed again.
        QCOMPARE(responder.received().size(), std::size_t(1));
    }

    void takenPortIsReportedAsSuch()
    {
        const std::uint16_t port = freePort();
        Responder responder(port, 0, {{2, "ACK"}});
        // Lives until the end of the test, so the port stays taken for both exchanges below.
        const FileDescriptor holder = bindLoopbackUdp(loopbackAddress(1), port);
        try {
            SendAndWait("PANIC", settingsFor(responder, port));
            // Reached only if nothing was thrown; QFAIL then ends the test here.
            QFAIL("the exchange ran on a taken port");
        } catch (const PortInUseError& error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(message.contains(QString::number(port)), qPrintable(message));
            QVERIFY2(message.contains(QLatin1String("already in use")), qPrintable(message));
        }

        // The wildcard overlaps a port taken on one address all the same.
        ExchangeSettings anyAddress = settingsFor(responder, port);
        anyAddress.bindAddress.s_addr = htonl(INADDR_ANY);
        QVERIFY_THROWS_EXCEPTION(PortInUseError, SendAndWait("PANIC", anyAddress));
    }

    void resolvesNamesAndDottedQuads()
    {
        QCOMPARE(FormatAddress(ResolveIPv4("127.0.0.9")), std::string("127.0.0.9"));
        // Only the start is compared: localhost may be set to another address within 127/8.
        QCOMPARE(FormatAddress(ResolveIPv4("localhost")).substr(0, 4), std::string("127."));
    }
};

QTEST_APPLESS_MAIN(TestSendExchange)
#include "tst_send_exchange.moc"
