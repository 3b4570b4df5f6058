// Frames are converted on the stream's loop thread into a spare buffer and swapped in under the
// lock, so the grabber's thread waits for a pointer swap, never for a conversion.
#include "platform/portal/zv_pipewire_capture.h"

#include "platform/portal/zv_screen_cursor.h"
#include "platform/portal/zv_screen_pixels.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>

#include <linux/dma-buf.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include <errno.h>
#include <stdio.h>

struct ZvPipewireCapture
{
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    pw_registry* registry = nullptr;
    uint32_t node = 0;
    spa_hook coreListener{};
    spa_hook streamListener{};
    spa_hook registryListener{};
    int format = ZV_SCREEN_PIXELS_NONE;
    int width = 0; // of the negotiated format
    int height = 0;
    bool dmabuf = false; // the format carries a modifier: the buffers are DMA-BUFs
    uint64_t modifier = 0;
    bool unreadableSaid = false;
    std::atomic<bool> ended{false};
    // The loop thread's buffer, the newest picture, the reader's picture.
    std::vector<uint8_t> spare;
    int spareWidth = 0;
    int spareHeight = 0;
    std::mutex lock;
    std::vector<uint8_t> latest;
    int latestWidth = 0;
    int latestHeight = 0;
    uint32_t sequence = 0;
    std::vector<uint8_t> taken;
    int takenWidth = 0;
    int takenHeight = 0;
    uint32_t takenSequence = 0;
    ZvScreenCursor cursor; // under the lock
};

namespace {

// The one layout of a DMA-BUF the mapping reads: rows one after the other (DRM_FORMAT_MOD_LINEAR).
// A tiled or compressed buffer read through a plain mapping would give scrambled pixels.
const uint64_t LINEAR_MODIFIER = 0;

// The formats offered: with the linear modifier first (DMA-BUF buffers, which a producer on a
// GPU prefers), then without one (shared memory). The grabber's own byte order first in each;
// the others are converted.
const spa_pod* formatParam(spa_pod_builder* b, bool dmabuf)
{
    spa_rectangle size = SPA_RECTANGLE(1920, 1080), minSize = SPA_RECTANGLE(1, 1),
                  maxSize = SPA_RECTANGLE(8192, 8192);
    spa_fraction rate = SPA_FRACTION(30, 1), minRate = SPA_FRACTION(0, 1),
                 maxRate = SPA_FRACTION(360, 1);
    spa_pod_frame frame;
    spa_pod_builder_push_object(b, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(
        b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(11, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA,
                               SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR,
                               SPA_VIDEO_FORMAT_ABGR, SPA_VIDEO_FORMAT_RGB, SPA_VIDEO_FORMAT_BGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate, &minRate, &maxRate), 0);
    if (dmabuf) {
        spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_modifier,
                             SPA_POD_PROP_FLAG_MANDATORY | SPA_POD_PROP_FLAG_DONT_FIXATE);
        spa_pod_frame choice;
        spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Enum, 0);
        spa_pod_builder_long(b, int64_t(LINEAR_MODIFIER)); // the default, then the list
        spa_pod_builder_long(b, int64_t(LINEAR_MODIFIER));
        spa_pod_builder_pop(b, &choice);
    }
    return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &frame));
}

void onParamChanged(void* data, uint32_t id, const spa_pod* param)
{
    auto* c = static_cast<ZvPipewireCapture*>(data);
    if (id != SPA_PARAM_Format || param == nullptr)
        return;
    uint32_t mediaType = 0, mediaSubtype = 0;
    spa_video_info_raw info{};
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
        mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw ||
        spa_format_video_raw_parse(param, &info) < 0)
        return;
    c->format = zv_screen_pixels_of_video_format(info.format);
    c->width = int(info.size.width);
    c->height = int(info.size.height);
    c->dmabuf = (info.flags & SPA_VIDEO_FLAG_MODIFIER) != 0;
    c->modifier = info.modifier;
    printf("screen share pipewire: format %u, %d x %d, %s\n", unsigned(info.format), c->width,
           c->height, c->dmabuf ? "DMA-BUF" : "shared memory");
    if (c->dmabuf && c->modifier != LINEAR_MODIFIER) {
        // Only the linear layout was offered: a producer that chose another one is refused.
        printf("screen share pipewire: refused the modifier 0x%llx\n",
               static_cast<unsigned long long>(c->modifier));
        pw_stream_set_error(c->stream, -EINVAL, "only linear DMA-BUFs can be read");
        return;
    }
    uint8_t buffer[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[4];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int(c->dmabuf ? (1 << SPA_DATA_DmaBuf)
                                           : (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_VideoCrop), SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    // Room for the cursor and its image, where the portal sends the cursor beside the pictures.
    const int cursorMeta = int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap));
    params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
        SPA_POD_Id(SPA_META_Cursor), SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(cursorMeta + 64 * 64 * 4, cursorMeta + 4,
                                 cursorMeta +
                                     ZV_SCREEN_CURSOR_MAX_SIZE * ZV_SCREEN_CURSOR_MAX_SIZE * 4)));
    pw_stream_update_params(c->stream, params, 4);
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error)
{
    auto* c = static_cast<ZvPipewireCapture*>(data);
    printf("screen share pipewire: stream %s%s%s\n", pw_stream_state_as_string(state),
           error ? ": " : "", error ? error : "");
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
        c->ended = true;
}

// One buffer into the spare picture; false when it holds no picture.
bool convert(ZvPipewireCapture* c, spa_buffer* buffer)
{
    const spa_meta_header* header = static_cast<const spa_meta_header*>(
        spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
    if (header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED))
        return false;
    if (buffer->n_datas < 1 || c->format == ZV_SCREEN_PIXELS_NONE)
        return false;
    spa_data& d = buffer->datas[0];
    if (d.chunk == nullptr || d.chunk->size == 0 || (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))
        return false; // only the cursor moved, or nothing came
    const int bytes = zv_screen_pixels_size(c->format);
    const size_t stride = d.chunk->stride > 0 ? size_t(d.chunk->stride) : size_t(c->width) * bytes;
    int x = 0, y = 0, width = c->width, height = c->height;
    const spa_meta_region* crop = static_cast<const spa_meta_region*>(
        spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
    if (crop != nullptr && spa_meta_region_is_valid(crop) && crop->region.position.x >= 0 &&
        crop->region.position.y >= 0 &&
        crop->region.position.x + int64_t(crop->region.size.width) <= c->width &&
        crop->region.position.y + int64_t(crop->region.size.height) <= c->height) {
        x = crop->region.position.x;
        y = crop->region.position.y;
        width = int(crop->region.size.width);
        height = int(crop->region.size.height);
    }
    const size_t offset = d.chunk->offset;
    const size_t needed = offset + (size_t(y) + height - 1) * stride + (size_t(x) + width) * bytes;
    if (width <= 0 || height <= 0 || needed > d.maxsize)
        return false;
    // A DMA-BUF is read only in the linear layout the format agreed; the stream does not map
    // one, so it is mapped for this read.
    if (d.type == SPA_DATA_DmaBuf && (!c->dmabuf || c->modifier != LINEAR_MODIFIER)) {
        if (!c->unreadableSaid)
            printf("screen share pipewire: a DMA-BUF of modifier 0x%llx cannot be read\n",
                   static_cast<unsigned long long>(c->modifier));
        c->unreadableSaid = true;
        return false;
    }
    void* mapped = nullptr;
    const uint8_t* base = static_cast<const uint8_t*>(d.data);
    if (base == nullptr && d.type == SPA_DATA_DmaBuf && d.fd >= 0) {
        mapped = mmap(nullptr, d.maxsize + d.mapoffset, PROT_READ, MAP_SHARED, int(d.fd), 0);
        if (mapped == MAP_FAILED)
            return false;
        base = static_cast<const uint8_t*>(mapped) + d.mapoffset;
    }
    if (base == nullptr)
        return false;
    dma_buf_sync sync = {DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ};
    if (d.type == SPA_DATA_DmaBuf)
        ioctl(int(d.fd), DMA_BUF_IOCTL_SYNC, &sync);
    c->spare.resize(size_t(width) * height * 4);
    const bool ok =
        zv_screen_pixels_to_bgra(c->format, base + offset + size_t(y) * stride + size_t(x) * bytes,
                                 stride, width, height, c->spare.data(), size_t(width) * 4);
    if (d.type == SPA_DATA_DmaBuf) {
        sync.flags = DMA_BUF_SYNC_END | DMA_BUF_SYNC_READ;
        ioctl(int(d.fd), DMA_BUF_IOCTL_SYNC, &sync);
    }
    if (mapped != nullptr)
        munmap(mapped, d.maxsize + d.mapoffset);
    c->spareWidth = width;
    c->spareHeight = height;
    return ok;
}

void onProcess(void* data)
{
    auto* c = static_cast<ZvPipewireCapture*>(data);
    // Only the newest waiting buffer is read; older ones go back at once.
    pw_buffer* newest = nullptr;
    while (pw_buffer* b = pw_stream_dequeue_buffer(c->stream)) {
        if (newest != nullptr)
            pw_stream_queue_buffer(c->stream, newest);
        newest = b;
    }
    if (newest == nullptr)
        return;
    // The cursor may move in a buffer that brings no picture.
    if (spa_meta* m = spa_buffer_find_meta(newest->buffer, SPA_META_Cursor)) {
        std::lock_guard<std::mutex> lock(c->lock);
        zv_screen_cursor_read(m->data, m->size, &c->cursor);
    }
    if (convert(c, newest->buffer)) {
        std::lock_guard<std::mutex> lock(c->lock);
        c->latest.swap(c->spare);
        c->latestWidth = c->spareWidth;
        c->latestHeight = c->spareHeight;
        c->sequence++;
    }
    pw_stream_queue_buffer(c->stream, newest);
}

void onCoreError(void* data, uint32_t id, int, int res, const char* message)
{
    auto* c = static_cast<ZvPipewireCapture*>(data);
    printf("screen share pipewire: error on %u: %d %s\n", id, res, message ? message : "");
    if (id == PW_ID_CORE)
        c->ended = true;
}

// The producer's node going away ends the cast: the stream itself only pauses then, waiting for
// another producer to link to.
void onGlobalRemoved(void* data, uint32_t id)
{
    auto* c = static_cast<ZvPipewireCapture*>(data);
    if (id == c->node) {
        printf("screen share pipewire: the cast's node %u went\n", id);
        c->ended = true;
    }
}

pw_registry_events registryEvents()
{
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global_remove = onGlobalRemoved;
    return e;
}

pw_stream_events streamEvents()
{
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = onStateChanged;
    e.param_changed = onParamChanged;
    e.process = onProcess;
    return e;
}

pw_core_events coreEvents()
{
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = onCoreError;
    return e;
}

const pw_stream_events STREAM_EVENTS = streamEvents();
const pw_core_events CORE_EVENTS = coreEvents();
const pw_registry_events REGISTRY_EVENTS = registryEvents();

} // namespace

ZvPipewireCapture* zv_pipewire_capture_open(int fd, uint32_t node)
{
    pw_init(nullptr, nullptr);
    auto* c = new ZvPipewireCapture;
    c->node = node;
    c->loop = pw_thread_loop_new("zv-screen-cast", nullptr);
    if (c->loop == nullptr) {
        close(fd);
        delete c;
        return nullptr;
    }
    c->context = pw_context_new(pw_thread_loop_get_loop(c->loop), nullptr, 0);
    if (c->context == nullptr || pw_thread_loop_start(c->loop) < 0) {
        close(fd);
        zv_pipewire_capture_close(c);
        return nullptr;
    }
    pw_thread_loop_lock(c->loop);
    c->core = pw_context_connect_fd(c->context, fd, nullptr, 0); // owns fd from here on
    if (c->core != nullptr) {
        pw_core_add_listener(c->core, &c->coreListener, &CORE_EVENTS, c);
        c->registry = pw_core_get_registry(c->core, PW_VERSION_REGISTRY, 0);
        if (c->registry != nullptr)
            pw_registry_add_listener(c->registry, &c->registryListener, &REGISTRY_EVENTS, c);
        c->stream =
            pw_stream_new(c->core, "zv screen share",
                          pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                            "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    }
    bool ok = c->stream != nullptr;
    if (ok) {
        pw_stream_add_listener(c->stream, &c->streamListener, &STREAM_EVENTS, c);
        uint8_t buffer[2048];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[2] = {formatParam(&b, true), formatParam(&b, false)};
        ok = pw_stream_connect(
                 c->stream, PW_DIRECTION_INPUT, node,
                 pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params,
                 2) == 0;
    }
    pw_thread_loop_unlock(c->loop);
    if (!ok) {
        printf("screen share pipewire: cannot connect to node %u\n", node);
        zv_pipewire_capture_close(c);
        return nullptr;
    }
    return c;
}

bool zv_pipewire_capture_frame(ZvPipewireCapture* c, ZvPipewireImage* out)
{
    {
        std::lock_guard<std::mutex> lock(c->lock);
        if (c->sequence != c->takenSequence) {
            c->taken.swap(c->latest);
            c->takenWidth = c->latestWidth;
            c->takenHeight = c->latestHeight;
            c->takenSequence = c->sequence;
        }
    }
    if (c->takenSequence == 0)
        return false;
    *out = {c->taken.data(), c->takenWidth, c->takenHeight, c->takenWidth * 4, c->takenSequence};
    return true;
}

bool zv_pipewire_capture_cursor(ZvPipewireCapture* c, ZvScreenCursor* out)
{
    std::lock_guard<std::mutex> lock(c->lock);
    if (!c->cursor.shown)
        return false;
    *out = c->cursor;
    return true;
}

bool zv_pipewire_capture_ended(ZvPipewireCapture* c)
{
    return c->ended;
}

void zv_pipewire_capture_close(ZvPipewireCapture* c)
{
    if (c == nullptr)
        return;
    if (c->loop != nullptr)
        pw_thread_loop_stop(c->loop);
    if (c->stream != nullptr)
        pw_stream_destroy(c->stream);
    if (c->registry != nullptr)
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(c->registry));
    if (c->core != nullptr)
        pw_core_disconnect(c->core);
    if (c->context != nullptr)
        pw_context_destroy(c->context);
    if (c->loop != nullptr)
        pw_thread_loop_destroy(c->loop);
    delete c;
    pw_deinit();
}
