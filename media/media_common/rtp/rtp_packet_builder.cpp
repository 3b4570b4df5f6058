#include "media/media_common/rtp/rtp_packet_builder.h"

#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_media_log/zv_media_log.h"
#include "common/zv_ntp/zv_ntp.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/latency_trace/latency_trace.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_pacing.h"
#include "media/media_common/rtp/rtp_tx.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

const int BUILDER_RTP_HEADER = 12;
// Room a packet gets beyond its computed capacity: rewrites and the SRTP tag of a packet that
// was filled to the brim.
const int BUILDER_PACKET_SLACK = 32;
const int BUILDER_MIN_DEFERRED = 16;

void builderPutBe16(uint8_t* p, unsigned v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

void builderPutBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Header bytes of the next packet with the current CSRC and extension settings.
int builderHeaderLength(unsigned csrc_count, unsigned block_length)
{
    return BUILDER_RTP_HEADER + 4 * static_cast<int>(csrc_count) +
           (block_length ? 4 + static_cast<int>(block_length) : 0);
}

// Claims a free transmit index of the context (atomic over the context's stream map).
unsigned builderAllocateTxIndex(rtp_context* ctx)
{
    for (int tries = 0;; ++tries) {
        zv_media_assertf(tries < RTP_MAX_TX_STREAM, "%s", "(timeout++)<RTP_MAX_TX_STREAM");
        unsigned candidate = ctx->next_transmit_index.fetch_add(1) % RTP_MAX_TX_STREAM;
        uint64_t bit = 1ull << (candidate % 64);
        uint64_t old =
            __atomic_fetch_or(&ctx->tx_stream_map[candidate / 64], bit, __ATOMIC_ACQ_REL);
        if (!(old & bit)) {
            return candidate;
        }
    }
}

void builderRebuildExtensionBlock(rtp_packet_builder* pb)
{
    int l = 0;
    for (const rtp_header_extension_element& e : pb->elements) {
        if (e.data_length == 0) {
            continue;
        }
        pb->extension_block[l++] = static_cast<uint8_t>((e.id << 4) | (e.data_length - 1));
        std::memcpy(pb->extension_block + l, e.data, e.data_length);
        l += e.data_length;
    }
    while (l % 4) {
        pb->extension_block[l++] = 0;
    }
    // Four elements of at most 17 bytes each always fit.
    zv_media_assertf(l <= MAX_HEADER_EXTENSION_DATA_LENGTH, "%s",
                     "l<=MAX_HEADER_EXTENSION_DATA_LENGTH");
    pb->extension_block_length = static_cast<uint16_t>(l);
    pb->extension_profile = RTP_RFC5285_ONE_BYTE_PROFILE;
}

void builderOpenPacket(rtp_packet_builder* pb, int n)
{
    pb->write_offset = 0;
    pb->packet_csrc_count = pb->csrc_count;
    pb->packet_extension_block_length = pb->extension_block_length;
    int capacity = static_cast<int>(pb->max_size);
    int needed = n + builderHeaderLength(pb->packet_csrc_count, pb->packet_extension_block_length) +
                 pb->prefix_bytes + pb->total_suffix_bytes;
    if (n != 0 && needed > capacity) {
        capacity = needed;
    }
    pb->capacity = capacity;
    rtp_packet* pkt = rtp_packet_create_empty_packet(pb->context, capacity + BUILDER_PACKET_SLACK);
    pkt->x_timestamp = pb->extended_timestamp;
    pb->pkt = pkt;

    uint8_t* h = pkt->data;
    unsigned layer = pb->layer < RTP_BUILDER_LAYERS ? pb->layer : 0;
    h[0] = static_cast<uint8_t>(0x80 + pb->packet_csrc_count);
    h[1] = static_cast<uint8_t>(pb->payload_type & 0x7F);
    builderPutBe16(h + 2, pb->sequence_numbers[layer]);
    builderPutBe32(h + 4, pb->timestamp);
    builderPutBe32(h + 8, pb->ssrc + pb->layer);
    int offset = BUILDER_RTP_HEADER;
    for (unsigned i = 0; i < pb->packet_csrc_count; ++i, offset += 4) {
        builderPutBe32(h + offset, pb->csrc[i]);
    }
    if (pb->packet_extension_block_length) {
        h[0] |= 0x10;
        builderPutBe16(h + offset, pb->extension_profile);
        builderPutBe16(h + offset + 2, pb->packet_extension_block_length / 4u);
        std::memcpy(h + offset + 4, pb->extension_block, pb->packet_extension_block_length);
        offset += 4 + pb->packet_extension_block_length;
    }
    pb->write_offset = offset;
    pb->header_length = offset;
}

void builderTrace(rtp_packet_builder* pb, rtp_packet* pkt)
{
    printf("TX SEQ=0x%x TS=0x%x M %d len %d hdrlen %d\n", pkt->sequence_number, pkt->timestamp,
           (pkt->flags & RTP_PACKET_MARKER) ? 1 : 0, pkt->length, pb->header_length);
    for (int i = 0; i < pkt->length; ++i) {
        if (i == pb->header_length) {
            printf("|| ");
        }
        printf("%2.2x ", pkt->data[i]);
    }
    printf("\n\n");
}

void builderDefer(rtp_packet_builder* pb, rtp_packet* pkt)
{
    if (pb->deferred_count == pb->deferred_capacity) {
        int capacity = 2 * pb->deferred_count;
        if (capacity < BUILDER_MIN_DEFERRED) {
            capacity = BUILDER_MIN_DEFERRED;
        }
        rtp_packet** temp = static_cast<rtp_packet**>(media_block_alloc(
            pb->allocator, static_cast<unsigned>(capacity * sizeof(rtp_packet*))));
        zv_media_assertf(temp != nullptr, "%s", "temp");
        if (pb->deferred_count) {
            std::memcpy(temp, pb->deferred_packets, pb->deferred_count * sizeof(rtp_packet*));
        }
        if (pb->deferred_packets) {
            media_block_free(pb->allocator, pb->deferred_packets);
        }
        pb->deferred_packets = temp;
        pb->deferred_capacity = capacity;
    }
    pb->deferred_packets[pb->deferred_count++] = rtp_packet_reference(pkt);
}

void builderReleaseDeferred(rtp_packet_builder* pb, bool send)
{
    for (int i = 0; i < pb->deferred_count; ++i) {
        zv_media_assertf(pb->deferred_packets[i] != nullptr, "%s", "pb->deferred_packets[i]");
        if (send && pb->output) {
            pb->output(pb->output_context, pb->deferred_packets[i]);
        }
        rtp_packet_destroy(pb->deferred_packets[i]);
    }
    if (pb->deferred_packets) {
        media_block_free(pb->allocator, pb->deferred_packets);
    }
    pb->deferred_packets = nullptr;
    pb->deferred_count = 0;
    pb->deferred_capacity = 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Life

rtp_packet_builder* rtp_packet_builder_create(media_environment* env)
{
    ensure_media_environment(&env);
    if (!env || !env->default_block_allocator) {
        return nullptr;
    }
    void* block = media_block_alloc(env->default_block_allocator, sizeof(rtp_packet_builder));
    if (!block) {
        return nullptr;
    }
    std::memset(block, 0, sizeof(rtp_packet_builder));
    rtp_packet_builder* pb = new (block) rtp_packet_builder;
    pb->environment = env;
    pb->allocator = env->default_block_allocator;
    pb->context = env->rtp;
    pb->ssrc = zv_rand();
    for (uint16_t& seq : pb->sequence_numbers) {
        seq = static_cast<uint16_t>(zv_rand());
    }
    pb->max_size = RTP_BUILDER_DEFAULT_MAX_SIZE;
    pb->pacing_bandwidth_kbps = RTP_BUILDER_DEFAULT_PACING_KBPS;
    if (pb->context) {
        pb->tx_index = builderAllocateTxIndex(pb->context);
        pb->has_tx_index = true;
        rtp_pacing_init_index(pb->context, pb->tx_index);
    }
    return pb;
}

void rtp_packet_builder_destroy(rtp_packet_builder* pb)
{
    if (!pb) {
        return;
    }
    rtp_packet_safe_destroy(&pb->pkt);
    builderReleaseDeferred(pb, false);
    latency_trace_safe_destroy(&pb->tracer);
    if (pb->has_tx_index) {
        rtp_pacing_deinit_index(pb->context, pb->tx_index);
        __atomic_fetch_and(&pb->context->tx_stream_map[pb->tx_index / 64],
                           ~(1ull << (pb->tx_index % 64)), __ATOMIC_ACQ_REL);
    }
    media_block_allocator* allocator = pb->allocator;
    pb->~rtp_packet_builder();
    media_block_free(allocator, pb);
}

void rtp_packet_builder_set_parent(rtp_packet_builder* pb, rtp_tx* parent)
{
    pb->parent = parent;
}

void rtp_packet_builder_set_output_callback(rtp_packet_builder* pb, void* context,
                                            rtp_output_fn output)
{
    zv_media_assertf(pb != nullptr, "%s", "pb!=0");
    pb->output_context = context;
    pb->output = output;
}

// ---------------------------------------------------------------------------------------------
// Settings

void rtp_packet_builder_set_payload_type(rtp_packet_builder* pb, unsigned payload_type)
{
    pb->payload_type = static_cast<uint8_t>(payload_type);
}

unsigned rtp_packet_builder_get_payload_type(rtp_packet_builder* pb)
{
    zv_media_assertf(pb != nullptr, "%s", "pb!=0");
    return pb->payload_type;
}

void rtp_packet_builder_set_max_size(rtp_packet_builder* pb, unsigned size)
{
    pb->max_size = size;
    zv_media_assertf(pb->pkt == nullptr, "%s", "pb->pkt==0");
}

void rtp_packet_builder_set_ssrc(rtp_packet_builder* pb, unsigned ssrc)
{
    pb->ssrc = ssrc;
    zv_media_assertf(pb->pkt == nullptr, "%s", "pb->pkt==0");
}

unsigned rtp_packet_builder_get_ssrc(rtp_packet_builder* pb)
{
    zv_media_assertf(pb != nullptr, "%s", "pb!=0");
    return pb->ssrc;
}

void rtp_packet_builder_set_sequence_number(rtp_packet_builder* pb, unsigned sequence_number)
{
    pb->sequence_numbers[0] = static_cast<uint16_t>(sequence_number);
}

unsigned rtp_packet_builder_get_sequence_number(rtp_packet_builder* pb, unsigned layer)
{
    return layer < RTP_BUILDER_LAYERS ? pb->sequence_numbers[layer] : 0;
}

void rtp_packet_builder_set_layer(rtp_packet_builder* pb, unsigned layer)
{
    pb->layer = static_cast<uint16_t>(layer);
}

void rtp_packet_builder_set_csrc(rtp_packet_builder* pb, unsigned n, const unsigned* list)
{
    zv_media_assertf(n <= static_cast<unsigned>(MAX_CSRC), "%s", "num_csrc<=MAX_CSRC");
    for (unsigned i = 0; i < n; ++i) {
        pb->csrc[i] = list[i];
    }
    pb->csrc_count = static_cast<uint16_t>(n);
}

bool rtp_packet_builder_configure_rfc5285_header_extension(rtp_packet_builder* pb, int id,
                                                           const void* data, int length)
{
    if (id < 0 || id > MAX_RTP_RFC5285_ELEMENT_ID || length < 0 ||
        length > MAX_RTP_RFC5285_ELEMENT_DATA) {
        zv_media_logf(ZV_MEDIA_LOG_RTP, ZV_MEDIA_LOG_LEVEL_ERROR,
                      "rtp header extension refused: id %d length %d\n", id, length);
        return false;
    }
    int index = -1;
    for (int i = 0; i < MAX_RTP_RFC5285_HEADER_EXTENSIONS; ++i) {
        if (pb->elements[i].id == id && pb->elements[i].data_length != 0) {
            index = i;
            break;
        }
    }
    if (data && length > 0) {
        for (int i = 0; index < 0 && i < MAX_RTP_RFC5285_HEADER_EXTENSIONS; ++i) {
            if (pb->elements[i].data_length == 0) {
                index = i;
            }
        }
        if (index < 0) {
            zv_media_logf(ZV_MEDIA_LOG_RTP, ZV_MEDIA_LOG_LEVEL_ERROR,
                          "rtp header extension refused: no room for id %d\n", id);
            return false;
        }
        rtp_header_extension_element& e = pb->elements[index];
        e.id = static_cast<uint8_t>(id);
        e.data_length = static_cast<uint8_t>(length);
        std::memcpy(e.data, data, length);
    } else {
        if (index < 0) {
            return true;
        }
        pb->elements[index].id = 0;
        pb->elements[index].data_length = 0;
    }
    builderRebuildExtensionBlock(pb);
    return true;
}

void rtp_packet_builder_add_prefix(rtp_packet_builder* pb, int n)
{
    pb->prefix_bytes = static_cast<int8_t>(pb->prefix_bytes + n);
}

void rtp_packet_builder_set_suffix(rtp_packet_builder* pb, int index, unsigned n)
{
    zv_media_assertf(index >= 0 && index < RTP_SUFFIX_NUM, "%s",
                     "index>=0 && index<RTP_SUFFIX_NUM");
    pb->total_suffix_bytes = static_cast<uint8_t>(pb->total_suffix_bytes + n - pb->suffix[index]);
    pb->suffix[index] = static_cast<uint8_t>(n);
}

void rtp_packet_builder_reserve_trailing_bytes(rtp_packet_builder* pb, int n)
{
    pb->reserved_trailing_bytes = n;
}

void rtp_packet_builder_reduce_target_payload_size(rtp_packet_builder* pb, int n)
{
    pb->target_reduction = n;
}

void rtp_packet_builder_set_tx_pacing_bandwidth(rtp_packet_builder* pb, unsigned bits_per_second)
{
    pb->pacing_bandwidth_kbps = (bits_per_second + 500) / 1000;
    pb->pacing_bandwidth_explicit = true;
}

void rtp_packet_builder_set_tx_bandwidth(rtp_packet_builder* pb, unsigned bits_per_second)
{
    if (!pb->pacing_bandwidth_explicit) {
        pb->pacing_bandwidth_kbps = (bits_per_second + 500) / 1000;
    }
}

unsigned rtp_packet_builder_get_tx_pacing_bandwidth(rtp_packet_builder* pb)
{
    return pb->pacing_bandwidth_kbps;
}

void rtp_packet_builder_set_inter_frame_spacing(rtp_packet_builder* pb, unsigned ms)
{
    if (pb->has_tx_index) {
        rtp_pacing_set_inter_frame_spacing(pb->context, pb->tx_index, ms);
    }
}

void rtp_packet_builder_set_latency_tolerant(rtp_packet_builder* pb, bool on)
{
    pb->flags = on ? pb->flags | RTP_PACKET_LATENCY_TOLERANT
                   : pb->flags & ~static_cast<uint32_t>(RTP_PACKET_LATENCY_TOLERANT);
}

void rtp_packet_builder_set_reliable_transmission(rtp_packet_builder* pb, bool on, int id)
{
    if (on) {
        static const uint8_t zeros[4] = {};
        if (!rtp_packet_builder_configure_rfc5285_header_extension(pb, id, zeros, 4)) {
            return;
        }
        pb->flags |= RTP_PACKET_RELIABLE;
        pb->retransmission_element_id = static_cast<uint8_t>(id);
    } else {
        pb->flags &= ~static_cast<uint32_t>(RTP_PACKET_RELIABLE);
        rtp_packet_builder_configure_rfc5285_header_extension(pb, pb->retransmission_element_id,
                                                              nullptr, 0);
    }
}

bool rtp_packet_builder_get_reliable_transmission(rtp_packet_builder* pb, int* id)
{
    if (!(pb->flags & RTP_PACKET_RELIABLE)) {
        return false;
    }
    if (id) {
        *id = pb->retransmission_element_id;
    }
    return true;
}

bool rtp_packet_builder_reliable_transmission_is_active(rtp_packet_builder* pb)
{
    return (pb->flags & RTP_PACKET_RELIABLE) != 0;
}

void rtp_packet_builder_reliable_transmission_ack(
    rtp_packet_builder* pb, const zv_media_control_rtp_retransmission_ack* ack)
{
    if (pb->parent) {
        rtp_tx_reliable_transmission_ack(pb->parent, ack);
    }
}

bool rtp_packet_builder_get_retransmission_stats(rtp_packet_builder* pb,
                                                 rtp_retransmission_stats* stats)
{
    return pb->parent && rtp_tx_get_retransmission_stats(pb->parent, stats);
}

void rtp_packet_builder_set_flow_id(rtp_packet_builder* pb, bool on, uint64_t id)
{
    pb->flow_id = id;
    pb->flags = on ? pb->flags | RTP_PACKET_HAS_FLOW_ID
                   : pb->flags & ~static_cast<uint32_t>(RTP_PACKET_HAS_FLOW_ID);
}

void rtp_packet_builder_set_is_audio(rtp_packet_builder* pb, bool on)
{
    pb->audio = on;
}

void rtp_packet_builder_set_is_video(rtp_packet_builder* pb, bool on)
{
    pb->video = on;
}

void rtp_packet_builder_set_trace(rtp_packet_builder* pb, bool on)
{
    pb->trace = on;
}

void rtp_packet_builder_set_lipsync_uncompensated_delay_ms(rtp_packet_builder* pb, float ms)
{
    pb->lipsync_uncompensated_delay = static_cast<uint64_t>(zv_ms_to_ntp(ms));
}

void rtp_packet_builder_set_lipsync_uncompensated_delay(rtp_packet_builder* pb, int64_t delay)
{
    pb->lipsync_uncompensated_delay = static_cast<uint64_t>(delay);
}

void rtp_packet_builder_get_lipsync(rtp_packet_builder* pb, uint32_t* rtp, uint64_t* ntp)
{
    if (rtp) {
        *rtp = pb->timestamp;
    }
    if (ntp) {
        *ntp = pb->capture_time + pb->lipsync_uncompensated_delay;
    }
}

unsigned rtp_packet_builder_get_tx_index(rtp_packet_builder* pb)
{
    return pb->tx_index;
}

void rtp_packet_builder_set_latency_trace(rtp_packet_builder*, struct latency_trace*) {}

void rtp_packet_builder_accrue_extra_sent_bytes(rtp_packet_builder* pb, unsigned n)
{
    pb->extra_sent_bytes.fetch_add(n);
}

unsigned rtp_packet_builder_get_and_clear_extra_sent_bytes(rtp_packet_builder* pb)
{
    return pb->extra_sent_bytes.exchange(0);
}

void rtp_packet_builder_set_timestamp(rtp_packet_builder* pb, uint32_t ts, uint64_t capture)
{
    if (capture == 0) {
        capture = media_clock_ntp(pb->environment->clock);
    }
    zv_media_assertf(pb->pkt == nullptr || pb->timestamp == ts, "%s",
                     "(pb->pkt==0) || (pb->timestamp==ts)");
    pb->extended_timestamp += static_cast<uint64_t>(
        static_cast<int64_t>(static_cast<int32_t>(ts - pb->previous_timestamp)));
    pb->timestamp = ts;
    pb->previous_timestamp = ts;
    pb->capture_time = capture;
}

uint32_t rtp_packet_builder_get_timestamp(rtp_packet_builder* pb)
{
    zv_media_assertf(pb != nullptr, "%s", "pb!=0");
    return pb->timestamp;
}

// ---------------------------------------------------------------------------------------------
// Writing

int rtp_packet_max_allowed_payload_length(rtp_packet_builder* pb)
{
    return static_cast<int>(pb->max_size) -
           builderHeaderLength(pb->csrc_count, pb->extension_block_length) - pb->prefix_bytes -
           pb->reserved_trailing_bytes - pb->total_suffix_bytes;
}

int rtp_packet_target_payload_length(rtp_packet_builder* pb)
{
    return rtp_packet_max_allowed_payload_length(pb) - pb->target_reduction;
}

uint8_t* rtp_packet_data(rtp_packet_builder* pb, int n)
{
    if (!pb->pkt) {
        builderOpenPacket(pb, n);
    }
    if (pb->capacity < pb->write_offset + n) {
        zv_media_logf(ZV_MEDIA_LOG_RTP, ZV_MEDIA_LOG_LEVEL_ERROR,
                      "rtp_packet_data length mismatch %d %d %d", pb->capacity, pb->write_offset,
                      n);
    }
    return pb->pkt->data + pb->write_offset;
}

void rtp_packet_bytes_written(rtp_packet_builder* pb, int n)
{
    zv_media_assertf(pb->pkt != nullptr, "%s", "pb->pkt!=0");
    pb->write_offset += n;
    if (pb->write_offset > pb->capacity) {
        do_zv_media_assertf_fileline(0, __FILE__, __LINE__,
                                     "rtp_packet_bytes_written: overrun %d/%d", pb->write_offset,
                                     pb->capacity);
    }
}

int rtp_packet_bytes_left(rtp_packet_builder* pb)
{
    zv_media_assertf(pb->pkt != nullptr, "%s", "pb->pkt!=0");
    // The prefix room counts against the datagram size as well: a packet filled to this limit
    // leaves the wire no larger than the maximum size.
    int left = pb->capacity - pb->write_offset - pb->prefix_bytes - pb->total_suffix_bytes -
               pb->reserved_trailing_bytes;
    if (left < 0) {
        zv_media_logf(ZV_MEDIA_LOG_RTP, ZV_MEDIA_LOG_LEVEL_ERROR,
                      "rtp_packet_bytes_left: overrun (%d %d %d %d %d)", pb->capacity,
                      pb->write_offset, pb->prefix_bytes, pb->total_suffix_bytes,
                      pb->reserved_trailing_bytes);
        printf("rtp_packet_bytes_left: overrun (%d)\n", left);
    }
    return left;
}

int rtp_packet_target_bytes_left(rtp_packet_builder* pb)
{
    return pb->capacity - pb->write_offset - pb->prefix_bytes - pb->total_suffix_bytes -
           pb->reserved_trailing_bytes - pb->target_reduction;
}

int rtp_packet_bytes_through(rtp_packet_builder* pb)
{
    zv_media_assertf(pb->pkt != nullptr, "%s", "pb->pkt!=0");
    return pb->write_offset;
}

uint8_t* rtp_packet_rtp_header(rtp_packet_builder* pb)
{
    zv_media_assertf(pb->pkt != nullptr, "%s", "pb->pkt!=0");
    return pb->pkt->data;
}

void rtp_packet_builder_set_fec(rtp_packet_builder* pb, unsigned mask)
{
    zv_media_assertf(pb->pkt != nullptr, "%s", "pb->pkt!=0");
    pb->pkt->fec_mask = static_cast<uint16_t>(mask);
}

void rtp_packet_end(rtp_packet_builder* pb, bool marker, bool advance_sequence, const void* trailer,
                    int trailer_length)
{
    zv_media_assertf(pb->pkt != nullptr, "%s", "pb->pkt!=0");
    if (pb->write_offset <= pb->header_length) {
        rtp_packet_safe_destroy(&pb->pkt);
        return;
    }
    rtp_packet* pkt = pb->pkt;
    if (trailer && trailer_length > 0) {
        if (pb->write_offset + trailer_length > pb->capacity) {
            do_zv_media_assertf_fileline(
                0, __FILE__, __LINE__,
                "RTP packet writer overrun appending trailing bytes %d/%d/%d", pb->write_offset,
                trailer_length, pb->capacity);
        }
        std::memcpy(pkt->data + pb->write_offset, trailer, trailer_length);
        pb->write_offset += trailer_length;
    }
    if (marker) {
        pkt->data[1] |= 0x80;
    }
    unsigned layer = pb->layer < RTP_BUILDER_LAYERS ? pb->layer : 0;
    if (advance_sequence) {
        pb->sequence_numbers[layer] = static_cast<uint16_t>(pb->sequence_numbers[layer] + 1);
    }
    pkt->length = pb->write_offset;
    rtp_packet_process_header(pkt, false);
    pkt->pacing_stream_id = static_cast<uint16_t>(pb->tx_index);
    pkt->pacing_bandwidth = static_cast<uint16_t>(pb->pacing_bandwidth_kbps);
    pkt->capture_time = pb->capture_time;
    pkt->flow_id = pb->flow_id;
    pkt->flags |= pb->flags;
    if (pb->audio) {
        pkt->flags |= RTP_PACKET_IS_AUDIO;
    }
    if (pb->video) {
        pkt->flags |= RTP_PACKET_IS_VIDEO;
    }
    if (pb->trace) {
        pkt->flags |= RTP_PACKET_TRACE;
    }
    if (pb->layer != 0) {
        pkt->flags |= RTP_PACKET_NON_BASE;
    }
    if (trailer && trailer_length > 0) {
        pkt->trailing_clear_bytes = static_cast<uint16_t>(trailer_length);
    }
    pb->pkt = nullptr;
    if (pb->deferring) {
        builderDefer(pb, pkt);
    } else if (pb->output) {
        pb->output(pb->output_context, pkt);
    }
    if (pb->trace) {
        builderTrace(pb, pkt);
    }
    rtp_packet_destroy(pkt);
}

bool rtp_packet_builder_in_packet(rtp_packet_builder* pb)
{
    return pb->pkt != nullptr;
}

void rtp_packet_builder_abort(rtp_packet_builder* pb)
{
    rtp_packet_safe_destroy(&pb->pkt);
}

bool rtp_packet_builder_check_no_packet(rtp_packet_builder* pb)
{
    if (!pb->pkt) {
        return true;
    }
    bool empty = pb->write_offset <= pb->header_length;
    rtp_packet_safe_destroy(&pb->pkt);
    return empty;
}

void rtp_packet_builder_assert_no_packet(rtp_packet_builder* pb)
{
    if (!pb->pkt) {
        return;
    }
    zv_media_assertf(pb->write_offset <= pb->header_length, "%s", "pb->pkt==0");
    dbgout("assert no packet - pkt with no data");
    rtp_packet_safe_destroy(&pb->pkt);
}

void rtp_packet_builder_start_deferring_packets(rtp_packet_builder* pb)
{
    pb->deferring = true;
}

void rtp_packet_builder_stop_deferring_packets_and_flush(rtp_packet_builder* pb)
{
    pb->deferring = false;
    builderReleaseDeferred(pb, true);
}

void rtp_packet_builder_patch_deferred_packet(rtp_packet_builder* pb, const void* key,
                                              int key_length, int position, uint8_t value)
{
    if (!pb->deferring || pb->deferred_count == 0) {
        return;
    }
    zv_media_assertf(key != nullptr && key_length > 0, "%s", "key && key_length>0");
    rtp_packet* pkt = pb->deferred_packets[0];
    const uint8_t* k = static_cast<const uint8_t*>(key);
    for (int i = pkt->header_length; i + key_length <= pkt->length; ++i) {
        if (std::memcmp(pkt->data + i, k, key_length) == 0) {
            long at = static_cast<long>(i) + position;
            if (at >= 0 && at < pkt->length) {
                pkt->data[at] = value;
            }
            return;
        }
    }
}
