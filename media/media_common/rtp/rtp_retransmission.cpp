#include "media/media_common/rtp/rtp_retransmission.h"

#include "common/text_utils/zv_printf.h"
#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_media_log/zv_media_log.h"
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cstring>

namespace {

// Acknowledgement bases further ahead than this are not trusted to release packets.
const unsigned RTX_MAX_ACK_ADVANCE = 1023;
const unsigned RTX_WINDOW_SPAN = 2047;
const unsigned RTX_JUMP_AHEAD_LIMIT = 3071;
const unsigned RTX_JUMP_BEHIND_MIN = 1024;
const unsigned RTX_MASK_BITS = 64;
const uint64_t RTX_OLDEST_REPEAT_US = 100000;
const uint64_t RTX_OTHER_REPEAT_US = 200000;

inline unsigned rtxDistance(unsigned from, unsigned to)
{
    return (to - from) & 0xFFFF;
}

uint64_t rtxNow(media_clock* clock)
{
    return media_clock_microsecond(clock);
}

void rtxHeader(uint8_t* out, unsigned base, unsigned count, unsigned flags)
{
    out[0] = static_cast<uint8_t>(base);
    out[1] = static_cast<uint8_t>(base >> 8);
    out[2] = static_cast<uint8_t>(count);
    out[3] = static_cast<uint8_t>(flags);
}

// The state's environment, or the default one.
media_environment* rtxEnvironment(media_environment* env)
{
    ensure_media_environment(&env);
    return env;
}

// ---------------------------------------------------------------------------------------------
// Send side, all under the lock

void txRelease(rtp_tx_retransmission_state* t, uint32_t count)
{
    if (count > t->buffered) {
        count = t->buffered;
    }
    if (count == 0) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        rtp_packet_destroy(t->buffer[i]);
    }
    std::memmove(t->buffer, t->buffer + count, (t->buffered - count) * sizeof(rtp_packet*));
    t->buffered -= count;
}

void txReset(rtp_tx_retransmission_state* t)
{
    zv_printf("rtp_rtx_tx %s: reset state\n", t->name);
    txRelease(t, t->buffered);
    t->reset_pending = true;
}

bool txAppend(rtp_tx_retransmission_state* t, rtp_packet* pkt)
{
    if (t->buffered == t->buffer_capacity) {
        uint32_t capacity = t->buffer_capacity ? 2 * t->buffer_capacity : 64;
        rtp_packet** grown = static_cast<rtp_packet**>(
            media_block_alloc(t->allocator, capacity * sizeof(rtp_packet*)));
        if (!grown) {
            return false;
        }
        if (t->buffered > 0) {
            std::memcpy(grown, t->buffer, t->buffered * sizeof(rtp_packet*));
        }
        media_block_free(t->allocator, t->buffer);
        t->buffer = grown;
        t->buffer_capacity = capacity;
    }
    t->buffer[t->buffered++] = rtp_packet_reference(pkt);
    return true;
}

void txSendReset(rtp_tx_retransmission_state* t)
{
    dbgout("rtp_rtx_tx create");
    t->reset_sent = true;
    if (t->buffered == 0) {
        return;
    }
    ++t->rtx_failed;
    rtp_packet* oldest = t->buffer[0];
    rtp_packet* copy = rtp_packet_create_copy(t->context, oldest, t->name);
    uint8_t header[RTP_RTX_HEADER_LENGTH];
    rtxHeader(header, oldest->sequence_number, 0, RTP_RTX_FLAG_RESET);
    zv_printf("rtp_rtx_tx %s: Send no packet 0x%x\n", t->name, oldest->sequence_number);
    if (rtp_packet_rewrite_rfc5285(copy, t->element_id, header, RTP_RTX_HEADER_LENGTH)) {
        if (t->output) {
            t->output(t->output_context, copy);
        }
        t->extra_sent_bytes += static_cast<uint32_t>(copy->length);
    }
    rtp_packet_destroy(copy);
}

bool txResend(rtp_tx_retransmission_state* t, uint32_t i)
{
    if (i >= t->buffered) {
        return false;
    }
    rtp_packet* pkt = t->buffer[i];
    uint64_t now = rtxNow(t->clock);
    uint64_t h = now >= pkt->send_time ? now - pkt->send_time : 0;
    if (pkt->retransmit_count == 0) {
        float weight = t->rtt_samples == 0 ? 1.0f : t->rtt_samples <= 10 ? 0.1f : 0.05f;
        t->rtt = weight * static_cast<float>(h) + (1.0f - weight) * t->rtt;
        ++t->rtt_samples;
        pkt->retransmit_count = 1;
    } else if (pkt->retransmit_count >= 2) {
        uint64_t wait = static_cast<uint64_t>(t->rtt / 2);
        uint64_t cap = i == 0 ? RTX_OLDEST_REPEAT_US : RTX_OTHER_REPEAT_US;
        if (h < (wait < cap ? wait : cap)) {
            return false;
        }
    }
    pkt->send_time = now;
    rtp_packet* copy = rtp_packet_create_copy(t->context, pkt, t->name);
    if (!copy) {
        zv_printf("rtp_rtx_tx %s: RTX failure\n", t->name);
        ++t->rtx_failed;
        return true;
    }
    uint8_t header[RTP_RTX_HEADER_LENGTH];
    int count = pkt->retransmit_count;
    if (rtp_packet_get_rfc5285(pkt, t->element_id, header, RTP_RTX_HEADER_LENGTH) !=
        RTP_RTX_HEADER_LENGTH) {
        zv_printf("rtp_rtx_tx %s: RTX header failure1\n", t->name);
    } else {
        header[2] = static_cast<uint8_t>(count);
        header[3] = RTP_RTX_FLAG_RESEND;
        ++pkt->retransmit_count;
        ++t->rtx_packets;
        if (rtp_packet_rewrite_rfc5285(copy, t->element_id, header, RTP_RTX_HEADER_LENGTH)) {
            if (t->output) {
                t->output(t->output_context, copy);
            }
            ++t->resends_since_report;
            t->extra_sent_bytes += static_cast<uint32_t>(copy->length);
        } else {
            zv_printf("rtp_rtx_tx %s: RTX header failure2\n", t->name);
        }
    }
    rtp_packet_destroy(copy);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Receive side

void rxStore(rtp_rx_retransmission_state* r, rtp_packet* pkt)
{
    rtp_packet*& slot = r->slots[pkt->sequence_number & (RTP_RTX_RX_SLOTS - 1)];
    if (slot) {
        rtp_packet_destroy(slot);
        --r->buffered;
    }
    slot = rtp_packet_reference(pkt);
    ++r->buffered;
}

void rxReleaseSlot(rtp_rx_retransmission_state* r, int index)
{
    if (r->slots[index]) {
        rtp_packet_destroy(r->slots[index]);
        r->slots[index] = nullptr;
        --r->buffered;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Send side

rtp_tx_retransmission_state* rtp_tx_retransmission_state_create(media_environment* env,
                                                                int element_id, const char* name)
{
    env = rtxEnvironment(env);
    if (!env || !env->default_block_allocator) {
        return nullptr;
    }
    void* block =
        media_block_alloc(env->default_block_allocator, sizeof(rtp_tx_retransmission_state));
    if (!block) {
        return nullptr;
    }
    std::memset(block, 0, sizeof(rtp_tx_retransmission_state));
    rtp_tx_retransmission_state* t = static_cast<rtp_tx_retransmission_state*>(block);
    t->environment = env;
    t->clock = env->clock;
    t->allocator = env->default_block_allocator;
    t->context = env->rtp;
    platform_spin_lock_init(&t->lock);
    t->window_limit = RTP_RTX_WINDOW_LIMIT;
    t->second_limit = RTP_RTX_SECOND_LIMIT;
    t->element_id = element_id;
    t->name = name ? name : "";
    return t;
}

void rtp_tx_retransmission_state_destroy(rtp_tx_retransmission_state* t)
{
    if (!t) {
        return;
    }
    platform_spin_lock(&t->lock);
    txReset(t);
    rtp_packet_safe_destroy(&t->last_packet);
    platform_spin_unlock(&t->lock);
    media_block_free(t->allocator, t->buffer);
    media_block_free(t->allocator, t);
}

void rtp_tx_retransmission_set_output_callback(rtp_tx_retransmission_state* t, void* context,
                                               rtp_retransmission_output_fn output)
{
    platform_spin_lock(&t->lock);
    t->output_context = context;
    t->output = output;
    platform_spin_unlock(&t->lock);
}

void rtp_tx_retransmission_write_header(rtp_tx_retransmission_state* t, rtp_packet* pkt)
{
    if (!t || !pkt) {
        return;
    }
    platform_spin_lock(&t->lock);
    rtp_packet_process_header(pkt, false);
    unsigned base = t->buffered > 0 ? t->buffer[0]->sequence_number : pkt->sequence_number;
    uint8_t header[RTP_RTX_HEADER_LENGTH];
    rtxHeader(header, base, 0, 0);
    rtp_packet_rewrite_rfc5285(pkt, t->element_id, header, RTP_RTX_HEADER_LENGTH);
    platform_spin_unlock(&t->lock);
}

void rtp_tx_retransmission_buffer_packet(rtp_tx_retransmission_state* t, rtp_packet* pkt)
{
    if (!t || !pkt) {
        return;
    }
    platform_spin_lock(&t->lock);
    dbgout("rtx buffer", pkt->sequence_number);
    rtp_packet_safe_destroy(&t->last_packet);
    t->last_packet = rtp_packet_reference(pkt);
    ++t->packets_buffered_since_report;

    bool reset = false;
    if (pkt->ssrc != t->ssrc) {
        zv_media_logf(ZV_MEDIA_LOG_RTP, ZV_MEDIA_LOG_LEVEL_ERROR,
                      "rtp_rtx_tx %s: SSRC change 0x%x->0x%x\n", t->name, t->ssrc, pkt->ssrc);
        t->ssrc = pkt->ssrc;
    } else if (t->buffered > 0) {
        unsigned newest = t->buffer[t->buffered - 1]->sequence_number;
        if (rtxDistance(newest, pkt->sequence_number) != 1) {
            zv_media_logf(ZV_MEDIA_LOG_RTP, ZV_MEDIA_LOG_LEVEL_ERROR,
                          "rtp_rtx_tx %s: reset due to non-sequential packets %d %d\n", t->name,
                          newest, pkt->sequence_number);
            reset = true;
        }
    }
    if (t->buffered > t->window_limit) {
        zv_printf("rtp_rtx_tx %s: lots of packets %d/%d\n", t->name, t->buffered, t->window_limit);
    }
    if (t->buffered > t->window_limit + t->window_limit / 2) {
        zv_media_logf(ZV_MEDIA_LOG_RTP, ZV_MEDIA_LOG_LEVEL_ERROR, "%s reset- too many RTX packets",
                      t->name);
        reset = true;
    }
    if (reset) {
        txReset(t);
        t->ssrc = pkt->ssrc;
    }
    if (t->buffered > 0) {
        uint64_t span = t->buffer[t->buffered - 1]->x_timestamp - t->buffer[0]->x_timestamp;
        t->buffered_span_ms = static_cast<uint32_t>(span / 90);
    } else {
        t->buffered_span_ms = 0;
    }
    pkt->retransmit_count = 0;
    pkt->send_time = rtxNow(t->clock);
    txAppend(t, pkt);
    platform_spin_unlock(&t->lock);
}

void rtp_tx_retransmission_reset(rtp_tx_retransmission_state* t)
{
    if (!t) {
        return;
    }
    platform_spin_lock(&t->lock);
    txReset(t);
    platform_spin_unlock(&t->lock);
}

void rtp_tx_retransmission_ack(rtp_tx_retransmission_state* t,
                               const zv_media_control_rtp_retransmission_ack* ack)
{
    zv_media_assertf(t != nullptr, "%s", "r!=0");
    platform_spin_lock(&t->lock);
    ++t->rtx_acks_rx;
    ++t->acks_total;
    if (ack->ssrc != t->ssrc) {
        zv_printf("rtp_rtx_tx %s: ack for wrong ssrc %x %x\n", t->name, ack->ssrc, t->ssrc);
        platform_spin_unlock(&t->lock);
        return;
    }
    if (t->buffered > 0) {
        unsigned d = rtxDistance(t->buffer[0]->sequence_number, ack->base);
        if (d >= 1 && d <= RTX_MAX_ACK_ADVANCE) {
            txRelease(t, d);
        }
    }
    if (t->buffered > 0) {
        unsigned oldest = t->buffer[0]->sequence_number;
        if (t->reset_pending) {
            zv_media_logf(ZV_MEDIA_LOG_RTP, ZV_MEDIA_LOG_LEVEL_ERROR,
                          "rtp_rtx_tx %s: send reset seq=%x window=%x\n", t->name, ack->base,
                          oldest);
            txSendReset(t);
            t->reset_pending = false;
        } else if (oldest == ack->base) {
            for (uint32_t i = 0; i < RTX_MASK_BITS && i < t->buffered; ++i) {
                if (ack->mask & (uint64_t(1) << i)) {
                    txResend(t, i);
                }
            }
        } else {
            zv_media_logf(ZV_MEDIA_LOG_RTP, ZV_MEDIA_LOG_LEVEL_ERROR,
                          "rtp_rtx_tx %s: send nack delta=%d have=%x->%x window=%x\n", t->name,
                          static_cast<int>(rtxDistance(oldest, ack->base)), oldest,
                          t->buffer[t->buffered - 1]->sequence_number, ack->base);
            txSendReset(t);
        }
    }
    platform_spin_unlock(&t->lock);
}

uint32_t rtp_tx_retransmission_get_and_clear_extra_sent_bytes(rtp_tx_retransmission_state* t)
{
    platform_spin_lock(&t->lock);
    uint32_t bytes = t->extra_sent_bytes;
    t->extra_sent_bytes = 0;
    platform_spin_unlock(&t->lock);
    return bytes;
}

unsigned rtp_tx_retransmission_get_report_stats(rtp_tx_retransmission_state* t, char* buf,
                                                unsigned size, bool reset)
{
    (void)reset;
    platform_spin_lock(&t->lock);
    if (t->packets_buffered_since_report == 0 && t->resends_since_report == 0) {
        // An idle stream: one resend (or a reset marker) keeps the acknowledgements coming.
        bool sent = false;
        for (uint32_t i = 0; i < RTX_MASK_BITS && !sent; ++i) {
            if (txResend(t, i)) {
                zv_printf("rtp_rtx_tx %s: TX extra packet %x\n", t->name,
                          t->buffer[i]->sequence_number);
                sent = true;
            }
        }
        if (!sent) {
            if (t->buffered == 0) {
                zv_printf("rtp_rtx_tx %s: TX stuck with no packets?\n", t->name);
            } else {
                txSendReset(t);
            }
        }
    }
    unsigned used = 0;
    if (buf && size > 0) {
        buf[0] = 0;
        used += zv_text_append(buf + used, size - used, "RtxBuffered %u\n", t->buffered);
        used += zv_text_append(buf + used, size - used, "RtxPackets %u\n", t->rtx_packets);
        used += zv_text_append(buf + used, size - used, "RtxFailed %u\n", t->rtx_failed);
        used += zv_text_append(buf + used, size - used, "RtxAcksRx %u\n", t->rtx_acks_rx);
        used += zv_text_append(buf + used, size - used, "RtxRtt %u\n",
                               static_cast<unsigned>(t->rtt / 90));
    }
    t->rtx_packets = 0;
    t->rtx_failed = 0;
    t->rtx_acks_rx = 0;
    t->packets_buffered_since_report = 0;
    t->resends_since_report = 0;
    platform_spin_unlock(&t->lock);
    return used;
}

bool rtp_tx_retransmission_get_retransmission_stats(rtp_tx_retransmission_state* t,
                                                    rtp_retransmission_stats* stats)
{
    platform_spin_lock(&t->lock);
    stats->valid = true;
    stats->reset_sent = t->reset_sent;
    stats->buffered = t->buffered;
    stats->window_limit = t->window_limit;
    stats->buffered_span_ms = t->buffered_span_ms;
    stats->second_limit = t->second_limit;
    stats->acks_total = t->acks_total;
    t->reset_sent = false;
    platform_spin_unlock(&t->lock);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Receive side

rtp_rx_retransmission_state* rtp_rx_retransmission_state_create(media_environment* env,
                                                                unsigned element_id,
                                                                rtp_retransmission_ack_fn ack,
                                                                void* context, const char* name)
{
    if (!ack) {
        return nullptr;
    }
    env = rtxEnvironment(env);
    if (!env || !env->default_block_allocator) {
        return nullptr;
    }
    void* block =
        media_block_alloc(env->default_block_allocator, sizeof(rtp_rx_retransmission_state));
    if (!block) {
        return nullptr;
    }
    std::memset(block, 0, sizeof(rtp_rx_retransmission_state));
    rtp_rx_retransmission_state* r = static_cast<rtp_rx_retransmission_state*>(block);
    r->environment = env;
    r->clock = env->clock;
    r->allocator = env->default_block_allocator;
    r->context = env->rtp;
    r->ack = ack;
    r->ack_context = context;
    r->element_id = element_id;
    r->name = name ? name : "";
    return r;
}

void rtp_rx_retransmission_state_reset(rtp_rx_retransmission_state* r)
{
    if (!r) {
        return;
    }
    rtp_packet_safe_destroy(&r->held);
    for (int i = 0; i < RTP_RTX_RX_SLOTS; ++i) {
        rtp_packet_safe_destroy(&r->slots[i]);
    }
    r->buffered = 0;
    r->active = false;
}

void rtp_rx_retransmission_state_destroy(rtp_rx_retransmission_state* r)
{
    if (!r) {
        return;
    }
    rtp_rx_retransmission_state_reset(r);
    media_block_free(r->allocator, r);
}

void rtp_rx_retransmission_taken_before(rtp_rx_retransmission_state* r, bool taken, uint32_t ssrc,
                                        unsigned next)
{
    if (r) {
        r->taken_before = taken;
        r->taken_ssrc = ssrc;
        r->next_untaken = static_cast<uint16_t>(next);
    }
}

namespace {

// Where a window starting at `start` for this packet's stream begins its output.
unsigned rxFirstUntaken(const rtp_rx_retransmission_state* r, const rtp_packet* pkt, unsigned start)
{
    if (r->taken_before && pkt->ssrc == r->taken_ssrc &&
        rtxDistance(start, r->next_untaken) <= RTX_WINDOW_SPAN) {
        return r->next_untaken;
    }
    return start;
}

} // namespace

void rtp_rx_retransmission_packet(rtp_rx_retransmission_state* r, rtp_packet* pkt)
{
    if (!r || !pkt) {
        return;
    }
    uint8_t header[RTP_RTX_HEADER_LENGTH];
    bool has_header = rtp_packet_get_rfc5285(pkt, static_cast<int>(r->element_id), header,
                                             RTP_RTX_HEADER_LENGTH) == RTP_RTX_HEADER_LENGTH;
    unsigned seq = pkt->sequence_number;
    if (has_header && !r->using_header) {
        zv_printf("rtp_rtx_RX %s: now using RTX rtx pt %d seq %x hxw %x lseq %x\n", r->name,
                  pkt->payload_type, seq, r->highest, r->last_seq_seen);
        r->using_header = true;
    } else if (!has_header && r->using_header) {
        zv_printf("rtp_rtx_RX %s: reset as not using rtx pt %d seq %x hxw %x lseq %x\n", r->name,
                  pkt->payload_type, seq, r->highest, r->last_seq_seen);
        rtp_rx_retransmission_state_reset(r);
        r->using_header = false;
    }
    r->last_seq_seen = static_cast<uint16_t>(seq);

    if (!has_header) {
        if (r->held) {
            zv_printf("rtp_rtx_RX %s: non-rtx packet overwrite\n", r->name);
            rtp_packet_safe_destroy(&r->held);
        }
        r->held = rtp_packet_reference(pkt);
        return;
    }

    unsigned base = header[0] | (static_cast<unsigned>(header[1]) << 8);
    unsigned flags = header[3];
    // Back to what the sender authenticated.
    uint8_t clean[RTP_RTX_HEADER_LENGTH];
    rtxHeader(clean, base, 0, 0);
    rtp_packet_rewrite_rfc5285(pkt, static_cast<int>(r->element_id), clean, RTP_RTX_HEADER_LENGTH);
    pkt->flags |= RTP_PACKET_RELIABLE;

    if (flags & (RTP_RTX_FLAG_RESET | RTP_RTX_FLAG_NACK)) {
        zv_printf((flags & RTP_RTX_FLAG_RESET)
                      ? "rtp_rtx_RX %s: received RESET with base=%x buffered=%d\n"
                      : "rtp_rtx_RX %s: received NACK with base=%x buffered=%d\n",
                  r->name, base, r->buffered);
        for (int i = 0; i < RTP_RTX_RX_SLOTS; ++i) {
            rtp_packet* stored = r->slots[i];
            if (stored) {
                unsigned behind = rtxDistance(stored->sequence_number, base);
                if (behind >= 1 && behind <= RTX_WINDOW_SPAN) {
                    rxReleaseSlot(r, i);
                }
            }
        }
        r->window_base = r->output_base = r->highest = static_cast<uint16_t>(base);
        if (!r->active) {
            r->output_base = static_cast<uint16_t>(rxFirstUntaken(r, pkt, base));
        }
        r->active = true;
        return;
    }

    if (!r->active) {
        // Packets the sender still holds from before the first one that arrived (lost or
        // overtaken at the start of the stream) are waited for and asked for, as far as one
        // acknowledgement reaches; an older backlog is not waited for.
        unsigned start =
            rxFirstUntaken(r, pkt, rtxDistance(base, seq) < RTX_MASK_BITS ? base : seq);
        zv_printf("rtp_rtx_RX %s: set output_base=%x window_base=%x retran=%x\n", r->name, start,
                  base, header[2]);
        r->window_base = static_cast<uint16_t>(base);
        r->output_base = static_cast<uint16_t>(start);
        r->highest = static_cast<uint16_t>(seq);
        r->payload_type = pkt->payload_type;
        r->active = true;
    }
    if (pkt->ssrc != r->ssrc) {
        zv_printf("rtp_rtx_RX %s: RX SSRC change %x->%x\n", r->name, r->ssrc, pkt->ssrc);
        r->ssrc = pkt->ssrc;
    }
    if (rtxDistance(r->highest, seq) <= RTX_WINDOW_SPAN) {
        r->highest = static_cast<uint16_t>(seq);
    }
    unsigned ahead = rtxDistance(r->window_base, base);
    unsigned behind = rtxDistance(base, r->window_base);
    if (ahead <= RTX_WINDOW_SPAN) {
        r->window_base = static_cast<uint16_t>(base);
    } else if (ahead <= RTX_JUMP_AHEAD_LIMIT ||
               (behind >= RTX_JUMP_BEHIND_MIN && behind <= RTX_JUMP_AHEAD_LIMIT)) {
        zv_printf("rtp_rtx_RX %s: large brtx window jump %x->%x\n", r->name, r->window_base, base);
        rtp_rx_retransmission_state_reset(r);
        return;
    }
    if (rtxDistance(r->output_base, seq) > RTX_WINDOW_SPAN) {
        return;
    }
    rxStore(r, pkt);
}

rtp_packet* rtp_rx_retransmission_get_packet(rtp_rx_retransmission_state* r)
{
    if (!r) {
        return nullptr;
    }
    if (r->held) {
        rtp_packet* pkt = r->held;
        r->held = nullptr;
        if (r->buffered > 0) {
            zv_printf("rtp_rtx_RX %s: non-rtx packet %x (ob=%x, %d, %d)\n", r->name,
                      pkt->sequence_number, r->output_base, r->buffered, r->active);
        }
        r->last_output_from_window = false;
        return pkt;
    }
    // Each pass either returns or moves on; the window bounds the walk.
    for (unsigned guard = 0; guard <= RTX_WINDOW_SPAN + 1; ++guard) {
        int index = r->output_base & (RTP_RTX_RX_SLOTS - 1);
        rtp_packet* stored = r->slots[index];
        if (stored && stored->sequence_number != r->output_base) {
            zv_printf("rtp_rtx_RX %s: old packet %x %x\n", r->name, stored->sequence_number,
                      r->output_base);
            rxReleaseSlot(r, index);
            stored = nullptr;
        }
        if (!stored) {
            unsigned gap = rtxDistance(r->output_base, r->window_base);
            if (gap < 1 || gap > RTX_WINDOW_SPAN) {
                return nullptr;
            }
            zv_printf("rtp_rtx_RX %s: packet %x missing (moving to window base %x)\n", r->name,
                      r->output_base, r->window_base);
            ++r->output_base;
            continue;
        }
        r->slots[index] = nullptr;
        --r->buffered;
        ++r->output_base;
        r->last_output_from_window = true;
        if (stored->sequence_number != static_cast<uint16_t>(r->last_output + 1)) {
            zv_printf("rtp_rtx_RX %s: output sequence number discontinuity %x->%x (buffered %d)\n",
                      r->name, r->last_output, stored->sequence_number, r->buffered);
        }
        r->last_output = stored->sequence_number;
        return stored;
    }
    return nullptr;
}

void rtp_rx_retransmission_periodic_stuff(rtp_rx_retransmission_state* r)
{
    if (!r || !r->active || !r->ack) {
        return;
    }
    uint64_t mask = 0;
    for (unsigned i = 0; i < RTX_MASK_BITS; ++i) {
        uint16_t seq = static_cast<uint16_t>(r->output_base + i);
        rtp_packet* stored = r->slots[seq & (RTP_RTX_RX_SLOTS - 1)];
        if (!stored || stored->sequence_number != seq) {
            mask |= uint64_t(1) << i;
        }
    }
    r->ack(r->ack_context, r->output_base, r->ssrc, mask);
}
