#include "platform/v4l2/v4l2_device.h"

#include "platform/v4l2/v4l2_test_pattern.h"

#include <linux/videodev2.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int systemOpen(const char* path, int flags)
{
    return ::open(path, flags | O_CLOEXEC);
}

int systemClose(int fd)
{
    return ::close(fd);
}

// Interrupted calls are repeated, as every caller of the interface would.
int systemIoctl(int fd, unsigned long request, void* arg)
{
    int r;
    do {
        r = ::ioctl(fd, request, arg);
    } while (r == -1 && errno == EINTR);
    return r;
}

void* systemMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    return ::mmap(address, length, protection, flags, fd, offset);
}

int systemMunmap(void* address, size_t length)
{
    return ::munmap(address, length);
}

int systemPoll(struct pollfd* fds, nfds_t count, int timeout_ms)
{
    return ::poll(fds, count, timeout_ms);
}

const v4l2_ops s_system_ops = {systemOpen, systemClose,  systemIoctl,
                               systemMmap, systemMunmap, systemPoll};

// A node that captures and streams; its card name into card.
bool probeCaptureNode(const char* path, char* card, size_t size)
{
    int fd = systemOpen(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    v4l2_capability cap;
    memset(&cap, 0, sizeof cap);
    bool ok = systemIoctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    systemClose(fd);
    if (!ok) {
        return false;
    }
    uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if ((caps & V4L2_CAP_VIDEO_CAPTURE) == 0 || (caps & V4L2_CAP_STREAMING) == 0) {
        return false;
    }
    char name[sizeof cap.card + 1];
    memcpy(name, cap.card, sizeof cap.card);
    name[sizeof cap.card] = 0;
    v4l2_copy_name(card, size, name);
    return true;
}

} // namespace

void v4l2_copy_name(char* out, size_t size, const char* in)
{
    if (size == 0) {
        return;
    }
    size_t n = strnlen(in, size - 1);
    memcpy(out, in, n);
    out[n] = 0;
}

const v4l2_ops* v4l2_system_ops()
{
    return &s_system_ops;
}

const v4l2_ops* v4l2_ops_for_path(const char* path)
{
    if (path != nullptr && v4l2_test_pattern_is_device(path)) {
        return v4l2_test_pattern_ops();
    }
    return &s_system_ops;
}

int v4l2_list_devices(v4l2_device_info* out, int max, bool include_test_pattern)
{
    std::vector<int> numbers;
    if (DIR* dir = opendir("/dev")) {
        while (dirent* e = readdir(dir)) {
            if (strncmp(e->d_name, "video", 5) != 0) {
                continue;
            }
            char* end = nullptr;
            long n = strtol(e->d_name + 5, &end, 10);
            if (end != e->d_name + 5 && *end == 0 && n >= 0 && n < 4096) {
                numbers.push_back(static_cast<int>(n));
            }
        }
        closedir(dir);
    }
    std::sort(numbers.begin(), numbers.end());
    int count = 0;
    for (int n : numbers) {
        v4l2_device_info info;
        snprintf(info.path, sizeof info.path, "/dev/video%d", n);
        if (!probeCaptureNode(info.path, info.card, sizeof info.card)) {
            continue;
        }
        if (out != nullptr && count < max) {
            out[count] = info;
        }
        ++count;
    }
    if (include_test_pattern) {
        int room = out != nullptr && count < max ? max - count : 0;
        count += v4l2_test_pattern_list(room > 0 ? out + count : nullptr, room);
    }
    return count;
}
