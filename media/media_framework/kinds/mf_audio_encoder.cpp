#include "media/media_framework/kinds/mf_audio_encoder.h"

#include "media/audio/audio_encoder/audio_encoder.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/media_common/rtp/rtp_tx.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/kinds/mf_audio_support.h"
#include "media/media_framework/kinds/mf_srtp_profile.h"
#include "media/media_framework/media_framework.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace {

#define AENC_F(field) offsetof(mf_audio_encoder_message_t, field)
#define AENC_P(field) offsetof(mf_audio_encoder_message_t, field##_present)
#define AENC_PARAMS(list) list, uint16_t(sizeof(list) / sizeof(list[0]))

const char* const aenc_method_words[3] = {"inband", "rfc2833", "both"};

const mf_param_desc_t aenc_configure_params[] = {
    mf_param("payload_type", MF_FORM_U8, AENC_F(payload_type), -1, 255),
    mf_param("bit_rate", MF_FORM_U32, AENC_F(bit_rate), AENC_P(bit_rate)),
    mf_param("frame_size_ms", MF_FORM_U16, AENC_F(frame_size_ms), AENC_P(frame_size_ms)),
    mf_param("frames_per_rtp_packet", MF_FORM_U16, AENC_F(frames_per_rtp_packet),
             AENC_P(frames_per_rtp_packet)),
    mf_param_words("vad_enabled", mf_words_yes_no, 2, AENC_F(vad_enabled), AENC_P(vad_enabled)),
    mf_param("rfc2833_payload_type", MF_FORM_U8, AENC_F(rfc2833_payload_type), -1, 255),
    mf_param("rfc2833_rtp_clock_rate", MF_FORM_U32, AENC_F(rfc2833_rtp_clock_rate), -1, 8000),
    mf_param_words("tip_audio_activity_byte", mf_words_yes_no, 2, AENC_F(tip_audio_activity_byte),
                   AENC_P(tip_audio_activity_byte)),
    mf_param("max_channels", MF_FORM_U32, AENC_F(max_channels), AENC_P(max_channels)),
};
const mf_param_desc_t aenc_id_params[] = {mf_param("ID", MF_FORM_U16, AENC_F(id))};
const mf_param_desc_t aenc_rtp_params[] = {
    mf_param("ssrc", MF_FORM_X32, AENC_F(ssrc), AENC_P(ssrc)),
    mf_param("num_csrc", MF_FORM_U32, AENC_F(num_csrc), AENC_P(num_csrc)),
    mf_param("sequence_number", MF_FORM_U32, AENC_F(sequence_number), AENC_P(sequence_number)),
};
const mf_param_desc_t aenc_srtp_params[] = {
    mf_param("ssrc", MF_FORM_X32, AENC_F(ssrc), AENC_P(ssrc)),
    mf_param_words("profile", zv_srtp_profile_words, 7, AENC_F(profile), AENC_P(profile)),
    mf_param("roc", MF_FORM_U32, AENC_F(roc), AENC_P(roc)),
};
const mf_param_desc_t aenc_turn_params[] = {
    mf_param("channel_number", MF_FORM_U16, AENC_F(channel_number)),
};
const mf_param_desc_t aenc_dtmf_params[] = {
    mf_param("character_duration", MF_FORM_U32, AENC_F(character_duration),
             AENC_P(character_duration)),
    mf_param("character_gap", MF_FORM_U32, AENC_F(character_gap), AENC_P(character_gap)),
    mf_param("volume", MF_FORM_U32, AENC_F(volume)),
    mf_param("repeats", MF_FORM_U32, AENC_F(repeats), AENC_P(repeats)),
    mf_param_words("method", aenc_method_words, 3, AENC_F(method)),
    mf_param("peak_a", MF_FORM_U32, AENC_F(peak_a), AENC_P(peak_a)),
    mf_param("peak_b", MF_FORM_U32, AENC_F(peak_b), AENC_P(peak_b)),
    mf_param("frequency_modifier_a", MF_FORM_U32, AENC_F(frequency_modifier_a),
             AENC_P(frequency_modifier_a)),
    mf_param("frequency_modifier_b", MF_FORM_U32, AENC_F(frequency_modifier_b),
             AENC_P(frequency_modifier_b)),
};
const mf_param_desc_t aenc_hint_params[] = {
    mf_param("packet_loss", MF_FORM_U32, AENC_F(packet_loss), AENC_P(packet_loss)),
    mf_param_words("far_end_has_good_lipsync", mf_words_yes_no, 2,
                   AENC_F(far_end_has_good_lipsync)),
};
const mf_param_desc_t aenc_trace_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, AENC_F(enabled), AENC_P(enabled)),
    mf_param("mask", MF_FORM_X32, AENC_F(mask)),
};
const mf_param_desc_t aenc_tip_params[] = {
    mf_param("audio_activity_byte_value_override", MF_FORM_U32,
             AENC_F(audio_activity_byte_value_override),
             AENC_P(audio_activity_byte_value_override)),
};
const mf_param_desc_t aenc_timestamp_params[] = {mf_param("time", MF_FORM_X32, AENC_F(time))};
const mf_param_desc_t aenc_pacing_params[] = {
    mf_param("bit_rate", MF_FORM_U32, AENC_F(bit_rate), AENC_P(bit_rate)),
    mf_param("flow_id", MF_FORM_X64, AENC_F(flow_id), AENC_P(flow_id)),
    mf_param("clear_flow_id", MF_FORM_FLAG, AENC_F(clear_flow_id)),
};

const mf_message_desc_t aenc_messages[] = {
    {"configure", MF_FIRST_LINE_TEXT, AENC_F(argument), 0, AENC_PARAMS(aenc_configure_params)},
    {"rfc5285_header_extension", MF_FIRST_LINE_NONE, 0, 0, AENC_PARAMS(aenc_id_params)},
    {"rfc6464", MF_FIRST_LINE_NONE, 0, 0, AENC_PARAMS(aenc_id_params)},
    {"rtp_configure", MF_FIRST_LINE_NONE, 0, 0, AENC_PARAMS(aenc_rtp_params)},
    {"srtp_configure", MF_FIRST_LINE_NONE, 0, 0, AENC_PARAMS(aenc_srtp_params)},
    {"srtp_reset", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"record_rtp", MF_FIRST_LINE_TEXT, AENC_F(argument), 0, nullptr, 0},
    {"turn_data", MF_FIRST_LINE_NONE, 0, 0, AENC_PARAMS(aenc_turn_params)},
    {"dtmf_string", MF_FIRST_LINE_NONE, 0, 0, AENC_PARAMS(aenc_dtmf_params)},
    {"encoder_hint", MF_FIRST_LINE_NONE, 0, 0, AENC_PARAMS(aenc_hint_params)},
    {"trace", MF_FIRST_LINE_NONE, 0, 0, AENC_PARAMS(aenc_trace_params)},
    {"tip_configure", MF_FIRST_LINE_NONE, 0, 0, AENC_PARAMS(aenc_tip_params)},
    {"set_timestamp", MF_FIRST_LINE_NONE, 0, 0, AENC_PARAMS(aenc_timestamp_params)},
    {"packet_pacing", MF_FIRST_LINE_NONE, 0, 0, AENC_PARAMS(aenc_pacing_params)},
};

mf_audio_encoder_context* aencContext(mf_object_t* object)
{
    return static_cast<mf_audio_encoder_context*>(object->context);
}

rtp_packet_builder* aencBuilder(mf_audio_encoder_context* c)
{
    return rtp_tx_get_packet_builder(c->sender);
}

rtp_output_errorcode aencPacketOut(void* context, rtp_packet* packet)
{
    auto* c = static_cast<mf_audio_encoder_context*>(context);
    mf_dispatch_rtp(c->instance, c->handle, packet);
    c->packets_sent++;
    if ((packet->flags & RTP_PACKET_IS_FEC) != 0) {
        c->octets_sent += uint32_t(packet->length);
    } else {
        c->last_timestamp = packet->timestamp;
        c->octets_sent += uint32_t(packet->length - packet->header_length);
        c->last_ssrc = packet->ssrc;
        c->last_sequence = packet->sequence_number;
        c->flags |= 1;
    }
    return rtp_output_errorcode(0);
}

void aencConfigure(mf_audio_encoder_context* c, const mf_audio_encoder_message_t& m)
{
    if (m.payload_type == 255) {
        mf_errorf(c->instance, c->handle, "Payload load type not set in audio encoder configure.");
    } else {
        const char* name = m.argument != nullptr ? m.argument : "";
        const audio_codec_info* row = name[0] != 0 ? mf_find_audio_codec(name) : nullptr;
        if (name[0] == 0) {
            mf_errorf(c->instance, c->handle, "No codec name in audio encoder configure.");
        } else if (row == nullptr) {
            mf_errorf(c->instance, c->handle, "Unknown codec %s in audio encoder.", name);
        } else {
            audio_codec_info copy = *row;
            if (m.bit_rate_present) {
                copy.bit_rate = m.bit_rate;
            }
            if (m.frame_size_ms_present) {
                copy.frame_size_ms = m.frame_size_ms;
            }
            if (m.frames_per_rtp_packet_present) {
                copy.frames_per_rtp_packet = m.frames_per_rtp_packet;
            }
            if (m.vad_enabled_present) {
                copy.vad_enabled = m.vad_enabled == 1 ? 1 : 0;
            }
            if (m.max_channels_present) {
                copy.max_channels = m.max_channels & 0xff;
            }
            rtp_packet_builder_set_payload_type(aencBuilder(c), m.payload_type);
            audio_encoder_configure(c->node, m.payload_type, &copy);
        }
        if (m.rfc2833_payload_type != 255) {
            audio_encoder_configure_rfc2833(c->node, m.rfc2833_payload_type,
                                            m.rfc2833_rtp_clock_rate);
        }
    }
    if (m.tip_audio_activity_byte_present) {
        audio_encoder_tip_configure(c->node, m.tip_audio_activity_byte == 1, false, 0);
    }
}

bool aencRefuse(mf_audio_encoder_context* c, bool refuse, const char* why)
{
    if (refuse) {
        mf_errorf(c->instance, c->handle, "%s", why);
    }
    return refuse;
}

void aencRtpConfigure(mf_audio_encoder_context* c, const mf_audio_encoder_message_t& m,
                      mf_data_block_t* block)
{
    unsigned block_length = block != nullptr ? block->length : 0;
    if (m.num_csrc_present &&
        aencRefuse(c, m.num_csrc > unsigned(MAX_CSRC) || block_length != 4 * m.num_csrc,
                   "rtp_configure: the CSRC block must hold 4 bytes per CSRC (8 at most).")) {
        return;
    }
    if (m.ssrc_present) {
        rtp_tx_set_ssrc(c->sender, m.ssrc);
    }
    if (m.num_csrc_present) {
        unsigned list[MAX_CSRC] = {};
        if (m.num_csrc != 0) {
            memcpy(list, block->data, 4 * m.num_csrc);
        }
        rtp_packet_builder_set_csrc(aencBuilder(c), m.num_csrc, list);
    }
    if (m.sequence_number_present) {
        rtp_packet_builder_set_sequence_number(aencBuilder(c), m.sequence_number);
    }
}

void aencSrtp(mf_audio_encoder_context* c, const mf_audio_encoder_message_t& m,
              mf_data_block_t* block)
{
    if (!mf_coding_srtp_message_ok(c->instance, c->handle, "audio encoder", m.profile_present != 0,
                                   m.ssrc_present != 0, m.roc_present != 0, block)) {
        return;
    }
    if (m.profile_present) {
        rtp_tx_set_srtp(c->sender, m.ssrc, !m.ssrc_present, zv_srtp_profile_from_message(m.profile),
                        block != nullptr ? block->data : nullptr,
                        block != nullptr ? int(block->length) : 0);
    }
    if (m.roc_present) {
        rtp_tx_set_srtp_roc(c->sender, m.ssrc, m.roc);
    }
}

void aencDtmf(mf_audio_encoder_context* c, const mf_audio_encoder_message_t& m,
              mf_data_block_t* block)
{
    if (aencRefuse(c, block == nullptr || block->length == 0,
                   "dtmf_string without digits ignored.")) {
        return;
    }
    int duration =
        m.character_duration_present && m.character_duration != 0 ? int(m.character_duration) : 150;
    int gap = m.character_gap_present && m.character_gap != 0 ? int(m.character_gap) : 50;
    bool inband = m.method != 2;
    bool events = m.method == 2 || m.method == 3;
    audio_encoder_dtmf_string(
        c->node, reinterpret_cast<const char*>(block->data), int(block->length), duration, gap,
        inband, events, m.repeats_present ? int(m.repeats) : 4,
        m.peak_a_present ? int(m.peak_a) : 3000, m.peak_b_present ? int(m.peak_b) : 3000,
        m.frequency_modifier_a_present ? int(m.frequency_modifier_a) : 1000,
        m.frequency_modifier_b_present ? int(m.frequency_modifier_b) : 1000);
}

void aencApply(mf_audio_encoder_context* c, unsigned number, const mf_audio_encoder_message_t& m,
               mf_data_block_t* block)
{
    char path[1024];
    switch (number) {
    case MF_AUDIO_ENCODER_CONFIGURE:
        aencConfigure(c, m);
        break;
    case MF_AUDIO_ENCODER_RFC5285_HEADER_EXTENSION:
        rtp_tx_configure_rfc5285_header_extension(c->sender, m.id,
                                                  block != nullptr ? block->data : nullptr,
                                                  block != nullptr ? int(block->length) : 0);
        break;
    case MF_AUDIO_ENCODER_RFC6464:
        audio_encoder_set_rfc6464_id(c->node, m.id);
        break;
    case MF_AUDIO_ENCODER_RTP_CONFIGURE:
        aencRtpConfigure(c, m, block);
        break;
    case MF_AUDIO_ENCODER_SRTP_CONFIGURE:
        aencSrtp(c, m, block);
        break;
    case MF_AUDIO_ENCODER_SRTP_RESET:
        rtp_tx_clear_srtp(c->sender);
        break;
    case MF_AUDIO_ENCODER_RECORD_RTP:
        if (mf_audio_file_path(c->instance, c->handle, m.argument, path, int(sizeof path))) {
            rtp_tx_record_rtp(c->sender, path);
        }
        break;
    case MF_AUDIO_ENCODER_TURN_DATA:
        rtp_tx_set_turn_channel_number(c->sender, m.channel_number);
        break;
    case MF_AUDIO_ENCODER_DTMF_STRING:
        aencDtmf(c, m, block);
        break;
    case MF_AUDIO_ENCODER_ENCODER_HINT:
        if (m.packet_loss_present) {
            audio_encoder_set_packet_loss_hint(c->node, m.packet_loss);
        }
        break;
    case MF_AUDIO_ENCODER_TRACE:
        mf_audio_trace_update(c->trace, c->instance, c->handle, m.enabled_present, m.enabled == 1,
                              m.mask);
        audio_encoder_set_trace(c->node, &c->trace->stuff);
        break;
    case MF_AUDIO_ENCODER_TIP_CONFIGURE:
        audio_encoder_tip_configure(c->node, true, m.audio_activity_byte_value_override_present,
                                    m.audio_activity_byte_value_override);
        break;
    case MF_AUDIO_ENCODER_SET_TIMESTAMP:
        audio_encoder_set_timestamp(c->node, m.time);
        break;
    case MF_AUDIO_ENCODER_PACKET_PACING:
        if (m.bit_rate_present) {
            rtp_packet_builder_set_tx_pacing_bandwidth(aencBuilder(c), m.bit_rate);
        }
        if (m.flow_id_present) {
            rtp_packet_builder_set_flow_id(aencBuilder(c), true, m.flow_id);
        }
        if (m.clear_flow_id) {
            rtp_packet_builder_set_flow_id(aencBuilder(c), false, 0);
        }
        break;
    default:
        mf_errorf(c->instance, c->handle, "Unrecognised audio encoder message.");
        break;
    }
}

void aencProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                        unsigned length, mf_data_block_t* block)
{
    std::string copy(text, length);
    mf_audio_encoder_message_t m;
    unsigned number = mf_process_audio_encoder_message(mf, object->handle, &m, &copy[0], length);
    aencApply(aencContext(object), number, m, block);
}

void aencCreate(mf_global_context_t* mf, mf_object_t* object)
{
    auto* c = static_cast<mf_audio_encoder_context*>(
        mf_malloc(mf, sizeof(mf_audio_encoder_context), "mf audio enc"));
    zv_media_assertf(c != nullptr, "encoder_context!=0");
    memset(static_cast<void*>(c), 0, sizeof *c);
    c->owner = object;
    media_environment* environment = mf_get_media_environment(mf);
    c->sender = rtp_tx_create(environment, object->name);
    rtp_tx_set_output_callback(c->sender, c, aencPacketOut);
    rtp_tx_set_is_audio(c->sender, true);
    rtp_packet_builder* builder = rtp_tx_get_packet_builder(c->sender);
    c->node = audio_encoder_create(environment, builder, object->name);
    zv_media_assertf(c->node != nullptr, "encoder node");
    rtp_packet_builder_set_max_size(builder, 512);
    rtp_packet_builder_set_tx_pacing_bandwidth(builder, 256000);
    rtp_packet_builder_set_is_audio(builder, true);
    c->instance = mf;
    c->handle = object->handle;
    c->last_report_time = mf_millisecond_clock(mf);
    c->trace =
        static_cast<mf_audio_trace_t*>(mf_malloc(mf, sizeof(mf_audio_trace_t), "mf audio trace"));
    zv_media_assertf(c->trace != nullptr, "trace");
    memset(static_cast<void*>(c->trace), 0, sizeof *c->trace);
    object->context = c;
}

void aencDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    mf_audio_encoder_context* c = aencContext(object);
    audio_encoder_destroy(c->node);
    rtp_tx_destroy(c->sender);
    mf_free(mf, c->trace);
    mf_free(mf, c);
    object->context = nullptr;
}

void aencRun(mf_global_context_t*, mf_object_t* object)
{
    audio_encoder_process(aencContext(object)->node);
}

void* aencGetInput(mf_global_context_t*, mf_object_t* object, uint16_t)
{
    return audio_encoder_get_input(aencContext(object)->node);
}

uint64_t aencPeriodicTasks(mf_global_context_t* mf, mf_object_t* object, uint64_t)
{
    mf_audio_encoder_context* c = aencContext(object);
    if ((c->flags & 1) == 0) {
        return 9000;
    }
    audio_encoder_set_throttle(c->node, object->current_throttle_level);
    const uint64_t now = mf_millisecond_clock(mf);
    char text[MF_AUDIO_REPORT_SIZE];
    const unsigned size = sizeof text;
    unsigned n = zv_text_append(text, size, "EncoderReport\n");
    n += zv_text_append(text + n, size - n, "ReportPeriod %d\n", int(now - c->last_report_time));
    n += zv_text_append(text + n, size - n, "Ssrc %x\n", c->last_ssrc);
    n += zv_text_append(text + n, size - n, "RtpSeq %d\n", int(c->last_sequence));
    n += zv_text_append(text + n, size - n, "RtpTimestamp %x\n", c->last_timestamp);
    n += zv_text_append(text + n, size - n, "PacketsSent %u\n", c->packets_sent);
    n += zv_text_append(text + n, size - n, "OctetsSent %u\n", c->octets_sent);
    n += rtp_tx_get_stats(c->sender, text + n, size - n, true);
    n += audio_encoder_get_report(c->node, text + n, size - n, true);
    mf_audio_send_report(mf, c->handle, text, n, "EncoderReport");
    c->last_report_time = now;
    c->packets_sent = 0;
    c->octets_sent = 0;
    c->report_count++;
    return c->report_count < 5 ? 90000 : 225000;
}

} // namespace

const mf_receiver_desc_t mf_audio_encoder_receiver = {
    "audio_encoder", aenc_messages, uint16_t(sizeof aenc_messages / sizeof aenc_messages[0]),
    uint32_t(sizeof(mf_audio_encoder_message_t))};

const mf_object_call_table_t mf_audio_encoder_call_table = {"audio_encoder",
                                                            7,
                                                            1,
                                                            450,
                                                            aencProcessMessage,
                                                            nullptr,
                                                            nullptr,
                                                            aencRun,
                                                            nullptr,
                                                            aencPeriodicTasks,
                                                            aencCreate,
                                                            aencDestroy,
                                                            nullptr,
                                                            aencGetInput,
                                                            nullptr,
                                                            nullptr,
                                                            2};

unsigned mf_process_audio_encoder_message(mf_global_context_t* mf, uint64_t object,
                                          mf_audio_encoder_message_t* record, char* text,
                                          unsigned length)
{
    return mf_parse_message(&mf_audio_encoder_receiver, mf, object, record, text, length, false);
}
