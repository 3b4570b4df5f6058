#include "tests/media/video/video_test_support.h"

#include "tests/support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace videotest {

std::string childOutput(const std::function<void()>& body, bool* killed)
{
    char path[] = "/tmp/video_child_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        *killed = false;
        return std::string();
    }
    int status = zvtest::runInChild([&] {
        dup2(fd, 1);
        dup2(fd, 2);
        body();
        std::fflush(stdout);
    });
    close(fd);
    std::string out = zvtest::readFile(path);
    unlink(path);
    *killed = status != -1 && WIFSIGNALED(status);
    return out;
}

} // namespace videotest
