/*
 * Flushes all output streams first, because _Exit need not write buffered text.
 */
#include "ProcessEnd.h"

#include <cstdio>
#include <cstdlib>

void EndProcess(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}
