#pragma once

class PulseClient;
struct RaisedVolumes;

// How loud the siren is let out. A workstation's sound is often muted or turned down, and
// a mixer remembers what an operator did to the siren's own stream; the operator silences
// the siren with "Silenciar", not with a mixer, and an alarm nobody hears is the worst
// fault the program can have.
namespace OutputVolume {

// Below this, a device that plays the siren is raised to it: 70 % of the normal volume.
// A louder setting is left as it is.
constexpr unsigned MinDeviceVolume = 0x10000U * 7 / 10;

// For an alarm whose siren plays: the streams of process `pid` unmuted and at 100 %, the
// devices that play them unmuted and at no less than MinDeviceVolume. How each device was
// before the run's first alarm, and what was set, go into `record` (saved before the
// change). False when the process has no stream at the server (yet).
bool raise(PulseClient& client, RaisedVolumes& record, long pid);

// The devices' mute and volume put back as the record says they were, each only where it
// still has the value the program set: what someone changed meanwhile stands. The record
// is emptied (and its file removed) once the server has been asked; false, leaving it
// as it is, when the server did not answer.
bool restore(PulseClient& client, RaisedVolumes& record);

} // namespace OutputVolume
