// What the program says at start-up where it cannot reach a display, for each way a
// session can lack one, and that it stays silent where it can start.
#include "DisplayCheck.h"
#include "FileDescriptor.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <memory>

namespace {

// The variables MissingDisplay() reads; each row sets some and unsets the rest.
const char* const DisplayVariables[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY",
                                        "WAYLAND_SOCKET", "XDG_RUNTIME_DIR"};

// A display number that no X server here serves: neither its socket file nor its
// abstract socket exists.
QString unservedDisplay()
{
    // Each line of this list ends in a socket's path, with an @ before it for an abstract socket.
    // If the list can't be read it stays empty, and the socket file alone decides.
    QFile sockets(QStringLiteral("/proc/net/unix"));
    const QByteArray listening =
        sockets.open(QIODevice::ReadOnly) ? sockets.readAll() : QByteArray();
    // The first free number wins. The newline added to the path makes the match end there, so a
    // listening X7001 does not count as X700. With all 300 numbers taken the result is empty,
    // which the caller has to check.
    for (int number = 700; number < 1000; ++number) {
        const QString path = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        if (!QFile::exists(path) && !listening.contains(path.toLatin1() + '\n'))
            return QStringLiteral(":%1").arg(number);
    }
    return {};
}

// Stands in for a Wayland compositor: what the check asks of one is to accept.
class ListeningSocket {
public:
    // A constructor cannot return failure, so each one leaves listening() false for the caller to
    // test.
    explicit ListeningSocket(const QByteArray& path) : m_socket(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        // Zeroed so that the path copied in below is terminated: a path must be shorter than
        // sun_path, which leaves at least one zero byte after it.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (!m_socket.valid() || std::size_t(path.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        // Nothing ever calls accept(): the kernel completes a connection to a listening socket by
        // itself while the queue has room, so connecting succeeds without a thread or event loop
        // here.
        m_listening =
            ::bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
            && ::listen(m_socket.get(), 4) == 0;
    }

    bool listening() const { return m_listening; }

private:
    FileDescriptor m_socket;
    bool m_listening = false;
};

} // namespace

class TestDisplayCheck : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void missingDisplay_data();
    void missingDisplay();

private:
    // Declared before the compositor, so destroyed after it: the directory outlives the socket
    // bound inside it.
    QTemporaryDir m_dir;
    std::unique_ptr<ListeningSocket> m_compositor;
    QList<QPair<QByteArray, QByteArray>> m_saved;
};

void TestDisplayCheck::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_compositor = std::make_unique<ListeningSocket>(
        QFile::encodeName(m_dir.filePath(QStringLiteral("wayland-test"))));
    QVERIFY2(m_compositor->listening(), "could not listen where the compositor would");
    // qgetenv() gives a null array for an unset variable and an empty one for a variable set to
    // nothing; cleanup() relies on that difference.
    for (const char* name : DisplayVariables)
        m_saved.append({name, qgetenv(name)});
}

// Runs after each row, failed ones too, so what a row sets does not reach past it.
void TestDisplayCheck::cleanup()
{
    for (const auto& [name, value] : m_saved) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

void TestDisplayCheck::missingDisplay_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("arguments");
    // Part of the line, or empty where the program is to start.
    QTest::addColumn<QString>("expected");

    const QString unserved = unservedDisplay();
    QVERIFY2(!unserved.isEmpty(), "every display number from 700 to 999 is served");
    // The directory where the compositor listens as wayland-test. Rows that leave this out have no
    // runtime directory at all.
    const QString runtime = QStringLiteral("XDG_RUNTIME_DIR=") + m_dir.path();
    const QString compositor = m_dir.filePath(QStringLiteral("wayland-test"));
    const QString noDisplay =
        QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    // Stops before the variable's name, so it fits any source; the row for DISPLAY alone adds "
    // (DISPLAY)" to check that too.
    const QString unanswered =
        QStringLiteral("cannot connect to the X display \"%1\"").arg(unserved);
    // Puts the program's name first, as in a real argument list, so {} still passes one argument.
    const auto row = [](const char* name, const QStringList& environment,
                        const QStringList& arguments, const QString& expected) {
        QTest::newRow(name) << environment << (QStringList{"zelvo"} + arguments) << expected;
    };

    row("nothing set", {}, {}, noDisplay);
    row("a display nobody serves", {"DISPLAY=" + unserved}, {}, unanswered + " (DISPLAY)");
    row("not a display name", {"DISPLAY=nonsense"}, {},
        "\"nonsense\" (DISPLAY) is not an X display name");
    // The compositor does answer here. The line is expected all the same, since no platform was
    // chosen and the window needs X.
    row("Wayland without XWayland", {"WAYLAND_DISPLAY=wayland-test", runtime}, {},
        "no X display: only WAYLAND_DISPLAY is set, and the alarm window needs X11 or XWayland "
        "to stay on top");
    row("X11 chosen, no display", {"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=wayland-test", runtime},
        {}, "no X display: DISPLAY is not set");
    row("X11 chosen, a display nobody serves", {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + unserved}, {},
        unanswered);
    row("Wayland chosen, no compositor",
        {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=wayland-gone", runtime}, {},
        QStringLiteral("cannot connect to the Wayland display \"%1/wayland-gone\"")
            .arg(m_dir.path()));
    row("Wayland chosen, no runtime directory",
        {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=wayland-test"}, {},
        "no Wayland display: XDG_RUNTIME_DIR is not set");
    row("Wayland chosen, a compositor answers",
        {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=wayland-test", runtime}, {}, {});
    // An absolute path needs no XDG_RUNTIME_DIR, which this row leaves unset. It also checks that
    // wayland-egl is treated as Wayland.
    row("Wayland chosen, the compositor's socket by its path",
        {"QT_QPA_PLATFORM=wayland-egl", "WAYLAND_DISPLAY=" + compositor}, {}, {});
    // An inherited descriptor has to be enough by itself, with neither a display name nor a
    // runtime directory.
    row("Wayland chosen, a socket handed over", {"QT_QPA_PLATFORM=wayland", "WAYLAND_SOCKET=3"}, {},
        {});
    row("offscreen chosen", {"QT_QPA_PLATFORM=offscreen"}, {}, {});
    // DISPLAY is unset, so xcb fails, but offscreen needs no display: one usable entry keeps the
    // check silent.
    row("a list of which one can start", {"QT_QPA_PLATFORM=xcb;offscreen"}, {}, {});
    // Both entries fail, and the line must give the cause for the first, X11. The entry also
    // carries an option, nograb, which must not hide the platform's name.
    row("a list of which none can start",
        {"QT_QPA_PLATFORM=xcb:nograb;wayland", "DISPLAY=" + unserved, runtime}, {}, unanswered);
    row("offscreen chosen on the command line", {}, {"-platform", "offscreen"}, {});
    // From the environment alone, offscreen would start and give an empty line. The double dash
    // checks the option's other spelling.
    row("the command line wins over the environment", {"QT_QPA_PLATFORM=offscreen"},
        {"--platform", "xcb"}, "no X display: DISPLAY is not set");
    // Were DISPLAY used, the line would say that the connection failed; the complaint about the
    // name proves that the option was taken.
    row("a display named on the command line", {"DISPLAY=" + unserved}, {"-display", "nonsense"},
        "\"nonsense\" (-display) is not an X display name");
}

void TestDisplayCheck::missingDisplay()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    // Clears what the session running the test has set, or a row that leaves out DISPLAY would
    // find the real one.
    for (const char* name : DisplayVariables)
        qunsetenv(name);
    // The name ends at the first = and the rest is the value, further = signs included: A=b=c sets
    // A to b=c.
    for (const QString& setting : environment)
        qputenv(setting.section('=', 0, 0).toLatin1().constData(),
                setting.section('=', 1).toLocal8Bit());

    const QString line = MissingDisplay(arguments);
    if (expected.isEmpty()) {
        QVERIFY2(line.isEmpty(), qPrintable("the program would not start: " + line));
        return;
    }
    QVERIFY2(line.contains(expected), qPrintable(line));
    // One line, its own and with the advice, whatever the cause.
    QVERIFY2(line.startsWith(QLatin1String("zelvo: ")), qPrintable(line));
    QVERIFY2(line.endsWith(QLatin1String(NoDisplayAdvice)), qPrintable(line));
    QVERIFY2(!line.contains(QLatin1Char('\n')), qPrintable(line));
}

// Runs on a QCoreApplication, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestDisplayCheck)

#include "tst_displaycheck.moc"
