#pragma once

// Asks GNOME Shell to leave its overview. There a window is only a small thumbnail that
// takes no input and cannot be made active: an alarm window must come out of it full
// size, its buttons within reach. The request goes over the session bus and returns at
// once; it is not waited for, and where no GNOME Shell runs (or no session bus) nothing
// happens and nothing fails.
void LeaveOverview();
