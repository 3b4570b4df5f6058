// Video capture devices through the kernel's video capture interface: one operations table per
// kind of device (the kernel's system calls, or the synthetic test-pattern device of
// v4l2_test_pattern.h), and the list of capture devices.
//
// 1. v4l2_list_devices(out, max, include_test_pattern) lists /dev/video* nodes that capture and
//    stream (in device-number order), then the test-pattern devices when asked for.
// 2. ops = v4l2_ops_for_path(path); fd = ops->open(path, O_RDWR | O_NONBLOCK); then every call on
//    that descriptor goes through the same table (ioctl, mmap, munmap, poll, close).
// Any thread. Failures return -1 with errno set, as the system calls do; EBUSY from open or from
// a buffer request means another user holds the device.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct v4l2_ops
{
    int (*open)(const char* path, int flags);
    int (*close)(int fd);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void* address, size_t length);
    int (*poll)(struct pollfd* fds, nfds_t count, int timeout_ms);
};

static const int V4L2_DEVICE_NAME_SIZE = 128;

struct v4l2_device_info
{
    // The device path, the unique id of the device; both cut to 127 bytes.
    char path[V4L2_DEVICE_NAME_SIZE];
    // The driver's card name.
    char card[V4L2_DEVICE_NAME_SIZE];
};

const v4l2_ops* v4l2_system_ops();
// The test-pattern table for a path that names a test-pattern device, else the system's.
const v4l2_ops* v4l2_ops_for_path(const char* path);

// Fills at most max entries (none with a null out; the count is still returned) and returns the
// number of capture devices found.
int v4l2_list_devices(v4l2_device_info* out, int max, bool include_test_pattern);

// Copies at most size - 1 bytes and terminates.
void v4l2_copy_name(char* out, size_t size, const char* in);
