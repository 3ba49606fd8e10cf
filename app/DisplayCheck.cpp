#include "DisplayCheck.h"

#include "FileDescriptor.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

QString line(const QString& problem)
{
    return QStringLiteral("zelvo: %1. %2").arg(problem, QLatin1String(NoDisplayAdvice));
}

struct DisconnectXcb {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

// What Qt takes from the command line: "-platform NAME", "--platform NAME" and the like.
QString argumentValue(const QStringList& arguments, QLatin1String option)
{
    QString value;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        QString argument = arguments.at(i);
        if (argument.startsWith(QLatin1String("--")))
            argument.remove(0, 1);
        if (argument == option)
            value = arguments.at(++i);
    }
    return value;
}

// PLATFORM_CHOSEN: X11 was asked for by name, so Wayland is no alternative to mention.
QString missingX11(const QStringList& arguments, bool platformChosen)
{
    const QString chosen = argumentValue(arguments, QLatin1String("-display"));
    const QByteArray display = chosen.isEmpty() ? qgetenv("DISPLAY") : chosen.toLocal8Bit();
    if (display.isEmpty() && platformChosen)
        return line(QStringLiteral("no X display: DISPLAY is not set"));
    if (display.isEmpty())
        return line(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                        ? QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set")
                        : QStringLiteral("no X display: only WAYLAND_DISPLAY is set, and the "
                                         "alarm window needs X11 or XWayland to stay on top"));
    // Where the name came from, for the person who has to mend it.
    const QString named =
        QStringLiteral("\"%1\" (%2)")
            .arg(QString::fromLocal8Bit(display),
                 chosen.isEmpty() ? QStringLiteral("DISPLAY") : QStringLiteral("-display"));
    // xcb_connect never returns null: a failed connection carries its error.
    const std::unique_ptr<xcb_connection_t, DisconnectXcb> connection(
        xcb_connect(display.constData(), nullptr));
    switch (xcb_connection_has_error(connection.get())) {
    case 0:
        return {};
    case XCB_CONN_CLOSED_PARSE_ERR:
        return line(named + QStringLiteral(" is not an X display name"));
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return line(QStringLiteral("the X display %1 has no such screen").arg(named));
    default:
        return line(QStringLiteral("cannot connect to the X display %1").arg(named));
    }
}

// libwayland-client finds the compositor's socket this way.
QString waylandSocketPath()
{
    const QString name = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                             ? QStringLiteral("wayland-0")
                             : qEnvironmentVariable("WAYLAND_DISPLAY");
    if (QDir::isAbsolutePath(name))
        return name;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return {};
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + name;
}

bool socketAnswers(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (file.isEmpty() || std::size_t(file.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, file.constData(), std::size_t(file.size()));
    const FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        return true; // Cannot tell; Qt will.
    return ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address)
           == 0;
}

QString missingWayland()
{
    // A compositor that starts the program may hand it a connected socket instead.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET"))
        return {};
    const QString path = waylandSocketPath();
    if (path.isEmpty())
        return line(QStringLiteral("no Wayland display: XDG_RUNTIME_DIR is not set"));
    if (!socketAnswers(path))
        return line(QStringLiteral("cannot connect to the Wayland display \"%1\"").arg(path));
    return {};
}

// The problem with one platform of QT_QPA_PLATFORM ("xcb", "wayland:arguments"), or an
// empty string: for platforms that need no desktop, or that Zelvo cannot judge.
QString missingFor(const QString& platform, const QStringList& arguments)
{
    const QString name = platform.section(QLatin1Char(':'), 0, 0).trimmed();
    if (name == QLatin1String("xcb"))
        return missingX11(arguments, true);
    if (name.startsWith(QLatin1String("wayland")))
        return missingWayland();
    return {};
}

} // namespace

QString MissingDisplay(const QStringList& arguments)
{
    QString chosen = argumentValue(arguments, QLatin1String("-platform"));
    if (chosen.isEmpty())
        chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (chosen.trimmed().isEmpty())
        return missingX11(arguments, false);
    // Qt tries the platforms of a list in turn: one that can start is enough.
    QString first;
    for (const QString& platform : chosen.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString problem = missingFor(platform, arguments);
        if (problem.isEmpty())
            return {};
        if (first.isEmpty())
            first = problem;
    }
    return first;
}

void ExitUnlessDisplayReachable(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString problem = MissingDisplay(arguments);
    if (problem.isEmpty())
        return;
    std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
    std::exit(NoDisplayExitStatus);
}
