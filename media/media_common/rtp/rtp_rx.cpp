#include "media/media_common/rtp/rtp_rx.h"

#include "common/text_utils/zv_printf.h"
#include "common/zv_debugout/zv_debugout.h"
#include "media/media_common/bandwidth_estimator/webrtc_bandwidth_estimator.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_diagnostics/media_diagnostics.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rfc5109.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_retransmission.h"
#include "media/media_common/rtp/rtp_to_pcap.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cstring>

namespace {

const int RX_LATE_WINDOW = 248;        // (seq - expected) mod 256 above this: 1 to 7 behind
const int RX_NEARLY_FULL = 224;        // ring count above this: status 1
const unsigned RX_STALE_DISTANCE = 64; // ring packets further ahead are stale
const int RX_MAX_SKIPS = 10;
const int32_t RX_HOLD_SPAN = 90000;
const int32_t RX_MULTISTREAM_BEHIND = -450000;
const int32_t RX_MULTISTREAM_AHEAD = 180000;
const uint64_t RX_DIAGNOSTICS_SETTLE_US = 4000000;
const unsigned RX_DIAGNOSTIC_LIFETIME_MS = 2000;

void rxCheck(rtp_rx* rx)
{
    // Checked inline: this runs for every packet.
    if (rx->marker1 != RTP_RX_MARKER_VAL || rx->marker2 != RTP_RX_MARKER_VAL) {
        zv_media_assertf(rx->marker1 == RTP_RX_MARKER_VAL, "%s", "rtp_rx->marker1==MARKER_VAL");
        zv_media_assertf(rx->marker2 == RTP_RX_MARKER_VAL, "%s", "rtp_rx->marker2==MARKER_VAL");
    }
}

// The report counters are 16 bits wide: they stop at the top instead of turning negative.
void rxCount(int16_t* counter)
{
    if (*counter < INT16_MAX) {
        ++*counter;
    }
}

inline unsigned rxSeqDistance(unsigned from, unsigned to)
{
    return (to - from) & 0xFFFF;
}

void rxRelease(rtp_packet** slot)
{
    if (*slot) {
        rtp_packet_destroy(*slot);
        *slot = nullptr;
    }
}

void rxReleaseHeld(rtp_rx* rx)
{
    for (int i = 0; i < rx->held_count; ++i) {
        rxRelease(&rx->held[i]);
    }
    rx->held_count = 0;
}

void rxReleaseRing(rtp_rx* rx)
{
    for (int i = 0; i < RTP_RX_RING_SIZE; ++i) {
        rxRelease(&rx->ring[i]);
    }
    rx->ring_count = 0;
}

void rxReset(rtp_rx* rx)
{
    dbgout("rtp rx reset");
    rx->packets_counted = 0;
    rx->jitter_samples = 0;
    rxReleaseRing(rx);
    rx->clock_measurement = false;
    rx->measured_clock_rate = 0;
    rx->packets_accepted = 0;
    rx->csrc_count = 0;
    rxReleaseHeld(rx);
    if (rx->fec) {
        rtp_fec_receiver_reset(rx->fec);
    }
}

void rxTraceMessage(rtp_rx* rx, const char* text, unsigned a, unsigned b)
{
    if (rx->trace.message) {
        rx->trace.message(rx->trace.user, text, rx->name, a, b);
    }
}

// Marks the packet late: the ordering has moved past it.
int rxDropLate(rtp_rx* rx)
{
    rxCount(&rx->packets_dropped_late);
    ++rx->packets_received;
    return RTP_RX_RESULT_LATE;
}

void rxAddPacketTimestamp(rtp_rx* rx, rtp_packet* pkt)
{
    int32_t d = static_cast<int32_t>(pkt->timestamp - rx->last_timestamp);
    rx->extended_timestamp += static_cast<int64_t>(d);
    if (d > 0 && rx->clock_rate != 0) {
        uint32_t scaled = static_cast<uint32_t>(rx->extended_timestamp * 90000ull / rx->clock_rate);
        int32_t transit = static_cast<int32_t>(static_cast<uint32_t>(pkt->arrival_time) - scaled);
        if (rx->jitter_samples > 0) {
            // RFC 3550 section 6.4.1, in 90 kHz ticks.
            int64_t step = static_cast<int64_t>(transit) - rx->previous_transit;
            float delta = static_cast<float>(step < 0 ? -step : step);
            rx->jitter += (delta - rx->jitter) / 16.0f;
        }
        rx->previous_transit = transit;
        ++rx->jitter_samples;
    }
    rx->last_timestamp = pkt->timestamp;
    rx->report_timestamp = pkt->timestamp;
    pkt->x_timestamp = rx->extended_timestamp;
    if ((pkt->x_timestamp & 0xffffffffu) != pkt->timestamp) {
        zv_media_assertf(false, "%s", "(pkt->x_timestamp & 0xffffffff) == pkt->timestamp");
    }
}

void rxUpdateReorderDelay(rtp_rx* rx, rtp_packet* pkt)
{
    int64_t c = rx->clock_rate;
    int64_t d = static_cast<int32_t>(pkt->timestamp - static_cast<uint32_t>(rx->highest_timestamp));
    int64_t delay = rx->reorder_delay;
    if (d > 0 || d < -2 * c) {
        rx->highest_timestamp = static_cast<int32_t>(pkt->timestamp);
        delay = (delay * 511) >> 9;
    } else if (d < 0) {
        int64_t t = c / 32 - ((10 * d) >> 3);
        if (delay < t) {
            delay = (t + 7 * delay + 4) / 8;
        }
        if (delay > c / 2) {
            delay = c / 2;
        }
    } else {
        delay = (delay * 511) >> 9;
    }
    rx->reorder_delay = static_cast<uint32_t>(delay);
}

// Burst and gap accounting after RFC 3611 section 4.7.2 with a minimum gap of 16, then the
// loss-mask and per-frame callbacks. Runs once per sequence position in output order.
void rxAccountPacket(rtp_rx* rx, rtp_packet* pkt)
{
    bool lost = pkt == nullptr;
    bool recovered = pkt && (pkt->flags & RTP_PACKET_FEC_RECOVERED);
    rx->loss_history = (rx->loss_history << 1) | (lost ? 1u : 0u);
    rx->loss_or_recovered_history =
        (rx->loss_or_recovered_history << 1) | (lost || recovered ? 1u : 0u);
    uint64_t interval = 0;
    if (pkt) {
        interval = pkt->arrival_time - rx->interval_last_arrival;
        if (interval > 90000) {
            interval = 90000;
        }
        rx->interval_last_arrival = pkt->arrival_time;
    }
    uint32_t history = rx->loss_or_recovered_history;
    uint32_t old_bit = (history >> 16) & 1;
    bool burst;
    if (++rx->packets_considered <= 15) {
        rx->in_gap = history == 0;
        burst = !rx->in_gap;
    } else if (rx->in_gap) {
        burst = old_bit && (history & 0xFFFF);
        if (burst) {
            ++rx->gaps_ended;
            rx->in_gap = false;
        }
    } else {
        burst = (history & 0x1FFFF) != 0;
        if (!burst) {
            ++rx->bursts_ended;
            rx->in_gap = true;
        }
    }
    if (burst) {
        ++rx->burst_packets;
        rx->burst_losses += old_bit;
        rx->burst_duration += interval;
    } else {
        ++rx->gap_packets;
        rx->gap_losses += old_bit;
        rx->gap_duration += interval;
    }

    bool frame_due =
        pkt && rx->per_frame && ((pkt->flags & RTP_PACKET_MARKER) || rx->per_frame_callbacks == 0);
    uint32_t recent = rx->loss_history & 0xFFFF;
    if (rx->loss_mask && (((rx->loss_history >> 15) & 1) || (frame_due && recent))) {
        int newest = __builtin_ctz(recent);
        unsigned sequence = (rx->expected_seq - newest) & 0xFFFF;
        uint16_t mask = static_cast<uint16_t>(rx->loss_history >> (newest + 1));
        rx->loss_mask(rx->loss_mask_context, static_cast<uint16_t>(sequence), mask);
        rx->loss_history = 0;
    }
    if (frame_due) {
        rx->per_frame(rx->per_frame_context, pkt->sequence_number, pkt->timestamp);
        ++rx->per_frame_callbacks;
    }
}

// Whether the packet at the expected position is to be given up now.
bool rxMissingIsLost(rtp_rx* rx)
{
    if (rx->renumbering) {
        if (rx->ring_count > 16) {
            return true;
        }
        int markers = 0;
        for (unsigned i = 0; i < 16; ++i) {
            rtp_packet* p = rx->ring[(rx->expected_seq + i) & 0xFF];
            if (p && (p->flags & RTP_PACKET_MARKER)) {
                ++markers;
            }
        }
        return markers > 1 && rx->ring_count > (rx->fec ? 3 : 2);
    }
    unsigned n = rx->current_video ? 32 : 16;
    if (rx->ring_count > n) {
        return true;
    }
    int64_t window = rx->reorder_delay;
    if (rx->fec && rtp_fec_receiver_get_fec_delay(rx->fec) > window) {
        window = rtp_fec_receiver_get_fec_delay(rx->fec);
    }
    unsigned markers_needed = rx->current_video ? 1 : 0;
    unsigned markers = 0;
    unsigned scanned = 0;
    rtp_packet* first = nullptr;
    for (unsigned position = 1; position <= n && scanned < rx->ring_count; ++position) {
        rtp_packet** slot = &rx->ring[(rx->expected_seq + position) & 0xFF];
        rtp_packet* p = *slot;
        if (!p) {
            continue;
        }
        ++scanned;
        if (rxSeqDistance(rx->expected_seq, p->sequence_number) > RX_STALE_DISTANCE) {
            rxRelease(slot);
            --rx->ring_count;
            --scanned;
            continue;
        }
        if (!first) {
            first = p;
        }
        int64_t ahead = static_cast<int32_t>(p->timestamp - first->timestamp);
        if (position == n || (ahead > window && markers >= markers_needed)) {
            return true;
        }
        if (p->flags & RTP_PACKET_MARKER) {
            ++markers;
        }
    }
    return false;
}

// Jumps the expected number to the last received packet after a long run of losses.
void rxJumpAhead(rtp_rx* rx)
{
    rtp_packet* last = rx->ring[rx->last_received_seq & 0xFF];
    if (last && last->sequence_number == rx->last_received_seq) {
        rx->expected_seq = rx->last_received_seq;
        for (int i = 0; i < RTP_RX_RING_SIZE; ++i) {
            if (rx->ring[i] &&
                rxSeqDistance(rx->expected_seq, rx->ring[i]->sequence_number) > 255) {
                rxRelease(&rx->ring[i]);
                --rx->ring_count;
            }
        }
        rxReleaseHeld(rx);
        rx->consecutive_skips = 0;
    }
}

// The held packet to output next: the lowest timestamp, a later arrival winning ties unless
// its sequence number runs ahead of the pick's.
int rxPickHeld(rtp_rx* rx)
{
    int pick = 0;
    for (int i = 1; i < rx->held_count; ++i) {
        rtp_packet* p = rx->held[i];
        rtp_packet* q = rx->held[pick];
        unsigned ahead = rxSeqDistance(q->sequence_number, p->sequence_number);
        if (static_cast<int32_t>(p->timestamp - q->timestamp) <= 0 &&
            !(ahead >= 1 && ahead <= 19999)) {
            pick = i;
        }
    }
    return pick;
}

rtp_packet* rxTakeHeld(rtp_rx* rx, int index)
{
    rtp_packet* p = rx->held[index];
    std::memmove(&rx->held[index], &rx->held[index + 1],
                 (rx->held_count - index - 1) * sizeof(rtp_packet*));
    rx->held[--rx->held_count] = nullptr;
    return p;
}

// A packet of another stream of a multistream filter: held until its turn, or dropped late.
// Returns -1 when the packet goes on into the ring.
int rxNonBase(rtp_rx* rx, rtp_packet* pkt)
{
    pkt->flags |= RTP_PACKET_NON_BASE;
    int32_t d = static_cast<int32_t>(pkt->timestamp - rx->last_output_timestamp);
    if (d < RX_MULTISTREAM_BEHIND || d > RX_MULTISTREAM_AHEAD) {
        zv_printf("rtp_rx multistream %p: last output timestamp reset delta=%d\n", (void*)rx, d);
        rx->last_output_timestamp = pkt->timestamp - RX_HOLD_SPAN;
        return -1;
    }
    if (d < 0) {
        zv_printf("late multistream %d %d %d 0x%x 0x%x\n", d, pkt->sequence_number, rx->held_count,
                  pkt->ssrc, rx->multistream_ssrc);
        return rxDropLate(rx);
    }
    int32_t after_first =
        rx->held_count ? static_cast<int32_t>(pkt->timestamp - rx->held[0]->timestamp) : 0;
    if (rx->held_count == 0 || (after_first <= RX_HOLD_SPAN && rx->held_count < RTP_RX_MAX_HELD)) {
        rxAddPacketTimestamp(rx, pkt);
        ++rx->packets_received;
        rx->held[rx->held_count++] = rtp_packet_reference(pkt);
        return RTP_RX_RESULT_ACCEPTED;
    }
    if (after_first > RX_HOLD_SPAN) {
        zv_printf("rtp_rx multistream %p: old reset delta=%d\n", (void*)rx, after_first);
    }
    rx->multistream_ssrc = rx->ssrc_filter_base + rx->ssrc_filter_count - 1;
    for (int i = 0; i < rx->held_count; ++i) {
        rxCount(&rx->packets_dropped_late);
    }
    rxReleaseHeld(rx);
    return rxDropLate(rx);
}

int rxReceiveInt(rtp_rx* rx, rtp_packet* pkt, bool recovered);

// A packet of an SSRC other than the current one: four in a row switch the stream.
int rxSsrcCandidate(rtp_rx* rx, rtp_packet* pkt)
{
    rtp_packet** slot = &rx->candidates[pkt->sequence_number & 3];
    rxRelease(slot);
    *slot = rtp_packet_reference(pkt);
    bool all = true;
    for (int i = 0; i < RTP_RX_SSRC_CANDIDATES; ++i) {
        all = all && rx->candidates[i] && rx->candidates[i]->ssrc == pkt->ssrc;
    }
    if (!all) {
        rxCount(&rx->packets_dropped_wrong_ssrc);
        return RTP_RX_RESULT_WRONG_SSRC;
    }
    if (rx->packets_accepted > 0) {
        rxTraceMessage(rx, "rtp_rx %s: ssrc change %x->%x", rx->ssrc, pkt->ssrc);
    }
    rxReset(rx);
    rx->ssrc = pkt->ssrc;
    rtp_packet* queued[RTP_RX_SSRC_CANDIDATES];
    for (int i = 0; i < RTP_RX_SSRC_CANDIDATES; ++i) {
        int index = (pkt->sequence_number + 1 + i) & 3;
        queued[i] = rx->candidates[index];
        rx->candidates[index] = nullptr;
    }
    for (rtp_packet* q : queued) {
        rxReceiveInt(rx, q, false);
        rtp_packet_destroy(q);
    }
    return RTP_RX_RESULT_WRONG_SSRC;
}

// Everything after authentication: the packet may now change the stream's state.
int rxAccept(rtp_rx* rx, rtp_packet* pkt, int entry_index, uint64_t arrival)
{
    if (entry_index >= 0) {
        const rtp_rx_payload_type_entry& e = rx->payload_types[entry_index];
        rx->current_entry = static_cast<uint8_t>(entry_index);
        rx->clock_rate = e.clock_rate;
        rx->measured_clock_rate = e.clock_rate;
        rx->jitter = 0;
        rx->jitter_samples = 0;
        rx->current_video = e.video;
        rx->current_trailing_clear_bytes = e.trailing_clear_bytes;
        rx->clock_measurement = false;
        if (rx->fec) {
            // A FEC receiver made before the first packet knew no clock rate: its FEC delay
            // would stay 0 and gaps would be given up before the FEC packet could close them.
            rx->fec->clock_rate = e.clock_rate;
        }
    }
    if (rx->absolute_send_time && rx->estimator) {
        uint8_t send_time[3];
        if (rtp_packet_get_rfc5285(pkt, rx->absolute_send_time_element_id, send_time, 3) == 3) {
            bandwidth_estimator_update(rx->estimator, pkt->ssrc, pkt->timestamp, arrival / 90,
                                       (unsigned(send_time[0]) << 16) |
                                           (unsigned(send_time[1]) << 8) | send_time[2],
                                       static_cast<unsigned>(pkt->length));
        }
    }
    if (rx->renumbering) {
        pkt->sequence_number = rx->next_renumbered_seq++;
    }
    if (rx->packets_counted == 0) {
        rx->expected_seq = pkt->sequence_number;
        rx->ssrc = pkt->ssrc;
    }
    rx->last_arrival = arrival;
    pkt->arrival_time = arrival;

    bool switch_ok = false;
    if (rx->look_ahead && pkt->payload_type == rx->look_ahead_payload_type) {
        rtp_rx_look_ahead_data data;
        std::memset(&data, 0, sizeof data);
        rx->look_ahead(pkt, &data);
        switch_ok =
            data.key_frame && data.frame_start && data.sequence_start && data.decodable_alone;
    }

    if (rx->ssrc_filter) {
        if (pkt->ssrc - rx->ssrc_filter_base >= rx->ssrc_filter_count) {
            rxCount(&rx->packets_dropped_wrong_ssrc);
            return RTP_RX_RESULT_WRONG_SSRC;
        }
        if (rx->ssrc_filter_count == 1) {
            rx->ssrc = rx->ssrc_filter_base;
        } else {
            pkt->flags |= RTP_PACKET_MULTISTREAM;
            if (switch_ok && pkt->ssrc != rx->multistream_ssrc) {
                rx->ssrc = pkt->ssrc;
                rx->multistream_ssrc = pkt->ssrc;
                rxReset(rx);
                rx->expected_seq = pkt->sequence_number;
            }
            if (pkt->ssrc != rx->multistream_ssrc) {
                int result = rxNonBase(rx, pkt);
                if (result >= 0) {
                    return result;
                }
            }
        }
    } else if (pkt->ssrc != rx->ssrc) {
        return rxSsrcCandidate(rx, pkt);
    }

    if (rx->packets_accepted++ == 0) {
        rx->first_packet_time = rtp_microsecond_clock(rx->context);
    }
    rxUpdateReorderDelay(rx, pkt);

    unsigned seq = pkt->sequence_number;
    if (((seq - rx->expected_seq) & 0xFF) > RX_LATE_WINDOW) {
        int result;
        if (rx->ring_count < RX_LATE_WINDOW) {
            rxCount(&rx->packets_dropped_late);
            result = RTP_RX_RESULT_LATE;
        } else {
            rxCount(&rx->packets_dropped_overflow);
            rx->overflow_status = true;
            result = RTP_RX_RESULT_OVERFLOW;
        }
        rx->last_received_seq = static_cast<uint16_t>(seq);
        if (rx->packets_counted == 0 || rxSeqDistance(rx->highest_seq, seq) < 512) {
            rx->highest_seq = static_cast<uint16_t>(seq);
        }
        ++rx->packets_received;
        return result;
    }
    if (pkt->csrc_count > 0) {
        unsigned csrc[RTP_RX_MAX_CSRC];
        int count = rtp_packet_get_csrc(pkt, csrc);
        for (int i = 0; i < count; ++i) {
            rx->csrc[i] = csrc[i];
        }
        rx->csrc_count = static_cast<uint8_t>(count);
    }
    rtp_packet** slot = &rx->ring[seq & 0xFF];
    if (*slot) {
        if ((*slot)->sequence_number == seq && rx->packets_fec_recovered > 0) {
            --rx->packets_fec_recovered;
        }
        rxRelease(slot);
        --rx->ring_count;
    }
    if (!(pkt->flags & RTP_PACKET_INVALID)) {
        rxAddPacketTimestamp(rx, pkt);
    }
    *slot = rtp_packet_reference(pkt);
    ++rx->ring_count;
    rx->last_received_seq = static_cast<uint16_t>(seq);
    if (rx->packets_counted == 0 || rxSeqDistance(rx->highest_seq, seq) < 512) {
        rx->highest_seq = static_cast<uint16_t>(seq);
    }
    ++rx->packets_counted;
    ++rx->packets_received;
    return RTP_RX_RESULT_ACCEPTED;
}

bool rxDecryptEarly(rtp_rx* rx, rtp_packet* pkt)
{
    if ((pkt->flags & (RTP_PACKET_SRTP_DONE | RTP_PACKET_IS_FEC)) ||
        !(pkt->flags & RTP_PACKET_VALID)) {
        return false;
    }
    uint8_t fec_pt = rx->payload_types[rx->current_entry].fec_payload_type;
    return (rx->look_ahead && pkt->payload_type == rx->look_ahead_payload_type) ||
           (fec_pt != RTP_RX_NO_PAYLOAD_TYPE && pkt->payload_type == fec_pt);
}

// An authentication failure: a replayed packet is late, anything else a decryption failure.
int rxDecryptionFailed(rtp_rx* rx)
{
    if (rx->srtp->last_unprotect_error == zvsrtp::err_status_replay_fail ||
        rx->srtp->last_unprotect_error == zvsrtp::err_status_replay_old) {
        return rxDropLate(rx);
    }
    rxCount(&rx->packets_dropped_decryption_failed);
    return RTP_RX_RESULT_DECRYPTION_FAILED;
}

int rxReceiveInt(rtp_rx* rx, rtp_packet* pkt, bool recovered)
{
    if (!pkt) {
        return RTP_RX_RESULT_NOT_RTP;
    }
    rxCheck(rx);
    // The FEC receiver keeps the packet as received and measures how long FEC packets trail
    // the packets they protect by these times.
    pkt->arrival_time = rtp_90khz_clock(rx->context);
    if (rx->ssrc_filter && pkt->ssrc - rx->ssrc_filter_base >= rx->ssrc_filter_count) {
        rxCount(&rx->packets_dropped_wrong_ssrc);
        return RTP_RX_RESULT_WRONG_SSRC;
    }
    if (rxDecryptEarly(rx, pkt)) {
        rtp_packet* clear = srtp_process(rx->srtp, pkt);
        if (!clear) {
            return rxDecryptionFailed(rx);
        }
        int result = rxReceiveInt(rx, clear, recovered);
        rtp_packet_destroy(clear);
        return result;
    }
    if (!recovered && rx->fec) {
        rtp_packet* at = rx->ring[rx->expected_seq & 0xFF];
        if (!at || at->sequence_number == rx->expected_seq) {
            rtp_packet* rebuilt = rtp_fec_receiver_attempt_recover(rx->fec, rx->expected_seq);
            if (rebuilt) {
                if (rxDecryptEarly(rx, pkt) || (pkt->flags & RTP_PACKET_SRTP_DONE)) {
                    rebuilt->flags |= RTP_PACKET_SRTP_DONE;
                }
                rxReceiveInt(rx, rebuilt, true);
                rxCount(&rx->packets_fec_recovered);
                rtp_packet_destroy(rebuilt);
            }
        }
    }
    if (!(pkt->flags & RTP_PACKET_PARSED) || !(pkt->flags & RTP_PACKET_VALID) ||
        (pkt->flags & RTP_PACKET_INVALID)) {
        rxCount(&rx->packets_dropped_not_rtp);
        return RTP_RX_RESULT_NOT_RTP;
    }
    if (rx->current_video) {
        pkt->flags |= RTP_PACKET_IS_VIDEO;
    }
    if ((pkt->flags & RTP_PACKET_IS_FEC) && !rx->fec) {
        rx->fec = rtp_fec_receiver_create(rx->allocator, rx->context, rx->clock_rate);
    }
    // FEC packets carry no SRTP of their own; media packets reach the FEC receiver once they
    // are authenticated, so that a forgery cannot spoil a recovery.
    if (rx->fec && (pkt->flags & RTP_PACKET_IS_FEC) &&
        rtp_fec_receiver_process_packet(rx->fec, pkt)) {
        rxCount(&rx->fec_packets_received);
        return RTP_RX_RESULT_ACCEPTED;
    }
    if (pkt->header_length >= pkt->length) {
        rxCount(&rx->packets_no_payload);
    }
    if (pkt->length > rx->largest_packet_received) {
        rx->largest_packet_received =
            static_cast<int16_t>(pkt->length > INT16_MAX ? INT16_MAX : pkt->length);
    }

    int entry_index = -1;
    const rtp_rx_payload_type_entry& current = rx->payload_types[rx->current_entry];
    bool first = rx->packets_counted == 0;
    if (first || pkt->payload_type != current.payload_type) {
        if (!first && current.fec_payload_type != RTP_RX_NO_PAYLOAD_TYPE &&
            pkt->payload_type == current.fec_payload_type) {
            rxCount(&rx->fec_packets_received);
            pkt->flags |= RTP_PACKET_IS_FEC;
            if (!rx->fec) {
                rx->fec = rtp_fec_receiver_create(rx->allocator, rx->context, rx->clock_rate);
                rtp_fec_receiver_set_ucfec(rx->fec, true);
            }
            rtp_fec_receiver_process_packet(rx->fec, pkt);
        } else {
            for (int i = 0; i < RTP_RX_PAYLOAD_TYPES && entry_index < 0; ++i) {
                if (rx->payload_types[i].payload_type == pkt->payload_type) {
                    entry_index = i;
                }
            }
            if (entry_index < 0) {
                rxCount(&rx->packets_dropped_unknown_pt);
                return RTP_RX_RESULT_UNKNOWN_PT;
            }
        }
    }
    const rtp_rx_payload_type_entry& entry =
        rx->payload_types[entry_index >= 0 ? entry_index : rx->current_entry];
    pkt->trailing_clear_bytes = entry.trailing_clear_bytes;

    if (debug_new_rtp_write_pcap != debug_rtp_write_pcap) {
        rtp_to_pcap_write_enable(debug_new_rtp_write_pcap);
    }
    if (debug_rtp_write_pcap) {
        rtp_to_pcap_write_rtp_packet(pkt);
    }

    // srtp_process gives a reference of its own, to a decrypted copy or, for a packet already
    // decrypted (a stream-switch candidate fed through again), to the packet itself.
    rtp_packet* decrypted = nullptr;
    if (__atomic_load_n(&rx->srtp->num_policies, __ATOMIC_ACQUIRE) == 0) {
        // Without keys the packet passes as it is: spare the context's lock and a reference
        // on every packet.
        pkt->flags |= RTP_PACKET_SRTP_DONE;
    } else if (!(decrypted = srtp_process(rx->srtp, pkt))) {
        return rxDecryptionFailed(rx);
    }
    if (rx->fec && !(pkt->flags & RTP_PACKET_IS_FEC)) {
        rtp_fec_receiver_process_packet(rx->fec, pkt); // as received: FEC covers it so
    }
    int result = rxAccept(rx, decrypted ? decrypted : pkt, entry_index, pkt->arrival_time);
    if (decrypted) { // no call on the path without keys
        rtp_packet_destroy(decrypted);
    }
    return result;
}

void rxDiagnostics(rtp_rx* rx, int jitter_ms, int reorder_ms)
{
    if (!rx->diagnostics_enabled || rx->packets_accepted == 0 ||
        rtp_microsecond_clock(rx->context) - rx->first_packet_time <= RX_DIAGNOSTICS_SETTLE_US) {
        return;
    }
    unsigned long long id = rx->diagnostics_object_id;
    if (rx->packets_dropped_decryption_failed > 0 && rx->packets_received == 0) {
        media_diagnostic(id, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_DECRYPTION_FAILURE, 3, 0,
                         RX_DIAGNOSTIC_LIFETIME_MS);
    }
    if (rx->packets_received == 0) {
        media_diagnostic(id, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_PACKET_LOSS, 3, 100,
                         RX_DIAGNOSTIC_LIFETIME_MS);
    } else {
        int dropped = rx->packets_dropped > 0 ? rx->packets_dropped : 0;
        float loss = dropped * 1000.0f / static_cast<float>(rx->packets_received + dropped);
        rx->smoothed_loss += 0.3f * (loss - rx->smoothed_loss);
        unsigned value = static_cast<unsigned>(rx->smoothed_loss);
        int severity = value >= 100 ? 3 : value >= 50 ? 2 : value >= 20 ? 1 : value < 10 ? 0 : -1;
        if (severity >= 0) {
            media_diagnostic(id, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_PACKET_LOSS, severity, value,
                             RX_DIAGNOSTIC_LIFETIME_MS);
        }
    }
    rx->smoothed_jitter += 0.3f * (static_cast<float>(jitter_ms) - rx->smoothed_jitter);
    unsigned jitter = static_cast<unsigned>(rx->smoothed_jitter);
    media_diagnostic(id, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_NETWORK_JITTER,
                     jitter > 200   ? 3
                     : jitter > 100 ? 2
                     : jitter > 50  ? 1
                                    : 0,
                     jitter, RX_DIAGNOSTIC_LIFETIME_MS);
    unsigned reorder = static_cast<unsigned>(reorder_ms);
    media_diagnostic(id, MEDIA_DIAGNOSTIC_MESSAGE_TYPE_PACKET_REORDERING,
                     reorder > 150   ? 3
                     : reorder >= 76 ? 2
                     : reorder > 35  ? 1
                                     : 0,
                     reorder, RX_DIAGNOSTIC_LIFETIME_MS);
}

void rxMeasureClock(rtp_rx* rx)
{
    uint32_t arrival = static_cast<uint32_t>(rx->last_arrival);
    if (rx->clock_measurement) {
        uint32_t span = arrival - rx->measurement_start_arrival;
        if (span > (rx->current_video ? 90000u : 30000u)) {
            uint32_t ticks = rx->last_timestamp - rx->measurement_start_timestamp;
            rx->measured_clock_rate = static_cast<uint32_t>(uint64_t(ticks) * 90000u / span);
            rx->measurement_start_timestamp = rx->last_timestamp;
            rx->measurement_start_arrival = arrival;
        }
    } else if (rx->packets_accepted > 16) {
        rx->clock_measurement = true;
        rx->measurement_start_timestamp = rx->last_timestamp;
        rx->measurement_start_arrival = arrival;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle and configuration

rtp_rx* rtp_rx_create(media_environment* env, const char* name)
{
    ensure_media_environment(&env);
    if (!env->default_block_allocator) {
        return nullptr;
    }
    rtp_rx* rx =
        static_cast<rtp_rx*>(media_block_alloc(env->default_block_allocator, sizeof(rtp_rx)));
    if (!rx) {
        return nullptr;
    }
    std::memset(static_cast<void*>(rx), 0, sizeof(rtp_rx));
    rx->name = name;
    rx->environment = env;
    rx->allocator = env->default_block_allocator;
    rx->context = env->rtp;
    rx->report_period_start = rtp_microsecond_clock(rx->context);
    rx->last_arrival = rtp_90khz_clock(rx->context);
    rx->marker1 = RTP_RX_MARKER_VAL;
    rx->marker2 = RTP_RX_MARKER_VAL;
    rx->srtp = srtp_context_create(env, false, name);
    for (rtp_rx_payload_type_entry& e : rx->payload_types) {
        e.payload_type = RTP_RX_NO_PAYLOAD_TYPE;
        e.fec_payload_type = RTP_RX_NO_PAYLOAD_TYPE;
    }
    return rx;
}

void rtp_rx_destroy(rtp_rx* rx)
{
    if (!rx) {
        return;
    }
    if (debug_rtp_write_pcap && rx->current_video) {
        rtp_to_pcap_finish();
    }
    rxCheck(rx);
    rx->marker1 = RTP_RX_MARKER_DEAD;
    rx->marker2 = RTP_RX_MARKER_DEAD;
    rtp_fec_receiver_destroy(rx->fec);
    rxReleaseRing(rx);
    for (rtp_packet*& c : rx->candidates) {
        rxRelease(&c);
    }
    rxReleaseHeld(rx);
    srtp_context_destroy(rx->srtp);
    webrtc_bandwidth_estimator_destroy(rx->estimator);
    rtp_rx_retransmission_state_destroy(rx->retransmission);
    media_block_free(rx->allocator, rx);
}

void rtp_rx_set_valid_payload_type(rtp_rx* rx, unsigned payload_type, unsigned fec_payload_type,
                                   unsigned clock_rate, bool is_video,
                                   unsigned trailing_clear_bytes)
{
    if (!rx) {
        return;
    }
    rtp_rx_payload_type_entry* entry = nullptr;
    for (rtp_rx_payload_type_entry& e : rx->payload_types) {
        if (e.payload_type == payload_type) {
            entry = &e;
            break;
        }
    }
    for (int i = 0; !entry && i < RTP_RX_PAYLOAD_TYPES; ++i) {
        if (rx->payload_types[i].payload_type == RTP_RX_NO_PAYLOAD_TYPE) {
            entry = &rx->payload_types[i];
        }
    }
    if (!entry) {
        return;
    }
    entry->payload_type = static_cast<uint8_t>(payload_type);
    entry->fec_payload_type = static_cast<uint8_t>(fec_payload_type);
    entry->clock_rate = clock_rate;
    entry->video = is_video ? 1 : 0;
    entry->trailing_clear_bytes = static_cast<uint8_t>(trailing_clear_bytes);
}

void rtp_rx_clear_payload_type(rtp_rx* rx, unsigned payload_type)
{
    if (!rx) {
        return;
    }
    for (rtp_rx_payload_type_entry& e : rx->payload_types) {
        if (e.payload_type == payload_type) {
            e.payload_type = RTP_RX_NO_PAYLOAD_TYPE;
            e.fec_payload_type = RTP_RX_NO_PAYLOAD_TYPE;
            return;
        }
    }
}

bool rtp_rx_set_srtp(rtp_rx* rx, unsigned ssrc, bool wildcard, zv_srtp_profile profile,
                     const unsigned char* key, int key_length)
{
    return rx && srtp_context_configure(rx->srtp, ssrc, wildcard, profile, key, key_length);
}

bool rtp_rx_set_srtp_roc(rtp_rx* rx, unsigned ssrc, unsigned roc)
{
    return rx && srtp_context_set_roc(rx->srtp, ssrc, roc);
}

void rtp_rx_clear_srtp(rtp_rx* rx)
{
    if (rx) {
        srtp_context_reset(rx->srtp);
    }
}

void rtp_rx_fec_enable(rtp_rx* rx, bool enable, bool ucfec)
{
    if (!rx) {
        return;
    }
    if (!enable) {
        rtp_fec_receiver_destroy(rx->fec);
        rx->fec = nullptr;
        return;
    }
    if (!rx->fec) {
        rx->fec = rtp_fec_receiver_create(rx->allocator, rx->context, rx->clock_rate);
    }
    rtp_fec_receiver_set_ucfec(rx->fec, ucfec);
}

void rtp_rx_set_loss_mask_callback(rtp_rx* rx, rtp_rx_loss_mask_fn fn, void* context)
{
    if (rx) {
        rx->loss_mask = fn;
        rx->loss_mask_context = context;
    }
}

void rtp_rx_set_per_frame_callback(rtp_rx* rx, rtp_rx_per_frame_fn fn, void* context)
{
    if (rx) {
        rx->per_frame = fn;
        rx->per_frame_context = context;
    }
}

void rtp_rx_set_reliable_transmission(rtp_rx* rx, rtp_rx_ack_fn fn, void* context)
{
    if (rx) {
        rx->ack = fn;
        rx->ack_context = context;
    }
}

void rtp_rx_reliable_transmission_enable(rtp_rx* rx, bool enable, unsigned element_id,
                                         int parameter)
{
    (void)parameter;
    if (rx) {
        rx->reliable_transmission = enable;
        rx->retransmission_element_id = static_cast<uint8_t>(element_id);
    }
}

void rtp_rx_absolute_sender_time_enable(rtp_rx* rx, bool enable, unsigned element_id)
{
    if (!rx) {
        return;
    }
    rx->absolute_send_time = enable;
    rx->absolute_send_time_element_id = static_cast<uint8_t>(element_id);
    if (enable && !rx->estimator) {
        rx->estimator = webrtc_bandwidth_estimator_create();
    } else if (!enable) {
        webrtc_bandwidth_estimator_destroy(rx->estimator);
        rx->estimator = nullptr;
    }
}

void rtp_rx_set_diagnostics_enabled(rtp_rx* rx, bool enable, unsigned long long object_id)
{
    if (rx) {
        rx->diagnostics_enabled = enable;
        rx->diagnostics_object_id = object_id;
    }
}

void rtp_rx_set_ssrc_filter(rtp_rx* rx, bool enable, unsigned base_ssrc, unsigned count)
{
    if (!rx) {
        return;
    }
    if (enable != rx->ssrc_filter || base_ssrc != rx->ssrc_filter_base) {
        rxReset(rx);
    }
    rx->ssrc_filter = enable;
    rx->ssrc_filter_base = base_ssrc;
    rx->ssrc_filter_count = count;
    if (enable) {
        rx->multistream_ssrc = base_ssrc + count - 1;
        rx->ssrc = base_ssrc;
    }
}

void rtp_rx_set_lookahead(rtp_rx* rx, unsigned payload_type, rtp_rx_look_ahead_fn fn)
{
    if (!rx) {
        return;
    }
    if (fn) {
        rx->look_ahead_payload_type = static_cast<uint8_t>(payload_type);
        rx->look_ahead = fn;
    } else if (payload_type == rx->look_ahead_payload_type) {
        rx->look_ahead = nullptr;
    }
}

void rtp_rx_set_trace(rtp_rx* rx, const zv_trace_stuff* trace)
{
    if (rx && trace) {
        rx->trace = *trace;
    }
}

void rtp_rx_allowed_discontinuity(rtp_rx* rx)
{
    if (rx) {
        rxReset(rx);
    }
}

void rtp_rx_overwrite_sequence_numbers(rtp_rx* rx, bool on)
{
    if (!rx) {
        return;
    }
    rx->expected_seq = rx->next_renumbered_seq;
    rx->highest_seq = static_cast<uint16_t>(rx->next_renumbered_seq - 1);
    rx->renumbering = on;
}

// ---------------------------------------------------------------------------------------------
// Run time

int rtp_rx_receive(rtp_rx* rx, rtp_packet* pkt)
{
    if (!rx) {
        return RTP_RX_RESULT_NOT_RTP;
    }
    if (pkt) {
        rx->octets_received += static_cast<uint32_t>(pkt->length > 0 ? pkt->length : 0);
    }
    if (!rx->reliable_transmission || !pkt) {
        return rxReceiveInt(rx, pkt, false);
    }
    if (!rx->retransmission) {
        rx->retransmission = rtp_rx_retransmission_state_create(
            rx->environment, rx->retransmission_element_id, rx->ack, rx->ack_context, rx->name);
        if (!rx->retransmission) {
            return rxReceiveInt(rx, pkt, false);
        }
    }
    if (!rx->retransmission->active) {
        // Switched on after this receiver had taken packets on its own (the decoder decides once
        // it knows the stream): the window takes over from there.
        rtp_rx_retransmission_taken_before(rx->retransmission, rx->packets_counted > 0, rx->ssrc,
                                           static_cast<uint16_t>(rx->highest_seq + 1));
    }
    rtp_rx_retransmission_packet(rx->retransmission, pkt);
    while (rtp_packet* next = rtp_rx_retransmission_get_packet(rx->retransmission)) {
        rxReceiveInt(rx, next, false);
        rtp_packet_destroy(next);
    }
    return RTP_RX_RESULT_ACCEPTED;
}

int rtp_rx_get_packets(rtp_rx* rx, rtp_packet** out, int max)
{
    if (!rx || !out) {
        return 0;
    }
    rxCheck(rx);
    int n = 0;
    while (n < max) {
        rtp_packet** slot = &rx->ring[rx->expected_seq & 0xFF];
        if (*slot && ((*slot)->sequence_number != rx->expected_seq ||
                      ((*slot)->flags & RTP_PACKET_INVALID))) {
            rxRelease(slot);
            --rx->ring_count;
        }
        if (rtp_packet* p = *slot) {
            if (rx->held_count > 0) {
                int pick = rxPickHeld(rx);
                if (static_cast<int32_t>(rx->held[pick]->timestamp - p->timestamp) <= 0) {
                    rtp_packet* held = rxTakeHeld(rx, pick);
                    rx->last_output_timestamp = held->timestamp;
                    rx->consecutive_skips = 0;
                    out[n++] = held;
                    continue;
                }
            }
            rx->last_output_timestamp = p->timestamp;
            if (p->flags & RTP_PACKET_LOST_BEFORE_RTX) {
                rxCount(&rx->packets_dropped_pre_rtx);
            }
            *slot = nullptr;
            --rx->ring_count;
            rxAccountPacket(rx, p);
            out[n++] = p;
            rx->last_output_seq = rx->expected_seq;
            ++rx->expected_seq;
            rx->consecutive_skips = 0;
            continue;
        }
        if (!rxMissingIsLost(rx)) {
            break;
        }
        rxAccountPacket(rx, nullptr);
        ++rx->expected_seq;
        rxCount(&rx->packets_dropped);
        rxCount(&rx->packets_dropped_pre_rtx);
        if (++rx->consecutive_skips > RX_MAX_SKIPS) {
            rxJumpAhead(rx);
            break;
        }
    }
    // Packets were authenticated when they arrived; anything still protected is done here.
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        rtp_packet* p = out[i];
        if (!(p->flags & RTP_PACKET_SRTP_DONE)) {
            rtp_packet* clear = srtp_process(rx->srtp, p);
            rtp_packet_destroy(p);
            if (!clear) {
                rxCount(&rx->packets_dropped_decryption_failed);
                continue;
            }
            p = clear;
        }
        out[kept++] = p;
    }
    return kept;
}

unsigned rtp_rx_periodic_run(rtp_rx* rx)
{
    if (rx && rx->retransmission) {
        rtp_rx_retransmission_periodic_stuff(rx->retransmission);
        return 9000;
    }
    return 18000;
}

unsigned rtp_rx_num_packets(rtp_rx* rx)
{
    return rx ? rx->ring_count : 0;
}

unsigned rtp_rx_get_measured_rtp_clock_rate(rtp_rx* rx)
{
    return rx ? rx->measured_clock_rate : 0;
}

int rtp_rx_get_status(rtp_rx* rx)
{
    if (!rx) {
        return 0;
    }
    if (rx->overflow_status) {
        rx->overflow_status = false;
        return 2;
    }
    return rx->ring_count > RX_NEARLY_FULL ? 1 : 0;
}

unsigned rtp_rx_get_report(rtp_rx* rx, char* buf, unsigned size, bool reset)
{
    if (!rx || !buf || size == 0) {
        return 0;
    }
    rxMeasureClock(rx);
    uint64_t now = rtp_microsecond_clock(rx->context);
    unsigned n = 0;
    n += zv_text_append(buf + n, size - n, "ReportPeriod %d\n",
                        int((now - rx->report_period_start) / 1000));
    n += zv_text_append(buf + n, size - n, "PacketsReceived %d\n", int(rx->packets_received));
    n += zv_text_append(buf + n, size - n, "Ssrc %L32x\n", rx->ssrc);
    n += zv_text_append(buf + n, size - n, "HighestSeq %d\n", int(rx->highest_seq));
    n += zv_text_append(buf + n, size - n, "RtpTimestampFrequency %d\n", int(rx->clock_rate));
    n += zv_text_append(buf + n, size - n, "RtpTimestampArrivalTimeNow %L32x\n",
                        rx->report_timestamp);
    unsigned roc = 0;
    if (srtp_context_get_roc(rx->srtp, rx->ssrc, &roc)) {
        n += zv_text_append(buf + n, size - n, "SrtpROC %d\n", int(roc));
    }
    n += zv_text_append(buf + n, size - n, "OctetsReceived %d\n", int(rx->octets_received));
    struct
    {
        const char* format;
        int16_t value;
    } const counters[] = {
        {"FECPacketsReceived %d\n", rx->fec_packets_received},
        {"PacketsDropped %d\n", rx->packets_dropped},
        {"PacketsDroppedPreRtx %d\n", rx->packets_dropped_pre_rtx},
        {"PacketsDroppedNotRtp %d\n", rx->packets_dropped_not_rtp},
        {"PacketsDroppedUnknownPt %d\n", rx->packets_dropped_unknown_pt},
        {"PacketsDroppedWrongSsrc %d\n", rx->packets_dropped_wrong_ssrc},
        {"PacketsDroppedOverflow %d\n", rx->packets_dropped_overflow},
        {"PacketsDroppedLate %d\n", rx->packets_dropped_late},
        {"PacketsDroppedDecryptionFailed %d\n", rx->packets_dropped_decryption_failed},
        {"PacketsFECRecovered %d\n", rx->packets_fec_recovered},
        {"LargestPacketReceived %d\n", rx->largest_packet_received},
        {"PacketsNoPayload %d\n", rx->packets_no_payload},
    };
    for (const auto& c : counters) {
        if (c.value != 0) {
            n += zv_text_append(buf + n, size - n, c.format, int(c.value));
        }
    }
    int jitter_ms = int(rx->jitter / 90.0f + 0.5f);
    n += zv_text_append(buf + n, size - n, "NetworkJitter %d\n", jitter_ms);
    int reorder_ms = 0;
    if (rx->reorder_delay != 0 && rx->clock_rate != 0) {
        reorder_ms = int(uint64_t(rx->reorder_delay) * 1000 / rx->clock_rate);
        n += zv_text_append(buf + n, size - n, "MaxJitterReorderDelay %d\n", reorder_ms);
    }
    for (int i = 0; i < rx->csrc_count; ++i) {
        n += zv_text_append(buf + n, size - n, "Csrc %L32x\n", rx->csrc[i]);
    }
    n += zv_text_append(buf + n, size - n, "GapDuration %u\n",
                        unsigned(rx->gap_duration / (90ull * rx->gaps_ended + 90)));
    n += zv_text_append(buf + n, size - n, "GapDensity %4.2f\n",
                        rx->gap_packets ? 100.0 * rx->gap_losses / rx->gap_packets : 0.0);
    n += zv_text_append(buf + n, size - n, "BurstDuration %u\n",
                        unsigned(rx->burst_duration / (90ull * rx->bursts_ended + 90)));
    n += zv_text_append(buf + n, size - n, "BurstDensity %4.2f\n",
                        rx->burst_packets ? 100.0 * rx->burst_losses / rx->burst_packets : 0.0);
    if (rx->absolute_send_time && rx->estimator) {
        unsigned estimate = get_bandwidth_estimate(rx->estimator);
        if (estimate != 0) {
            n += zv_text_append(buf + n, size - n, "WebrtcBandwidthEstimate %u\n", estimate);
        }
    }
    rxDiagnostics(rx, jitter_ms, reorder_ms);
    if (reset) {
        rx->packets_received = 0;
        rx->packets_dropped = 0;
        rx->packets_dropped_pre_rtx = 0;
        rx->packets_dropped_unknown_pt = 0;
        rx->packets_dropped_not_rtp = 0;
        rx->packets_dropped_wrong_ssrc = 0;
        rx->packets_dropped_late = 0;
        rx->packets_dropped_overflow = 0;
        rx->packets_dropped_decryption_failed = 0;
        rx->largest_packet_received = 0;
        rx->fec_packets_received = 0;
        rx->packets_fec_recovered = 0;
        rx->packets_no_payload = 0;
        rx->octets_received = 0;
        rx->report_period_start = now;
    }
    return n;
}
