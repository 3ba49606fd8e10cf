#pragma once

// Whether a PulseAudio client can connect to a sound server right now.
//
// Qt 6.4's PulseAudio backend (a single connection object for the whole process) gives
// up for good when its attempt to connect fails on the spot, as it does when no server
// is running: from then on no sink of the process can ever open. It only retries,
// three seconds later, when a connection it had is lost. So the backend must be first
// used, and its retry must run, only while a server answers; this probe says when.
//
// The probe is a PulseClient connecting as Qt's backend does, so it finds the server
// exactly as the backend will (PULSE_SERVER, the X11 root window, client.conf, the
// user's runtime directory).
namespace PulseProbe {

enum class Result {
    Reachable,   // a connection was set up (and closed again)
    Unreachable, // no server, a server that refused, or none answered within the time
};

// Blocks the calling thread for at most `timeoutMs` (plus the time to start a client).
Result check(int timeoutMs);

} // namespace PulseProbe
