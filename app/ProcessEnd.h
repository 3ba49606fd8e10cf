#pragma once

// The end of the process: the program ends it here, and nothing else ends it by itself.
//
// Ends the process with STATUS once the program has torn down everything of its own
// (window, listener, siren, the output put back), without running the exit handlers
// that destroy the libraries' global objects.
//
// Qt 6.4's PulseAudio engine is such a global of Qt Multimedia: destroyed by an exit
// handler, it disconnects from the sound server on the main thread while its own main
// loop thread still runs, and libpulse now and then aborts the process ("Assertion
// '!e->dead' failed at ../src/pulse/mainloop.c:207, function mainloop_io_free()"; seen in
// 3 of 32 ends of a siren storm on PipeWire under load). A program that aborts on its way
// out counts as crashed, and its service manager would start it again after "Sair".
// Nothing is left for those handlers to do: standard output and error are flushed here.
[[noreturn]] void EndProcess(int status);

// From now on, a sound thread that does not stop when the application object is
// destroyed (a sound server that hangs, see AudioThread.h) ends the process there and
// then, with a warning and EXIT_SUCCESS: the program has ended all the same, and nothing
// that is left to tear down can be torn down without aborting.
void EndProcessWhenSoundThreadHangs();
