#pragma once

#include <sys/types.h>

// Whether `pid` is a running copy of this very program, started by this user: its
// executable is ours and it belongs to our user. Our own PID is not: a file that names it
// was left by an earlier process that had the same number.
bool IsLiveCopy(pid_t pid);
