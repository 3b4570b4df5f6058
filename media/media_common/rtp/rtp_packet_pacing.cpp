#include "media/media_common/rtp/rtp_packet_pacing.h"

#include "common/zv_debugout/zv_debugout.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/rtp/rtp.h"

#include <cstdio>

bool rtp_packet_pacing_enabled = true;

namespace {

// Spacing is cut back for a stream this far behind its schedule (200 ms), or 950 ms for packets
// that tolerate latency, so that a stream far behind catches up instead of falling further back.
const uint32_t PACING_CATCH_UP_TICKS = 18000;
const uint32_t PACING_CATCH_UP_TOLERANT_TICKS = 85500;
const uint32_t PACING_LONG_OFFSET_TICKS = 360000;
const float PACING_SHARE_OF_LINE_RATE = 0.8f;
const float PACING_DELAY_WEIGHT = 0.05f;

rtp_pacing_stream* pacingStream(rtp_context* ctx, unsigned index)
{
    zv_media_assertf(index < static_cast<unsigned>(RTP_MAX_TX_STREAM), "%s",
                     "index<RTP_MAX_TX_STREAM");
    return &ctx->pacing_streams[index];
}

unsigned pacingBucket(uint64_t time)
{
    return static_cast<unsigned>((time / RTP_PACING_BUCKET_TICKS) % RTP_PACING_WHEEL_BUCKETS);
}

// Appends to a list linked through the packets' next field.
void pacingAppend(rtp_packet** head, rtp_packet** tail, rtp_packet* pkt)
{
    pkt->next = nullptr;
    if (*tail) {
        (*tail)->next = pkt;
    } else {
        *head = pkt;
    }
    *tail = pkt;
}

// Hands a packet the pacer owns to the output and lets go of it.
void pacingOutput(rtp_context* ctx, rtp_packet* pkt)
{
    pkt->next = nullptr;
    if (ctx->pacing_output) {
        ctx->pacing_output(ctx->pacing_output_context, pkt);
    }
    rtp_packet_destroy(pkt);
}

void pacingFlushHeld(rtp_context* ctx, rtp_pacing_stream* s)
{
    rtp_packet* held = s->hold_head;
    s->hold_head = s->hold_tail = nullptr;
    while (held) {
        rtp_packet* next = held->next;
        pacingOutput(ctx, held);
        held = next;
    }
}

uint64_t pacingNow(rtp_context* ctx)
{
    return rtp_90khz_clock(ctx);
}

// Sends one due packet: through the stream's hold queue when it keeps an inter-frame spacing.
// Returns false when the packet was held back.
bool pacingDeliver(rtp_context* ctx, rtp_packet* pkt, uint64_t run_time)
{
    rtp_pacing_stream* s = &ctx->pacing_streams[pkt->pacing_stream_id];
    unsigned spacing_ms = __atomic_load_n(&s->inter_frame_spacing_ms, __ATOMIC_RELAXED);
    if (spacing_ms == 0) {
        pacingOutput(ctx, pkt);
        return true;
    }
    platform_spin_lock(&ctx->pacing_hold_queue_lock);
    bool delivered = true;
    if (pkt->flags & RTP_PACKET_MARKER) {
        s->last_frame_end = run_time;
    } else if (run_time <= s->last_frame_end + 90ull * spacing_ms) {
        pacingAppend(&s->hold_head, &s->hold_tail, pkt);
        delivered = false;
    }
    if (delivered) {
        pacingFlushHeld(ctx, s);
        pacingOutput(ctx, pkt);
    }
    platform_spin_unlock(&ctx->pacing_hold_queue_lock);
    return delivered;
}

} // namespace

void rtp_pacing_init_index(rtp_context* ctx, unsigned index)
{
    rtp_pacing_stream* s = pacingStream(ctx, index);
    platform_spin_lock(&ctx->pacing_scheduler_lock);
    zv_media_assertf(!s->used, "%s", "s->used==false");
    s->used = true;
    s->average_delay = 0;
    s->ticks_per_byte = 0;
    s->bandwidth_kbps = 0;
    s->last_frame_end = 0;
    __atomic_store_n(&s->inter_frame_spacing_ms, 0, __ATOMIC_RELAXED);
    s->hold_head = s->hold_tail = nullptr;
    s->next_send_time = ctx->pacing_slot_clock;
    platform_spin_unlock(&ctx->pacing_scheduler_lock);
}

void rtp_pacing_deinit_index(rtp_context* ctx, unsigned index)
{
    rtp_pacing_stream* s = pacingStream(ctx, index);
    zv_media_assertf(s->used, "%s", "s->used==true");
    platform_spin_lock(&ctx->pacing_hold_queue_lock);
    for (rtp_packet* held = s->hold_head; held;) {
        rtp_packet* next = held->next;
        rtp_packet_destroy(held);
        held = next;
    }
    s->hold_head = s->hold_tail = nullptr;
    platform_spin_unlock(&ctx->pacing_hold_queue_lock);
    platform_spin_lock(&ctx->pacing_scheduler_lock);
    s->used = false;
    platform_spin_unlock(&ctx->pacing_scheduler_lock);
}

void rtp_pacing_set_inter_frame_spacing(rtp_context* ctx, unsigned index, unsigned ms)
{
    rtp_pacing_stream* s = pacingStream(ctx, index);
    __atomic_store_n(&s->inter_frame_spacing_ms, static_cast<uint16_t>(ms), __ATOMIC_RELAXED);
}

long long rtp_paced_send(rtp_context* ctx, rtp_packet* pkt)
{
    rtp_packet_validate(pkt);
    zv_media_assertf(pkt->pacing_stream_id < RTP_MAX_TX_STREAM, "%s",
                     "pkt->pacing_stream_id<RTP_MAX_TX_STREAM");
    zv_media_assertf((pkt->flags & (RTP_PACKET_IS_AUDIO | RTP_PACKET_IS_VIDEO)) != 0, "%s",
                     "(pkt->flags & (RTP_PACKET_IS_AUDIO|RTP_PACKET_IS_VIDEO))!=0");
    rtp_pacing_stream* s = &ctx->pacing_streams[pkt->pacing_stream_id];
    uint64_t now = pacingNow(ctx);
    pkt->arrival_time = now;
    rtp_packet_reference(pkt);

    platform_spin_lock(&ctx->pacing_scheduler_lock);
    uint64_t slot = ctx->pacing_slot_clock;
    if (pkt->pacing_bandwidth != s->bandwidth_kbps) {
        if (s->next_send_time < slot) {
            s->next_send_time = slot;
        }
        if (pkt->pacing_bandwidth != 0) {
            s->ticks_per_byte =
                PACING_SHARE_OF_LINE_RATE * 90000.0f / (pkt->pacing_bandwidth * 125.0f);
        }
        s->bandwidth_kbps = pkt->pacing_bandwidth;
    }
    bool unpaced =
        s->bandwidth_kbps == 0 || (pkt->flags & RTP_PACKET_IS_AUDIO) || !rtp_packet_pacing_enabled;
    uint64_t when = s->next_send_time;
    uint32_t offset = static_cast<uint32_t>(when - slot);
    if (unpaced || when < slot) {
        when = slot;
        offset = 0;
    }
    float cost = static_cast<float>(pkt->used_prefix_bytes + pkt->length) * s->ticks_per_byte;
    uint32_t catch_up = (pkt->flags & RTP_PACKET_LATENCY_TOLERANT) ? PACING_CATCH_UP_TOLERANT_TICKS
                                                                   : PACING_CATCH_UP_TICKS;
    float spacing = 0;
    if (offset <= catch_up) {
        spacing = cost;
    } else if (offset <= 2 * catch_up) {
        spacing = cost / 2;
    } else if (offset <= 3 * catch_up) {
        spacing = cost / 4;
    }
    unsigned bucket = pacingBucket(when);
    pacingAppend(&ctx->pacing_wheel_head[bucket], &ctx->pacing_wheel_tail[bucket], pkt);
    // Rounded so that whole-tick costs (288 ticks for 1000 bytes at 2000 kbit/s) come out whole
    // despite the float rate.
    s->next_send_time = when + static_cast<uint64_t>(spacing + 0.5f);
    platform_spin_unlock(&ctx->pacing_scheduler_lock);
    if (offset > PACING_LONG_OFFSET_TICKS) {
        printf("rtp_scheduled_send: stream id %d long offset %d\n", pkt->pacing_stream_id,
               static_cast<int>(offset));
    }

    uint64_t last_run = __atomic_load_n(&ctx->pacing_last_run, __ATOMIC_RELAXED);
    if (now < last_run + RTP_PACING_SELF_RUN_TICKS) {
        return now > last_run ? static_cast<long long>(now - last_run) : 0;
    }
    return rtp_tx_packet_pacing_run(ctx);
}

long long rtp_tx_packet_pacing_run(rtp_context* ctx)
{
    if (ctx->pacing_run_guard.fetch_add(1) != 0) {
        ctx->pacing_run_guard.fetch_sub(1);
        return -1;
    }
    dbgout("pacing run");
    uint64_t run_time = pacingNow(ctx);
    __atomic_store_n(&ctx->pacing_last_run, run_time, __ATOMIC_RELAXED);
    long long sent = 0;
    int buckets = 0;
    for (; buckets < RTP_PACING_WHEEL_BUCKETS; ++buckets) {
        uint64_t d = pacingNow(ctx);
        platform_spin_lock(&ctx->pacing_scheduler_lock);
        if (ctx->pacing_slot_clock >= run_time) {
            platform_spin_unlock(&ctx->pacing_scheduler_lock);
            break;
        }
        unsigned bucket = pacingBucket(ctx->pacing_slot_clock);
        ctx->pacing_slot_clock += RTP_PACING_BUCKET_TICKS;
        rtp_packet* list = ctx->pacing_wheel_head[bucket];
        ctx->pacing_wheel_head[bucket] = ctx->pacing_wheel_tail[bucket] = nullptr;
        platform_spin_unlock(&ctx->pacing_scheduler_lock);

        while (list) {
            rtp_packet* pkt = list;
            list = pkt->next;
            unsigned index = pkt->pacing_stream_id;
            uint64_t arrival = pkt->arrival_time;
            if (!pacingDeliver(ctx, pkt, run_time)) {
                continue;
            }
            ++sent;
            rtp_pacing_stream* s = &ctx->pacing_streams[index];
            // A packet queued by another thread after this bucket's clock was read waited
            // nothing; the unsigned difference would wrap to a delay of centuries.
            uint64_t waited = d > arrival ? d - arrival : 0;
            platform_spin_lock(&ctx->pacing_scheduler_lock);
            s->average_delay = PACING_DELAY_WEIGHT * static_cast<float>(waited) +
                               (1 - PACING_DELAY_WEIGHT) * s->average_delay;
            platform_spin_unlock(&ctx->pacing_scheduler_lock);
        }
    }
    if (buckets == RTP_PACING_WHEEL_BUCKETS) {
        // A long stall: the buckets not reached keep their packets until the wheel comes round.
        platform_spin_lock(&ctx->pacing_scheduler_lock);
        ctx->pacing_slot_clock = run_time;
        platform_spin_unlock(&ctx->pacing_scheduler_lock);
    }
    ctx->pacing_run_guard.fetch_sub(1);
    dbgout("pacing run ok");
    return sent;
}

double rtp_tx_get_pacing_delay(rtp_context* ctx, unsigned index)
{
    rtp_pacing_stream* s = pacingStream(ctx, index);
    platform_spin_lock(&ctx->pacing_scheduler_lock);
    double delay = s->average_delay;
    platform_spin_unlock(&ctx->pacing_scheduler_lock);
    return delay / 90.0;
}
