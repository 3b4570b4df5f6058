// The pipe sink object and the reassembly of pictures from pipe frames.
#include "media/media_framework/mf_pipe_sink.h"

#include "common/text_utils/zv_printf.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/mf_internal.h"
#include "media/media_framework/mf_pipe_source.h"
#include "media/media_framework/mf_remote.h"
#include "media/video/scale/scale.h"
#include "media/video/video_connection/video_connection.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/surface_fifo_basic.h"
#include "media/video/videoutils/videoutils_draw.h"

#include <atomic>
#include <cstring>

unsigned long long (*mf_pipe_sink_clock_ms)() = zv_millisecond_clock;

struct mf_pipe_sink_output
{
    uint16_t index;
    mf_pipe_sink_output* next;
    video_output connection;
};

struct mf_pipe_sink_context
{
    uint32_t marker;
    mf_pipe_sink_output* outputs;
    surface_fifo_basic* fifo;
    mf_global_context_t* mf;
    uint64_t instance;
    std::atomic<uint8_t> source_configured;
    uint64_t source_instance;
    mf_pipe_backchannel_data last_sent;
    uint32_t sent_count;
    uint64_t last_sent_ms;
};

namespace {

struct mf_pipe_sink_slot
{
    bool in_use;
    uint64_t destination;
    uint64_t source_instance;
    uint64_t pipe_handle;
    alignas(8) uint8_t meta[MF_PIPE_META_LENGTH];
    uint32_t written;
    uint32_t expected;
    uint64_t arrival_ms;
    videosurface* surface;
};

struct mf_pipe_sink_globals
{
    // Used only inside the transport's lock.
    mf_pipe_sink_slot slots[MF_PIPE_SINK_SLOTS];
    std::atomic<uint64_t> bytes_received{0};
    std::atomic<uint32_t> surfaces_posted{0};
    std::atomic<uint32_t> errors{0};
    std::atomic<uint64_t> last_read_us{0};
    std::atomic<bool> inited{false};
};

mf_pipe_sink_globals g_pipeSink;

mf_pipe_sink_context* pkContext(mf_object_t* object)
{
    auto* k = static_cast<mf_pipe_sink_context*>(object->context);
    zv_media_marker_check(&k->marker, "mf_pipe_sink");
    return k;
}

void pkError()
{
    g_pipeSink.errors.fetch_add(1);
}

void pkFreeSlot(mf_pipe_sink_slot* slot)
{
    if (slot->surface != nullptr) {
        videosurface_destroy(slot->surface);
    }
    slot->surface = nullptr;
    slot->in_use = false;
}

mf_pipe_sink_slot* pkFindSlot(uint64_t destination, uint64_t source_instance, uint64_t pipe)
{
    for (mf_pipe_sink_slot& slot : g_pipeSink.slots) {
        if (slot.in_use && slot.destination == destination &&
            slot.source_instance == source_instance && slot.pipe_handle == pipe) {
            return &slot;
        }
    }
    return nullptr;
}

void pkCreate(mf_global_context_t* mf, mf_object_t* object)
{
    auto* k = static_cast<mf_pipe_sink_context*>(
        mf_malloc(mf, sizeof(mf_pipe_sink_context), "mf_pipe_sink"));
    zv_media_assertf(k != nullptr, "mf_pipe_sink");
    memset(static_cast<void*>(k), 0, sizeof *k);
    zv_media_marker_init(&k->marker);
    k->fifo = surface_fifo_basic_create(mf_get_media_block_allocator(mf), 8, true);
    zv_media_assertf(k->fifo != nullptr, "mf_pipe_sink fifo");
    k->mf = mf;
    k->instance = mf_get_handle(mf);
    object->context = k;
    mf_get_remote_stats(mf)->pipe_sink_objects.fetch_add(1);
}

void pkDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    mf_pipe_sink_context* k = pkContext(object);
    for (mf_pipe_sink_output* o = k->outputs; o != nullptr;) {
        zv_media_assertf(o->connection.connected_to == nullptr, "o->connected_to==0");
        video_output_destroy(&o->connection);
        mf_pipe_sink_output* next = o->next;
        mf_free(mf, o);
        o = next;
    }
    surface_fifo_basic_destroy(k->fifo);
    zv_media_marker_destroy(&k->marker, "mf_pipe_sink");
    object->context = nullptr;
    mf_free(mf, k);
    mf_get_remote_stats(mf)->pipe_sink_objects.fetch_sub(1);
}

void* pkGetOutput(mf_global_context_t* mf, mf_object_t* object, uint16_t index)
{
    mf_pipe_sink_context* k = pkContext(object);
    for (mf_pipe_sink_output* o = k->outputs; o != nullptr; o = o->next) {
        if (o->index == index) {
            return &o->connection;
        }
    }
    auto* o = static_cast<mf_pipe_sink_output*>(
        mf_malloc(mf, sizeof(mf_pipe_sink_output), "mf_pipe_sink output"));
    zv_media_assertf(o != nullptr, "mf_pipe_sink output");
    memset(static_cast<void*>(o), 0, sizeof *o);
    o->index = index;
    video_output_init(&o->connection);
    o->next = k->outputs;
    k->outputs = o;
    return &o->connection;
}

void pkProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                      unsigned length, mf_data_block_t*)
{
    char name[64];
    unsigned n = 0;
    while (n < length && n + 1 < sizeof name && text[n] != '\n' && text[n] != 0) {
        name[n] = text[n];
        n++;
    }
    name[n] = 0;
    mf_errorf(mf, object->handle, "Unrecognised message %s to pipe_sink.", name);
    mf_errorf(mf, object->handle, "mf_pipe_sink: unrecognised message\n");
}

// Posts a complete picture to its sink object; false when it was dropped.
bool pkPostSurface(uint64_t destination, uint64_t source_instance, uint64_t pipe,
                   videosurface* surface)
{
    mf_object_t* object = mf_pipe_find_object(destination, pipe);
    if (object == nullptr) {
        return false;
    }
    int32_t expected = MF_OBJECT_NORMAL;
    if (!object->status.compare_exchange_strong(expected, MF_OBJECT_POSTING_DATA)) {
        return false;
    }
    bool posted = false;
    if (object->handle == pipe && object->context != nullptr &&
        object->call_table.create == mf_pipe_sink_call_table.create) {
        mf_pipe_sink_context* k = pkContext(object);
        if (!k->source_configured.load(std::memory_order_acquire)) {
            k->source_instance = source_instance;
            k->source_configured.store(1, std::memory_order_release);
        }
        // A pipe carries one source's pictures: another source's are refused.
        if (k->source_instance == source_instance) {
            bool dropped = false;
            surface_fifo_basic_add_surface(k->fifo, surface, &dropped);
            if (dropped) {
                pkError();
            }
            mf_schedule_object(k->mf, object, MF_SCHEDULE_DATA);
            g_pipeSink.surfaces_posted.fetch_add(1);
            posted = true;
        } else {
            zv_printf("mf_pipe_sink: picture from another source %L64x refused\n", source_instance);
        }
    }
    expected = MF_OBJECT_POSTING_DATA;
    bool back = object->status.compare_exchange_strong(expected, MF_OBJECT_NORMAL);
    zv_media_assertf(back, "mf_pipe_sink: status changed while posting");
    return posted;
}

// Writes a piece of the packed picture (Y, then U, then V) at the slot's position.
void pkWritePiece(mf_pipe_sink_slot* slot, const uint8_t* data, uint32_t length)
{
    videosurface* s = slot->surface;
    const uint32_t w = uint32_t(s->width);
    const uint32_t h = uint32_t(s->height);
    struct
    {
        uint8_t* start;
        uint32_t row, rows, stride;
    } planes[3] = {{s->y, w, h, uint32_t(s->stride_y)},
                   {s->u, w / 2, h / 2, uint32_t(s->stride_uv)},
                   {s->v, w / 2, h / 2, uint32_t(s->stride_uv)}};
    uint32_t offset = slot->written;
    for (const auto& plane : planes) {
        uint32_t size = plane.row * plane.rows;
        if (offset >= size) {
            offset -= size;
            continue;
        }
        while (length > 0 && offset < size) {
            uint32_t row = offset / plane.row;
            uint32_t column = offset % plane.row;
            uint32_t n = plane.row - column;
            n = n < length ? n : length;
            memcpy(plane.start + size_t(row) * plane.stride + column, data, n);
            data += n;
            length -= n;
            offset += n;
            slot->written += n;
        }
        offset = 0;
        if (length == 0) {
            return;
        }
    }
}

} // namespace

void mf_pipe_sink_meta_rx(uint64_t destination, uint64_t source_instance, uint64_t pipe_handle,
                          const void* frame, uint32_t length)
{
    zv_media_assertf(g_pipeSink.inited.load(), "inited");
    g_pipeSink.bytes_received.fetch_add(length);
    if (length != MF_PIPE_META_LENGTH) {
        zv_printf("mf_pipe_sink_meta_rx: unexpected length %d\n", int(length));
        pkError();
        return;
    }
    alignas(8) uint8_t meta[MF_PIPE_META_LENGTH];
    memcpy(meta, frame, sizeof meta);
    mf_pipe_meta_fields f = mf_pipe_meta_read(meta);
    if (f.marker != MF_PIPE_META_MARKER) {
        zv_printf("mf_pipe_sink_meta_rx: bad marker %x\n", f.marker);
        pkError();
        return;
    }
    uint32_t hash = mf_pipe_meta_hash(meta);
    if (hash != f.hash) {
        zv_printf("mf_pipe_sink_meta_rx: bad hash 0x%08x 0x%08x\n", hash, f.hash);
        pkError();
        return;
    }
    if (f.format != MF_PIPE_FORMAT_YUV420) {
        zv_printf("mf_pipe_sink_meta_rx: unsupported format\n");
        pkError();
        return;
    }
    if (!videosurface_validate_dimensions(VIDEOSURFACE_PIXEL_FORMAT_YUV420, f.width, f.height)) {
        zv_printf("mf_pipe_sink_meta_rx: bad dimensions\n");
        pkError();
        return;
    }
    const uint64_t now = mf_pipe_sink_clock_ms();
    mf_pipe_sink_slot* slot = pkFindSlot(destination, source_instance, pipe_handle);
    if (slot != nullptr) {
        zv_printf("mf_pipe_sink_meta_rx: slot already exists %L64x %L64x\n", source_instance,
                  pipe_handle);
        pkFreeSlot(slot);
        pkError();
    } else {
        for (mf_pipe_sink_slot& candidate : g_pipeSink.slots) {
            if (!candidate.in_use) {
                slot = &candidate;
                break;
            }
            if (now - candidate.arrival_ms >= MF_PIPE_SINK_STALE_MS) {
                zv_printf("mf_pipe_sink_meta_rx: slot stale!\n");
                pkFreeSlot(&candidate);
                pkError();
                slot = &candidate;
                break;
            }
        }
    }
    if (slot == nullptr) {
        zv_printf("mf_pipe_sink_meta_rx: no free slot\n");
        pkError();
        return;
    }
    videosurface* surface =
        videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, f.width, f.height, 0);
    if (surface == nullptr) {
        // Out of picture memory: this picture is lost, the next one tries again.
        zv_printf("mf_pipe_sink_meta_rx: no surface for %dx%d\n", int(f.width), int(f.height));
        pkError();
        return;
    }
    memcpy(slot->meta, meta, sizeof meta);
    slot->in_use = true;
    slot->destination = destination;
    slot->source_instance = source_instance;
    slot->pipe_handle = pipe_handle;
    slot->written = 0;
    slot->arrival_ms = now;
    slot->expected = uint32_t(f.width) * f.height * 3 / 2;
    slot->surface = surface;
    size_t block = sizeof(surface->metadata) < MF_PIPE_META_BLOCK_LENGTH
                       ? sizeof(surface->metadata)
                       : MF_PIPE_META_BLOCK_LENGTH;
    memcpy(&surface->metadata, meta + MF_PIPE_META_BLOCK_OFFSET, block);
}

void mf_pipe_sink_surface_rx(uint64_t destination, uint64_t source_instance, uint64_t pipe_handle,
                             const void* data, uint32_t length)
{
    zv_media_assertf(g_pipeSink.inited.load(), "inited");
    g_pipeSink.bytes_received.fetch_add(length);
    mf_pipe_sink_slot* slot = pkFindSlot(destination, source_instance, pipe_handle);
    if (slot == nullptr) {
        zv_printf("mf_pipe_sink_surface_rx: no matching slot %x %x %p %d\n",
                  unsigned(source_instance), unsigned(pipe_handle), data, int(length));
        return;
    }
    if (length > slot->expected - slot->written || length == 0) {
        zv_printf(length == 0 ? "mf_pipe_sink_surface_rx: empty payload\n"
                              : "mf_pipe_sink_surface_rx: payload overflow\n");
        pkFreeSlot(slot);
        pkError();
        return;
    }
    pkWritePiece(slot, static_cast<const uint8_t*>(data), length);
    if (slot->written != slot->expected) {
        return;
    }
    mf_pipe_meta_fields f = mf_pipe_meta_read(slot->meta);
    if (f.checksum_present != 0) {
        uint32_t computed = videosurface_checksum_full(slot->surface, true);
        if (computed != f.checksum) {
            zv_printf("mf_pipe_sink_surface_rx: bad checksum %x %x\n", computed, f.checksum);
        }
    }
    if (!pkPostSurface(destination, source_instance, pipe_handle, slot->surface)) {
        pkError();
    }
    pkFreeSlot(slot);
}

bool mf_pipe_sink_backchannel_due(const mf_pipe_backchannel_data* record,
                                  const mf_pipe_backchannel_data* last, uint32_t* sent_count,
                                  uint64_t last_sent_ms, uint64_t now_ms)
{
    if (memcmp(record, last, sizeof *record) != 0) {
        *sent_count = 0;
    }
    return now_ms - last_sent_ms > 500 || *sent_count <= 2;
}

void mf_pipe_sink_halve(int width, int height, int wanted_width, int wanted_height, int alignment,
                        int* out_width, int* out_height)
{
    int a = alignment > 0 ? alignment : 1;
    int w = width, h = height;
    for (;;) {
        int hw = w / 2 / a * a;
        int hh = h / 2 / a * a;
        if (hw <= 0 || hh <= 0 || hw < wanted_width || hh < wanted_height) {
            break;
        }
        w = hw;
        h = hh;
    }
    *out_width = w;
    *out_height = h;
}

namespace {

void pkDeliver(mf_pipe_sink_context* k, videosurface* picture, mf_pipe_backchannel_data* record)
{
    bool size = true, rate = true, counted = true;
    uint32_t width = 0, height = 0, best_rate = 0, sum = 0;
    for (mf_pipe_sink_output* o = k->outputs; o != nullptr; o = o->next) {
        video_output& out = o->connection;
        if (out.connected_to == nullptr) {
            continue;
        }
        video_backchannel_data b;
        memset(&b, 0, sizeof b);
        if (out.backchannel != nullptr) {
            out.backchannel(out.consumer_context, &b);
        }
        int want_w = 4096, want_h = 4096;
        if (b.display_size_given) {
            want_w = b.display_width;
            want_h = b.display_height;
            width = b.display_width > width ? b.display_width : width;
            height = b.display_height > height ? b.display_height : height;
        } else {
            size = false;
        }
        if (b.bit_rate_given) {
            best_rate = b.bit_rate > best_rate ? b.bit_rate : best_rate;
        } else {
            rate = false;
        }
        if (b.consumer_count_given && counted) {
            sum += b.number_of_consumers;
        } else {
            counted = false;
        }
        videosurface* delivered = nullptr;
        if (want_w != 0 && want_h != 0) {
            int w = 0, h = 0;
            mf_pipe_sink_halve(picture->width, picture->height, want_w, want_h,
                               videosurface_get_position_alignment_factor(picture), &w, &h);
            delivered = w == picture->width && h == picture->height
                            ? videosurface_reference(picture)
                            : videosurface_scale(picture, w, h);
        } else {
            delivered = videosurface_reference(picture);
        }
        if (delivered != nullptr && out.push != nullptr) {
            out.push(out.consumer_context, delivered);
        }
        if (delivered != nullptr) {
            videosurface_destroy(delivered);
        }
    }
    memset(record, 0, sizeof *record);
    record->size_given = size;
    record->rate_given = rate;
    record->count_given = counted;
    record->width = uint16_t(width);
    record->height = uint16_t(height);
    record->rate = best_rate < 64000 ? 64000 : best_rate;
    record->count = counted ? uint16_t(sum) : 0;
}

void pkRun(mf_global_context_t* mf, mf_object_t* object)
{
    mf_pipe_sink_context* k = pkContext(object);
    for (int n = 0; n < 4; n++) {
        videosurface* picture = surface_fifo_basic_get_surface(k->fifo);
        if (picture == nullptr) {
            break;
        }
        mf_pipe_backchannel_data record;
        pkDeliver(k, picture, &record);
        zv_media_assertf(k->source_configured.load(std::memory_order_acquire), "configured");
        const uint64_t now = mf_millisecond_clock(mf);
        if (mf_pipe_sink_backchannel_due(&record, &k->last_sent, &k->sent_count, k->last_sent_ms,
                                         now)) {
            uint64_t source = k->source_instance;
            bool sent =
                ((source >> 8) & 0xFF) == mf_remote_my_host()
                    ? mf_pipe_backchannel_tx(k->instance, source, object->handle, &record)
                    : mf_remote_pipe_backchannel_tx(source, object->handle, k->instance, &record);
            if (sent) {
                k->last_sent = record;
                k->last_sent_ms = now;
                k->sent_count++;
            }
        }
        videosurface_destroy(picture);
    }
    // Four pictures a run: what is left waits for the next run, not for the next picture.
    if (surface_fifo_basic_get_fullness(k->fifo) > 0) {
        mf_schedule_object(mf, object, MF_SCHEDULE_RERUN);
    }
}

} // namespace

const mf_object_call_table_t mf_pipe_sink_call_table = {
    "pipe_sink", 5,       0,       1000,     pkProcessMessage, nullptr, nullptr,
    pkRun,       nullptr, nullptr, pkCreate, pkDestroy,        nullptr, nullptr,
    pkGetOutput, nullptr, 1};

void mf_pipe_sink_get_stats(uint64_t* bytes_received, uint32_t* surfaces_posted, uint32_t* errors,
                            uint64_t* elapsed_us)
{
    uint64_t now = zv_microsecond_clock();
    *bytes_received = g_pipeSink.bytes_received.exchange(0);
    *surfaces_posted = g_pipeSink.surfaces_posted.exchange(0);
    *errors = g_pipeSink.errors.exchange(0);
    *elapsed_us = now - g_pipeSink.last_read_us.exchange(now);
}

void mf_pipe_sink_global_init()
{
    zv_media_assertf(!g_pipeSink.inited.load(), "!inited");
    for (mf_pipe_sink_slot& slot : g_pipeSink.slots) {
        memset(static_cast<void*>(&slot), 0, sizeof slot);
    }
    mf_pipe_lowlevel_init(mf_pipe_sink_meta_rx, mf_pipe_sink_surface_rx);
    g_pipeSink.last_read_us.store(zv_microsecond_clock());
    std::atomic_thread_fence(std::memory_order_seq_cst);
    g_pipeSink.inited.store(true);
}
