// The pipe source object.
#include "media/media_framework/mf_pipe_source.h"

#include "common/zv_media_log/zv_media_log.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/mf_internal.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/surface_fifo_basic.h"
#include "platform/spin_lock/spin_lock.h"

#include <atomic>
#include <cstddef>
#include <cstring>

struct mf_pipe_source_context
{
    video_input input; // first: the producer's output delivers here
    uint32_t marker;
    mf_global_context_t* mf;
    mf_object_t* object;
    surface_fifo_basic* fifo;
    videosurface* in_hand;
    uint64_t taken_ms;
    int dest_count;
    uint64_t dests[MF_PIPE_SOURCE_MAX_DESTS];
    mf_pipe_backchannel_data records[MF_PIPE_SOURCE_MAX_DESTS];
    PlatformSpinLock lock;
    video_backchannel_data combined;
    std::atomic<uint32_t> dropped;
    uint64_t instance;
    uint64_t handle;
    uint32_t marker_end;
};

namespace {

struct mf_pipe_source_globals
{
    PlatformSpinLock send_lock = PLATFORM_SPIN_LOCK_INIT;
    std::atomic<uint64_t> bytes_sent{0};
    std::atomic<uint32_t> surfaces_sent{0};
    std::atomic<uint32_t> surfaces_dropped{0};
    std::atomic<uint64_t> last_read_us{0};
    std::atomic<bool> inited{false};
};

mf_pipe_source_globals g_pipeSource;

#define PS_F(field) offsetof(mf_pipe_source_message_t, field)
const mf_param_desc_t ps_dest_params[] = {mf_param("mf_handle", MF_FORM_U64, PS_F(mf_handle))};
const mf_message_desc_t ps_messages[] = {
    {"add_dest", MF_FIRST_LINE_NONE, 0, 0, ps_dest_params, 1},
    {"remove_dest", MF_FIRST_LINE_NONE, 0, 0, ps_dest_params, 1},
};
const mf_receiver_desc_t ps_receiver = {"pipe_source", ps_messages, 2,
                                        uint32_t(sizeof(mf_pipe_source_message_t))};

mf_pipe_source_context* psContext(mf_object_t* object)
{
    auto* p = static_cast<mf_pipe_source_context*>(object->context);
    zv_media_marker_check(&p->marker, "mf_pipe_source");
    zv_media_marker_check(&p->marker_end, "mf_pipe_source end");
    return p;
}

void psReportDropped(mf_pipe_source_context* p)
{
    char list[577];
    unsigned used = 0;
    list[0] = 0;
    platform_spin_lock(&p->lock);
    int count = p->dest_count;
    for (int i = 0; i < count; i++) {
        used += zv_text_append(list + used, sizeof list - used, "%08x ", unsigned(p->dests[i]));
    }
    platform_spin_unlock(&p->lock);
    zv_media_logf(1, 2, "mf_pipe_source: %p dropped %d surfaces %d cur dests %s\n",
                  static_cast<void*>(p), int(p->dropped.load()), count, list);
}

void psCountDrop(mf_pipe_source_context* p)
{
    if ((p->dropped.fetch_add(1) + 1) % 1024 == 0) {
        psReportDropped(p);
    }
}

int psAddSurface(void* context, videosurface* surface)
{
    auto* p = static_cast<mf_pipe_source_context*>(context);
    bool dropped = false;
    int fullness = surface_fifo_basic_add_surface(p->fifo, surface, &dropped);
    if (dropped) {
        g_pipeSource.surfaces_dropped.fetch_add(1);
        psCountDrop(p);
    }
    mf_schedule_object(p->mf, p->object, MF_SCHEDULE_DATA);
    return fullness;
}

void psGetBackchannel(void* context, video_backchannel_data* target)
{
    auto* p = static_cast<mf_pipe_source_context*>(context);
    if (target == nullptr) {
        return;
    }
    platform_spin_lock(&p->lock);
    *target = p->combined;
    platform_spin_unlock(&p->lock);
}

// Under the source's lock.
void psRecombine(mf_pipe_source_context* p)
{
    mf_pipe_source_combine(p->records, p->dest_count, &p->combined);
}

void psCreate(mf_global_context_t* mf, mf_object_t* object)
{
    auto* p = static_cast<mf_pipe_source_context*>(
        mf_malloc(mf, sizeof(mf_pipe_source_context), "mf_pipe_source"));
    zv_media_assertf(p != nullptr, "mf_pipe_source");
    memset(static_cast<void*>(p), 0, sizeof *p);
    zv_media_marker_init(&p->marker);
    zv_media_marker_init(&p->marker_end);
    video_input_init(&p->input);
    p->input.consumer_context = p;
    p->input.push = psAddSurface;
    p->input.backchannel = psGetBackchannel;
    p->mf = mf;
    p->object = object;
    p->fifo = surface_fifo_basic_create(mf_get_media_block_allocator(mf), 8, true);
    zv_media_assertf(p->fifo != nullptr, "mf_pipe_source fifo");
    platform_spin_lock_init(&p->lock);
    psRecombine(p);
    p->instance = mf_get_handle(mf);
    p->handle = object->handle;
    object->context = p;
    mf_get_remote_stats(mf)->pipe_source_objects.fetch_add(1);
}

void psDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    mf_pipe_source_context* p = psContext(object);
    zv_media_assertf(p->input.connected_to == nullptr, "i->connected_to==0");
    video_input_destroy(&p->input);
    surface_fifo_basic_destroy(p->fifo);
    if (p->in_hand != nullptr) {
        videosurface_destroy(p->in_hand);
    }
    zv_media_marker_destroy(&p->marker, "mf_pipe_source");
    object->context = nullptr;
    mf_free(mf, p);
    mf_get_remote_stats(mf)->pipe_source_objects.fetch_sub(1);
}

void* psGetInput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return &psContext(object)->input;
}

void psAddDest(mf_global_context_t* mf, mf_pipe_source_context* p, uint64_t handle)
{
    // The destination names an instance of this process: pictures go to it by direct call.
    if (mf_find_global_context(handle) == nullptr) {
        mf_errorf(mf, p->handle, "mf_pipe_source: no instance 0x%08x%08x for a destination",
                  unsigned(handle >> 32), unsigned(handle));
        return;
    }
    const char* refused = nullptr;
    platform_spin_lock(&p->lock);
    for (int i = 0; i < p->dest_count; i++) {
        if (p->dests[i] == handle) {
            refused = "mf_pipe_source: attempt to add duplicate handle 0x%08x%08x\n";
        }
    }
    if (refused == nullptr && p->dest_count == MF_PIPE_SOURCE_MAX_DESTS) {
        refused = "mf_pipe_source: too many destinations, 0x%08x%08x refused\n";
    }
    if (refused == nullptr) {
        p->dests[p->dest_count] = handle;
        memset(&p->records[p->dest_count], 0, sizeof p->records[0]);
        p->dest_count++;
    }
    platform_spin_unlock(&p->lock);
    if (refused != nullptr) {
        mf_errorf(mf, p->handle, refused, unsigned(handle >> 32), unsigned(handle));
    }
}

void psRemoveDest(mf_global_context_t* mf, mf_pipe_source_context* p, uint64_t handle)
{
    bool found = false;
    platform_spin_lock(&p->lock);
    for (int i = 0; i < p->dest_count && !found; i++) {
        if (p->dests[i] == handle) {
            found = true;
            for (int j = i + 1; j < p->dest_count; j++) {
                p->dests[j - 1] = p->dests[j];
                p->records[j - 1] = p->records[j];
            }
            p->dest_count--;
            psRecombine(p);
        }
    }
    platform_spin_unlock(&p->lock);
    if (!found) {
        mf_errorf(mf, p->handle, "mf_pipe_source: attempt to remove unexpected handle 0x%08x%08x\n",
                  unsigned(handle >> 32), unsigned(handle));
    }
}

void psProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                      unsigned length, mf_data_block_t*)
{
    mf_pipe_source_context* p = psContext(object);
    char* copy = static_cast<char*>(mf_malloc(mf, length + 1, "pipe source message"));
    zv_media_assertf(copy != nullptr, "pipe source message");
    memcpy(copy, text, length);
    copy[length] = 0;
    mf_pipe_source_message_t m;
    unsigned number = mf_process_pipe_source_message(mf, object->handle, &m, copy, length);
    if (number == MF_PIPE_SOURCE_ADD_DEST) {
        psAddDest(mf, p, m.mf_handle);
    } else if (number == MF_PIPE_SOURCE_REMOVE_DEST) {
        psRemoveDest(mf, p, m.mf_handle);
    } else {
        mf_errorf(mf, object->handle, "mf_pipe_source: unrecognised message\n");
    }
    mf_free(mf, copy);
}

// Sends one YUV 4:2:0 picture to the destinations; false when a frame was refused.
bool psSend(mf_pipe_source_context* p, videosurface* s, const uint64_t* dests, int count)
{
    alignas(8) uint8_t frame[MF_PIPE_META_LENGTH];
    const bool checksum = mf_pipe_checksumming_enabled();
    if (checksum) {
        // The checksum covers the finished planes of a picture still being produced.
        videosurface_sync(s, VIDEOSURFACE_SYNC_LUMA | VIDEOSURFACE_SYNC_CHROMA);
    }
    mf_pipe_meta_build(frame, s, checksum);
    uint32_t bytes = 0;
    if (!mf_pipe_meta_tx(dests, count, p->instance, p->handle, frame, MF_PIPE_META_LENGTH,
                         &bytes)) {
        return false;
    }
    g_pipeSource.bytes_sent.fetch_add(bytes);
    const uint32_t w = uint32_t(s->width);
    const uint32_t h = uint32_t(s->height);
    struct
    {
        const uint8_t* start;
        uint32_t row, rows, stride;
        unsigned sync;
    } planes[3] = {{s->y, w, h, uint32_t(s->stride_y), VIDEOSURFACE_SYNC_LUMA},
                   {s->u, w / 2, h / 2, uint32_t(s->stride_uv), VIDEOSURFACE_SYNC_CHROMA},
                   {s->v, w / 2, h / 2, uint32_t(s->stride_uv), 0}};
    for (const auto& plane : planes) {
        if (plane.sync != 0) {
            videosurface_sync(s, plane.sync);
        }
        if (!mf_pipe_surface_tx(dests, count, p->instance, p->handle, plane.start, plane.row,
                                plane.rows, plane.stride, &bytes)) {
            return false;
        }
        g_pipeSource.bytes_sent.fetch_add(bytes);
    }
    return true;
}

void psRun(mf_global_context_t* mf, mf_object_t* object)
{
    mf_pipe_source_context* p = psContext(object);
    if (!platform_spin_try_lock(&g_pipeSource.send_lock)) {
        mf_schedule_object_deferred(mf, object);
        return;
    }
    uint64_t start = mf_native_clock_value(mf);
    for (int n = 0; n < 2; n++) {
        if (p->in_hand == nullptr) {
            p->in_hand = surface_fifo_basic_get_surface(p->fifo);
            if (p->in_hand == nullptr) {
                break;
            }
            p->taken_ms = mf_millisecond_clock(mf);
        }
        videosurface* s = p->in_hand;
        p->in_hand = nullptr;
        uint64_t dests[MF_PIPE_SOURCE_MAX_DESTS];
        platform_spin_lock(&p->lock);
        int count = p->dest_count;
        memcpy(dests, p->dests, sizeof(uint64_t) * unsigned(count));
        platform_spin_unlock(&p->lock);
        if (count == 0) {
            videosurface_destroy(s);
            continue;
        }
        videosurface* yuv = s;
        if (s->fmt != VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
            yuv = videosurface_convert(s, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
        }
        bool sent = yuv != nullptr && yuv->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420 &&
                    psSend(p, yuv, dests, count);
        if (sent) {
            g_pipeSource.surfaces_sent.fetch_add(uint32_t(count));
        } else {
            g_pipeSource.surfaces_dropped.fetch_add(uint32_t(count));
            psCountDrop(p);
        }
        if (yuv != nullptr && yuv != s) {
            videosurface_destroy(yuv);
        }
        videosurface_destroy(s);
    }
    platform_spin_unlock(&g_pipeSource.send_lock);
    mf_get_remote_stats(mf)->pipe_tx_time.fetch_add(mf_native_clock_value(mf) - start);
    // Two pictures a run: what is left waits for the next run, not for the next picture.
    if (surface_fifo_basic_get_fullness(p->fifo) > 0) {
        mf_schedule_object(mf, object, MF_SCHEDULE_RERUN);
    }
}

} // namespace

const mf_object_call_table_t mf_pipe_source_call_table = {
    "pipe_source", 5,          0,       1000,     psProcessMessage, nullptr, nullptr,
    psRun,         nullptr,    nullptr, psCreate, psDestroy,        nullptr, nullptr,
    nullptr,       psGetInput, 1};

unsigned mf_process_pipe_source_message(mf_global_context_t* mf, uint64_t object,
                                        mf_pipe_source_message_t* record, char* text,
                                        unsigned length)
{
    return mf_parse_message(&ps_receiver, mf, object, record, text, length, false);
}

mf_object_t* mf_pipe_find_object(uint64_t instance, uint64_t handle)
{
    mf_global_context_t* mf = mf_find_global_context(instance);
    return mf != nullptr ? mf_find_object(mf, handle) : nullptr;
}

void mf_pipe_source_combine(const mf_pipe_backchannel_data* records, int count,
                            video_backchannel_data* combined)
{
    memset(combined, 0, sizeof *combined);
    bool size = true, rate = true, counted = true;
    uint32_t width = 0, height = 0, best_rate = 0, sum = 0;
    for (int i = 0; i < count; i++) {
        const mf_pipe_backchannel_data& r = records[i];
        if (r.size_given) {
            width = r.width > width ? r.width : width;
            height = r.height > height ? r.height : height;
        } else {
            size = false;
        }
        if (r.rate_given) {
            best_rate = r.rate > best_rate ? r.rate : best_rate;
        } else {
            rate = false;
        }
        if (r.count_given) {
            sum += r.count;
        } else {
            counted = false;
        }
    }
    combined->display_size_given = size;
    combined->display_width = uint16_t(width);
    combined->display_height = uint16_t(height);
    combined->bit_rate_given = rate;
    combined->bit_rate = best_rate < 64000 ? 64000 : best_rate;
    combined->consumer_count_given = counted;
    combined->number_of_consumers = counted ? uint16_t(sum) : 0;
}

void mf_pipe_source_backchannel_rx(uint64_t source_instance, uint64_t pipe_handle,
                                   uint64_t destination_key, const mf_pipe_backchannel_data* record)
{
    mf_object_t* object = mf_pipe_find_object(source_instance, pipe_handle);
    if (object == nullptr) {
        return;
    }
    int32_t expected = MF_OBJECT_NORMAL;
    if (!object->status.compare_exchange_strong(expected, MF_OBJECT_POSTING_DATA)) {
        return;
    }
    if (object->handle == pipe_handle && object->context != nullptr &&
        object->call_table.create == mf_pipe_source_call_table.create) {
        mf_pipe_source_context* p = psContext(object);
        platform_spin_lock(&p->lock);
        for (int i = 0; i < p->dest_count; i++) {
            if (p->dests[i] == destination_key) {
                p->records[i] = *record;
            }
        }
        psRecombine(p);
        platform_spin_unlock(&p->lock);
    }
    expected = MF_OBJECT_POSTING_DATA;
    bool back = object->status.compare_exchange_strong(expected, MF_OBJECT_NORMAL);
    zv_media_assertf(back, "mf_pipe_source_backchannel_rx: status changed while posting");
}

void mf_pipe_source_get_stats(uint64_t* bytes_sent, uint32_t* surfaces_sent,
                              uint32_t* surfaces_dropped, uint64_t* elapsed_us)
{
    uint64_t now = zv_microsecond_clock();
    *bytes_sent = g_pipeSource.bytes_sent.exchange(0);
    *surfaces_sent = g_pipeSource.surfaces_sent.exchange(0);
    *surfaces_dropped = g_pipeSource.surfaces_dropped.exchange(0);
    *elapsed_us = now - g_pipeSource.last_read_us.exchange(now);
}

void mf_pipe_source_global_init()
{
    bool was = g_pipeSource.inited.exchange(true);
    zv_media_assertf(!was, "!inited");
    platform_spin_lock_init(&g_pipeSource.send_lock);
    g_pipeSource.last_read_us.store(zv_microsecond_clock());
}
