#pragma once

#include "SoundServer.h"

class PrivateFolder;
struct RaisedVolumes;

// How loud the siren is let out. A workstation's sound is often muted or turned down, and
// a mixer remembers what an operator did to the siren's own stream; the operator silences
// the siren with "Silenciar", not with a mixer, and an alarm nobody hears is the worst
// fault the program can have.
namespace OutputVolume {

// Below this, a device that plays the siren is raised to it: 70 % of the normal volume.
// A louder setting is left as it is.
constexpr unsigned MinDeviceVolume = 0x10000U * 7 / 10;

enum class Raised {
    Done,
    NoStream, // the process has no stream at the server (yet)
    NoAnswer, // the server did not answer: nothing more was done
};

// For an alarm whose siren plays: the streams of process `pid` unmuted and at 100 %, the
// devices that play them unmuted and at no less than MinDeviceVolume. Every device is
// read before anything is changed (with flat volumes, raising a stream raises its device
// too), and how it was before the run's first alarm goes into `record`, saved in `folder`
// (none: kept in memory only) before the change; what the device has afterwards is kept
// as what the program set.
Raised raise(SoundServer& server, RaisedVolumes& record, long pid, const PrivateFolder* folder);

// The devices' mute and volume put back as the record says they were, each only where it
// still has the value the program set: what someone changed meanwhile stands. A device
// leaves the record only once the server says it is gone, or once it reads back as put
// back (or as someone else set it); the rest stays, in `folder` too. True once the record
// is empty; false when a device is left to try again (no answer, a refusal).
bool restore(SoundServer& server, RaisedVolumes& record, const PrivateFolder* folder);

} // namespace OutputVolume
