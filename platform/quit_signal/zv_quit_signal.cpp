#include "platform/quit_signal/zv_quit_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The write end of the pipe; the handler may only make async-signal-safe calls.
volatile sig_atomic_t g_writeEnd = -1;

void onTerminate(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request.
    ssize_t ignored = write(g_writeEnd, &byte, 1);
    (void)ignored;
    errno = saved;
}

} // namespace

int zv_quit_signal_install()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    g_writeEnd = ends[1];
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGTERM, &action, nullptr) != 0) {
        g_writeEnd = -1;
        close(ends[0]);
        close(ends[1]);
        return -1;
    }
    return ends[0];
}

bool zv_quit_signal_take(int fd)
{
    bool asked = false;
    char bytes[16];
    ssize_t n;
    while ((n = read(fd, bytes, sizeof bytes)) > 0) {
        asked = true;
    }
    return asked;
}
