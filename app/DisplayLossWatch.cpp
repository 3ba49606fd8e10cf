#include "DisplayLossWatch.h"

#include "DisplayCheck.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Read from any thread that logs, and from the exit handler.
std::atomic<xcb_connection_t*> watchedConnection{nullptr};
std::atomic<QtMessageHandler> forwardTo{nullptr};
// Written before watchedConnection is set, read only after.
std::string lostLine;

bool connectionLost()
{
    xcb_connection_t* connection = watchedConnection.load();
    return connection && xcb_connection_has_error(connection);
}

[[noreturn]] void reportLoss()
{
    // write(), not stdio: this may run inside exit(), with stdio half torn down.
    for (std::size_t done = 0; done < lostLine.size();) {
        const ssize_t written =
            ::write(STDERR_FILENO, lostLine.data() + done, lostLine.size() - done);
        if (written <= 0)
            break;
        done += std::size_t(written);
    }
    ::_exit(NoDisplayExitStatus);
}

// Xlib's default handler prints its own "XIO: fatal IO error" lines before it calls
// exit(), so Qt's Xlib connection gets one that says ours instead.
XIOErrorHandler previousIOErrorHandler = nullptr;

int onXlibIOError(Display* display)
{
    if (connectionLost())
        reportLoss();
    return previousIOErrorHandler ? previousIOErrorHandler(display) : 0;
}

void onExit()
{
    if (connectionLost())
        reportLoss();
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Once the connection is gone, Qt's own word for it is replaced by ours, and a fatal
    // message would only abort a program that is ending anyway.
    if (connectionLost()) {
        if (type == QtFatalMsg)
            reportLoss();
        return;
    }
    if (const QtMessageHandler next = forwardTo.load())
        next(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

} // namespace

DisplayLossWatch::DisplayLossWatch()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    static const bool exitHandlerInstalled = std::atexit(onExit) == 0;
    if (!exitHandlerInstalled)
        return;
    const QByteArray display = qgetenv("DISPLAY");
    lostLine = QStringLiteral("zelvo: the X display \"%1\" went away. %2\n")
                   .arg(QString::fromLocal8Bit(display), QLatin1String(NoDisplayAdvice))
                   .toLocal8Bit()
                   .toStdString();
    watchedConnection = x11->connection();
    m_previousHandler = qInstallMessageHandler(onMessage);
    forwardTo = m_previousHandler;
    previousIOErrorHandler = XSetIOErrorHandler(onXlibIOError);
    m_watching = true;
}

DisplayLossWatch::~DisplayLossWatch()
{
    if (!m_watching)
        return;
    watchedConnection = nullptr;
    XSetIOErrorHandler(previousIOErrorHandler);
    qInstallMessageHandler(m_previousHandler);
    forwardTo = nullptr;
}
