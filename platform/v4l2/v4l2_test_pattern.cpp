#include "platform/v4l2/v4l2_test_pattern.h"

#include "platform/v4l2/v4l2_device.h"

#include <linux/videodev2.h>

#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const int TP_MAX_BUFFERS = 8;
const char TP_PATH_PREFIX[] = "/dev/zv-test-pattern";

// 75 % bars, BT.709 studio range: white, yellow, cyan, green, magenta, red, blue, black.
const uint8_t TP_BARS[V4L2_TEST_PATTERN_BARS][3] = {
    {180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {133, 63, 52},
    {63, 193, 204},  {51, 109, 212}, {28, 212, 120}, {16, 128, 128},
};

struct TpBuffer
{
    uint8_t* memory = nullptr;
    size_t length = 0;
    bool queued = false;
    uint32_t sequence = 0;
    timeval timestamp{};
    uint32_t bytesused = 0;
};

struct TpDevice
{
    std::string path;
    v4l2_test_pattern_config config{};
    bool removed = false;
    // The descriptor that set a format or asked for buffers: the stream's owner until it closes.
    int owner_fd = -1;
    int stream_starts = 0;
    int stream_stops = 0;
    // The format and interval set.
    int format = 0;
    int interval = 0;
    uint32_t bytesperline = 0;
    uint32_t sizeimage = 0;
    std::vector<TpBuffer> buffers;
    bool streaming = false;
    uint32_t sequence = 0;
    std::chrono::steady_clock::time_point next_frame;
};

struct TpRegistry
{
    std::mutex mutex;
    std::vector<std::shared_ptr<TpDevice>> devices;
    std::map<int, std::shared_ptr<TpDevice>> open;
    // Mappings handed out per buffer memory, and the memory of buffers freed while still mapped:
    // as with a kernel driver, a mapping outlives the buffer request and the descriptor.
    std::map<const void*, int> maps;
    std::map<const void*, size_t> orphans;
    int next_number = 0;
};

TpRegistry& tpRegistry()
{
    static TpRegistry* r = new TpRegistry;
    return *r;
}

std::shared_ptr<TpDevice> tpFind(const char* path)
{
    for (auto& d : tpRegistry().devices) {
        if (d->path == path) {
            return d;
        }
    }
    return nullptr;
}

uint32_t tpSizeImage(uint32_t fourcc, int width, int height, uint32_t* bytesperline)
{
    if (fourcc == V4L2_PIX_FMT_NV12) {
        *bytesperline = static_cast<uint32_t>(width);
        return static_cast<uint32_t>(width * height * 3 / 2);
    }
    *bytesperline = static_cast<uint32_t>(width * 2);
    return static_cast<uint32_t>(width * height * 2);
}

std::chrono::nanoseconds tpFramePeriod(const TpDevice& d)
{
    const v4l2_test_pattern_format& f = d.config.formats[d.format];
    uint32_t num = f.interval_count > 0 ? f.interval_numerator[d.interval] : 1;
    uint32_t den = f.interval_count > 0 ? f.interval_denominator[d.interval] : 30;
    if (den == 0) {
        den = 30;
    }
    return std::chrono::nanoseconds(static_cast<int64_t>(num) * 1000000000LL / den);
}

// One frame into memory: bars over the top three quarters, a white block moving across the
// black bottom quarter.
void tpRender(const TpDevice& d, uint8_t* memory, uint32_t frame)
{
    const v4l2_test_pattern_format& f = d.config.formats[d.format];
    const int w = f.width;
    const int h = f.height;
    const int bars_h = h * 3 / 4 & ~1;
    const int block = std::max(2, (h / 8) & ~1);
    const int span = std::max(1, w - block);
    const int bx = static_cast<int>((frame * 8u) % static_cast<unsigned>(span)) & ~1;
    const int by = bars_h + ((h - bars_h - block) / 2 & ~1);
    auto bar = [&](int x) {
        int i = x * V4L2_TEST_PATTERN_BARS / w;
        return d.config.kind == V4L2_TEST_PATTERN_KIND_BARS_REVERSED
                   ? TP_BARS[V4L2_TEST_PATTERN_BARS - 1 - i]
                   : TP_BARS[i];
    };
    auto inBlock = [&](int x, int y) {
        return x >= bx && x < bx + block && y >= by && y < by + block;
    };
    auto colour = [&](int x, int y) -> const uint8_t* {
        static const uint8_t white[3] = {235, 128, 128};
        static const uint8_t black[3] = {16, 128, 128};
        if (y < bars_h) {
            return bar(x);
        }
        return inBlock(x, y) ? white : black;
    };
    // A row is bars, black with the block or black: each row like the one before is a copy.
    auto kind = [&](int y) { return y < bars_h ? 0 : inBlock(bx, y) ? 1 : 2; };
    const size_t stride = d.bytesperline;
    // Chroma pairs and YUYV pairs cover an odd width's last pixel too.
    const size_t even_w = static_cast<size_t>(w + 1) & ~static_cast<size_t>(1);
    if (f.fourcc == V4L2_PIX_FMT_NV12) {
        uint8_t* uv = memory + stride * h;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = memory + static_cast<size_t>(y) * stride;
            if (y > 0 && kind(y) == kind(y - 1)) {
                std::memcpy(row, row - stride, static_cast<size_t>(w));
            } else {
                for (int x = 0; x < w; ++x) {
                    row[x] = colour(x, y)[0];
                }
            }
            if ((y & 1) == 0) {
                uint8_t* c = uv + static_cast<size_t>(y / 2) * stride;
                if (y > 0 && kind(y) == kind(y - 2)) {
                    std::memcpy(c, c - stride, even_w);
                    continue;
                }
                for (int x = 0; x < w; x += 2) {
                    const uint8_t* p = colour(x, y);
                    c[x] = p[1];
                    c[x + 1] = p[2];
                }
            }
        }
        return;
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* row = memory + static_cast<size_t>(y) * stride;
        if (y > 0 && kind(y) == kind(y - 1)) {
            std::memcpy(row, row - stride, even_w * 2);
            continue;
        }
        for (int x = 0; x < w; x += 2) {
            const uint8_t* p = colour(x, y);
            const uint8_t* q = colour(x + 1, y);
            row[2 * x] = p[0];
            row[2 * x + 1] = p[1];
            row[2 * x + 2] = q[0];
            row[2 * x + 3] = p[2];
        }
    }
}

// Under the registry's lock.
void tpFreeBuffers(TpDevice& d)
{
    TpRegistry& r = tpRegistry();
    for (TpBuffer& b : d.buffers) {
        if (r.maps.count(b.memory) != 0) {
            r.orphans[b.memory] = b.length;
        } else {
            munmap(b.memory, b.length);
        }
    }
    d.buffers.clear();
}

int tpFail(int error)
{
    errno = error;
    return -1;
}

// ----- the operations table

int tpOpen(const char* path, int)
{
    TpRegistry& r = tpRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::shared_ptr<TpDevice> d = tpFind(path);
    if (!d) {
        return tpFail(ENOENT);
    }
    // A descriptor of the kernel's own keeps the numbers unique among all open files.
    int fd = eventfd(0, EFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    r.open[fd] = d;
    return fd;
}

int tpClose(int fd)
{
    TpRegistry& r = tpRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.open.find(fd);
    if (it == r.open.end()) {
        return tpFail(EBADF);
    }
    TpDevice& d = *it->second;
    if (d.owner_fd == fd) {
        d.streaming = false;
        tpFreeBuffers(d);
        d.owner_fd = -1;
    }
    r.open.erase(it);
    return ::close(fd);
}

int tpQueryCap(TpDevice& d, v4l2_capability* cap)
{
    memset(cap, 0, sizeof *cap);
    snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "zv_test_pattern");
    v4l2_copy_name(reinterpret_cast<char*>(cap->card), sizeof cap->card, d.config.card);
    snprintf(reinterpret_cast<char*>(cap->bus_info), sizeof cap->bus_info, "platform:%s",
             d.path.c_str() + 5);
    cap->version = 0x060100;
    cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
    return 0;
}

int tpEnumFmt(TpDevice& d, v4l2_fmtdesc* f)
{
    if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) {
        return tpFail(EINVAL);
    }
    std::vector<uint32_t> seen;
    for (int i = 0; i < d.config.format_count; ++i) {
        uint32_t cc = d.config.formats[i].fourcc;
        if (std::find(seen.begin(), seen.end(), cc) == seen.end()) {
            seen.push_back(cc);
        }
    }
    if (f->index >= seen.size()) {
        return tpFail(EINVAL);
    }
    uint32_t index = f->index;
    uint32_t type = f->type;
    memset(f, 0, sizeof *f);
    f->index = index;
    f->type = type;
    f->pixelformat = seen[index];
    snprintf(reinterpret_cast<char*>(f->description), sizeof f->description, "%s",
             seen[index] == V4L2_PIX_FMT_NV12 ? "Y/UV 4:2:0" : "YUYV 4:2:2");
    return 0;
}

int tpEnumFrameSizes(TpDevice& d, v4l2_frmsizeenum* s)
{
    uint32_t n = 0;
    for (int i = 0; i < d.config.format_count; ++i) {
        const v4l2_test_pattern_format& f = d.config.formats[i];
        if (f.fourcc != s->pixel_format) {
            continue;
        }
        if (n++ == s->index) {
            s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            s->discrete.width = static_cast<uint32_t>(f.width);
            s->discrete.height = static_cast<uint32_t>(f.height);
            return 0;
        }
    }
    return tpFail(EINVAL);
}

int tpFindFormat(const TpDevice& d, uint32_t fourcc, uint32_t width, uint32_t height)
{
    for (int i = 0; i < d.config.format_count; ++i) {
        const v4l2_test_pattern_format& f = d.config.formats[i];
        if (f.fourcc == fourcc && static_cast<uint32_t>(f.width) == width &&
            static_cast<uint32_t>(f.height) == height) {
            return i;
        }
    }
    return -1;
}

int tpEnumFrameIntervals(TpDevice& d, v4l2_frmivalenum* v)
{
    int i = tpFindFormat(d, v->pixel_format, v->width, v->height);
    if (i < 0 || v->index >= static_cast<uint32_t>(d.config.formats[i].interval_count)) {
        return tpFail(EINVAL);
    }
    v->type = V4L2_FRMIVAL_TYPE_DISCRETE;
    v->discrete.numerator = d.config.formats[i].interval_numerator[v->index];
    v->discrete.denominator = d.config.formats[i].interval_denominator[v->index];
    return 0;
}

void tpFillFormat(const TpDevice& d, v4l2_format* f)
{
    const v4l2_test_pattern_format& tf = d.config.formats[d.format];
    memset(&f->fmt.pix, 0, sizeof f->fmt.pix);
    f->fmt.pix.width = static_cast<uint32_t>(tf.width);
    f->fmt.pix.height = static_cast<uint32_t>(tf.height);
    f->fmt.pix.pixelformat = tf.fourcc;
    f->fmt.pix.field = V4L2_FIELD_NONE;
    f->fmt.pix.bytesperline = d.bytesperline;
    f->fmt.pix.sizeimage = d.sizeimage;
    f->fmt.pix.colorspace = V4L2_COLORSPACE_REC709;
}

int tpSetFormat(TpDevice& d, v4l2_format* f)
{
    if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) {
        return tpFail(EINVAL);
    }
    if (!d.buffers.empty()) {
        return tpFail(EBUSY);
    }
    int i = tpFindFormat(d, f->fmt.pix.pixelformat, f->fmt.pix.width, f->fmt.pix.height);
    if (i < 0) {
        // Drivers adjust rather than refuse: the first size of that pixel format, else the
        // device's first format.
        i = 0;
        for (int k = 0; k < d.config.format_count; ++k) {
            if (d.config.formats[k].fourcc == f->fmt.pix.pixelformat) {
                i = k;
                break;
            }
        }
    }
    d.format = i;
    d.interval = 0;
    const v4l2_test_pattern_format& tf = d.config.formats[i];
    d.sizeimage = tpSizeImage(tf.fourcc, tf.width, tf.height, &d.bytesperline);
    tpFillFormat(d, f);
    return 0;
}

int tpParm(TpDevice& d, v4l2_streamparm* p, bool set)
{
    if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) {
        return tpFail(EINVAL);
    }
    const v4l2_test_pattern_format& tf = d.config.formats[d.format];
    if (set) {
        const v4l2_fract& want = p->parm.capture.timeperframe;
        for (int k = 0; k < tf.interval_count; ++k) {
            if (static_cast<uint64_t>(tf.interval_numerator[k]) * want.denominator ==
                static_cast<uint64_t>(want.numerator) * tf.interval_denominator[k]) {
                d.interval = k;
            }
        }
    }
    memset(&p->parm.capture, 0, sizeof p->parm.capture);
    p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    p->parm.capture.timeperframe.numerator =
        tf.interval_count ? tf.interval_numerator[d.interval] : 1;
    p->parm.capture.timeperframe.denominator =
        tf.interval_count ? tf.interval_denominator[d.interval] : 30;
    return 0;
}

int tpRequestBuffers(TpDevice& d, v4l2_requestbuffers* rb)
{
    if (rb->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || rb->memory != V4L2_MEMORY_MMAP) {
        return tpFail(EINVAL);
    }
    if (d.streaming) {
        return tpFail(EBUSY);
    }
    tpFreeBuffers(d);
    uint32_t count = std::min<uint32_t>(rb->count, TP_MAX_BUFFERS);
    if (d.sizeimage == 0) {
        const v4l2_test_pattern_format& tf = d.config.formats[d.format];
        d.sizeimage = tpSizeImage(tf.fourcc, tf.width, tf.height, &d.bytesperline);
    }
    for (uint32_t i = 0; i < count; ++i) {
        TpBuffer b;
        b.length = d.sizeimage;
        void* m =
            mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) {
            tpFreeBuffers(d);
            return tpFail(ENOMEM);
        }
        b.memory = static_cast<uint8_t*>(m);
        d.buffers.push_back(b);
    }
    rb->count = count;
    return 0;
}

// Buffer i is found at offset i * 1 MiB of the device's memory map, as drivers hand out
// cookies rather than true offsets.
const off_t TP_OFFSET_STEP = 1 << 20;

void tpFillBuffer(const TpDevice& d, uint32_t index, v4l2_buffer* b)
{
    const TpBuffer& tb = d.buffers[index];
    memset(b, 0, sizeof *b);
    b->index = index;
    b->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b->memory = V4L2_MEMORY_MMAP;
    b->length = static_cast<uint32_t>(tb.length);
    b->m.offset = static_cast<uint32_t>(index * TP_OFFSET_STEP);
    b->bytesused = tb.bytesused;
    b->sequence = tb.sequence;
    b->timestamp = tb.timestamp;
    b->field = V4L2_FIELD_NONE;
    b->flags = tb.queued ? V4L2_BUF_FLAG_QUEUED : 0;
}

int tpBuffer(TpDevice& d, v4l2_buffer* b, unsigned long request)
{
    if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) {
        return tpFail(EINVAL);
    }
    if (request == VIDIOC_DQBUF) {
        if (!d.streaming) {
            return tpFail(EINVAL);
        }
        auto now = std::chrono::steady_clock::now();
        if (now < d.next_frame) {
            return tpFail(EAGAIN);
        }
        for (uint32_t i = 0; i < d.buffers.size(); ++i) {
            TpBuffer& tb = d.buffers[i];
            if (!tb.queued) {
                continue;
            }
            tpRender(d, tb.memory, d.sequence);
            tb.queued = false;
            tb.sequence = d.sequence++;
            tb.bytesused = d.sizeimage > d.config.short_by ? d.sizeimage - d.config.short_by : 0;
            timespec ts;
            clock_gettime(CLOCK_MONOTONIC, &ts);
            tb.timestamp.tv_sec = ts.tv_sec;
            tb.timestamp.tv_usec = ts.tv_nsec / 1000;
            d.next_frame += tpFramePeriod(d);
            // A consumer that fell behind does not get a burst of old frames.
            if (d.next_frame < now) {
                d.next_frame = now + tpFramePeriod(d);
            }
            tpFillBuffer(d, i, b);
            return 0;
        }
        return tpFail(EAGAIN);
    }
    if (b->index >= d.buffers.size() || b->memory != V4L2_MEMORY_MMAP) {
        return tpFail(EINVAL);
    }
    if (request == VIDIOC_QBUF) {
        if (d.buffers[b->index].queued) {
            return tpFail(EINVAL);
        }
        d.buffers[b->index].queued = true;
    }
    tpFillBuffer(d, b->index, b);
    return 0;
}

int tpIoctl(int fd, unsigned long request, void* arg)
{
    TpRegistry& r = tpRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.open.find(fd);
    if (it == r.open.end()) {
        return tpFail(EBADF);
    }
    TpDevice& d = *it->second;
    if (d.removed) {
        return tpFail(ENODEV);
    }
    switch (request) {
    case VIDIOC_S_FMT:
    case VIDIOC_S_PARM:
    case VIDIOC_REQBUFS:
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF:
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF:
        // As with a kernel driver, the stream belongs to one descriptor at a time.
        if (d.owner_fd >= 0 && d.owner_fd != fd) {
            return tpFail(EBUSY);
        }
        d.owner_fd = fd;
        break;
    default:
        break;
    }
    switch (request) {
    case VIDIOC_QUERYCAP:
        return tpQueryCap(d, static_cast<v4l2_capability*>(arg));
    case VIDIOC_ENUM_FMT:
        return tpEnumFmt(d, static_cast<v4l2_fmtdesc*>(arg));
    case VIDIOC_ENUM_FRAMESIZES:
        return tpEnumFrameSizes(d, static_cast<v4l2_frmsizeenum*>(arg));
    case VIDIOC_ENUM_FRAMEINTERVALS:
        return tpEnumFrameIntervals(d, static_cast<v4l2_frmivalenum*>(arg));
    case VIDIOC_S_FMT:
        return tpSetFormat(d, static_cast<v4l2_format*>(arg));
    case VIDIOC_G_FMT:
        tpFillFormat(d, static_cast<v4l2_format*>(arg));
        return 0;
    case VIDIOC_S_PARM:
        return tpParm(d, static_cast<v4l2_streamparm*>(arg), true);
    case VIDIOC_G_PARM:
        return tpParm(d, static_cast<v4l2_streamparm*>(arg), false);
    case VIDIOC_REQBUFS:
        return tpRequestBuffers(d, static_cast<v4l2_requestbuffers*>(arg));
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF:
        return tpBuffer(d, static_cast<v4l2_buffer*>(arg), request);
    case VIDIOC_STREAMON:
        if (!d.streaming) {
            ++d.stream_starts;
            d.streaming = true;
            d.next_frame = std::chrono::steady_clock::now() + tpFramePeriod(d);
        }
        return 0;
    case VIDIOC_STREAMOFF:
        d.stream_stops += d.streaming ? 1 : 0;
        d.streaming = false;
        for (TpBuffer& b : d.buffers) {
            b.queued = false;
        }
        return 0;
    default:
        return tpFail(ENOTTY);
    }
}

void* tpMmap(void*, size_t length, int, int, int fd, off_t offset)
{
    TpRegistry& r = tpRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.open.find(fd);
    if (it == r.open.end() || it->second->owner_fd != fd || offset % TP_OFFSET_STEP != 0) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    size_t index = static_cast<size_t>(offset / TP_OFFSET_STEP);
    TpDevice& d = *it->second;
    if (index >= d.buffers.size() || length > d.buffers[index].length) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    ++r.maps[d.buffers[index].memory];
    return d.buffers[index].memory;
}

// A buffer's memory goes when its request is undone or its descriptor closes, or, if it is still
// mapped then, with its last mapping.
int tpMunmap(void* address, size_t)
{
    TpRegistry& r = tpRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.maps.find(address);
    if (it == r.maps.end()) {
        return tpFail(EINVAL);
    }
    if (--it->second > 0) {
        return 0;
    }
    r.maps.erase(it);
    auto orphan = r.orphans.find(address);
    if (orphan != r.orphans.end()) {
        munmap(address, orphan->second);
        r.orphans.erase(orphan);
    }
    return 0;
}

int tpPoll(struct pollfd* fds, nfds_t count, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int ready = 0;
        auto wake = deadline;
        {
            TpRegistry& r = tpRegistry();
            std::lock_guard<std::mutex> lock(r.mutex);
            auto now = std::chrono::steady_clock::now();
            for (nfds_t i = 0; i < count; ++i) {
                fds[i].revents = 0;
                auto it = r.open.find(fds[i].fd);
                if (it == r.open.end()) {
                    fds[i].revents = POLLNVAL;
                    ++ready;
                    continue;
                }
                TpDevice& d = *it->second;
                if (d.removed) {
                    fds[i].revents = POLLERR;
                    ++ready;
                    continue;
                }
                bool queued = false;
                for (const TpBuffer& b : d.buffers) {
                    queued = queued || b.queued;
                }
                if (!d.streaming || !queued || d.owner_fd != fds[i].fd) {
                    continue;
                }
                if (now >= d.next_frame) {
                    fds[i].revents = fds[i].events & (POLLIN | POLLRDNORM);
                    ready += fds[i].revents != 0;
                } else if (d.next_frame < wake) {
                    wake = d.next_frame;
                }
            }
            if (ready > 0 || timeout_ms == 0 || now >= deadline) {
                return ready;
            }
        }
        // Waits in short steps so that buffers queued meanwhile are noticed.
        auto step = std::min(wake - std::chrono::steady_clock::now(),
                             std::chrono::steady_clock::duration(std::chrono::milliseconds(5)));
        if (step > std::chrono::steady_clock::duration::zero()) {
            std::this_thread::sleep_for(step);
        }
    }
}

const v4l2_ops s_test_pattern_ops = {tpOpen, tpClose, tpIoctl, tpMmap, tpMunmap, tpPoll};

} // namespace

void v4l2_test_pattern_default_config(v4l2_test_pattern_config* config, const char* card,
                                      v4l2_test_pattern_kind kind)
{
    memset(config, 0, sizeof *config);
    v4l2_copy_name(config->card, sizeof config->card, card);
    config->kind = kind;
    const uint32_t fourccs[2] = {V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_YUYV};
    const int sizes[4][2] = {{320, 240}, {640, 480}, {1280, 720}, {1280, 1024}};
    for (uint32_t cc : fourccs) {
        for (const auto& s : sizes) {
            v4l2_test_pattern_format& f = config->formats[config->format_count++];
            f.fourcc = cc;
            f.width = s[0];
            f.height = s[1];
            f.interval_numerator[0] = 1;
            f.interval_denominator[0] = 30;
            f.interval_numerator[1] = 1;
            f.interval_denominator[1] = 15;
            f.interval_count = 2;
        }
    }
}

std::string v4l2_test_pattern_add(const v4l2_test_pattern_config* config)
{
    auto d = std::make_shared<TpDevice>();
    d->config = *config;
    d->config.card[sizeof d->config.card - 1] = 0;
    d->config.format_count =
        std::max(0, std::min(config->format_count, V4L2_TEST_PATTERN_MAX_FORMATS));
    for (int i = 0; i < d->config.format_count; ++i) {
        v4l2_test_pattern_format& f = d->config.formats[i];
        f.interval_count = std::max(0, std::min(f.interval_count, V4L2_TEST_PATTERN_MAX_INTERVALS));
        f.width &= ~1;
        f.height &= ~1;
    }
    TpRegistry& r = tpRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    d->path = TP_PATH_PREFIX + std::to_string(r.next_number++);
    r.devices.push_back(d);
    return d->path;
}

bool v4l2_test_pattern_remove(const char* path)
{
    TpRegistry& r = tpRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.devices.begin(); it != r.devices.end(); ++it) {
        if ((*it)->path == path) {
            (*it)->removed = true;
            r.devices.erase(it);
            return true;
        }
    }
    return false;
}

void v4l2_test_pattern_remove_all()
{
    TpRegistry& r = tpRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto& d : r.devices) {
        d->removed = true;
    }
    r.devices.clear();
}

int v4l2_test_pattern_count()
{
    TpRegistry& r = tpRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return static_cast<int>(r.devices.size());
}

bool v4l2_test_pattern_is_device(const char* path)
{
    TpRegistry& r = tpRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return tpFind(path) != nullptr;
}

void v4l2_test_pattern_bar_colour(int i, uint8_t* y, uint8_t* cb, uint8_t* cr)
{
    i = std::max(0, std::min(i, V4L2_TEST_PATTERN_BARS - 1));
    *y = TP_BARS[i][0];
    *cb = TP_BARS[i][1];
    *cr = TP_BARS[i][2];
}

const v4l2_ops* v4l2_test_pattern_ops()
{
    return &s_test_pattern_ops;
}

int v4l2_test_pattern_list(v4l2_device_info* out, int max)
{
    TpRegistry& r = tpRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    int count = 0;
    for (auto& d : r.devices) {
        if (out != nullptr && count < max) {
            v4l2_copy_name(out[count].path, sizeof out[count].path, d->path.c_str());
            v4l2_copy_name(out[count].card, sizeof out[count].card, d->config.card);
        }
        ++count;
    }
    return count;
}

bool v4l2_test_pattern_stream_counts(const char* path, int* starts, int* stops)
{
    TpRegistry& r = tpRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::shared_ptr<TpDevice> d = tpFind(path);
    if (!d) {
        return false;
    }
    *starts = d->stream_starts;
    *stops = d->stream_stops;
    return true;
}
