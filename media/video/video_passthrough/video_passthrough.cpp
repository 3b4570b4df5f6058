// The passthrough context: its identifier table and reference counting, the packets and frame
// statistics the decoder hands in, and the RTP surfaces queued for the joined encoders.
#include "media/video/video_passthrough/video_passthrough_internal.h"

#include "common/text_utils/zv_printf.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/mhint/mhint.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct PassthroughSlot
{
    uint64_t id;
    video_passthrough* context;
};

zv_media_once s_passthrough_once;
media_block_allocator* s_passthrough_allocator;
PlatformSpinLock s_passthrough_table_lock = PLATFORM_SPIN_LOCK_INIT;
PassthroughSlot s_passthrough_table[VIDEO_PASSTHROUGH_TABLE_SIZE];
std::atomic<uint64_t> s_passthrough_next_id{VIDEO_PASSTHROUGH_FIRST_ID};

const uint64_t PASSTHROUGH_IDLE_US = 1000000;

media_block_allocator* passthroughAllocator()
{
    zv_media_once_run(&s_passthrough_once, [] {
        s_passthrough_allocator = media_block_allocator_create(zv_media_get_default_allocator(),
                                                               "video passthrough", 8, 0);
        media_environment* env = nullptr;
        ensure_media_environment(&env);
        media_environment_register_block_allocator(env, s_passthrough_allocator);
    });
    return s_passthrough_allocator;
}

void passthroughTrace(video_passthrough* vp, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

void passthroughTrace(video_passthrough* vp, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    zv_trace_vprintf(&vp->trace, format, args);
    va_end(args);
}

void dropPackets(video_passthrough* vp)
{
    for (int i = 0; i < vp->num_packets; ++i) {
        rtp_packet_safe_destroy(&vp->packets[i]);
    }
    vp->num_packets = 0;
}

void dropSurfaces(video_passthrough_encoder* pe)
{
    zv_media_assertf(pe->num_surfaces <= VIDEO_PASSTHROUGH_MAX_SURFACES,
                     "pe->num_surfaces<=VIDEO_PASSTHROUGH_MAX_SURFACES");
    for (uint32_t i = 0; i < pe->num_surfaces; ++i) {
        videosurface_safe_destroy(&pe->surfaces[i], false);
    }
    pe->num_surfaces = 0;
}

void freeEncoder(video_passthrough_encoder* pe)
{
    zv_media_assertf(pe->active == 0, "pe->active==0");
    dropSurfaces(pe);
    zv_media_marker_destroy(&pe->marker, "video_passthrough_encoder");
    media_block_free(passthroughAllocator(), pe);
}

uint64_t passthroughNowUs(video_passthrough* vp)
{
    return media_clock_microsecond(vp->clock);
}

// Under the table lock.
video_passthrough* passthroughFind(uint64_t id)
{
    if (id == 0) {
        return nullptr;
    }
    PassthroughSlot& slot = s_passthrough_table[id & (VIDEO_PASSTHROUGH_TABLE_SIZE - 1)];
    return slot.id == id ? slot.context : nullptr;
}

// Drops one reference; the last frees the context.
void passthroughRelease(video_passthrough* vp)
{
    platform_spin_lock(&s_passthrough_table_lock);
    zv_media_assertf(vp->reference_count > 0, "vp->reference_count>0");
    bool last = --vp->reference_count == 0;
    if (last) {
        PassthroughSlot& slot = s_passthrough_table[vp->id & (VIDEO_PASSTHROUGH_TABLE_SIZE - 1)];
        if (slot.context == vp) {
            slot.id = 0;
            slot.context = nullptr;
        }
    }
    platform_spin_unlock(&s_passthrough_table_lock);
    if (!last) {
        return;
    }
    dropPackets(vp);
    while (vp->encoders) {
        video_passthrough_encoder* pe = vp->encoders;
        vp->encoders = pe->next;
        freeEncoder(pe);
    }
    zv_media_marker_destroy(&vp->marker, "video_passthrough");
    media_block_free(passthroughAllocator(), vp);
}

// The context of the identifier, referenced and locked, or null.
video_passthrough* passthroughEnter(uint64_t id)
{
    video_passthrough* vp = video_passthrough_lookup_and_reference(id);
    if (vp) {
        platform_spin_lock(&vp->lock);
    }
    return vp;
}

void passthroughLeave(video_passthrough* vp)
{
    platform_spin_unlock(&vp->lock);
    passthroughRelease(vp);
}

const struct
{
    uint32_t bit;
    const char* word;
} k_passthrough_words[] = {
    {0x1, "Disabled,"},    {0x8000, "NoLarge"},   {0x10000, "NotShareD,"}, {0x20000, "Not1Pane,"},
    {0x2, "Caps,"},        {0x4, "Ifr,"},         {0x8, "Pbuild,"},        {0x10, "Tlayer,"},
    {0x20, "H264UC,"},     {0x40, "NoID,"},       {0x80, "Bitrate,"},      {0x2000000, "BBuf,"},
    {0x100, "MBPS,"},      {0x200, "FS,"},        {0x4000000, "FRATE,"},   {0x400, "PSize,"},
    {0x800, "Cabac,"},     {0x1000, "NEx,"},      {0x4000, "TCode,"},      {0x40000, "Decor,"},
    {0x2000, "Thint,"},    {0x80000, "CQsrc,"},   {0x100000, "CQpp,"},     {0x200000, "CQsalpha,"},
    {0x400000, "TXloss,"}, {0x800000, "RXloss,"}, {0x1000000, "RXFF,"},    {0x8000000, "Frag,"},
};

} // namespace

uint64_t video_passthrough_create(media_environment* environment, const char* name)
{
    ensure_media_environment(&environment);
    auto* vp = static_cast<video_passthrough*>(
        media_block_alloc(passthroughAllocator(), sizeof(video_passthrough)));
    zv_media_assertf(vp != nullptr, "vp!=0");
    std::memset(static_cast<void*>(vp), 0, sizeof *vp);
    platform_spin_lock_init(&vp->lock);
    vp->id = s_passthrough_next_id.fetch_add(1);
    vp->environment = environment;
    vp->clock = environment->clock;
    vp->reference_count = 1;
    vp->max_reference_count = 1;
    vp->parsing = 1;
    vp->frame_interval = 90000;
    std::snprintf(vp->name, sizeof vp->name, "%s", name ? name : "");
    zv_media_marker_init(&vp->marker);
    platform_spin_lock(&s_passthrough_table_lock);
    PassthroughSlot& slot = s_passthrough_table[vp->id & (VIDEO_PASSTHROUGH_TABLE_SIZE - 1)];
    bool taken = slot.context != nullptr;
    if (!taken) {
        slot.id = vp->id;
        slot.context = vp;
    }
    platform_spin_unlock(&s_passthrough_table_lock);
    if (taken) {
        zv_media_marker_destroy(&vp->marker, "video_passthrough");
        media_block_free(passthroughAllocator(), vp);
        return 0;
    }
    return vp->id;
}

video_passthrough* video_passthrough_lookup_and_reference(uint64_t id)
{
    platform_spin_lock(&s_passthrough_table_lock);
    video_passthrough* vp = passthroughFind(id);
    if (vp) {
        ++vp->reference_count;
        vp->max_reference_count = std::max(vp->max_reference_count, vp->reference_count);
        zv_media_assertf(vp->reference_count < VIDEO_PASSTHROUGH_MAX_REFERENCES,
                         "vp->reference_count<VP_MAX_REF");
    }
    platform_spin_unlock(&s_passthrough_table_lock);
    if (vp) {
        media_block_check(passthroughAllocator(), vp);
        zv_media_marker_check(&vp->marker, "video_passthrough");
    }
    return vp;
}

void video_passthrough_destroy(uint64_t id)
{
    platform_spin_lock(&s_passthrough_table_lock);
    video_passthrough* vp = passthroughFind(id);
    platform_spin_unlock(&s_passthrough_table_lock);
    if (vp) {
        passthroughRelease(vp);
    }
}

void video_passthrough_configure(uint64_t id, const video_passthrough_configuration* config)
{
    video_passthrough* vp = passthroughEnter(id);
    if (!vp) {
        return;
    }
    if (config->byte_a_given) {
        vp->byte_a = config->byte_a;
    }
    if (config->parsing_given) {
        vp->parsing = config->parsing;
    }
    if (config->ignore_mask_given) {
        vp->ignore_mask = config->ignore_mask;
    }
    if (config->log_flags_given) {
        vp->log_flags = config->log_flags;
    }
    passthroughLeave(vp);
}

bool video_passthough_query_stats(uint64_t id, uint32_t* bitrate, uint32_t* mbps,
                                  uint32_t* mbs_per_frame)
{
    video_passthrough* vp = passthroughEnter(id);
    if (!vp) {
        return false;
    }
    *bitrate = vp->bitrate;
    *mbps = vp->mbps;
    *mbs_per_frame = vp->mbs_per_frame;
    passthroughLeave(vp);
    return true;
}

void video_passthrough_set_trace(uint64_t id, const zv_trace_stuff* trace)
{
    video_passthrough* vp = passthroughEnter(id);
    if (!vp) {
        return;
    }
    vp->trace = *trace;
    passthroughLeave(vp);
}

bool video_passthrough_add_packet(uint64_t id, rtp_packet* packet, bool track_sequence)
{
    video_passthrough* vp = passthroughEnter(id);
    if (!vp) {
        return false;
    }
    if (!vp->encoders) {
        passthroughLeave(vp);
        return false;
    }
    uint32_t payload = static_cast<uint32_t>(std::max(0, packet->length - packet->header_length));
    vp->window_bits += uint64_t(payload) * 8;
    vp->window_largest_payload = std::max(vp->window_largest_payload, payload);
    vp->largest_payload = std::max(vp->largest_payload, payload);
    if (!(packet->flags & RTP_PACKET_LATENCY_TOLERANT)) {
        if (track_sequence && vp->packets_seen > 0) {
            uint16_t d = static_cast<uint16_t>(packet->sequence_number - vp->next_sequence);
            if (d == 0) {
                vp->loss_expected += 1;
            } else if (packet->ssrc == vp->last_ssrc) {
                uint32_t lost = std::min<uint32_t>(d, 8);
                vp->frame_loss = 1;
                vp->loss_lost += lost;
                vp->loss_expected += lost;
                vp->discontinuity = 1;
            } else {
                vp->loss_expected += 1;
            }
            if (packet->ssrc != vp->last_ssrc) {
                vp->discontinuity = 1;
            }
        }
        vp->next_sequence = static_cast<uint16_t>(packet->sequence_number + 1);
        vp->last_ssrc = packet->ssrc;
    }
    vp->last_packet_timestamp = packet->timestamp;
    vp->packets_seen++;
    if (vp->num_packets >= MAX_RTP_SURFACE_PACKETS) {
        dropPackets(vp);
    }
    vp->packets[vp->num_packets++] = rtp_packet_reference(packet);
    passthroughLeave(vp);
    return true;
}

namespace {

void passthroughLossWindow(video_passthrough* vp, uint64_t ts)
{
    int64_t t = static_cast<int64_t>(ts - vp->loss_window_start);
    if (t >= 540001 || t < 0) {
        vp->loss_window_start = ts;
        vp->loss_expected = 0;
        vp->loss_lost = 0;
        return;
    }
    int64_t limit = vp->windows_completed < 4 ? 45000 : 90000;
    if (t > limit && vp->window_largest_payload >= 11) {
        vp->loss_window_start = ts;
        vp->loss_history <<= 1;
        if (uint64_t(vp->loss_lost) * 100 > vp->loss_expected) {
            vp->loss_history |= 1;
        }
        vp->rx_loss = __builtin_popcount(vp->loss_history & 0x1f) >= 2;
        vp->loss_expected = 0;
        vp->loss_lost = 0;
    }
}

void passthroughRestartRateWindow(video_passthrough* vp, uint64_t ts)
{
    vp->rate_window_start = ts;
    vp->window_bits = 0;
    vp->window_mbs = 0;
    vp->window_largest_payload = 0;
    vp->window_frames = 0;
    vp->window_surfaces = 0;
}

void passthroughRateWindow(video_passthrough* vp, uint64_t ts)
{
    int64_t g = static_cast<int64_t>(ts - vp->rate_window_start);
    if (g > 540000 || g < 0) {
        passthroughRestartRateWindow(vp, ts);
        return;
    }
    int64_t limit = vp->windows_completed < 4 ? 90000 : 180000;
    if (g <= limit || vp->window_largest_payload < 11 || vp->window_frames < 2) {
        return;
    }
    uint32_t bitrate = static_cast<uint32_t>(vp->window_bits * 90000 / uint64_t(g));
    if (vp->windows_completed < 2 || bitrate > vp->bitrate) {
        vp->bitrate = bitrate;
    } else {
        vp->bitrate = static_cast<uint32_t>((uint64_t(bitrate) + 15ull * vp->bitrate + 4) / 16);
    }
    vp->mbps = static_cast<uint32_t>(vp->window_mbs * 90000 / uint64_t(g));
    if (vp->window_frames >= 5) {
        vp->frame_interval = static_cast<uint32_t>(g / vp->window_frames + 200);
    }
    if (vp->windows_completed >= 2) {
        vp->largest_payload =
            std::max<int64_t>(vp->window_largest_payload, int64_t(vp->largest_payload) - 10);
    } else {
        vp->largest_payload = vp->window_largest_payload;
    }
    passthroughRestartRateWindow(vp, ts);
    vp->windows_completed++;
}

void passthroughQueueSurface(video_passthrough* vp, videosurface* rtp, uint64_t now)
{
    bool key = rtp->mh && rtp->mh->intra_frame;
    for (video_passthrough_encoder* pe = vp->encoders; pe; pe = pe->next) {
        if (pe->waiting_since_us == 0) {
            pe->waiting_since_us = now;
        }
        if (pe->num_surfaces >= VIDEO_PASSTHROUGH_MAX_SURFACES ||
            now - pe->waiting_since_us > PASSTHROUGH_IDLE_US) {
            dropSurfaces(pe);
            pe->reset_pending = 1;
            continue;
        }
        if (key) {
            pe->waits_for_key_frame = 0;
        }
        pe->surfaces[pe->num_surfaces++] = videosurface_reference(rtp);
    }
}

} // namespace

void video_passthrough_update_stats_from_surface(uint64_t id, videosurface* surface,
                                                 const video_passthrough_extra_caps* caps,
                                                 layout_info* layout, uint32_t frame_flags)
{
    (void)layout;
    video_passthrough* vp = passthroughEnter(id);
    if (!vp) {
        return;
    }
    uint64_t ts = surface->metadata.sample_time;
    vp->encoders_present = vp->encoders != nullptr;
    vp->mbs_per_frame =
        static_cast<uint32_t>(((surface->width + 15) / 16) * ((surface->height + 15) / 16));
    vp->window_mbs += vp->mbs_per_frame;
    if (caps) {
        vp->caps = *caps;
    }
    vp->window_frames++;
    if (surface->metadata.ssrc != vp->source_id) {
        vp->source_id = surface->metadata.ssrc;
        vp->rate_window_running = 0;
    }
    if (frame_flags != vp->frame_flags) {
        passthroughTrace(vp, "%s PT new ff 0x%x->0x%x", vp->name, vp->frame_flags, frame_flags);
        vp->frame_flags = frame_flags;
    }
    if (!vp->rate_window_running) {
        vp->rate_window_running = 1;
        vp->bitrate = 4000000;
        vp->largest_payload = 1400;
        vp->window_bits = 0;
        vp->mbps = vp->mbs_per_frame * 30 / 16;
        vp->rate_window_start = ts;
        vp->loss_window_start = ts;
        vp->frame_flags = 0;
        vp->windows_completed = 0;
        vp->window_frames = 0;
    }
    passthroughLossWindow(vp, ts);
    passthroughRateWindow(vp, ts);
    if (vp->num_packets > 0) {
        videosurface* rtp =
            videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RTP, surface->width, surface->height, 0);
        if (rtp) {
            videosurface_propagate_metadata(surface, rtp);
            videosurface_propagate_pane_data(surface, rtp);
            if (surface->mh) {
                rtp->mh = mhint_reference(surface->mh);
            }
            rtp->passthrough_caps = frame_flags;
            zv_media_assertf(rtp->layout == nullptr, "rtp_surf->layout==0");
            auto* table = static_cast<videosurface_rtp_packets*>(rtp->mem);
            for (int i = 0; i < vp->num_packets; ++i) {
                table->packets[i] = vp->packets[i];
                vp->packets[i] = nullptr;
            }
            table->num_packets = vp->num_packets;
            vp->num_packets = 0;
            rtp_packet* last = table->packets[table->num_packets - 1];
            if (!vp->frame_loss && (last->flags & RTP_PACKET_MARKER)) {
                rtp->passthrough_flag = 1;
            }
            vp->frame_loss = 0;
            vp->last_surface_time = ts;
            vp->window_surfaces++;
            passthroughQueueSurface(vp, rtp, passthroughNowUs(vp));
            videosurface_destroy(rtp);
        }
    }
    passthroughLeave(vp);
}

void video_passthrough_reset(uint64_t id)
{
    video_passthrough* vp = passthroughEnter(id);
    if (!vp) {
        return;
    }
    dropPackets(vp);
    for (video_passthrough_encoder* pe = vp->encoders; pe; pe = pe->next) {
        dropSurfaces(pe);
    }
    passthroughLeave(vp);
}

video_passthrough_encoder* video_passthrough_set_join_state_and_reference(
    uint64_t id, void* encoder, bool join, uint32_t max_bitrate, float unused, uint32_t max_mbps,
    uint32_t max_frame_size, uint32_t min_frame_interval, uint32_t max_packet_size,
    const video_passthrough_extra_caps* encoder_caps, uint32_t* failure_flags, bool exact_allowed,
    const char* name)
{
    (void)unused;
    video_passthrough* vp = passthroughEnter(id);
    if (!vp) {
        return nullptr;
    }
    uint64_t now = passthroughNowUs(vp);
    video_passthrough_encoder* mine = nullptr;
    video_passthrough_encoder** link = &vp->encoders;
    while (*link) {
        video_passthrough_encoder* pe = *link;
        if (pe->encoder == encoder) {
            if (!join) {
                *link = pe->next;
                vp->num_encoders--;
                freeEncoder(pe);
                continue;
            }
            mine = pe;
        } else if (pe->waiting_since_us != 0 && now - pe->waiting_since_us > PASSTHROUGH_IDLE_US) {
            if (pe->active == 0) {
                *link = pe->next;
                vp->num_encoders--;
                freeEncoder(pe);
                continue;
            }
            if (pe->num_surfaces > 0) {
                pe->reset_pending = 1;
            }
        }
        link = &pe->next;
    }
    if (!join) {
        passthroughLeave(vp);
        return nullptr;
    }
    if (!mine) {
        mine = static_cast<video_passthrough_encoder*>(
            media_block_alloc(passthroughAllocator(), sizeof(video_passthrough_encoder)));
        zv_media_assertf(mine != nullptr, "pe!=0");
        std::memset(mine, 0, sizeof *mine);
        mine->context = vp;
        mine->encoder = encoder;
        mine->last_access_us = now;
        mine->byte_a = vp->byte_a;
        mine->ignore_mask = vp->ignore_mask;
        mine->log_flags = vp->log_flags;
        mine->accepted_frame_flags = VIDEO_PASSTHROUGH_ACCEPTED_FRAME_FLAGS;
        std::snprintf(mine->name, sizeof mine->name, "%s", name ? name : "");
        zv_media_marker_init(&mine->marker);
        *link = mine;
        vp->num_encoders++;
    }
    zv_media_marker_check(&mine->marker, "video_passthrough_encoder");
    int32_t inactive = 0;
    bool activated = __atomic_compare_exchange_n(&mine->active, &inactive, 1, false,
                                                 __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    zv_media_assertf(activated, "zv_compare_exchange(&pe->active,0,1)==0");

    mine->max_bitrate = max_bitrate;
    mine->max_mbps = max_mbps;
    mine->max_frame_size = max_frame_size;
    mine->min_frame_interval = min_frame_interval;
    mine->max_packet_size = max_packet_size;
    uint32_t flags = 0;
    if (max_bitrate < vp->bitrate) {
        flags |= VIDEO_PASSTHROUGH_FLAG_BITRATE;
    }
    if (max_mbps < vp->mbps) {
        flags |= VIDEO_PASSTHROUGH_FLAG_MBPS;
    }
    if (max_frame_size < vp->mbs_per_frame) {
        flags |= VIDEO_PASSTHROUGH_FLAG_FS;
    }
    if (max_packet_size < vp->largest_payload) {
        flags |= VIDEO_PASSTHROUGH_FLAG_PSIZE;
    }
    if (vp->frame_interval < min_frame_interval) {
        flags |= VIDEO_PASSTHROUGH_FLAG_FRATE;
    }
    if (vp->frame_flags & ~mine->accepted_frame_flags) {
        flags |= VIDEO_PASSTHROUGH_FLAG_RXFF;
    }
    if (vp->rx_loss) {
        flags |= VIDEO_PASSTHROUGH_FLAG_RXLOSS;
    }
    if (vp->caps.cabac && (!encoder_caps || encoder_caps->cabac == 0)) {
        flags |= VIDEO_PASSTHROUGH_FLAG_CABAC;
    }
    if (!encoder_caps || (encoder_caps->fragmented & 3) == 0) {
        flags |= VIDEO_PASSTHROUGH_FLAG_TXLOSS;
    }
    if (vp->caps.fragmented) {
        flags |= VIDEO_PASSTHROUGH_FLAG_FRAG;
    }
    const uint32_t exact_tolerated =
        VIDEO_PASSTHROUGH_FLAG_CABAC | VIDEO_PASSTHROUGH_FLAG_RXFF | VIDEO_PASSTHROUGH_FLAG_FRAG;
    mine->can_join = (flags & ~mine->ignore_mask) == 0;
    mine->exact = (flags & ~exact_tolerated) == 0 && exact_allowed;
    if (failure_flags) {
        *failure_flags = flags;
    }
    platform_spin_unlock(&vp->lock);
    if ((mine->log_flags & 1) && !mine->can_join) {
        char words[512];
        int n = video_passthrough_write_failure_flags(flags, words, sizeof words - 1);
        words[n] = 0;
        zv_printf("PE [%s]: Can join %d : Pkt %d>%d Br %d>%d MBbps %d>%d FS %d>%d (%x %x) FF 0x%x "
                  "[%s]\n",
                  mine->name, mine->can_join, max_packet_size, vp->largest_payload, max_bitrate,
                  vp->bitrate, max_mbps, vp->mbps, max_frame_size, vp->mbs_per_frame,
                  vp->frame_flags, mine->accepted_frame_flags, flags, words);
    }
    return mine;
}

void video_passthrough_encoder_release(video_passthrough_encoder* pe)
{
    zv_media_marker_check(&pe->marker, "video_passthrough_encoder");
    int32_t active = 1;
    bool released = __atomic_compare_exchange_n(&pe->active, &active, 0, false, __ATOMIC_ACQ_REL,
                                                __ATOMIC_ACQUIRE);
    zv_media_assertf(released, "zv_compare_exchange(&pe->active,1,0)==1");
    passthroughRelease(pe->context);
}

int video_passthrough_encoder_get_surfaces(video_passthrough_encoder* pe, uint64_t t0, uint64_t t1,
                                           videosurface** surfaces, int maximum, uint64_t* times,
                                           bool* reset)
{
    video_passthrough* vp = pe->context;
    platform_spin_lock(&vp->lock);
    pe->waiting_since_us = 0;
    pe->last_access_us = passthroughNowUs(vp);
    *reset = false;
    if (pe->reset_pending) {
        dropSurfaces(pe);
        pe->surfaces_since_reset = 0;
        pe->reset_pending = 0;
        *reset = true;
    }
    int n = 0;
    uint64_t last_timestamp = 0;
    while (n < maximum && pe->num_surfaces > 0) {
        videosurface* s = pe->surfaces[0];
        if (pe->surfaces_since_reset == 0) {
            pe->time_offset = static_cast<int64_t>(t1 - t0);
        }
        zv_media_assertf(s->fmt == VIDEOSURFACE_PIXEL_FORMAT_RTP,
                         "surf->fmt==VIDEOSURFACE_PIXEL_FORMAT_RTP");
        uint64_t due = s->metadata.sample_time + static_cast<uint64_t>(pe->time_offset);
        int64_t lead = static_cast<int64_t>(t1 - due);
        if (lead > 900000 || lead < -900000) {
            pe->reset_pending = 1;
            break;
        }
        if (lead < (n == 0 ? -600 : 600)) {
            break;
        }
        if (pe->surfaces_since_reset > 0 && static_cast<int64_t>(due - pe->last_given_time) < 0) {
            due = pe->last_given_time + 100;
        }
        std::memmove(pe->surfaces, pe->surfaces + 1,
                     (pe->num_surfaces - 1) * sizeof(videosurface*));
        pe->surfaces[--pe->num_surfaces] = nullptr;
        surfaces[n] = s;
        times[n] = due;
        pe->last_given_time = due;
        pe->surfaces_since_reset++;
        last_timestamp = s->metadata.sample_time;
        ++n;
    }
    if (n > 0) {
        uint64_t stream_now = t1 - static_cast<uint64_t>(pe->time_offset);
        uint64_t later =
            static_cast<int64_t>(last_timestamp - stream_now) > 0 ? last_timestamp : stream_now;
        int64_t c = static_cast<int64_t>(t0 - later);
        if (c < -22500) {
            pe->time_offset += 3000;
        } else if (c > 22500) {
            pe->time_offset -= 3000;
        } else if (c < -1000) {
            pe->time_offset += 300;
        } else if (c > 1000) {
            pe->time_offset -= 300;
        }
    }
    platform_spin_unlock(&vp->lock);
    return n;
}

void video_passthrough_get_usage(uint64_t id, video_passthrough_usage* usage)
{
    usage->request_key_frame = 0;
    usage->num_encoders = 0;
    usage->num_exact_encoders = 0;
    usage->min_packet_size = 1400;
    video_passthrough* vp = passthroughEnter(id);
    if (!vp) {
        return;
    }
    bool waits = false;
    for (video_passthrough_encoder* pe = vp->encoders; pe; pe = pe->next) {
        usage->num_encoders++;
        if (pe->exact) {
            usage->num_exact_encoders++;
        }
        usage->min_packet_size = std::min(usage->min_packet_size, pe->max_packet_size);
        waits = waits || pe->waits_for_key_frame;
    }
    if (vp->discontinuity || waits) {
        uint64_t now = media_clock_90khz(vp->clock);
        uint64_t e = now - vp->last_request;
        if (e > (waits ? 90000u : 450000u) || (e >= 9001 && now - vp->previous_request > 270000)) {
            usage->request_key_frame = 1;
            vp->discontinuity = 0;
            for (video_passthrough_encoder* pe = vp->encoders; pe; pe = pe->next) {
                pe->waits_for_key_frame = 0;
            }
            vp->previous_request = vp->last_request;
            vp->last_request = now;
        }
    }
    passthroughLeave(vp);
}

int video_passthrough_write_failure_flags(uint32_t flags, char* buffer, int size)
{
    unsigned n = 0;
    unsigned s = size > 0 ? static_cast<unsigned>(size) : 0;
    for (const auto& w : k_passthrough_words) {
        if (flags & w.bit) {
            n += zv_text_append(buffer + n, s - n, "%s", w.word);
        }
    }
    return static_cast<int>(n);
}
