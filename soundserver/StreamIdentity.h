#pragma once

// Names the siren's stream for the sound server and its mixers: application "Zelvo",
// icon "zelvo", role "alarm". Qt Multimedia sets no role and calls every stream
// "QtPulseAudio:<pid>", so an operator could not tell what it is. The role is "alarm",
// not "event": system sounds share the volume a mixer keeps for events.
//
// libpulse reads these from the environment when a connection is made, so this must run
// before anything talks to the sound server, while the program has a single thread.
void IdentifySirenStream();
