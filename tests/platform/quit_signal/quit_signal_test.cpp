// The termination request as a readable descriptor: a SIGTERM no longer ends the process but
// marks the descriptor, once however many arrive, until it is taken.
#include "platform/quit_signal/zv_quit_signal.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool readable(int fd)
{
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

} // namespace

TEST(QuitSignal, TerminationBecomesAReadableRequestTakenOnce)
{
    // In a child: the handler stays out of the test program.
    const int status = zvtest::runInChild([] {
        const int fd = zv_quit_signal_install();
        if (fd < 0)
            _exit(2);
        if (readable(fd) || zv_quit_signal_take(fd))
            _exit(3);
        raise(SIGTERM);
        raise(SIGTERM);
        // Still alive, with one request to take.
        if (!readable(fd) || !zv_quit_signal_take(fd))
            _exit(4);
        if (readable(fd) || zv_quit_signal_take(fd))
            _exit(5);
        kill(getpid(), SIGTERM);
        if (!zv_quit_signal_take(fd))
            _exit(6);
        _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
}
