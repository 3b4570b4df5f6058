// The "video_encoder" object kind: a video encoder node writing into an RTP sender.
#include "media/media_framework/kinds/mf_video_encoder.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_tx.h"
#include "media/media_common/zv_media_util/media_debug_file_name.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/kinds/mf_srtp_profile.h"
#include "media/media_framework/kinds/mf_video_decoder.h"
#include "media/media_framework/media_framework.h"
#include "media/media_framework/mf_debug.h"
#include "media/media_framework/mf_internal.h"
#include "media/video/include/snapshot_data.h"
#include "media/video/video_encoder/video_encoder_node.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const unsigned MFVE_MAX_PACKET_SIZE = 1420;
const uint32_t MFVE_FIRST_GDR_PERIOD = 120000;

#define MFVE_F(field) offsetof(mf_video_encoder_message_t, field)
#define MFVE_P(field) offsetof(mf_video_encoder_message_t, field##_present)
#define MFVE_PARAMS(list) list, uint16_t(sizeof(list) / sizeof(list[0]))

const char* const mfve_aspect_words[2] = {"pad", "crop"};

const mf_param_desc_t mfve_configure_params[] = {
    mf_param("payload_type", MF_FORM_U8, MFVE_F(payload_type), -1, 255),
    mf_param("bit_rate", MF_FORM_U32, MFVE_F(bit_rate), MFVE_P(bit_rate)),
    mf_param("use_cabac", MF_FORM_U32, MFVE_F(use_cabac), MFVE_P(use_cabac)),
    mf_param("use_discardable_frames", MF_FORM_U32, MFVE_F(use_discardable_frames),
             MFVE_P(use_discardable_frames)),
    mf_param("packetization_mode", MF_FORM_U32, MFVE_F(packetization_mode),
             MFVE_P(packetization_mode)),
    mf_param_words("tip_video_refresh_byte", mf_words_yes_no, 2, MFVE_F(tip_video_refresh_byte),
                   MFVE_P(tip_video_refresh_byte)),
    mf_param_words("tip_restricted_media", mf_words_yes_no, 2, MFVE_F(tip_restricted_media),
                   MFVE_P(tip_restricted_media)),
};
const mf_param_desc_t mfve_ratecontrol_params[] = {
    mf_param("bit_rate", MF_FORM_U32, MFVE_F(bit_rate)),
    mf_param("fixed_qp", MF_FORM_U32, MFVE_F(fixed_qp)),
};
const mf_param_desc_t mfve_control_params[] = {
    mf_param("iframe", MF_FORM_FLAG, MFVE_F(iframe)),
    mf_param("iframe_request_id", MF_FORM_U32, MFVE_F(iframe_request_id),
             MFVE_P(iframe_request_id)),
    mf_param("iframe_sfr", MF_FORM_X64, MFVE_F(iframe_sfr), MFVE_P(iframe_sfr)),
    mf_param("gdr", MF_FORM_FLAG, MFVE_F(gdr)),
    mf_param("periodic_gdr", MF_FORM_U32, MFVE_F(periodic_gdr), MFVE_P(periodic_gdr)),
    mf_param("temporal_layers", MF_FORM_U32, MFVE_F(temporal_layers), MFVE_P(temporal_layers)),
    mf_param("periodic_iframe", MF_FORM_U32, MFVE_F(periodic_iframe), MFVE_P(periodic_iframe)),
};
const mf_param_desc_t mfve_loss_mask_params[] = {
    mf_param("ubase_seq", MF_FORM_U32, MFVE_F(ubase_seq)),
    mf_param("mask", MF_FORM_U32, MFVE_F(mask)),
};
const mf_param_desc_t mfve_rtp_configure_params[] = {
    mf_param("ssrc", MF_FORM_X32, MFVE_F(ssrc), MFVE_P(ssrc)),
    mf_param("max_packet_size", MF_FORM_U32, MFVE_F(max_packet_size), MFVE_P(max_packet_size)),
    mf_param("num_csrc", MF_FORM_U32, MFVE_F(num_csrc), MFVE_P(num_csrc)),
    mf_param("sequence_number", MF_FORM_U32, MFVE_F(sequence_number), MFVE_P(sequence_number)),
};
const mf_param_desc_t mfve_retransmission_params[] = {
    mf_param("header_extension_ID", MF_FORM_U32, MFVE_F(header_extension_id),
             MFVE_P(header_extension_id)),
    mf_param_words("enabled", mf_words_yes_no, 2, MFVE_F(enabled), MFVE_P(enabled)),
    mf_param_words("allow_on_main_video", mf_words_yes_no, 2, MFVE_F(allow_on_main_video),
                   MFVE_P(allow_on_main_video)),
};
const mf_param_desc_t mfve_fec_params[] = {
    mf_param("level", MF_FORM_U32, MFVE_F(level)),
};
const mf_param_desc_t mfve_pacing_params[] = {
    mf_param("bit_rate", MF_FORM_U32, MFVE_F(bit_rate), MFVE_P(bit_rate)),
    mf_param_words("auto_tune", mf_words_yes_no, 2, MFVE_F(auto_tune), MFVE_P(auto_tune)),
    mf_param("max_bit_rate", MF_FORM_U32, MFVE_F(max_bit_rate), MFVE_P(max_bit_rate)),
    mf_param("flow_id", MF_FORM_X64, MFVE_F(flow_id), MFVE_P(flow_id)),
    mf_param("clear_flow_id", MF_FORM_FLAG, MFVE_F(clear_flow_id)),
};
const mf_param_desc_t mfve_id_params[] = {
    mf_param("ID", MF_FORM_U16, MFVE_F(id)),
};
const mf_param_desc_t mfve_srtp_params[] = {
    mf_param("ssrc", MF_FORM_X32, MFVE_F(ssrc), MFVE_P(ssrc)),
    mf_param_words("profile", zv_srtp_profile_words, 7, MFVE_F(profile), MFVE_P(profile)),
    mf_param("roc", MF_FORM_U32, MFVE_F(roc), MFVE_P(roc)),
};
const mf_param_desc_t mfve_turn_params[] = {
    mf_param("channel_number", MF_FORM_U16, MFVE_F(channel_number)),
};
const mf_param_desc_t mfve_snapshot_params[] = {
    mf_param("width", MF_FORM_U32, MFVE_F(width)),
    mf_param("height", MF_FORM_U32, MFVE_F(height)),
    mf_param_words("preserve_aspect_ratio", mfve_aspect_words, 2, MFVE_F(preserve_aspect_ratio),
                   MFVE_P(preserve_aspect_ratio)),
    mf_param("quality", MF_FORM_U32, MFVE_F(quality), -1, 75),
};
const mf_param_desc_t mfve_hint_params[] = {
    mf_param("packet_loss", MF_FORM_U32, MFVE_F(packet_loss), MFVE_P(packet_loss)),
    mf_param_words("far_end_has_good_lipsync", mf_words_yes_no, 2, MFVE_F(far_end_has_good_lipsync),
                   MFVE_P(far_end_has_good_lipsync)),
    mf_param("extra_inter_frame_spacing", MF_FORM_U32, MFVE_F(extra_inter_frame_spacing),
             MFVE_P(extra_inter_frame_spacing)),
};
const mf_param_desc_t mfve_trace_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, MFVE_F(enabled)),
    mf_param("mask", MF_FORM_X32, MFVE_F(mask)),
};
const mf_param_desc_t mfve_throttle_params[] = {
    mf_param("min_throttle_level", MF_FORM_S32, MFVE_F(min_throttle_level),
             MFVE_P(min_throttle_level)),
    mf_param("max_throttle_level", MF_FORM_S32, MFVE_F(max_throttle_level),
             MFVE_P(max_throttle_level)),
};

const mf_message_desc_t mfve_messages[] = {
    {"configure", MF_FIRST_LINE_TEXT, MFVE_F(text), 0, MFVE_PARAMS(mfve_configure_params)},
    {"ratecontrol", MF_FIRST_LINE_NONE, 0, 0, MFVE_PARAMS(mfve_ratecontrol_params)},
    {"control", MF_FIRST_LINE_NONE, 0, 0, MFVE_PARAMS(mfve_control_params)},
    {"tune", MF_FIRST_LINE_TEXT, MFVE_F(text), 0, nullptr, 0},
    {"rtp_loss_mask", MF_FIRST_LINE_NONE, 0, 0, MFVE_PARAMS(mfve_loss_mask_params)},
    {"rtp_configure", MF_FIRST_LINE_NONE, 0, 0, MFVE_PARAMS(mfve_rtp_configure_params)},
    {"rtp_retransmission", MF_FIRST_LINE_NONE, 0, 0, MFVE_PARAMS(mfve_retransmission_params)},
    {"fec_configure", MF_FIRST_LINE_NONE, 0, 0, MFVE_PARAMS(mfve_fec_params)},
    {"packet_pacing", MF_FIRST_LINE_NONE, 0, 0, MFVE_PARAMS(mfve_pacing_params)},
    {"rfc5285_header_extension", MF_FIRST_LINE_NONE, 0, 0, MFVE_PARAMS(mfve_id_params)},
    {"absolute_sender_time_header_extension", MF_FIRST_LINE_NONE, 0, 0,
     MFVE_PARAMS(mfve_id_params)},
    {"srtp_configure", MF_FIRST_LINE_NONE, 0, 0, MFVE_PARAMS(mfve_srtp_params)},
    {"srtp_reset", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"zv_media_control", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"record_rtp", MF_FIRST_LINE_TEXT, MFVE_F(text), 0, nullptr, 0},
    {"record_input_video", MF_FIRST_LINE_TEXT, MFVE_F(text), 0, nullptr, 0},
    {"turn_data", MF_FIRST_LINE_NONE, 0, 0, MFVE_PARAMS(mfve_turn_params)},
    {"snapshot", MF_FIRST_LINE_NONE, 0, 0, MFVE_PARAMS(mfve_snapshot_params)},
    {"encoder_hint", MF_FIRST_LINE_NONE, 0, 0, MFVE_PARAMS(mfve_hint_params)},
    {"application_data", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"trace", MF_FIRST_LINE_NONE, 0, 0, MFVE_PARAMS(mfve_trace_params)},
    {"set_throttle_level", MF_FIRST_LINE_NONE, 0, 0, MFVE_PARAMS(mfve_throttle_params)},
};

void mfve_activity(mf_object_t* object, const char* text)
{
    object->activity.store(text);
}

mf_video_encoder_context* mfve_context(mf_object_t* object)
{
    return static_cast<mf_video_encoder_context*>(object->context);
}

rtp_packet_builder* mfve_builder(mf_video_encoder_context* e)
{
    return rtp_tx_get_packet_builder(e->sender);
}

void mfve_tracef(const zv_trace_stuff* trace, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void mfve_tracef(const zv_trace_stuff* trace, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    zv_trace_vprintf(trace, format, args);
    va_end(args);
}

void mfve_control_only(mf_video_encoder_context* e, const video_encoder_control_parameters& p)
{
    video_encoder_control_parameters copy = p;
    video_encoder_control(e->node, &copy);
}

// ----- the sender's output

rtp_output_errorcode mfve_rtp_output(void* context, rtp_packet* packet)
{
    auto* e = static_cast<mf_video_encoder_context*>(context);
    uint32_t total = uint32_t(packet->length);
    if (total > e->largest_packet_sent) {
        e->largest_packet_sent = total;
    }
    mf_dispatch_rtp(e->instance, e->handle, packet);
    if (packet->flags & RTP_PACKET_INVALID) {
        e->packets_sent++;
        e->octets_sent += total;
    } else {
        e->last_rtp_timestamp = packet->timestamp;
        if (!(packet->flags & RTP_PACKET_NON_BASE)) {
            if (e->trace.trace != nullptr && packet->ssrc != e->ssrc) {
                mfve_tracef(&e->trace, "%s transmitting new SSRC 0x%x", e->owner->name,
                            packet->ssrc);
            }
            e->ssrc = packet->ssrc;
            e->last_sequence_number = packet->sequence_number;
            e->last_rtp_timestamp = packet->timestamp;
        }
        if (packet->flags & RTP_PACKET_MARKER) {
            e->frames_sent++;
        }
        e->packets_sent++;
        e->octets_sent += total - packet->header_length;
    }
    e->sent_flags |= 1;
    return RTP_OUTPUT_OK;
}

// ----- pacing

void mfve_packet_pacing(mf_video_encoder_context* e, const mf_video_encoder_message_t& m)
{
    rtp_packet_builder* builder = mfve_builder(e);
    if (m.bit_rate_present) {
        if (!e->pacing_auto_tune || e->tuned_pacing_rate < m.bit_rate) {
            rtp_packet_builder_set_tx_pacing_bandwidth(builder, m.bit_rate);
            e->tuned_pacing_rate = m.bit_rate;
        }
        e->base_pacing_rate = m.bit_rate;
        e->max_pacing_rate = std::max(e->max_pacing_rate, m.bit_rate);
    }
    if (m.auto_tune_present) {
        if (!e->pacing_auto_tune) {
            e->tuned_pacing_rate = e->base_pacing_rate;
        }
        e->pacing_auto_tune = m.auto_tune == 1;
    }
    if (m.max_bit_rate_present) {
        e->max_pacing_rate = std::min(m.max_bit_rate, MF_VIDEO_ENCODER_MAX_PACING_RATE);
    }
    if (m.flow_id_present) {
        rtp_packet_builder_set_flow_id(builder, true, m.flow_id);
    }
    if (m.clear_flow_id) {
        rtp_packet_builder_set_flow_id(builder, false, 0);
    }
}

// One step of the pacing rate for the far end's loss figure.
void mfve_auto_tune(mf_video_encoder_context* e, uint32_t packet_loss)
{
    if (!packet_packing_auto_tune_enabled || !e->pacing_auto_tune || e->base_pacing_rate == 0) {
        return;
    }
    uint32_t headroom =
        e->max_pacing_rate > e->base_pacing_rate ? e->max_pacing_rate - e->base_pacing_rate : 0;
    uint32_t step = std::min(e->tuned_pacing_rate / 4, headroom / 32);
    uint32_t tuned = e->tuned_pacing_rate;
    if (packet_loss == 0) {
        tuned += step / (e->heavy_loss_count + 1);
    } else if (packet_loss >= 4 && packet_loss < 20) {
        tuned = tuned >= 2 * step ? tuned - 2 * step : 0;
    } else if (packet_loss >= 20) {
        tuned = e->base_pacing_rate;
        e->heavy_loss_count++;
    }
    tuned = std::max(tuned, e->base_pacing_rate);
    tuned = std::min(tuned, e->max_pacing_rate);
    e->tuned_pacing_rate = tuned;
    rtp_packet_builder_set_tx_pacing_bandwidth(mfve_builder(e), tuned);
}

// ----- messages

void mfve_configure(mf_video_encoder_context* e, const mf_video_encoder_message_t& m)
{
    if (m.text == nullptr || m.text[0] == 0) {
        // Nothing to look up: the message changes nothing.
        mf_errorf(e->instance, e->handle, "Codec name not set in video encoder configure.");
        return;
    }
    if (m.payload_type == 255) {
        mf_errorf(e->instance, e->handle, "Payload load type not set in video encoder configure.");
    } else if (const video_codec_info* row = mf_find_video_codec(m.text)) {
        video_codec_info copy = *row;
        if (m.bit_rate_present) {
            copy.bit_rate = m.bit_rate;
        }
        if (m.use_cabac_present) {
            copy.use_cabac = m.use_cabac != 0;
        }
        if (m.use_discardable_frames_present) {
            copy.use_discardable_frames = m.use_discardable_frames != 0;
        }
        if (m.packetization_mode_present) {
            copy.packetization_mode = uint8_t(m.packetization_mode);
        }
        if (m.tip_video_refresh_byte_present) {
            copy.tip_video_refresh_byte = m.tip_video_refresh_byte == 1;
        }
        if (m.tip_restricted_media_present) {
            copy.tip_restricted_media = m.tip_restricted_media == 1;
        }
        video_encoder_configure(e->node, m.payload_type, &copy);
        if (m.bit_rate_present) {
            rtp_packet_builder_set_tx_bandwidth(mfve_builder(e), m.bit_rate);
        }
    } else {
        mf_errorf(e->instance, e->handle, "Unknown codec %s in video encoder.", m.text);
    }
    if (e->configure_count == 0) {
        video_encoder_control_parameters p{};
        p.key_frame_request = 1;
        p.set_refresh_interval = 1;
        p.refresh_interval_ms = MFVE_FIRST_GDR_PERIOD;
        mfve_control_only(e, p);
    }
    e->configure_count++;
}

void mfve_control(mf_video_encoder_context* e, const mf_video_encoder_message_t& m)
{
    video_encoder_control_parameters p{};
    p.key_frame_request = m.iframe;
    p.start_refresh = m.gdr;
    p.set_refresh_interval = m.periodic_gdr_present;
    p.refresh_interval_ms = m.periodic_gdr;
    p.set_layers = m.temporal_layers_present;
    p.layers = uint8_t(m.temporal_layers);
    p.set_idr_interval = m.periodic_iframe_present;
    p.idr_interval_ms = m.periodic_iframe;
    p.request_has_sequence_number = m.iframe_request_id_present;
    p.sequence_number = m.iframe_request_id;
    p.request_has_prid_mask = m.iframe_sfr_present;
    p.prid_mask = m.iframe_sfr;
    mfve_control_only(e, p);
}

void mfve_rtp_configure(mf_video_encoder_context* e, const mf_video_encoder_message_t& m,
                        const mf_data_block_t* block)
{
    // Every limit is checked before anything changes: a broken message applies nothing.
    if (m.max_packet_size_present && m.max_packet_size < MF_VIDEO_ENCODER_MIN_PACKET_SIZE) {
        mf_errorf(e->instance, e->handle, "video rtp max packet size must be >=400");
        return;
    }
    uint32_t block_length = block != nullptr ? block->length : 0;
    if (m.num_csrc_present && (m.num_csrc > unsigned(MAX_CSRC) || block_length != 4 * m.num_csrc)) {
        mf_errorf(e->instance, e->handle,
                  "video rtp num_csrc %u needs at most %d CSRCs in a data block of 4 bytes each "
                  "(%u bytes given)",
                  m.num_csrc, MAX_CSRC, block_length);
        return;
    }
    rtp_packet_builder* builder = mfve_builder(e);
    if (m.ssrc_present) {
        rtp_tx_set_ssrc(e->sender, m.ssrc);
    }
    if (m.max_packet_size_present) {
        rtp_packet_builder_set_max_size(builder, m.max_packet_size);
    }
    if (m.num_csrc_present) {
        unsigned list[MAX_CSRC];
        if (m.num_csrc > 0) {
            memcpy(list, block->data, 4 * m.num_csrc);
        }
        rtp_packet_builder_set_csrc(builder, m.num_csrc, m.num_csrc > 0 ? list : nullptr);
    }
    if (m.sequence_number_present) {
        rtp_packet_builder_set_sequence_number(builder, m.sequence_number);
    }
}

void mfve_srtp_configure(mf_video_encoder_context* e, const mf_video_encoder_message_t& m,
                         const mf_data_block_t* block)
{
    if (!mf_coding_srtp_message_ok(e->instance, e->handle, "video encoder", m.profile_present,
                                   m.ssrc_present, m.roc_present, block)) {
        return;
    }
    if (m.profile_present) {
        rtp_tx_set_srtp(e->sender, m.ssrc, !m.ssrc_present, zv_srtp_profile_from_message(m.profile),
                        block->data, int(block->length));
    }
    if (m.roc_present) {
        rtp_tx_set_srtp_roc(e->sender, m.ssrc, m.roc);
    }
}

void mfve_record_rtp(mf_video_encoder_context* e, const char* name)
{
    if (name == nullptr || name[0] == 0) {
        rtp_tx_record_rtp(e->sender, nullptr);
        return;
    }
    char path[1024];
    if (!media_debug_file_name(name, path, int(sizeof path))) {
        mf_errorf(e->instance, e->handle,
                  "Recording file name refused: a plain name in the debug folder is needed.");
        return;
    }
    rtp_tx_record_rtp(e->sender, path);
}

void mfve_encoder_hint(mf_video_encoder_context* e, const mf_video_encoder_message_t& m)
{
    if (m.packet_loss_present) {
        video_encoder_control_parameters p{};
        p.loss_report = 1;
        p.loss_count = uint16_t(m.packet_loss);
        mfve_control_only(e, p);
        mfve_auto_tune(e, m.packet_loss);
    }
    if (m.far_end_has_good_lipsync_present) {
        video_encoder_set_receiver_has_known_good_lipsync(e->node, m.far_end_has_good_lipsync == 1);
    }
    if (m.extra_inter_frame_spacing_present) {
        rtp_packet_builder_set_inter_frame_spacing(mfve_builder(e), m.extra_inter_frame_spacing);
    }
}

void mfve_apply(mf_video_encoder_context* e, mf_object_t* object, unsigned number,
                const mf_video_encoder_message_t& m, mf_data_block_t* block)
{
    switch (number) {
    case MF_VIDEO_ENCODER_CONFIGURE:
        mfve_configure(e, m);
        break;
    case MF_VIDEO_ENCODER_RATECONTROL: {
        if (m.bit_rate != 0) {
            rtp_packet_builder_set_tx_bandwidth(mfve_builder(e), m.bit_rate);
        }
        video_encoder_ratecontrol_parameters p{int32_t(m.fixed_qp), m.bit_rate};
        video_encoder_ratecontrol(e->node, &p);
        break;
    }
    case MF_VIDEO_ENCODER_CONTROL:
        mfve_control(e, m);
        break;
    case MF_VIDEO_ENCODER_TUNE: {
        video_encoder_control_parameters p{};
        p.tune_string = m.text;
        mfve_control_only(e, p);
        break;
    }
    case MF_VIDEO_ENCODER_RTP_LOSS_MASK: {
        video_encoder_control_parameters p{};
        p.key_frame_request = 1;
        mfve_control_only(e, p);
        break;
    }
    case MF_VIDEO_ENCODER_RTP_CONFIGURE:
        mfve_rtp_configure(e, m, block);
        break;
    case MF_VIDEO_ENCODER_RTP_RETRANSMISSION:
        video_encoder_set_rtx(e->node, m.enabled_present, m.enabled == 1,
                              m.header_extension_id_present, m.header_extension_id & 0xffff,
                              m.allow_on_main_video_present, m.allow_on_main_video == 1);
        break;
    case MF_VIDEO_ENCODER_FEC_CONFIGURE:
        rtp_tx_fec_enable(e->sender, m.level);
        break;
    case MF_VIDEO_ENCODER_PACKET_PACING:
        mfve_packet_pacing(e, m);
        break;
    case MF_VIDEO_ENCODER_RFC5285_HEADER_EXTENSION:
        rtp_tx_configure_rfc5285_header_extension(e->sender, m.id,
                                                  block != nullptr ? block->data : nullptr,
                                                  block != nullptr ? int(block->length) : 0);
        break;
    case MF_VIDEO_ENCODER_ABSOLUTE_SENDER_TIME_HEADER_EXTENSION:
        video_encoder_set_send_time_header_extension_id(e->node, m.id);
        break;
    case MF_VIDEO_ENCODER_SRTP_CONFIGURE:
        mfve_srtp_configure(e, m, block);
        break;
    case MF_VIDEO_ENCODER_SRTP_RESET:
        rtp_tx_clear_srtp(e->sender);
        break;
    case MF_VIDEO_ENCODER_ZV_MEDIA_CONTROL:
        if (block != nullptr) {
            video_encoder_zv_media_control(e->node, block->data, int(block->length));
        }
        break;
    case MF_VIDEO_ENCODER_RECORD_RTP:
        mfve_record_rtp(e, m.text);
        break;
    case MF_VIDEO_ENCODER_RECORD_INPUT_VIDEO:
        if (!video_encoder_record_input_video(e->node, m.text)) {
            mf_errorf(e->instance, e->handle,
                      "Input video recording refused: a plain name in the debug folder carrying "
                      "_<width>x<height>_<rate> is needed.");
        }
        break;
    case MF_VIDEO_ENCODER_TURN_DATA:
        rtp_tx_set_turn_channel_number(e->sender, m.channel_number);
        break;
    case MF_VIDEO_ENCODER_SNAPSHOT: {
        snapshot_data data =
            mf_coding_snapshot(e->instance, e->handle, m.width, m.height,
                               m.preserve_aspect_ratio_present, m.preserve_aspect_ratio, m.quality);
        video_encoder_snapshot(e->node, &data);
        break;
    }
    case MF_VIDEO_ENCODER_ENCODER_HINT:
        mfve_encoder_hint(e, m);
        break;
    case MF_VIDEO_ENCODER_APPLICATION_DATA:
        if (block != nullptr && block->length >= 1 &&
            block->length <= MF_VIDEO_ENCODER_MAX_APPLICATION_DATA) {
            video_encoder_application_data(e->node, reinterpret_cast<const char*>(block->data),
                                           int(block->length));
        }
        break;
    case MF_VIDEO_ENCODER_TRACE:
        if (m.enabled == 1) {
            e->trace = mf_coding_object_trace(object, m.mask);
        } else {
            e->trace.trace = nullptr;
        }
        video_encoder_set_trace(e->node, &e->trace);
        break;
    case MF_VIDEO_ENCODER_SET_THROTTLE_LEVEL:
        mf_coding_set_throttle_levels(object, m.min_throttle_level_present, m.min_throttle_level,
                                      m.max_throttle_level_present, m.max_throttle_level);
        break;
    default:
        mf_errorf(e->instance, e->handle, "Unrecognised video encoder message.");
        break;
    }
}

} // namespace

// ----- the report

// "ZvMediaControlFeatures" with one item per feature: "-" neither side, "L" local only, "R"
// remote only, "B" both.
unsigned mf_video_encoder_feature_line(char* out, unsigned room, uint32_t local, uint32_t remote)
{
    static const struct
    {
        const char* name;
        unsigned bit;
    } features[] = {{"SPR", 0},   {"HLLO", 1},  {"RPS", 2},   {"RPR", 3},   {"CABC", 4},
                    {"DSCF", 5},  {"FEC", 6},   {"FRAG", 7},  {"RETR", 13}, {"LAYI", 9},
                    {"USGE", 10}, {"PART", 11}, {"PANE", 12}, {"PDAT", 14}};
    unsigned used = zv_text_append(out, room, "ZvMediaControlFeatures ");
    for (const auto& f : features) {
        bool l = (local >> f.bit) & 1;
        bool r = (remote >> f.bit) & 1;
        used += zv_text_append(out + used, room - used, "%s %s,", f.name,
                               l && r ? "B"
                               : l    ? "L"
                               : r    ? "R"
                                      : "-");
    }
    used += zv_text_append(out + used, room - used, "\n");
    return used;
}

unsigned mf_video_encoder_build_report(mf_video_encoder_context* e, uint64_t now_ms, char* text,
                                       unsigned room)
{
    unsigned average = 0;
    unsigned maximum = 0;
    uint32_t local = 0;
    uint32_t remote = 0;
    if (e->node != nullptr) {
        video_encoder_get_latency(e->node, &average, &maximum);
        video_encoder_get_media_control_feature_flags(e->node, &local, &remote);
    }
    if (e->ssrc == 0) {
        printf("mf_video_encoder: warning zero SSRC!\n");
    }
    unsigned used =
        zv_text_append(text, room,
                       "EncoderReport\nReportPeriod %d\nSsrc %x\nRtpSeq %d\nRtpTimestamp %x\n"
                       "RtpTimestampFrequency 90000\nPacketsSent %u\nOctetsSent %u\nFramesSent %d\n"
                       "AvgLatency %d\nMaxLatency %d\nLargestPacketSent %d\n",
                       int(now_ms - e->last_report_ms), e->ssrc, int(e->last_sequence_number),
                       e->last_rtp_timestamp, e->packets_sent, e->octets_sent, int(e->frames_sent),
                       int(average / 90), int(maximum / 90), int(e->largest_packet_sent));
    if (e->pacing_auto_tune) {
        used += zv_text_append(text + used, room - used, "TxPacingTunedRate %d\n",
                               int(e->tuned_pacing_rate));
    }
    used += rtp_tx_get_stats(e->sender, text + used, room - used, true);
    if (local != 0 || remote != 0) {
        used += mf_video_encoder_feature_line(text + used, room - used, local, remote);
    }
    used += zv_text_append(text + used, room - used, "TxPacingDelay %d\n",
                           int(rtp_tx_get_pacing_delay(e->sender)));
    used += unsigned(video_encoder_get_report(e->node, text + used, int(room - used), true));
    return used;
}

// ----- the kind's entries

void mf_video_encoder_create(mf_global_context_t* mf, mf_object_t* object)
{
    mfve_activity(object, "video encoder created1");
    auto* e = static_cast<mf_video_encoder_context*>(
        mf_malloc(mf, sizeof(mf_video_encoder_context), "mf_video_enc"));
    zv_media_assertf(e != nullptr, "context!=0");
    memset(static_cast<void*>(e), 0, sizeof *e);
    e->instance = mf;
    e->handle = object->handle;
    e->owner = object;
    media_environment* env = mf_get_media_environment(mf);
    e->sender = rtp_tx_create(env, object->name);
    zv_media_assertf(e->sender != nullptr, "rtp_tx_create");
    rtp_packet_builder* builder = mfve_builder(e);
    rtp_packet_builder_set_max_size(builder, MFVE_MAX_PACKET_SIZE);
    rtp_packet_builder_set_is_video(builder, true);
    rtp_tx_set_output_callback(e->sender, e, mfve_rtp_output);
    rtp_tx_set_is_video(e->sender, true);
    e->node = video_encoder_create(env, builder, object->name);
    zv_media_assertf(e->node != nullptr, "video_encoder_create");
    e->last_report_ms = mf_millisecond_clock(mf);
    object->context = e;
    mfve_activity(object, "video encoder created2");
}

void mf_video_encoder_destroy(mf_global_context_t* mf, mf_object_t* object)
{
    mf_video_encoder_context* e = mfve_context(object);
    video_encoder_destroy(e->node);
    rtp_tx_destroy(e->sender);
    object->context = nullptr;
    mf_free(mf, e);
}

void mf_video_encoder_run(mf_global_context_t*, mf_object_t* object)
{
    mfve_activity(object, "video encoder run");
    video_encoder_process(mfve_context(object)->node, object->current_throttle_level);
    mfve_activity(object, "video encoder run ok");
}

void* mf_video_encoder_get_input(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return video_encoder_get_input(mfve_context(object)->node);
}

uint64_t mf_video_encoder_periodic_tasks(mf_global_context_t* mf, mf_object_t* object, uint64_t)
{
    mf_video_encoder_context* e = mfve_context(object);
    if (!(e->sent_flags & 1)) {
        return 9000;
    }
    mfve_activity(object, "video encoder report");
    uint64_t now = mf_millisecond_clock(mf);
    static thread_local char text[MF_REPORT_LENGTH];
    unsigned used = mf_video_encoder_build_report(e, now, text, MF_REPORT_LENGTH);
    mf_send_coding_report(mf, e->handle, text, used, "EncoderReport");
    e->last_report_ms = now;
    e->packets_sent = 0;
    e->octets_sent = 0;
    e->frames_sent = 0;
    mf_video_encoder_report_load(mf, video_encoder_get_overload(e->node));
    e->report_count++;
    return e->report_count < 5 ? 90000 : 225000;
}

void mf_video_encoder_process_message(mf_global_context_t* mf, mf_object_t* object,
                                      const char* text, unsigned length, mf_data_block_t* block)
{
    mfve_activity(object, "video encoder process msg");
    std::string copy(text, length); // the parser writes terminators into its text
    mf_video_encoder_message_t m;
    unsigned number = mf_process_video_encoder_message(mf, object->handle, &m, &copy[0], length);
    mfve_apply(mfve_context(object), object, number, m, block);
    mfve_activity(object, "video encoder process msg ok");
}

const mf_receiver_desc_t mf_video_encoder_receiver = {
    "video_encoder", mfve_messages, uint16_t(sizeof(mfve_messages) / sizeof(mfve_messages[0])),
    uint32_t(sizeof(mf_video_encoder_message_t))};

const mf_object_call_table_t mf_video_encoder_call_table = {"video_encoder",
                                                            2,
                                                            1,
                                                            0,
                                                            mf_video_encoder_process_message,
                                                            nullptr,
                                                            nullptr,
                                                            mf_video_encoder_run,
                                                            nullptr,
                                                            mf_video_encoder_periodic_tasks,
                                                            mf_video_encoder_create,
                                                            mf_video_encoder_destroy,
                                                            nullptr,
                                                            nullptr,
                                                            nullptr,
                                                            mf_video_encoder_get_input,
                                                            1};

unsigned mf_process_video_encoder_message(mf_global_context_t* mf, uint64_t object,
                                          mf_video_encoder_message_t* record, char* text,
                                          unsigned length)
{
    return mf_parse_message(&mf_video_encoder_receiver, mf, object, record, text, length, false);
}
