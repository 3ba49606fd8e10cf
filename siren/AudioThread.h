#pragma once

class QThread;

// The one thread in which the program talks to the sound system.
//
// Qt's PulseAudio backend waits for the server on the calling thread: connecting,
// opening a stream, pausing and resuming it. A server that hangs or vanishes at the
// wrong moment would freeze whichever thread asked; here that is never the UI thread.
// The backend's connection object also belongs to the thread that first used it and
// retries a lost or absent server from that thread's event loop, so this thread lives
// as long as the application object rather than as long as any one player.
namespace AudioThread {

// Started at the first call; a QCoreApplication must exist. It is stopped, and any
// objects still living in it are deleted there, when the application object is
// destroyed.
QThread* instance();

// A sound server that hangs can hold the thread inside Qt's backend, waiting for a
// reply, so that it does not stop within a few seconds of being asked to. The process
// cannot end the usual way then: destroying a running QThread aborts, and so does
// libpulse when its main loop is freed at exit while the thread still waits in it.
// `handler` is told so, on the thread that destroys the application object, at once,
// with nothing torn down yet; it is the program's to end the process there (see
// app/ProcessEnd.h). Without a handler, or should it return, the thread is left
// running and a warning says so.
using StopTimeoutHandler = void (*)();
void setStopTimeoutHandler(StopTimeoutHandler handler);

} // namespace AudioThread
