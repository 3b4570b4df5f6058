#include "media/video/camera/camera_stream.h"

#include "common/zv_ntp/zv_ntp.h"
#include "media/media_common/latency_trace/latency_trace.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/camera/pixel_buffer.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/v4l2/v4l2_device.h"

#include <linux/videodev2.h>

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

const int STREAM_BUFFERS = 4;
const int STREAM_POLL_MS = 20;

} // namespace

enum camera_stream_buffer_state { STREAM_BUFFER_FREE, STREAM_BUFFER_QUEUED, STREAM_BUFFER_HELD };

struct camera_stream_buffer
{
    uint8_t* memory = nullptr;
    size_t length = 0;
    camera_stream_buffer_state state = STREAM_BUFFER_FREE;
    pixel_buffer pb;
};

struct camera_stream
{
    const v4l2_ops* ops = nullptr;
    int fd = -1;
    camera_frame_callback callback = nullptr;
    void* context = nullptr;
    int dev_width = 0;
    int dev_height = 0;
    int crop_width = 0;
    int crop_height = 0;
    uint32_t fourcc = 0;
    uint32_t pixel_format = 0;
    uint32_t bytesperline = 0;
    // Serialises the device calls of the stream: starting, stopping, queueing, dequeueing.
    std::mutex session_lock;
    bool muted = false;
    bool streaming = false;
    bool destroyed = false;
    camera_stream_buffer buffers[STREAM_BUFFERS];
    int buffer_count = 0;
    // One for the owner, one per buffer held by surfaces.
    std::atomic<int> references{1};
    std::atomic<bool> stop{false};
    std::thread thread;
};

namespace {

void streamFree(camera_stream* s)
{
    for (int i = 0; i < s->buffer_count; ++i) {
        if (s->buffers[i].memory != nullptr) {
            s->ops->munmap(s->buffers[i].memory, s->buffers[i].length);
        }
    }
    if (s->fd >= 0) {
        s->ops->close(s->fd);
    }
    delete s;
}

void streamUnref(camera_stream* s)
{
    if (s->references.fetch_sub(1) == 1) {
        streamFree(s);
    }
}

bool streamQueue(camera_stream* s, int index)
{
    v4l2_buffer b;
    memset(&b, 0, sizeof b);
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = static_cast<uint32_t>(index);
    if (s->ops->ioctl(s->fd, VIDIOC_QBUF, &b) != 0) {
        return false;
    }
    s->buffers[index].state = STREAM_BUFFER_QUEUED;
    return true;
}

// Under the session lock.
void streamStart(camera_stream* s)
{
    if (s->streaming) {
        return;
    }
    for (int i = 0; i < s->buffer_count; ++i) {
        if (s->buffers[i].state == STREAM_BUFFER_FREE) {
            streamQueue(s, i);
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    s->streaming = s->ops->ioctl(s->fd, VIDIOC_STREAMON, &type) == 0;
}

// Under the session lock. Stopping takes every queued buffer back.
void streamStop(camera_stream* s)
{
    if (!s->streaming) {
        return;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    s->ops->ioctl(s->fd, VIDIOC_STREAMOFF, &type);
    s->streaming = false;
    for (int i = 0; i < s->buffer_count; ++i) {
        if (s->buffers[i].state == STREAM_BUFFER_QUEUED) {
            s->buffers[i].state = STREAM_BUFFER_FREE;
        }
    }
}

// The last surface over a buffer is gone: back to the device, or kept free while stopped.
void streamBufferReleased(void* owner, pixel_buffer* pb)
{
    camera_stream* s = static_cast<camera_stream*>(owner);
    {
        std::lock_guard<std::mutex> lock(s->session_lock);
        int index = -1;
        for (int i = 0; i < s->buffer_count; ++i) {
            if (&s->buffers[i].pb == pb) {
                index = i;
            }
        }
        if (index >= 0) {
            s->buffers[index].state = STREAM_BUFFER_FREE;
            if (s->streaming && !s->destroyed) {
                streamQueue(s, index);
            }
        }
    }
    streamUnref(s);
}

void streamDeliver(camera_stream* s, int index, const v4l2_buffer& b)
{
    camera_stream_buffer& sb = s->buffers[index];
    pixel_buffer_init(&sb.pb, s->pixel_format, s->dev_width, s->dev_height, sb.memory, b.bytesused,
                      static_cast<int>(s->bytesperline), s, streamBufferReleased);
    s->references.fetch_add(1);
    videosurface* wrapped = WrapPixelBufferToSurface(&sb.pb);
    if (wrapped != nullptr) {
        wrapped->latency_trace = latency_trace_create();
        wrapped->metadata.sample_time = zv_90khz_clock();
        wrapped->metadata.ntp_time = zv_ntp_time_now();
        videosurface_set_source_creation_time(wrapped, zv_90khz_clock());
        int x = ((wrapped->width - s->crop_width) / 2) & ~1;
        int y = ((wrapped->height - s->crop_height) / 2) & ~1;
        videosurface* cropped = nullptr;
        if (s->crop_width <= wrapped->width && s->crop_height <= wrapped->height) {
            cropped = videosurface_safe_crop(wrapped, x, y, s->crop_width, s->crop_height);
        }
        if (cropped != nullptr) {
            s->callback(s->context, cropped);
            videosurface_destroy(cropped);
        }
        videosurface_destroy(wrapped);
    }
    pixel_buffer_release(&sb.pb);
}

void streamThread(camera_stream* s)
{
    while (!s->stop.load()) {
        pollfd p;
        p.fd = s->fd;
        p.events = POLLIN;
        p.revents = 0;
        bool streaming;
        {
            std::lock_guard<std::mutex> lock(s->session_lock);
            streaming = s->streaming;
        }
        if (!streaming) {
            std::this_thread::sleep_for(std::chrono::milliseconds(STREAM_POLL_MS));
            continue;
        }
        int r = s->ops->poll(&p, 1, STREAM_POLL_MS);
        if (r <= 0 || (p.revents & POLLIN) == 0) {
            if (r > 0 && (p.revents & (POLLERR | POLLNVAL | POLLHUP)) != 0) {
                // The device went away: nothing more will come.
                std::this_thread::sleep_for(std::chrono::milliseconds(STREAM_POLL_MS));
            }
            continue;
        }
        v4l2_buffer b;
        memset(&b, 0, sizeof b);
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        int index = -1;
        {
            std::lock_guard<std::mutex> lock(s->session_lock);
            if (!s->streaming || s->ops->ioctl(s->fd, VIDIOC_DQBUF, &b) != 0 ||
                b.index >= static_cast<uint32_t>(s->buffer_count)) {
                continue;
            }
            index = static_cast<int>(b.index);
            // A buffer shorter than a whole picture would let readers run past its end.
            size_t need = pixel_buffer_frame_size(s->pixel_format, s->dev_height,
                                                  static_cast<int>(s->bytesperline));
            if (b.bytesused < need || s->buffers[index].length < need) {
                s->buffers[index].state = STREAM_BUFFER_FREE;
                streamQueue(s, index);
                continue;
            }
            s->buffers[index].state = STREAM_BUFFER_HELD;
        }
        streamDeliver(s, index, b);
    }
}

// The format of the device size: NV12 when offered at that size, else YUYV; and its shortest
// frame interval.
bool streamChooseFormat(camera_stream* s, v4l2_fract* interval)
{
    bool found = false;
    for (uint32_t want :
         {static_cast<uint32_t>(V4L2_PIX_FMT_NV12), static_cast<uint32_t>(V4L2_PIX_FMT_YUYV)}) {
        for (uint32_t i = 0; !found && i < 64; ++i) {
            v4l2_frmsizeenum fs;
            memset(&fs, 0, sizeof fs);
            fs.index = i;
            fs.pixel_format = want;
            if (s->ops->ioctl(s->fd, VIDIOC_ENUM_FRAMESIZES, &fs) != 0) {
                break;
            }
            bool match = false;
            if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                match = static_cast<int>(fs.discrete.width) == s->dev_width &&
                        static_cast<int>(fs.discrete.height) == s->dev_height;
            } else {
                match = s->dev_width >= static_cast<int>(fs.stepwise.min_width) &&
                        s->dev_width <= static_cast<int>(fs.stepwise.max_width) &&
                        s->dev_height >= static_cast<int>(fs.stepwise.min_height) &&
                        s->dev_height <= static_cast<int>(fs.stepwise.max_height);
            }
            if (match) {
                found = true;
                s->fourcc = want;
            }
        }
        if (found) {
            break;
        }
    }
    if (!found) {
        return false;
    }
    // Start from a bound of 1000 s; the shortest positive interval wins, the first of equals.
    double best = 1000.0;
    interval->numerator = 0;
    interval->denominator = 0;
    for (uint32_t i = 0; i < 64; ++i) {
        v4l2_frmivalenum fi;
        memset(&fi, 0, sizeof fi);
        fi.index = i;
        fi.pixel_format = s->fourcc;
        fi.width = static_cast<uint32_t>(s->dev_width);
        fi.height = static_cast<uint32_t>(s->dev_height);
        if (s->ops->ioctl(s->fd, VIDIOC_ENUM_FRAMEINTERVALS, &fi) != 0) {
            break;
        }
        v4l2_fract f = fi.type == V4L2_FRMIVAL_TYPE_DISCRETE ? fi.discrete : fi.stepwise.min;
        if (f.denominator == 0 || f.numerator == 0) {
            continue;
        }
        double seconds = static_cast<double>(f.numerator) / f.denominator;
        if (seconds < best) {
            best = seconds;
            *interval = f;
        }
        if (fi.type != V4L2_FRMIVAL_TYPE_DISCRETE) {
            break;
        }
    }
    return true;
}

camera_stream* streamFail(camera_stream* s, int* error, int code, const char* message)
{
    if (message != nullptr) {
        printf("%s\n", message);
    }
    *error = code;
    streamFree(s);
    return nullptr;
}

} // namespace

camera_stream* camera_stream_create(camera_frame_callback callback, void* context, const char* path,
                                    int device_width, int device_height, int output_width,
                                    int output_height, bool muted, int* error)
{
    camera_stream* s = new camera_stream;
    s->callback = callback;
    s->context = context;
    s->dev_width = device_width;
    s->dev_height = device_height;
    s->crop_width = output_width;
    s->crop_height = output_height;
    s->muted = muted;
    s->ops = v4l2_ops_for_path(path);
    s->fd = s->ops->open(path, O_RDWR | O_NONBLOCK);
    if (s->fd < 0) {
        return errno == EBUSY ? streamFail(s, error, CAMERA_START_ERROR_BUSY,
                                           "MacCamera: could not lock camera device")
                              : streamFail(s, error, CAMERA_START_ERROR_INPUT,
                                           "MacCamera: failed to add input device to the session");
    }
    v4l2_fract interval;
    if (!streamChooseFormat(s, &interval)) {
        return streamFail(s, error, CAMERA_START_ERROR_FORMAT, "MacCamera: failed to set format");
    }
    v4l2_format f;
    memset(&f, 0, sizeof f);
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = static_cast<uint32_t>(device_width);
    f.fmt.pix.height = static_cast<uint32_t>(device_height);
    f.fmt.pix.pixelformat = s->fourcc;
    f.fmt.pix.field = V4L2_FIELD_NONE;
    if (s->ops->ioctl(s->fd, VIDIOC_S_FMT, &f) != 0) {
        return errno == EBUSY ? streamFail(s, error, CAMERA_START_ERROR_BUSY,
                                           "MacCamera: could not lock camera device")
                              : streamFail(s, error, CAMERA_START_ERROR_FORMAT,
                                           "MacCamera: failed to set format");
    }
    if (static_cast<int>(f.fmt.pix.width) != device_width ||
        static_cast<int>(f.fmt.pix.height) != device_height || f.fmt.pix.pixelformat != s->fourcc) {
        return streamFail(s, error, CAMERA_START_ERROR_FORMAT, "MacCamera: no supported format");
    }
    s->pixel_format =
        s->fourcc == V4L2_PIX_FMT_NV12 ? PIXEL_BUFFER_FORMAT_420F : PIXEL_BUFFER_FORMAT_YUVS;
    s->bytesperline = f.fmt.pix.bytesperline;
    uint32_t min_line =
        static_cast<uint32_t>(s->fourcc == V4L2_PIX_FMT_NV12 ? device_width : device_width * 2);
    if (s->bytesperline < min_line || s->bytesperline > 32767) {
        return streamFail(s, error, CAMERA_START_ERROR_FORMAT, "MacCamera: no supported format");
    }
    if (interval.denominator != 0) {
        v4l2_streamparm parm;
        memset(&parm, 0, sizeof parm);
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe = interval;
        s->ops->ioctl(s->fd, VIDIOC_S_PARM, &parm);
    }
    v4l2_requestbuffers rb;
    memset(&rb, 0, sizeof rb);
    rb.count = STREAM_BUFFERS;
    rb.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    rb.memory = V4L2_MEMORY_MMAP;
    if (s->ops->ioctl(s->fd, VIDIOC_REQBUFS, &rb) != 0 || rb.count == 0) {
        return errno == EBUSY ? streamFail(s, error, CAMERA_START_ERROR_BUSY,
                                           "MacCamera: could not lock camera device")
                              : streamFail(s, error, CAMERA_START_ERROR_INPUT,
                                           "MacCamera: failed to add input device to the session");
    }
    s->buffer_count = static_cast<int>(std::min<uint32_t>(rb.count, STREAM_BUFFERS));
    for (int i = 0; i < s->buffer_count; ++i) {
        v4l2_buffer b;
        memset(&b, 0, sizeof b);
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = static_cast<uint32_t>(i);
        void* m = MAP_FAILED;
        if (s->ops->ioctl(s->fd, VIDIOC_QUERYBUF, &b) == 0) {
            m = s->ops->mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, s->fd,
                             static_cast<off_t>(b.m.offset));
        }
        if (m == MAP_FAILED) {
            return streamFail(s, error, CAMERA_START_ERROR_INPUT,
                              "MacCamera: failed to add input device to the session");
        }
        s->buffers[i].memory = static_cast<uint8_t*>(m);
        s->buffers[i].length = b.length;
    }
    if (!muted) {
        std::lock_guard<std::mutex> lock(s->session_lock);
        streamStart(s);
    }
    s->thread = std::thread(streamThread, s);
    return s;
}

void camera_stream_mute(camera_stream* s, bool muted)
{
    std::lock_guard<std::mutex> lock(s->session_lock);
    if (s->muted == muted) {
        return;
    }
    if (muted) {
        streamStop(s);
    } else {
        streamStart(s);
    }
    s->muted = muted;
}

void camera_stream_destroy(camera_stream* s)
{
    if (s == nullptr) {
        return;
    }
    s->stop.store(true);
    if (s->thread.joinable()) {
        s->thread.join();
    }
    {
        std::lock_guard<std::mutex> lock(s->session_lock);
        streamStop(s);
        s->destroyed = true;
        // The device is let go now, so a new stream can take it while pictures from this one are
        // still in use downstream; their mapped memory stays until the last of them is released.
        if (s->fd >= 0) {
            s->ops->close(s->fd);
            s->fd = -1;
        }
    }
    streamUnref(s);
}
