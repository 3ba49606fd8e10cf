// Claims a PrivateFolder in a process of its own, for the tests of its lock.
//
//   privatefolder_holder PATH
//
// Prints "claimed PID" once it owns PATH (or "refused WHY" and exits 1), then holds it
// until its standard input closes or it is killed.

#include "PrivateFolder.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: privatefolder_holder PATH\n");
        return 2;
    }
    PrivateFolder folder(argv[1]);
    if (!folder.claim()) {
        std::printf("refused %s\n", folder.why().c_str());
        return 1;
    }
    std::printf("claimed %ld\n", static_cast<long>(::getpid()));
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
