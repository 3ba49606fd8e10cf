#include "PulseProbe.h"

#include <QDeadlineTimer>
#include <QLibrary>
#include <QScopeGuard>

namespace {

// The few libpulse entry points the probe needs, with the library's opaque types.
// libpulse.so.0 has kept this interface since 2008.
struct pa_mainloop;
struct pa_mainloop_api;
struct pa_context;

constexpr int ContextReady = 4;      // PA_CONTEXT_READY
constexpr int ContextFailed = 5;     // PA_CONTEXT_FAILED
constexpr int ContextTerminated = 6; // PA_CONTEXT_TERMINATED
constexpr int NoFlags = 0;           // PA_CONTEXT_NOFLAGS, as Qt's backend connects

struct PulseApi {
    pa_mainloop* (*mainloopNew)() = nullptr;
    void (*mainloopFree)(pa_mainloop*) = nullptr;
    pa_mainloop_api* (*mainloopGetApi)(pa_mainloop*) = nullptr;
    int (*mainloopPrepare)(pa_mainloop*, int timeoutUsec) = nullptr;
    int (*mainloopPoll)(pa_mainloop*) = nullptr;
    int (*mainloopDispatch)(pa_mainloop*) = nullptr;
    pa_context* (*contextNew)(pa_mainloop_api*, const char* name) = nullptr;
    int (*contextConnect)(pa_context*, const char* server, int flags, const void* spawn) = nullptr;
    int (*contextGetState)(const pa_context*) = nullptr;
    void (*contextDisconnect)(pa_context*) = nullptr;
    void (*contextUnref)(pa_context*) = nullptr;
    bool complete = false;
};

template <typename Function>
bool bind(QLibrary& library, Function& function, const char* name)
{
    function = reinterpret_cast<Function>(library.resolve(name));
    return function != nullptr;
}

PulseApi load()
{
    PulseApi api;
    // Qt's backend is linked with this library, so it is normally loaded already; it
    // stays loaded for the life of the process.
    QLibrary library(QStringLiteral("pulse"), 0);
    if (!library.load())
        return api;
    api.complete = bind(library, api.mainloopNew, "pa_mainloop_new")
                   && bind(library, api.mainloopFree, "pa_mainloop_free")
                   && bind(library, api.mainloopGetApi, "pa_mainloop_get_api")
                   && bind(library, api.mainloopPrepare, "pa_mainloop_prepare")
                   && bind(library, api.mainloopPoll, "pa_mainloop_poll")
                   && bind(library, api.mainloopDispatch, "pa_mainloop_dispatch")
                   && bind(library, api.contextNew, "pa_context_new")
                   && bind(library, api.contextConnect, "pa_context_connect")
                   && bind(library, api.contextGetState, "pa_context_get_state")
                   && bind(library, api.contextDisconnect, "pa_context_disconnect")
                   && bind(library, api.contextUnref, "pa_context_unref");
    return api;
}

const PulseApi& pulseApi()
{
    static const PulseApi api = load();
    return api;
}

} // namespace

PulseProbe::Result PulseProbe::check(int timeoutMs)
{
    const PulseApi& pa = pulseApi();
    if (!pa.complete)
        return Result::Unknown;

    pa_mainloop* loop = pa.mainloopNew();
    if (!loop)
        return Result::Unknown;
    const auto freeLoop = qScopeGuard([&] { pa.mainloopFree(loop); });

    pa_context* context = pa.contextNew(pa.mainloopGetApi(loop), "Zelvo sound probe");
    if (!context)
        return Result::Unknown;
    const auto freeContext = qScopeGuard([&] {
        pa.contextDisconnect(context);
        pa.contextUnref(context);
    });

    if (pa.contextConnect(context, nullptr, NoFlags, nullptr) < 0)
        return Result::Unreachable;

    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const int state = pa.contextGetState(context);
        if (state == ContextReady)
            return Result::Reachable;
        if (state == ContextFailed || state == ContextTerminated)
            return Result::Unreachable;
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return Result::Unreachable;
        if (pa.mainloopPrepare(loop, int(left * 1000)) < 0 || pa.mainloopPoll(loop) < 0
            || pa.mainloopDispatch(loop) < 0)
            return Result::Unreachable;
    }
}
