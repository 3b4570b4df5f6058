#include "media/video/videosurface/videosurface.h"

#include "common/memory_allocator/memory_allocator_provider.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/whiteboard/message.h"
#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_environment/zv_thread.h"
#include "media/media_common/cpu_info/zv_cpu_info.h"
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/latency_trace/latency_trace.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/video/layout/layout_info.h"
#include "media/video/mhint/mhint.h"
#include "media/video/videosurface/videosurface_extend.h"
#include "media/video/videosurface/videosurface_internal.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

videosurface_module g_videosurface;

namespace {

zv_media_once s_surface_once;

const char* const k_format_names[16] = {"NONE", "YUV420",   "RGB32",  "YUV422",
                                        "NV12", "NV12_GPU", "RGB24",  "GREYSCALE",
                                        "NV21", "JPEG",     "RAW",    "WRAPPED_PIXELBUFFER",
                                        "RTP",  "UYVY",     "RGB565", "WHITEBOARD"};

// Where the planes of a new surface lie in its pixel block.
struct SurfacePlaneLayout
{
    uint64_t block;
    int64_t stride_y;
    int64_t stride_uv;
    int64_t stride_alpha;
    int64_t stride_other;
    uint64_t y;
    uint64_t u;
    uint64_t v;
    uint64_t uv;
    uint64_t alpha;
};

int64_t alignUp(int64_t a, int64_t n)
{
    return (a + n - 1) / n * n;
}

// Strides that are exact powers of two make rows of one column share cache sets.
int64_t avoidPowerOfTwo(int64_t stride, int64_t step)
{
    return (stride > 0 && (stride & (stride - 1)) == 0) ? stride + step : stride;
}

// Whether the pixel allocator has a size class for the block.
bool pixelBlockServable(uint64_t bytes)
{
    return bytes <= UINT32_MAX &&
           media_block_size_class(static_cast<unsigned>(bytes)) < MEDIA_BLOCK_CLASS_COUNT;
}

void surfaceLayout(videosurface_pixel_format_t fmt, int width, int height, bool alpha,
                   SurfacePlaneLayout* out)
{
    std::memset(out, 0, sizeof(*out));
    int64_t w = width > 0 ? width : 0;
    int64_t h = height > 0 ? height : 0;
    switch (fmt) {
    case VIDEOSURFACE_PIXEL_FORMAT_YUV420: {
        int64_t stride = avoidPowerOfTwo(alignUp(w + 64, 64), 64);
        int64_t H = alignUp(h + 64, 16);
        int64_t L = stride * H;
        out->stride_y = out->stride_uv = stride;
        out->block = static_cast<uint64_t>(L * 3 / 2 + 128);
        out->y = static_cast<uint64_t>(32 * stride + 32);
        out->u = static_cast<uint64_t>(L + 16 * stride + 80);
        out->v = out->u + static_cast<uint64_t>(stride / 2);
        if (alpha) {
            out->stride_alpha = avoidPowerOfTwo(alignUp(w + 64, 128), 128);
            out->alpha = static_cast<uint64_t>(L * 3 / 2 + 128);
            out->block += static_cast<uint64_t>(out->stride_alpha * H);
        }
        break;
    }
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21: {
        int64_t stride = avoidPowerOfTwo(alignUp(w + 64, 128), 128);
        int64_t H = alignUp(h + 64, 16);
        out->stride_y = out->stride_uv = stride;
        out->block = static_cast<uint64_t>(stride * H * 3 / 2);
        out->y = static_cast<uint64_t>(32 * stride + 32);
        out->uv = static_cast<uint64_t>(stride * H + 16 * stride + 32);
        break;
    }
    case VIDEOSURFACE_PIXEL_FORMAT_RGB32:
        out->stride_other = alignUp(w, 16);
        out->block = static_cast<uint64_t>(out->stride_other * alignUp(h, 16) * 4);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RGB565:
        out->stride_other = alignUp(w, 16);
        out->block = static_cast<uint64_t>(out->stride_other * alignUp(h, 16) * 2);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RGB24:
        out->stride_other = alignUp(3 * w, 64);
        out->block = static_cast<uint64_t>(out->stride_other * h);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE:
        out->stride_y = alignUp(w, 64);
        out->block = static_cast<uint64_t>(out->stride_y * h);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_YUV422:
    case VIDEOSURFACE_PIXEL_FORMAT_UYVY:
        out->stride_other = alignUp(2 * w, 64);
        out->block = static_cast<uint64_t>(out->stride_other * alignUp(h, 16));
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RAW:
        out->block = static_cast<uint64_t>(w * h);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RTP:
        out->block = sizeof(videosurface_rtp_packets);
        break;
    default:
        break;
    }
}

void surfaceCountIn()
{
    int now = g_videosurface.in_use.fetch_add(1) + 1;
    int max = g_videosurface.max_in_use.load(std::memory_order_relaxed);
    while (now > max && !g_videosurface.max_in_use.compare_exchange_weak(max, now)) {
    }
}

void surfaceLayOutPlanes(videosurface* s, unsigned flags)
{
    videosurface_pixel_format_t fmt = s->fmt;
    SurfacePlaneLayout lay;
    surfaceLayout(fmt, s->width, s->height, s->has_alpha, &lay);
    if (fmt == VIDEOSURFACE_PIXEL_FORMAT_WHITEBOARD) {
        s->mem = new whiteboard::MessageBundle();
        s->raw = s->mem;
        return;
    }
    if (lay.block == 0 && fmt != VIDEOSURFACE_PIXEL_FORMAT_RAW) {
        return; // NONE, WRAPPED_PIXELBUFFER: the producer fills the planes in.
    }
    uint8_t* mem = static_cast<uint8_t*>(
        media_block_alloc(g_videosurface.pixel_allocator, static_cast<unsigned>(lay.block)));
    zv_media_assertf(mem != nullptr, "0");
    s->mem = mem;
    switch (fmt) {
    case VIDEOSURFACE_PIXEL_FORMAT_YUV420:
        zv_media_assertf((reinterpret_cast<uintptr_t>(mem) & (64 - 1)) == 0,
                         "(((uintptr_t)mem) & (64-1))==0");
        s->stride_y = static_cast<int16_t>(lay.stride_y);
        s->stride_uv = static_cast<int16_t>(lay.stride_uv);
        s->y = mem + lay.y;
        s->u = mem + lay.u;
        s->v = mem + lay.v;
        s->border = VIDEOSURFACE_BORDER;
        zv_media_assertf((reinterpret_cast<uintptr_t>(s->y) & (16 - 1)) == 0,
                         "(((uintptr_t)s->y) & (16-1))==0");
        zv_media_assertf((reinterpret_cast<uintptr_t>(s->u) & (8 - 1)) == 0,
                         "(((uintptr_t)s->u) & (8-1))==0");
        zv_media_assertf((reinterpret_cast<uintptr_t>(s->v) & (8 - 1)) == 0,
                         "(((uintptr_t)s->v) & (8-1))==0");
        if (s->has_alpha) {
            s->stride_alpha = static_cast<int16_t>(lay.stride_alpha);
            s->alpha = mem + lay.alpha;
            zv_media_assertf((reinterpret_cast<uintptr_t>(s->alpha) & (16 - 1)) == 0,
                             "(((uintptr_t)s->alpha) & (16-1))==0");
            zv_media_assertf((static_cast<uintptr_t>(s->stride_alpha) & (16 - 1)) == 0,
                             "(((uintptr_t)s->stride_alpha) & (16-1))==0");
        }
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12:
    case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21:
        s->stride_y = static_cast<int16_t>(lay.stride_y);
        s->stride_uv = static_cast<int16_t>(lay.stride_uv);
        s->y = mem + lay.y;
        s->uv = mem + lay.uv;
        s->border = VIDEOSURFACE_BORDER;
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RGB32:
        s->stride_rgb = static_cast<int16_t>(lay.stride_other);
        s->rgb32 = reinterpret_cast<uint32_t*>(mem);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RGB565:
        s->stride_rgb = static_cast<int16_t>(lay.stride_other);
        s->rgb565 = reinterpret_cast<uint16_t*>(mem);
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RGB24:
        s->stride_rgb24 = static_cast<int16_t>(lay.stride_other);
        s->rgb24 = mem;
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE:
        s->stride_y = static_cast<int16_t>(lay.stride_y);
        s->y = mem;
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_YUV422:
    case VIDEOSURFACE_PIXEL_FORMAT_UYVY:
        s->stride_yuv422 = static_cast<int16_t>(lay.stride_other);
        s->yuv422 = mem;
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RAW:
        s->raw = mem;
        break;
    case VIDEOSURFACE_PIXEL_FORMAT_RTP: {
        videosurface_rtp_packets* table = reinterpret_cast<videosurface_rtp_packets*>(mem);
        std::memset(table, 0, sizeof(*table));
        zv_media_marker_init(&table->marker);
        break;
    }
    default:
        break;
    }
    (void)flags;
}

void surfaceDumpLocked(videosurface* s, const char* reason)
{
    platform_spin_lock(&g_videosurface.dump_lock);
    std::printf("videosurface_dump s=%p reason=%s\n", static_cast<void*>(s), reason);
    if (s != nullptr) {
        std::printf("s->marker=%x, %x\n", s->marker, s->marker2);
        std::printf("s->parent=%p\n", static_cast<void*>(s->derived_from));
    }
    std::fflush(stdout);
    platform_spin_unlock(&g_videosurface.dump_lock);
}

// ---------------------------------------------------------------------------------------------
// Release

void surfaceScheduleMemoryRelease(videosurface* s, videosurface_release_list* rl)
{
    if (s->sflags & SFLAG_MEMORY_RELEASE_SCHEDULED) {
        return;
    }
    dbgout("schedule release", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s)));
    s->sflags |= SFLAG_MEMORY_RELEASE_SCHEDULED | SFLAG_INVALID_FOR_USE;
    zv_media_assertf(rl->num_release < MAX_DESTROY_SIZE, "rl->num_release<MAX_DESTROY_SIZE");
    rl->release[rl->num_release++] = s;
}

void surfaceScheduleDestroy(videosurface* s, videosurface_release_list* rl)
{
    surfaceScheduleMemoryRelease(s, rl);
    if (s->sflags & SFLAG_DESTROY_SCHEDULED) {
        return;
    }
    dbgout("schedule destroy", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s)));
    s->sflags |= SFLAG_DESTROY_SCHEDULED;
    zv_media_assertf(rl->num_destroy < MAX_DESTROY_SIZE, "rl->num_destroy<MAX_DESTROY_SIZE");
    rl->destroy[rl->num_destroy++] = s;
}

// Under the lock.
void surfaceStrongDereference(videosurface* s, videosurface_release_list* rl)
{
    zv_media_assertf(s->strong_reference_count > 0, "s->strong_reference_count>0");
    // Atomic: videosurface_validate reads the count without the lock.
    __atomic_sub_fetch(&s->strong_reference_count, 1, __ATOMIC_RELAXED);
    if (s->strong_reference_count + s->weak_reference_count == 0) {
        surfaceScheduleDestroy(s, rl);
    } else if (s->strong_reference_count == 0) {
        surfaceScheduleMemoryRelease(s, rl);
    }
}

// Under the lock.
void surfaceWeakDereference(videosurface* s, videosurface_release_list* rl)
{
    zv_media_assertf(s->weak_reference_count > 0, "s->weak_reference_count>0");
    --s->weak_reference_count;
    if (s->strong_reference_count + s->weak_reference_count == 0) {
        surfaceScheduleDestroy(s, rl);
    }
}

// Under the lock: unlinks child (or the first version when child is null) from parent.
void surfaceDetach(videosurface* parent, videosurface* child, videosurface_release_list* rl)
{
    int i = 0;
    for (; i < VIDEOSURFACE_MAX_DERIVEES; ++i) {
        if (child ? parent->derivees[i] == child : parent->derivees[i] != nullptr) {
            break;
        }
    }
    zv_media_assertf(i != VIDEOSURFACE_MAX_DERIVEES, "i!=VIDEOSURFACE_MAX_DERIVEES");
    child = parent->derivees[i];
    dbgout("surf detatch", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parent)),
           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(child)));
    zv_media_assertf(parent->weak_reference_count != 0, "s->weak_reference_count!=0");
    zv_media_assertf(child->strong_reference_count != 0, "d->strong_reference_count!=0");
    parent->derivees[i] = nullptr;
    child->derived_from = nullptr;
    surfaceStrongDereference(child, rl);
    surfaceWeakDereference(parent, rl);
}

// Under the lock: detaches versions that nobody but their root holds any more.
void surfaceReleaseIdleVersions(videosurface* s, videosurface_release_list* rl)
{
    videosurface* parent = s->derived_from;
    if (parent != nullptr) {
        int idle = parent->derived_from ? 1 : 0;
        if (parent->strong_reference_count == idle && s->strong_reference_count == 1) {
            surfaceDetach(parent, s, rl);
            surfaceReleaseIdleVersions(parent, rl);
            return;
        }
    }
    if (s->strong_reference_count != 0) {
        return;
    }
    int held_elsewhere = 0;
    for (int i = 0; i < VIDEOSURFACE_MAX_DERIVEES; ++i) {
        videosurface* d = s->derivees[i];
        if (d == nullptr) {
            continue;
        }
        if (d->strong_reference_count == 1) {
            surfaceDetach(s, d, rl);
        } else {
            ++held_elsewhere;
        }
    }
    // One version alone finds no sibling through the root: let the root go.
    if (held_elsewhere == 1) {
        surfaceDetach(s, nullptr, rl);
    }
}

void surfaceCheckAlive(videosurface* s)
{
    zv_media_assertf(s->marker == VIDEOSURFACE_MARKER_VALUE,
                     "s->marker==VIDEOSURFACE_MARKER_VALUE");
    zv_media_assertf(s->marker2 == VIDEOSURFACE_MARKER_VALUE,
                     "s->marker2==VIDEOSURFACE_MARKER_VALUE");
    zv_media_assertf((s->sflags & SFLAG_OK_MASK) == SFLAG_OK,
                     "(s->sflags & SFLAG_OK_MASK)==SFLAG_OK");
}

void surfaceReleaseMemory(videosurface* s)
{
    dbgout("vsurf release mem", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s)));
    // The markers stay until the structure goes; sflags is read under the lock below, where
    // other threads change it.
    zv_media_assertf(s->marker == VIDEOSURFACE_MARKER_VALUE,
                     "s->marker==VIDEOSURFACE_MARKER_VALUE");
    zv_media_assertf(s->marker2 == VIDEOSURFACE_MARKER_VALUE,
                     "s->marker2==VIDEOSURFACE_MARKER_VALUE");
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);

    videosurface_lock();
    uint32_t old_flags = s->sflags;
    zv_media_assertf((old_flags & SFLAG_OK_MASK) == SFLAG_OK,
                     "(s->sflags & SFLAG_OK_MASK)==SFLAG_OK");
    zv_media_assertf((old_flags & SFLAG_INVALID_FOR_USE) != 0,
                     "(old_flags & SFLAG_INVALID_FOR_USE)!=0");
    zv_media_assertf((s->sflags & SFLAG_MEMORY_RELEASE_STARTED) == 0,
                     "(s->sflags & SFLAG_MEMORY_RELEASE_STARTED)==0");
    s->sflags |= SFLAG_MEMORY_RELEASE_STARTED;
    videosurface* owner = s->shared_derived_from;
    s->shared_derived_from = nullptr;
    videosurface_unlock();

    if (s->mh != nullptr) {
        mhint_destroy(s->mh);
        s->mh = nullptr;
    }
    if (s->layout != nullptr) {
        layout_info_destroy(s->layout);
        s->layout = nullptr;
    }
    if (s->pane_data != nullptr) {
        zv_media_control_container_destroy(s->pane_data);
        s->pane_data = nullptr;
    }
    latency_trace_safe_destroy(&s->latency_trace);

    if (s->mem != nullptr && s->fmt == VIDEOSURFACE_PIXEL_FORMAT_RTP) {
        videosurface_rtp_packets* table = static_cast<videosurface_rtp_packets*>(s->mem);
        zv_media_marker_check(&table->marker, "none");
        zv_media_assertf(table->num_packets <= MAX_RTP_SURFACE_PACKETS,
                         "rtp_surf->num_packets<=MAX_RTP_SURFACE_PACKETS");
        for (int i = 0; i < table->num_packets; ++i) {
            rtp_packet_safe_destroy(&table->packets[i]);
        }
    }
    if (s->mem != nullptr) {
        if (s->fmt == VIDEOSURFACE_PIXEL_FORMAT_WHITEBOARD) {
            delete static_cast<whiteboard::MessageBundle*>(s->mem);
        } else {
            media_block_free(g_videosurface.pixel_allocator, s->mem);
        }
    }

    // Other threads compare fmt while looking for versions: clear under the lock.
    videosurface_lock();
    s->mem = nullptr;
    s->rgb32 = nullptr;
    s->rgb565 = nullptr;
    s->rgb24 = nullptr;
    s->yuv422 = nullptr;
    s->y = s->u = s->v = s->uv = s->alpha = nullptr;
    s->raw = nullptr;
    s->stride_rgb = s->stride_rgb24 = s->stride_yuv422 = 0;
    s->stride_y = s->stride_uv = s->stride_alpha = 0;
    s->fmt = VIDEOSURFACE_PIXEL_FORMAT_NONE;
    s->sflags |= SFLAG_MEMORY_RELEASE_FINISHED;
    videosurface_unlock();
    dbgout("release finished", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s)));

    if (owner != nullptr) {
        videosurface_destroy(owner);
    }
}

// Under the lock on entry and exit: waits for another thread's memory release to finish.
void surfaceWaitUntilMemoryReleased(videosurface* s)
{
    auto start = std::chrono::steady_clock::now();
    while ((s->sflags & SFLAG_MEMORY_RELEASE_FINISHED) == 0) {
        videosurface_unlock();
        __builtin_ia32_pause();
        long long diff = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
        if (diff > 2) {
            zv_sleep(1);
        }
        zv_media_assertf(diff < 500, "diff<500");
        videosurface_lock();
    }
}

void surfaceReleaseStructure(videosurface* s)
{
    dbgout("videosurface release m&s", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s)));
    videosurface_lock();
    if (s->weak_reference_count != 0) {
        videosurface_unlock();
        surfaceDumpLocked(s, "real destroy weak ref failure");
        videosurface_lock();
    }
    zv_media_assertf(s->strong_reference_count == 0 && s->weak_reference_count == 0,
                     "(s->strong_reference_count==0)&&(s->weak_reference_count==0)");
    zv_media_assertf((s->sflags & SFLAG_MEMORY_RELEASE_SCHEDULED) != 0,
                     "(s->sflags & SFLAG_MEMORY_RELEASE_SCHEDULED)!=0");
    surfaceWaitUntilMemoryReleased(s);
    for (int i = 0; i < VIDEOSURFACE_MAX_DERIVEES; ++i) {
        zv_media_assertf(s->derivees[i] == nullptr, "s->derivees[i]==0");
    }
    zv_media_assertf(s->shared_derived_from == nullptr, "s->shared_derived_from==0");
    zv_media_assertf(s->derived_from == nullptr, "s->derived_from==0");
    if (s->marker != VIDEOSURFACE_MARKER_VALUE) {
        videosurface_unlock();
        surfaceDumpLocked(s, "destroy marker error");
        videosurface_lock();
    }
    surfaceCheckAlive(s);
    const uint32_t flags = SFLAG_MEMORY_RELEASE_SCHEDULED | SFLAG_MEMORY_RELEASE_STARTED |
                           SFLAG_MEMORY_RELEASE_FINISHED | SFLAG_INVALID_FOR_USE;
    zv_media_assertf(((s->sflags) & flags) == flags, "((s->sflags) & flags)==flags");
    void (*callback)(void*) = s->release_callback;
    void* context = s->release_context;
    videosurface_unlock();

    if (callback != nullptr) {
        callback(context);
    }
    s->marker = VIDEOSURFACE_MARKER_DEAD;
    s->marker2 = VIDEOSURFACE_MARKER_DEAD;
    s->sflags = SFLAG_DEAD;
    s->op_count = -1000;
    media_block_free(g_videosurface.structure_allocator, s);
    g_videosurface.in_use.fetch_sub(1);
}

void surfaceInitWith(MemoryAllocator* structures, MemoryAllocator* pixels)
{
    // The pools are listed in the default environment, which must exist for that; the kernels
    // are chosen from the detected processor.
    media_environment* env = nullptr;
    ensure_media_environment(&env);
    zv_cpu_info(nullptr);
    g_videosurface.structure_allocator =
        media_block_allocator_create(structures, "videosurface structure allocator", 32, 0);
    g_videosurface.pixel_allocator =
        media_block_allocator_create(pixels, "videosurface block allocator", 4, 0);
    media_environment_register_block_allocator(env, g_videosurface.structure_allocator);
    media_environment_register_block_allocator(env, g_videosurface.pixel_allocator);
    layout_init(structures);
    videosurface_set_extend_routines(videosurface_extend_routines_for_caps(zv_cpu_get_caps()));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Module

void videosurface_init(MemoryAllocator* structure_allocator, MemoryAllocator* pixel_allocator)
{
    zv_media_once_run(&s_surface_once,
                      [&] { surfaceInitWith(structure_allocator, pixel_allocator); });
}

void videosurface_ensure_init()
{
    if (zv_media_once_done(&s_surface_once)) {
        return;
    }
    zv_media_once_run(&s_surface_once, [] {
        MemoryAllocatorProvider::initialise();
        MemoryAllocator* allocator = MemoryAllocatorProviderBasic::Create(16);
        zv_media_assertf(allocator != nullptr, "allocator!=0");
        surfaceInitWith(allocator, allocator);
    });
}

void videosurface_get_stats(videosurface_stats* stats)
{
    videosurface_ensure_init();
    std::memset(stats, 0, sizeof(*stats));
    stats->surfaces_in_use = static_cast<uint32_t>(g_videosurface.in_use.load());
    stats->max_surfaces_in_use = static_cast<uint32_t>(g_videosurface.max_in_use.load());
    media_block_allocator_stats pixel;
    media_block_allocator_get_stats(g_videosurface.pixel_allocator, &pixel);
    stats->memory_in_use = pixel.superblock_bytes;
    stats->max_memory_in_use = pixel.max_superblock_bytes;
}

void videosurface_periodic_stuff()
{
    videosurface_ensure_init();
    media_block_allocator_periodic_stuff(g_videosurface.pixel_allocator);
    layout_info_periodic_stuff();
}

void videosurface_dump(videosurface* s, const char* reason)
{
    surfaceDumpLocked(s, reason);
}

const char* videosurface_pixel_format_name(videosurface_pixel_format_t fmt)
{
    return static_cast<unsigned>(fmt) <= 15 ? k_format_names[fmt] : "unknown";
}

unsigned videosurface_history_hash(unsigned h, unsigned v, const char* label)
{
    (void)label;
    return ((((h & 0x1fffff00u) << 3) | (h >> 21)) ^ (v << 8)) | ((h + 1) & 0xffu);
}

int videosurface_op_start(videosurface* s)
{
    int start = ++s->op_count;
    dbgout("opcnt start", static_cast<uint32_t>(start));
    return start;
}

void videosurface_op_stop(videosurface* s, int start)
{
    ++s->op_count;
    dbgout("opcnt stop", static_cast<uint32_t>(s->op_count));
    zv_media_assertf(s->op_count >= start, "s->op_count>=temp");
}

videosurface* videosurface_alloc_structure()
{
    videosurface* s = static_cast<videosurface*>(
        media_block_alloc(g_videosurface.structure_allocator, sizeof(videosurface)));
    if (s == nullptr) {
        return nullptr;
    }
    surfaceCountIn();
    std::memset(static_cast<void*>(s), 0, sizeof(*s));
    return s;
}

// ---------------------------------------------------------------------------------------------
// Creation and validation

int videosurface_get_position_alignment_factor(videosurface_pixel_format_t fmt)
{
    switch (fmt) {
    case VIDEOSURFACE_PIXEL_FORMAT_RGB32:
    case VIDEOSURFACE_PIXEL_FORMAT_RGB24:
    case VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE:
    case VIDEOSURFACE_PIXEL_FORMAT_RAW:
    case VIDEOSURFACE_PIXEL_FORMAT_RGB565:
        return 1;
    default:
        return 2;
    }
}

int videosurface_get_position_alignment_factor(const videosurface* s)
{
    return videosurface_get_position_alignment_factor(s->fmt);
}

uint64_t videosurface_block_size(videosurface_pixel_format_t fmt, int width, int height,
                                 unsigned flags)
{
    SurfacePlaneLayout lay;
    surfaceLayout(fmt, width, height, (flags & VIDEOSURFACE_FLAG_ALPHA) != 0, &lay);
    return pixelBlockServable(lay.block) ? lay.block : VIDEOSURFACE_BLOCK_TOO_LARGE;
}

bool videosurface_validate_dimensions(videosurface_pixel_format_t fmt, int width, int height)
{
    if (fmt == VIDEOSURFACE_PIXEL_FORMAT_WHITEBOARD) {
        return true;
    }
    if (width <= 0 || height <= 0) {
        return false;
    }
    if (fmt == VIDEOSURFACE_PIXEL_FORMAT_RAW) {
        return videosurface_block_size(fmt, width, height, 0) != VIDEOSURFACE_BLOCK_TOO_LARGE;
    }
    if (width > 4096 || height > 4096) {
        return false;
    }
    if (videosurface_get_position_alignment_factor(fmt) == 2 && ((width | height) & 1) != 0) {
        return false;
    }
    return true;
}

videosurface* videosurface_create(videosurface_pixel_format_t fmt, int width, int height,
                                  unsigned flags)
{
    videosurface_ensure_init();
    if (static_cast<unsigned>(fmt) > 15 || fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU ||
        fmt == VIDEOSURFACE_PIXEL_FORMAT_JPEG) {
        zv_media_assertf(0, "0");
    }
    if (flags & VIDEOSURFACE_FLAG_ALPHA) {
        zv_media_assertf((VIDEOSURFACE_PIXEL_FORMAT_YUV420 == fmt) ||
                             (VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU == fmt) ||
                             (VIDEOSURFACE_PIXEL_FORMAT_RGB32 == fmt),
                         "(VIDEOSURFACE_PIXEL_FORMAT_YUV420==fmt) "
                         "||(VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU==fmt) "
                         "||(VIDEOSURFACE_PIXEL_FORMAT_RGB32==fmt)");
    }
    // A picture whose block the pixel allocator cannot serve is no picture, not a crash.
    if (videosurface_block_size(fmt, width, height, flags) == VIDEOSURFACE_BLOCK_TOO_LARGE) {
        return nullptr;
    }
    // Bad sizes are refused before their block is computed from them.
    zv_media_assertf(videosurface_validate_dimensions(fmt, width, height),
                     "videosurface_validate failed dimension check %s %dx%d",
                     videosurface_pixel_format_name(fmt), width, height);

    videosurface* s = videosurface_alloc_structure();
    if (s == nullptr) {
        return nullptr;
    }
    s->width = width;
    s->height = height;
    s->fmt = fmt;
    s->strong_reference_count = 1;
    s->weak_reference_count = 0;
    s->allow_derived = 1;
    s->marker = VIDEOSURFACE_MARKER_VALUE;
    s->marker2 = VIDEOSURFACE_MARKER_VALUE;
    s->sflags = SFLAG_OK;
    s->metadata.par = guess_par_from_size(width, height);
    s->metadata.flags |= VIDEOSURFACE_PAR_MADE_UP;
    s->metadata.source_creation_time = media_clock_90khz(get_default_media_clock());
    if (flags & VIDEOSURFACE_FLAG_ALPHA) {
        s->has_alpha = 1;
    }
    surfaceLayOutPlanes(s, flags);
    videosurface_validate(s);
    dbgout("videosurface create ok", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s)),
           static_cast<uint32_t>(fmt), static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    return s;
}

void videosurface_validate(videosurface* surf)
{
    zv_media_assertf(surf != nullptr, "surf");
    dbgout("surf val", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(surf)));
    zv_media_assertf(surf->marker == VIDEOSURFACE_MARKER_VALUE,
                     "surf->marker==VIDEOSURFACE_MARKER_VALUE");
    zv_media_assertf(surf->marker2 == VIDEOSURFACE_MARKER_VALUE,
                     "surf->marker2==VIDEOSURFACE_MARKER_VALUE");
    uint32_t sflags = __atomic_load_n(&surf->sflags, __ATOMIC_RELAXED);
    dbgout("sflags", sflags);
    zv_media_assertf((sflags & SFLAG_INVALID_FOR_USE) == 0,
                     "(surf->sflags & SFLAG_INVALID_FOR_USE)==0");
    zv_media_assertf((sflags & SFLAG_OK_MASK) == SFLAG_OK,
                     "(surf->sflags & SFLAG_OK_MASK)==SFLAG_OK");
    if (surf->fmt == VIDEOSURFACE_PIXEL_FORMAT_NONE) {
        surfaceDumpLocked(surf, "validate failed");
        zv_media_assertf(0, "surf->fmt!=VIDEOSURFACE_PIXEL_FORMAT_NONE");
    }
    zv_media_assertf(videosurface_validate_dimensions(surf->fmt, surf->width, surf->height),
                     "videosurface_validate failed dimension check %s %dx%d",
                     videosurface_pixel_format_name(surf->fmt), surf->width, surf->height);
    if (surf->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
        zv_media_assertf(surf->y != nullptr, "surf->y!=0");
        zv_media_assertf((surf->u != nullptr) && (surf->v != nullptr),
                         "(surf->u!=0)&&(surf->v!=0)");
        zv_media_assertf(!surf->uv, "!surf->uv");
    }
    if (surf->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12 ||
        surf->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21) {
        zv_media_assertf(surf->y != nullptr, "surf->y!=0");
        zv_media_assertf((surf->u == nullptr) && (surf->v == nullptr),
                         "(surf->u==0)&&(surf->v==0)");
        zv_media_assertf(surf->uv != nullptr, "surf->uv");
    }
    zv_media_assertf(__atomic_load_n(&surf->strong_reference_count, __ATOMIC_RELAXED) >= 1,
                     "(surf->strong_reference_count )>=1");
}

// ---------------------------------------------------------------------------------------------
// References and release

videosurface* videosurface_reference(videosurface* s)
{
    videosurface_lock();
    int start = videosurface_op_start(s);
    zv_media_assertf(s->marker == VIDEOSURFACE_MARKER_VALUE,
                     "s->marker==VIDEOSURFACE_MARKER_VALUE");
    zv_media_assertf(s->strong_reference_count != 0, "s->strong_reference_count!=0");
    zv_media_assertf((s->sflags & SFLAG_INVALID_FOR_USE) == 0,
                     "(s->sflags & SFLAG_INVALID_FOR_USE)==0");
    __atomic_add_fetch(&s->strong_reference_count, 1, __ATOMIC_RELAXED);
    videosurface_op_stop(s, start);
    videosurface_unlock();
    dbgout("surf reference", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(s)));
    return s;
}

void videosurface_destroy(videosurface* s)
{
    videosurface_release_list rl;
    rl.num_destroy = 0;
    rl.num_release = 0;
    videosurface_lock();
    zv_media_assertf((s->sflags & SFLAG_OK_MASK) == SFLAG_OK,
                     "(s->sflags & SFLAG_OK_MASK)==SFLAG_OK");
    zv_media_assertf(s->marker == VIDEOSURFACE_MARKER_VALUE,
                     "s->marker==VIDEOSURFACE_MARKER_VALUE");
    int start = videosurface_op_start(s);
    surfaceStrongDereference(s, &rl);
    surfaceReleaseIdleVersions(s, &rl);
    videosurface_op_stop(s, start);
    videosurface_unlock();

    for (int i = 0; i < rl.num_release; ++i) {
        surfaceReleaseMemory(rl.release[i]);
    }
    for (int i = 0; i < rl.num_destroy; ++i) {
        surfaceReleaseStructure(rl.destroy[i]);
    }
}

void videosurface_safe_destroy(videosurface** surf, bool must_be_last)
{
    if (surf == nullptr || *surf == nullptr) {
        return;
    }
    if (must_be_last) {
        videosurface_lock();
        int total = (*surf)->strong_reference_count + (*surf)->weak_reference_count;
        videosurface_unlock();
        zv_media_assertf(total == 1,
                         "((*surf)->strong_reference_count + (*surf)->weak_reference_count)==1");
    }
    videosurface_destroy(*surf);
    *surf = nullptr;
}

bool videosurface_has_only_one_reference(videosurface* s)
{
    videosurface_lock();
    int strong = s->strong_reference_count - (s->derived_from ? 1 : 0);
    videosurface_unlock();
    return strong == 1;
}

void videosurface_set_release_callback(videosurface* s, void* context,
                                       void (*callback)(void* context))
{
    videosurface_lock();
    bool first = s->release_callback == nullptr;
    if (first) {
        s->release_context = context;
        s->release_callback = callback;
    }
    videosurface_unlock();
    zv_media_assertf(first, "surf->release_callback==0");
}
