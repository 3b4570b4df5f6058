// Frames from an authenticated peer of the remote link: arbitrary bytes through the receive path
// of a slave connection (a socketpair), which checks every frame and packet before use and stops
// at the first invalid one.
#include "media/media_framework/mf_remote.h"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The socketpair's buffer holds the whole input, so it is written before reading starts.
    if (size > 65536) {
        return 0;
    }
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        return 0;
    }
    int buffer = 1 << 20;
    setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    size_t written = 0;
    while (written < size) {
        ssize_t n = write(fds[0], data + written, size - written);
        if (n <= 0) {
            break;
        }
        written += size_t(n);
    }
    shutdown(fds[0], SHUT_WR);
    mf_remote_ip_receive_all(fds[1]);
    close(fds[0]);
    close(fds[1]);
    return 0;
}
