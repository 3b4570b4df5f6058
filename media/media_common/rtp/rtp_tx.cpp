#include "media/media_common/rtp/rtp_tx.h"

#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_ntp/zv_ntp.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rfc5109.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_file.h"
#include "media/media_common/rtp/rtp_packet_pacing.h"
#include "media/media_common/rtp/rtp_retransmission.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cstring>
#include <new>

int rtp_tx_debug_additional_skew_ms = 0;

namespace {

rtp_output_errorcode txBuilderOutput(void* context, rtp_packet* pkt)
{
    return rtp_tx_process(static_cast<rtp_tx*>(context), pkt);
}

void txRetransmissionOutput(void* context, rtp_packet* pkt)
{
    rtp_tx* tx = static_cast<rtp_tx*>(context);
    if (tx->output) {
        tx->output(tx->output_context, pkt);
    }
}

// Places bytes in the room in front of the packet's data, ahead of any prefix already there.
void txPrepend(rtp_packet* pkt, const uint8_t* bytes, int n)
{
    pkt->used_prefix_bytes = static_cast<int8_t>(pkt->used_prefix_bytes + n);
    std::memcpy(pkt->data - pkt->used_prefix_bytes, bytes, n);
}

void prepend_additional_zv_fec_bytes(rtp_tx* tx, rtp_packet* fec_pkt)
{
    zv_media_assertf(fec_pkt && ((fec_pkt->used_prefix_bytes + NUM_ZV_EXTRA_FEC_BYTES) <=
                                 fec_pkt->max_prefix_bytes),
                     "%s",
                     "fec_pkt && "
                     "((fec_pkt->used_prefix_bytes+NUM_ZV_EXTRA_FEC_BYTES)<=fec_pkt->max_prefix_"
                     "bytes)");
    txPrepend(fec_pkt, tx->fec_prefix, NUM_ZV_EXTRA_FEC_BYTES);
}

// RFC 5766 section 11.4: channel number and the length of what follows (the prefixes already
// in place plus the RTP data); no padding over UDP.
void prepend_turn_data(rtp_tx* tx, rtp_packet* pkt)
{
    if (tx->turn_channel == 0) {
        return;
    }
    zv_media_assertf(pkt->used_prefix_bytes + RTP_TX_TURN_PREFIX_BYTES <= pkt->max_prefix_bytes,
                     "%s", "pkt->used_prefix_bytes+4<=pkt->max_prefix_bytes");
    unsigned length = static_cast<unsigned>(pkt->used_prefix_bytes + pkt->length);
    uint8_t prefix[RTP_TX_TURN_PREFIX_BYTES] = {
        static_cast<uint8_t>(tx->turn_channel >> 8), static_cast<uint8_t>(tx->turn_channel),
        static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    txPrepend(pkt, prefix, RTP_TX_TURN_PREFIX_BYTES);
}

void txReleaseFecHistory(rtp_tx* tx)
{
    for (int i = 0; i < tx->fec_history_count; ++i) {
        rtp_packet_safe_destroy(&tx->fec_history[i]);
    }
    tx->fec_history_count = 0;
}

void txPushFecHistory(rtp_tx* tx, rtp_packet* pkt)
{
    rtp_packet_safe_destroy(&tx->fec_history[RTP_TX_FEC_HISTORY - 1]);
    std::memmove(tx->fec_history + 1, tx->fec_history,
                 (RTP_TX_FEC_HISTORY - 1) * sizeof(rtp_packet*));
    tx->fec_history[0] = rtp_packet_reference(pkt);
    if (tx->fec_history_count < RTP_TX_FEC_HISTORY) {
        ++tx->fec_history_count;
    }
}

// Follows the builder's reliable-transmission setting: makes or drops the state.
void txSyncRetransmission(rtp_tx* tx)
{
    int element_id = 0;
    if (rtp_packet_builder_get_reliable_transmission(tx->builder, &element_id)) {
        if (!tx->retransmission) {
            tx->retransmission =
                rtp_tx_retransmission_state_create(tx->environment, element_id, tx->name);
            if (tx->retransmission) {
                rtp_tx_retransmission_set_output_callback(tx->retransmission, tx,
                                                          txRetransmissionOutput);
            }
        }
    } else if (tx->retransmission) {
        rtp_tx_retransmission_state_destroy(tx->retransmission);
        tx->retransmission = nullptr;
    }
}

} // namespace

rtp_tx* rtp_tx_create(media_environment* env, const char* name)
{
    ensure_media_environment(&env);
    if (!env || !env->default_block_allocator) {
        return nullptr;
    }
    void* block = media_block_alloc(env->default_block_allocator, sizeof(rtp_tx));
    if (!block) {
        return nullptr;
    }
    std::memset(block, 0, sizeof(rtp_tx));
    rtp_tx* tx = new (block) rtp_tx;
    tx->environment = env;
    tx->allocator = env->default_block_allocator;
    tx->context = env->rtp;
    tx->name = name ? name : "";
    tx->ssrc = zv_rand();
    tx->builder = rtp_packet_builder_create(env);
    rtp_packet_builder_set_parent(tx->builder, tx);
    rtp_packet_builder_set_output_callback(tx->builder, tx, txBuilderOutput);
    tx->fec_prefix[0] = RTP_FEC_PREFIX_BYTE;
    tx->srtp = srtp_context_create(env, true, tx->name);
    return tx;
}

void rtp_tx_destroy(rtp_tx* tx)
{
    if (!tx) {
        return;
    }
    dbgout("rtp tx destroy");
    rtp_packet_builder_destroy(tx->builder);
    txReleaseFecHistory(tx);
    rtp_file_writer_destroy(tx->recorder);
    srtp_context_destroy(tx->srtp);
    rtp_tx_retransmission_state_destroy(tx->retransmission);
    media_block_allocator* allocator = tx->allocator;
    tx->~rtp_tx();
    media_block_free(allocator, tx);
}

void rtp_tx_set_output_callback(rtp_tx* tx, void* context, rtp_output_fn output)
{
    tx->output_context = context;
    tx->output = output;
}

rtp_packet_builder* rtp_tx_get_packet_builder(rtp_tx* tx)
{
    return tx->builder;
}

void rtp_tx_set_ssrc(rtp_tx* tx, unsigned ssrc)
{
    rtp_packet_builder_set_ssrc(tx->builder, ssrc);
    tx->ssrc = ssrc;
}

void rtp_tx_set_inter_frame_spacing(rtp_tx* tx, unsigned ms)
{
    rtp_packet_builder_set_inter_frame_spacing(tx->builder, ms);
}

bool rtp_tx_configure_rfc5285_header_extension(rtp_tx* tx, int id, const void* data, int length)
{
    if (!rtp_packet_builder_configure_rfc5285_header_extension(tx->builder, id, data, length)) {
        return false;
    }
    if (id == 1 && data && length == 4) {
        std::memcpy(tx->fec_prefix + 1, data, 4);
    }
    return true;
}

bool rtp_tx_set_srtp(rtp_tx* tx, unsigned ssrc, bool wildcard, zv_srtp_profile profile,
                     const unsigned char* key, int key_length)
{
    bool ok = srtp_context_configure(tx->srtp, ssrc, wildcard, profile, key, key_length);
    rtp_packet_builder_set_suffix(tx->builder, 0,
                                  static_cast<unsigned>(srtp_get_tag_length(tx->srtp)));
    return ok;
}

bool rtp_tx_set_srtp_roc(rtp_tx* tx, unsigned ssrc, unsigned value)
{
    return srtp_context_set_roc(tx->srtp, ssrc, value);
}

void rtp_tx_clear_srtp(rtp_tx* tx)
{
    rtp_packet_builder_set_suffix(tx->builder, 0, 0);
    srtp_context_reset(tx->srtp);
}

unsigned rtp_tx_set_turn_channel_number(rtp_tx* tx, unsigned channel)
{
    bool valid = channel >= RTP_TX_MIN_TURN_CHANNEL && channel <= 0xFFFF;
    if (valid) {
        if (tx->turn_channel == 0) {
            rtp_packet_builder_add_prefix(tx->builder, RTP_TX_TURN_PREFIX_BYTES);
        }
        tx->turn_channel = static_cast<uint16_t>(channel);
    } else if (tx->turn_channel != 0) {
        rtp_packet_builder_add_prefix(tx->builder, -RTP_TX_TURN_PREFIX_BYTES);
        tx->turn_channel = 0;
    }
    return channel;
}

void rtp_tx_record_rtp(rtp_tx* tx, const char* path)
{
    rtp_file_writer_destroy(tx->recorder);
    tx->recorder = nullptr;
    if (path && *path) {
        tx->recorder = rtp_file_writer_create(tx->environment, path, false);
    }
}

void rtp_tx_fec_enable(rtp_tx* tx, unsigned level)
{
    tx->fec_level = static_cast<uint16_t>(level > RTP_TX_FEC_HISTORY ? RTP_TX_FEC_HISTORY : level);
}

void rtp_tx_set_is_video(rtp_tx* tx, bool on)
{
    if (tx) {
        tx->video = on;
        rtp_packet_builder_set_is_video(tx->builder, on);
    }
}

void rtp_tx_set_is_audio(rtp_tx* tx, bool on)
{
    if (tx) {
        tx->audio = on;
        rtp_packet_builder_set_is_audio(tx->builder, on);
    }
}

void rtp_tx_reliable_transmission_ack(rtp_tx* tx,
                                      const zv_media_control_rtp_retransmission_ack* ack)
{
    if (tx->retransmission) {
        rtp_tx_retransmission_ack(tx->retransmission, ack);
    }
}

bool rtp_tx_get_retransmission_stats(rtp_tx* tx, rtp_retransmission_stats* stats)
{
    if (tx->retransmission && !rtp_packet_builder_reliable_transmission_is_active(tx->builder)) {
        rtp_tx_retransmission_state_destroy(tx->retransmission);
        tx->retransmission = nullptr;
    }
    if (!tx->retransmission) {
        return false;
    }
    return rtp_tx_retransmission_get_retransmission_stats(tx->retransmission, stats);
}

double rtp_tx_get_pacing_delay(rtp_tx* tx)
{
    if (!tx->builder->has_tx_index) {
        return 0;
    }
    return rtp_tx_get_pacing_delay(tx->context, rtp_packet_builder_get_tx_index(tx->builder));
}

unsigned rtp_tx_get_stats(rtp_tx* tx, char* buf, unsigned size, bool reset)
{
    unsigned n = 0;
    if (tx->encryption_failed) {
        n += zv_text_append(buf + n, size - n, "EncryptionFailed %d\n", tx->encryption_failed);
    }
    unsigned roc = 0;
    if (srtp_context_get_roc(tx->srtp, tx->ssrc, &roc)) {
        n += zv_text_append(buf + n, size - n, "SrtpROC %d\n", roc);
    }
    uint32_t rtp_time = 0;
    uint64_t ntp = 0;
    rtp_packet_builder_get_lipsync(tx->builder, &rtp_time, &ntp);
    int skew = rtp_tx_debug_additional_skew_ms;
    if (skew != 0) {
        n += zv_text_append(buf + n, size - n, "additional skew %d\n", skew);
        if (skew > 0 && tx->video) {
            ntp += static_cast<uint64_t>(zv_ms_to_ntp(skew));
        } else if (skew < 0 && tx->audio) {
            ntp -= static_cast<uint64_t>(zv_ms_to_ntp(-skew));
        }
    }
    n += zv_text_append(buf + n, size - n, "LipSyncRTP %L32x\n", rtp_time);
    n += zv_text_append(buf + n, size - n, "LipSyncNTP %L64x\n", ntp);
    if (tx->retransmission) {
        n += rtp_tx_retransmission_get_report_stats(tx->retransmission, buf + n, size - n, reset);
        if (!rtp_packet_builder_reliable_transmission_is_active(tx->builder)) {
            rtp_tx_retransmission_state_destroy(tx->retransmission);
            tx->retransmission = nullptr;
        }
    }
    if (reset) {
        tx->encryption_failed = 0;
    }
    return n;
}

rtp_output_errorcode rtp_tx_process(rtp_tx* tx, rtp_packet* pkt)
{
    if (tx->recorder) {
        rtp_file_writer_write(tx->recorder, pkt);
    }
    txSyncRetransmission(tx);
    if (tx->clear_kept && srtp_get_tag_length(tx->srtp) > 0) {
        // The keys came: what was kept from before them would be resent in the clear, or mixed
        // into FEC packets beside protected ones. The receivers learn from the reset (and from
        // the window base of this packet on) that those packets are gone.
        rtp_tx_retransmission_reset(tx->retransmission);
        txReleaseFecHistory(tx);
        tx->clear_kept = false;
    }
    if (tx->retransmission) {
        // Before protection, so that authentication covers the element.
        rtp_tx_retransmission_write_header(tx->retransmission, pkt);
    }
    rtp_packet* out = srtp_process(tx->srtp, pkt);
    const bool clear = out == pkt; // no keys: the packet itself passed
    if (clear && tx->had_keys) {
        // An encrypted stream whose keys went: nothing of it goes out, or is kept, in the clear.
        rtp_packet_destroy(out);
        out = nullptr;
    }
    if (!out) {
        ++tx->encryption_failed;
        return RTP_OUTPUT_DROPPED;
    }
    tx->had_keys = tx->had_keys || !clear;
    out->flow_id = pkt->flow_id;
    if (!tx->output) {
        rtp_packet_destroy(out);
        return RTP_OUTPUT_OK;
    }
    if (tx->fec_level) {
        if (++tx->fec_counter >= tx->fec_level) {
            out->fec_mask =
                tx->fec_level >= 16 ? 0xFFFF : static_cast<uint16_t>((1u << tx->fec_level) - 1);
            tx->fec_counter = 0;
        }
    }
    if (tx->fec_active) {
        txPushFecHistory(tx, out);
        tx->clear_kept = tx->clear_kept || clear;
    }
    rtp_packet* fec = nullptr;
    if (out->fec_mask) {
        if (!tx->fec_active) {
            tx->fec_active = true;
            rtp_packet_builder_add_prefix(tx->builder, NUM_ZV_EXTRA_FEC_BYTES);
        }
        fec = generate_fec_packet_from_mask(tx->context, tx->fec_history, tx->fec_history_count);
        if (fec) {
            fec->flow_id = out->flow_id;
            prepend_additional_zv_fec_bytes(tx, fec);
        }
    }
    prepend_turn_data(tx, out);
    if (tx->retransmission) {
        rtp_tx_retransmission_buffer_packet(tx->retransmission, out);
        tx->clear_kept = tx->clear_kept || clear;
        rtp_packet_builder_accrue_extra_sent_bytes(
            tx->builder, rtp_tx_retransmission_get_and_clear_extra_sent_bytes(tx->retransmission));
    }
    tx->output(tx->output_context, out);
    if (fec) {
        prepend_turn_data(tx, fec);
        tx->output(tx->output_context, fec);
        rtp_packet_destroy(fec);
    }
    rtp_packet_destroy(out);
    return RTP_OUTPUT_OK;
}
