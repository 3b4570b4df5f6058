#include "tools/mf_peer/mf_peer.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    int code = mf_peer_main(argc, argv);
    fflush(stdout);
    fflush(stderr);
    // The framework's workers run until the process ends: no static destruction under them.
    _exit(code);
}
