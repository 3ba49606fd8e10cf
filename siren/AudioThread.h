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

} // namespace AudioThread
