/*
 * Flushes stdio, then leaves by _Exit(), both at main()'s end and from the sound thread's
 * stop-timeout handler.
 */
#include "ProcessEnd.h"

#include "AudioThread.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace {

void endAfterSoundThreadHang()
{
    qWarning("The sound thread did not stop in time (the sound server hangs); "
             "ending the program without further clean-up");
    EndProcess(EXIT_SUCCESS);
}

} // namespace

void EndProcess(int status)
{
    // Null flushes every open output stream; _Exit() would drop what they still buffer.
    std::fflush(nullptr);
    std::_Exit(status);
}

void EndProcessWhenSoundThreadHangs()
{
    AudioThread::setStopTimeoutHandler(endAfterSoundThreadHang);
}
