// The "video_decoder" object kind: one received RTP video stream through a video decoder node.
#include "media/media_framework/kinds/mf_video_decoder.h"

#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/kinds/mf_srtp_profile.h"
#include "media/media_framework/media_framework.h"
#include "media/media_framework/mf_debug.h"
#include "media/media_framework/mf_internal.h"
#include "media/video/include/snapshot_data.h"
#include "media/video/video_decoder/video_decoder_node.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// Room for one block of media-control messages.
const int MFVD_CONTROL_BUFFER = 1168;
const uint64_t MFVD_PERIODIC_TASKS_TICKS = 135000;

#define MFVD_F(field) offsetof(mf_video_decoder_message_t, field)
#define MFVD_P(field) offsetof(mf_video_decoder_message_t, field##_present)
#define MFVD_PARAMS(list) list, uint16_t(sizeof(list) / sizeof(list[0]))

const char* const mfvd_mode_words[2] = {"automatic", "manual"};
const char* const mfvd_concealment_words[3] = {"conceal", "blend", "freeze"};
const char* const mfvd_decode_words[3] = {"yes", "no", "onlyifconnectedoutputs"};
const char* const mfvd_aspect_words[2] = {"pad", "crop"};

const mf_param_desc_t mfvd_configure_params[] = {
    mf_param("payload_type", MF_FORM_U8, MFVD_F(payload_type), -1, 255),
    mf_param("fec_payload_type", MF_FORM_U8, MFVD_F(fec_payload_type), MFVD_P(fec_payload_type)),
    mf_param("bit_rate", MF_FORM_U32, MFVD_F(bit_rate)),
    mf_param_words("tip_video_refresh_byte", mf_words_yes_no, 2, MFVD_F(tip_video_refresh_byte),
                   MFVD_P(tip_video_refresh_byte)),
};
const mf_param_desc_t mfvd_ssrc_filter_params[] = {
    mf_param_words("mode", mfvd_mode_words, 2, MFVD_F(mode), MFVD_P(mode)),
    mf_param("ssrc", MF_FORM_X32, MFVD_F(ssrc)),
    mf_param("num_ssrc", MF_FORM_U32, MFVD_F(num_ssrc)),
};
const mf_param_desc_t mfvd_srtp_params[] = {
    mf_param("ssrc", MF_FORM_X32, MFVD_F(ssrc), MFVD_P(ssrc)),
    mf_param_words("profile", zv_srtp_profile_words, 7, MFVD_F(profile), MFVD_P(profile)),
    mf_param("roc", MF_FORM_U32, MFVD_F(roc), MFVD_P(roc)),
};
const mf_param_desc_t mfvd_enabled_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, MFVD_F(enabled), MFVD_P(enabled)),
};
const mf_param_desc_t mfvd_error_behaviour_params[] = {
    mf_param_words("concealment", mfvd_concealment_words, 3, MFVD_F(concealment)),
};
const mf_param_desc_t mfvd_loss_mask_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, MFVD_F(enabled)),
    mf_param_words("per_frame_report", mf_words_yes_no, 2, MFVD_F(per_frame_report)),
};
const mf_param_desc_t mfvd_behaviour_params[] = {
    mf_param_words("decode", mfvd_decode_words, 3, MFVD_F(decode)),
};
const mf_param_desc_t mfvd_snapshot_params[] = {
    mf_param("width", MF_FORM_U32, MFVD_F(width)),
    mf_param("height", MF_FORM_U32, MFVD_F(height)),
    mf_param_words("preserve_aspect_ratio", mfvd_aspect_words, 2, MFVD_F(preserve_aspect_ratio),
                   MFVD_P(preserve_aspect_ratio)),
    mf_param("quality", MF_FORM_U32, MFVD_F(quality), -1, 75),
};
const mf_param_desc_t mfvd_output_pane_params[] = {
    mf_param("producer_index", MF_FORM_U16, MFVD_F(producer_index)),
    mf_param("uid", MF_FORM_U32, MFVD_F(uid), MFVD_P(uid)),
};
const mf_param_desc_t mfvd_rtcp_lipsync_params[] = {
    mf_param("ntp_time", MF_FORM_X64, MFVD_F(ntp_time)),
    mf_param("rtp_time", MF_FORM_X32, MFVD_F(rtp_time)),
    mf_param("uid", MF_FORM_X64, MFVD_F(lipsync_uid)),
};
const mf_param_desc_t mfvd_trace_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, MFVD_F(enabled), MFVD_P(enabled)),
    mf_param("mask", MF_FORM_X32, MFVD_F(mask)),
    mf_param_words("overlay_mvs", mf_words_yes_no, 2, MFVD_F(overlay_mvs), MFVD_P(overlay_mvs)),
};
const mf_param_desc_t mfvd_force_codec_params[] = {
    mf_param("payload_type", MF_FORM_U8, MFVD_F(payload_type), MFVD_P(payload_type)),
};
const mf_param_desc_t mfvd_bandwidth_estimation_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, MFVD_F(enabled)),
    mf_param("absolute_sender_time_id", MF_FORM_U8, MFVD_F(absolute_sender_time_id),
             MFVD_P(absolute_sender_time_id)),
};
const mf_param_desc_t mfvd_throttle_params[] = {
    mf_param("min_throttle_level", MF_FORM_S32, MFVD_F(min_throttle_level),
             MFVD_P(min_throttle_level)),
    mf_param("max_throttle_level", MF_FORM_S32, MFVD_F(max_throttle_level),
             MFVD_P(max_throttle_level)),
};

const mf_message_desc_t mfvd_messages[] = {
    {"configure", MF_FIRST_LINE_TEXT, MFVD_F(text), 0, MFVD_PARAMS(mfvd_configure_params)},
    {"ssrc_filter", MF_FIRST_LINE_NONE, 0, 0, MFVD_PARAMS(mfvd_ssrc_filter_params)},
    {"srtp_configure", MF_FIRST_LINE_NONE, 0, 0, MFVD_PARAMS(mfvd_srtp_params)},
    {"srtp_reset", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"tune", MF_FIRST_LINE_TEXT, MFVD_F(text), 0, nullptr, 0},
    {"fec_configure", MF_FIRST_LINE_NONE, 0, 0, MFVD_PARAMS(mfvd_enabled_params)},
    {"error_behaviour", MF_FIRST_LINE_NONE, 0, 0, MFVD_PARAMS(mfvd_error_behaviour_params)},
    {"report_rtp_loss_mask", MF_FIRST_LINE_NONE, 0, 0, MFVD_PARAMS(mfvd_loss_mask_params)},
    {"behaviour", MF_FIRST_LINE_NONE, 0, 0, MFVD_PARAMS(mfvd_behaviour_params)},
    {"snapshot", MF_FIRST_LINE_NONE, 0, 0, MFVD_PARAMS(mfvd_snapshot_params)},
    {"output_pane", MF_FIRST_LINE_NONE, 0, 0, MFVD_PARAMS(mfvd_output_pane_params)},
    {"rtcp_lipsync", MF_FIRST_LINE_NONE, 0, 0, MFVD_PARAMS(mfvd_rtcp_lipsync_params)},
    {"lipsync_link", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"trace", MF_FIRST_LINE_NONE, 0, 0, MFVD_PARAMS(mfvd_trace_params)},
    {"diagnostics", MF_FIRST_LINE_NONE, 0, 0, MFVD_PARAMS(mfvd_enabled_params)},
    {"force_codec", MF_FIRST_LINE_NONE, 0, 0, MFVD_PARAMS(mfvd_force_codec_params)},
    {"webrtc_bandwidth_estimation", MF_FIRST_LINE_NONE, 0, 0,
     MFVD_PARAMS(mfvd_bandwidth_estimation_params)},
    {"set_throttle_level", MF_FIRST_LINE_NONE, 0, 0, MFVD_PARAMS(mfvd_throttle_params)},
};

void mfvd_activity(mf_object_t* object, const char* text)
{
    object->activity.store(text);
}

mf_video_decoder_context* mfvd_checked(void* context)
{
    auto* d = static_cast<mf_video_decoder_context*>(context);
    zv_media_assertf(d->marker == MF_VIDEO_DECODER_MARKER, "decoder_context->marker==0x11223344");
    return d;
}

mf_video_decoder_context* mfvd_context(mf_object_t* object)
{
    return mfvd_checked(object->context);
}

// ----- media-control messages for the far encoder

void mfvd_flush_control(mf_video_decoder_context* d)
{
    uint8_t block[MFVD_CONTROL_BUFFER];
    for (int sent = 0; sent < MF_VIDEO_DECODER_CONTROL_BLOCKS_PER_FLUSH &&
                       !zv_media_control_container_empty(d->control);
         sent++) {
        int length = zv_media_control_container_extract_head(d->control,
                                                             MF_VIDEO_DECODER_CONTROL_BLOCK, block);
        if (length == 0) {
            mf_errorf(d->instance, d->handle, "video decoder zv_control length error (%d>%d)\n", 0,
                      MF_VIDEO_DECODER_CONTROL_BLOCK);
            zv_media_control_container_flush(d->control);
            return;
        }
        mf_send_zv_media_control(d->instance, d->handle, d->control_uid, block, unsigned(length));
        d->last_flush_ms = mf_millisecond_clock(d->instance);
    }
}

void mfvd_flush_control_when_due(mf_video_decoder_context* d)
{
    if (mf_millisecond_clock(d->instance) - d->last_flush_ms > d->flush_interval_ms) {
        mfvd_flush_control(d);
    }
}

// ----- reports and the node's callbacks

// The worker's report buffer (too large for the stacks the node's callbacks run on).
char* mfvd_report_buffer()
{
    static thread_local char text[MF_REPORT_LENGTH];
    return text;
}

void mfvd_send_report(mf_video_decoder_context* d)
{
    char* text = mfvd_report_buffer();
    unsigned used = zv_text_append(text, MF_REPORT_LENGTH, "DecoderReport\n");
    used += unsigned(
        video_decoder_get_report(d->node, text + used, int(MF_REPORT_LENGTH - used), true));
    unsigned average = 0;
    unsigned maximum = 0;
    video_decoder_get_latency(d->node, &average, &maximum);
    used += zv_text_append(text + used, MF_REPORT_LENGTH - used, "AvgLatency %d\nMaxLatency %d",
                           int(average / 90), int(maximum / 90));
    mf_send_coding_report(d->instance, d->handle, text, used, "DecoderReport");
}

void mfvd_fir(void* context, unsigned payload_type, uint32_t ssrc, uint32_t prid, bool prid_given)
{
    mf_video_decoder_context* d = mfvd_checked(context);
    if (prid_given) {
        mf_send_pleaf(d->instance, d->handle, "Fir\nPayloadType %d\nSsrc %x\nPrid %d\n",
                      int(payload_type), ssrc, int(prid));
    } else {
        mf_send_pleaf(d->instance, d->handle, "Fir\nPayloadType %d\nSsrc %x\n", int(payload_type),
                      ssrc);
    }
}

void zv_layout_info_received(void* context, layout_info* info)
{
    mf_video_decoder_context* d = mfvd_checked(context);
    mf_dispatch_layout_info(d->instance, d->handle, info);
}

void mfvd_application_data(void* context, const uint8_t* bytes, int length)
{
    mf_video_decoder_context* d = mfvd_checked(context);
    mf_dispatch_application_data(d->instance, d->handle, const_cast<uint8_t*>(bytes),
                                 unsigned(length));
}

void mfvd_lipsync_link(void* context, const uint8_t* bytes, int length)
{
    mf_video_decoder_context* d = mfvd_checked(context);
    mf_dispatch_lipsync_data(d->instance, d->handle, const_cast<uint8_t*>(bytes), unsigned(length),
                             0);
}

void mfvd_loss_mask(void* context, uint16_t sequence, uint16_t mask)
{
    mf_video_decoder_context* d = mfvd_checked(context);
    char* text = mfvd_report_buffer();
    unsigned used =
        zv_text_append(text, MF_REPORT_LENGTH, "DecoderLossMask\nSsrc %x\nBaseSeq %x\nMask %x\n",
                       d->last_ssrc, unsigned(sequence), unsigned(mask));
    mf_send_coding_report(d->instance, d->handle, text, used, "DecoderLossMask");
}

void mfvd_frame(void* context, uint16_t sequence, uint32_t timestamp)
{
    mf_video_decoder_context* d = mfvd_checked(context);
    char* text = mfvd_report_buffer();
    unsigned used = zv_text_append(text, MF_REPORT_LENGTH,
                                   "DecoderFrameReport\nSsrc %x\nSeq %x\nTimeStamp %x\n",
                                   d->last_ssrc, unsigned(sequence), timestamp);
    mf_send_coding_report(d->instance, d->handle, text, used, "DecoderFrameReport");
}

void mfvd_trace_text(void* user, const char* text)
{
    auto* object = static_cast<mf_object_t*>(user);
    mf_trace(object->instance, object->handle, "%s", text);
}

// ----- messages

void mfvd_configure(mf_video_decoder_context* d, const mf_video_decoder_message_t& m)
{
    video_codec_info copy{};
    unsigned fec_payload_type = 255;
    switch (mf_video_decoder_configure_plan(m, &copy, &fec_payload_type)) {
    case MF_VIDEO_DECODER_PLAN_NO_PAYLOAD_TYPE:
        mf_errorf(d->instance, d->handle, "Payload load type not set in video decoder configure.");
        break;
    case MF_VIDEO_DECODER_PLAN_NO_CODEC_NAME:
        mf_errorf(d->instance, d->handle, "Codec name not set in video decoder configure.");
        break;
    case MF_VIDEO_DECODER_PLAN_REMOVE:
        video_decoder_configure(d->node, m.payload_type, 255, nullptr);
        break;
    case MF_VIDEO_DECODER_PLAN_UNKNOWN_CODEC:
        mf_errorf(d->instance, d->handle, "Unknown codec %s in video decoder.", m.text);
        break;
    case MF_VIDEO_DECODER_PLAN_CONFIGURE:
        video_decoder_configure(d->node, m.payload_type, fec_payload_type, &copy);
        break;
    }
}

void mfvd_srtp_configure(mf_video_decoder_context* d, const mf_video_decoder_message_t& m,
                         const mf_data_block_t* block)
{
    if (!mf_coding_srtp_message_ok(d->instance, d->handle, "video decoder", m.profile_present,
                                   m.ssrc_present, m.roc_present, block)) {
        return;
    }
    if (m.profile_present) {
        video_decoder_set_srtp(d->node, m.ssrc, !m.ssrc_present,
                               zv_srtp_profile_from_message(m.profile), block->data,
                               int(block->length));
    }
    if (m.roc_present) {
        video_decoder_set_srtp_roc(d->node, m.ssrc, m.roc);
    }
}

void mfvd_trace(mf_video_decoder_context* d, const mf_video_decoder_message_t& m)
{
    if (m.enabled_present) {
        if (m.enabled == 1) {
            d->trace = mf_coding_object_trace(d->owner, m.mask);
        } else {
            d->trace.trace = nullptr;
        }
        video_decoder_set_trace(d->node, &d->trace);
    }
    if (m.overlay_mvs_present) {
        struct video_decoder_control control
        {
        };
        control.overlay_present = 1;
        control.overlay = m.overlay_mvs == 1;
        video_decoder_control(d->node, &control);
    }
}

void mfvd_apply(mf_video_decoder_context* d, mf_object_t* object, unsigned number,
                const mf_video_decoder_message_t& m, mf_data_block_t* block)
{
    switch (number) {
    case MF_VIDEO_DECODER_CONFIGURE:
        mfvd_configure(d, m);
        break;
    case MF_VIDEO_DECODER_SSRC_FILTER:
        video_decoder_set_ssrc_filter(d->node, m.mode_present && m.mode == 2, m.ssrc, m.num_ssrc);
        break;
    case MF_VIDEO_DECODER_SRTP_CONFIGURE:
        mfvd_srtp_configure(d, m, block);
        break;
    case MF_VIDEO_DECODER_SRTP_RESET:
        video_decoder_clear_srtp(d->node);
        break;
    case MF_VIDEO_DECODER_TUNE: {
        struct video_decoder_control control
        {
        };
        control.parameters = m.text;
        video_decoder_control(d->node, &control);
        break;
    }
    case MF_VIDEO_DECODER_FEC_CONFIGURE:
        video_decoder_enable_fec(d->node, m.enabled == 1);
        break;
    case MF_VIDEO_DECODER_ERROR_BEHAVIOUR:
        video_decoder_set_error_concealment(d->node, mf_video_decoder_concealment_of(m));
        break;
    case MF_VIDEO_DECODER_REPORT_RTP_LOSS_MASK:
        video_decoder_set_loss_mask_report(d->node, m.enabled == 1 ? mfvd_loss_mask : nullptr,
                                           m.enabled == 1 ? d : nullptr);
        video_decoder_set_per_frame_report(d->node, m.per_frame_report == 1 ? mfvd_frame : nullptr,
                                           m.per_frame_report == 1 ? d : nullptr);
        break;
    case MF_VIDEO_DECODER_BEHAVIOUR:
        video_decoder_set_decode_behaviour(d->node, mf_video_decoder_behaviour_of(m));
        break;
    case MF_VIDEO_DECODER_SNAPSHOT: {
        snapshot_data data =
            mf_coding_snapshot(d->instance, d->handle, m.width, m.height,
                               m.preserve_aspect_ratio_present, m.preserve_aspect_ratio, m.quality);
        video_decoder_snapshot(d->node, &data);
        break;
    }
    case MF_VIDEO_DECODER_OUTPUT_PANE:
        video_decoder_output_pane(d->node, m.producer_index, m.uid_present, m.uid);
        break;
    case MF_VIDEO_DECODER_RTCP_LIPSYNC:
        video_decoder_set_lipsync(d->node, m.ntp_time, m.rtp_time, m.lipsync_uid);
        break;
    case MF_VIDEO_DECODER_LIPSYNC_LINK:
        if (block != nullptr) {
            video_decoder_lipsync_link(d->node, block->data, int(block->length));
        }
        break;
    case MF_VIDEO_DECODER_TRACE:
        mfvd_trace(d, m);
        break;
    case MF_VIDEO_DECODER_DIAGNOSTICS:
        video_decoder_set_diagnostics_enabled(d->node, m.enabled == 1, d->handle);
        break;
    case MF_VIDEO_DECODER_FORCE_CODEC:
        video_decoder_force_codec(d->node, mf_video_decoder_forced_payload_type(m));
        break;
    case MF_VIDEO_DECODER_WEBRTC_BANDWIDTH_ESTIMATION: {
        unsigned id = 0;
        bool on = mf_video_decoder_estimation_of(m, &id);
        video_decoder_set_webrtc_bandwidth_estimation(d->node, on, id);
        break;
    }
    case MF_VIDEO_DECODER_SET_THROTTLE_LEVEL:
        mf_coding_set_throttle_levels(object, m.min_throttle_level_present, m.min_throttle_level,
                                      m.max_throttle_level_present, m.max_throttle_level);
        break;
    default:
        mf_errorf(d->instance, d->handle, "Unrecognised video decoder message.\n");
        break;
    }
}

} // namespace

// ----- the messages' mapping onto the node

mf_video_decoder_configure_plan_t
mf_video_decoder_configure_plan(const mf_video_decoder_message_t& m, video_codec_info* copy,
                                unsigned* fec_payload_type)
{
    if (m.payload_type == 255) {
        return MF_VIDEO_DECODER_PLAN_NO_PAYLOAD_TYPE;
    }
    if (m.text == nullptr || m.text[0] == 0) {
        return MF_VIDEO_DECODER_PLAN_NO_CODEC_NAME;
    }
    if (strcmp(m.text, "none") == 0) {
        return MF_VIDEO_DECODER_PLAN_REMOVE;
    }
    const video_codec_info* row = mf_find_video_codec(m.text);
    if (row == nullptr) {
        return MF_VIDEO_DECODER_PLAN_UNKNOWN_CODEC;
    }
    *copy = *row;
    if (m.tip_video_refresh_byte_present) {
        copy->tip_video_refresh_byte = m.tip_video_refresh_byte == 1;
    }
    *fec_payload_type = m.fec_payload_type_present ? m.fec_payload_type : 255;
    return MF_VIDEO_DECODER_PLAN_CONFIGURE;
}

unsigned mf_video_decoder_behaviour_of(const mf_video_decoder_message_t& m)
{
    return m.decode == 1   ? VIDEO_DECODER_DECODE_BEHAVIOUR_DECODE
           : m.decode == 2 ? VIDEO_DECODER_DECODE_BEHAVIOUR_DISCARD
                           : VIDEO_DECODER_DECODE_BEHAVIOUR_WHEN_CONNECTED;
}

unsigned mf_video_decoder_concealment_of(const mf_video_decoder_message_t& m)
{
    return m.concealment == 2 ? 1 : m.concealment == 3 ? 2 : 0;
}

bool mf_video_decoder_estimation_of(const mf_video_decoder_message_t& m, unsigned* id)
{
    bool on = m.enabled == 1 && m.absolute_sender_time_id_present;
    *id = on ? m.absolute_sender_time_id : 0;
    return on;
}

unsigned mf_video_decoder_forced_payload_type(const mf_video_decoder_message_t& m)
{
    return m.payload_type_present ? m.payload_type : 0;
}

// ----- shared by the coding objects

void mf_send_coding_report(mf_global_context_t* mf, uint64_t handle, const char* text,
                           unsigned length, const char* name)
{
    if (length >= MF_REPORT_LENGTH - 1) {
        mf_errorf(mf, 0, "mf report overflow %s", name);
    }
    mf_send_report(mf, handle, text);
}

bool mf_coding_srtp_message_ok(mf_global_context_t* mf, uint64_t handle, const char* kind,
                               bool profile_present, bool ssrc_present, bool roc_present,
                               const mf_data_block_t* block)
{
    if (profile_present && (block == nullptr || block->length == 0)) {
        mf_errorf(mf, handle, "%s srtp_configure with a profile needs its key in a data block.",
                  kind);
        return false;
    }
    if (roc_present && !ssrc_present) {
        mf_errorf(mf, handle, "%s srtp_configure roc needs an ssrc.", kind);
        return false;
    }
    return true;
}

snapshot_data mf_coding_snapshot(mf_global_context_t* mf, uint64_t handle, uint32_t width,
                                 uint32_t height, bool aspect_present, uint8_t aspect,
                                 uint32_t quality)
{
    snapshot_data data{};
    data.instance = mf;
    data.handle = handle;
    data.width = width;
    data.height = height;
    data.quality = uint8_t(quality);
    data.preserve_aspect_ratio = aspect_present && (aspect == 1 || aspect == 2);
    data.crop = aspect_present && aspect == 2;
    data.pending = 1;
    data.do_snapshot = mf_do_snapshot;
    return data;
}

void mf_coding_set_throttle_levels(mf_object_t* object, bool min_present, int32_t min,
                                   bool max_present, int32_t max)
{
    if (min_present) {
        object->min_throttle_level = int8_t(min);
    }
    if (max_present) {
        object->max_throttle_level = int8_t(max);
    }
}

zv_trace_stuff mf_coding_object_trace(mf_object_t* object, uint32_t mask)
{
    zv_trace_stuff trace{};
    trace.user = object;
    trace.id = mask;
    trace.trace = mfvd_trace_text;
    return trace;
}

// ----- the kind's entries

void zv_media_control(void* context, const uint8_t* bytes, int length, uint32_t uid)
{
    mf_video_decoder_context* d = mfvd_checked(context);
    if (uid != d->control_uid) {
        // What is held goes to its own destination first.
        mfvd_flush_control(d);
        d->control_uid = uid;
    }
    if (!zv_media_control_container_append_raw(d->control, bytes, length)) {
        mf_errorf(d->instance, d->handle, "video decoder zv_control append failed (%d)\n", length);
        mfvd_flush_control(d);
    }
}

void mf_video_decoder_create(mf_global_context_t* mf, mf_object_t* object)
{
    mfvd_activity(object, "video decoder created1");
    auto* d = static_cast<mf_video_decoder_context*>(
        mf_malloc(mf, sizeof(mf_video_decoder_context), "mf_video_dec"));
    zv_media_assertf(d != nullptr, "decoder_context!=0");
    memset(static_cast<void*>(d), 0, sizeof *d);
    d->instance = mf;
    d->handle = object->handle;
    d->owner = object;
    d->marker = MF_VIDEO_DECODER_MARKER;
    d->flush_interval_ms = 100;
    d->node = video_decoder_create(mf_get_media_environment(mf), mfvd_fir, d, zv_media_control, d,
                                   zv_layout_info_received, d, object->name);
    zv_media_assertf(d->node != nullptr, "video_decoder_create");
    d->control = zv_media_control_container_create(mf_get_media_environment(mf),
                                                   "mf decoder container", 2048);
    video_decoder_set_application_data_callback(d->node, d, mfvd_application_data);
    video_decoder_set_lipsync_link_data_callback(d->node, d, mfvd_lipsync_link);
    video_decoder_set_diagnostics_enabled(d->node, false, object->handle);
    object->context = d;
    mfvd_activity(object, "video decoder created2");
}

void mf_video_decoder_destroy(mf_global_context_t* mf, mf_object_t* object)
{
    mf_video_decoder_context* d = mfvd_context(object);
    video_decoder_destroy(d->node);
    zv_media_control_container_destroy(d->control);
    d->marker = 0;
    object->context = nullptr;
    mf_free(mf, d);
}

void mf_video_decoder_process_rtp(mf_global_context_t*, mf_object_t* object, rtp_packet* packet,
                                  mf_object_t*)
{
    if (packet == nullptr) {
        return;
    }
    mfvd_activity(object, "video decoder process rtp");
    mf_video_decoder_context* d = mfvd_context(object);
    rtp_packet_process_header(packet, false);
    if (!(packet->flags & RTP_PACKET_INVALID)) {
        d->last_ssrc = packet->ssrc;
    }
    video_decoder_packet_rx(d->node, packet);
    if (!(d->report_flags & 1)) {
        mfvd_send_report(d);
        d->report_flags |= 1;
    }
}

void mf_video_decoder_run(mf_global_context_t* mf, mf_object_t* object)
{
    mfvd_activity(object, "video decoder run");
    mf_video_decoder_context* d = mfvd_context(object);
    video_decoder_process(d->node);
    mfvd_flush_control_when_due(d);
    if (video_decoder_frame_output(d->node)) {
        mf_object_notify(mf, object);
    }
    if (!(d->report_flags & 2) && video_decoder_seen_video(d->node)) {
        d->report_flags |= 2;
        mfvd_send_report(d);
    }
    mfvd_activity(object, "video decoder run ok");
}

uint64_t mf_video_decoder_periodic_run(mf_global_context_t*, mf_object_t* object, uint64_t)
{
    mf_video_decoder_context* d = mfvd_context(object);
    mfvd_flush_control_when_due(d);
    return video_decoder_periodic_run(d->node);
}

uint64_t mf_video_decoder_periodic_tasks(mf_global_context_t*, mf_object_t* object, uint64_t)
{
    mf_video_decoder_context* d = mfvd_context(object);
    d->periodic_count++;
    video_decoder_set_throttle(d->node, object->current_throttle_level);
    if ((d->report_flags & 1) || d->periodic_count >= 5) {
        mfvd_send_report(d);
    }
    mfvd_flush_control_when_due(d);
    return MFVD_PERIODIC_TASKS_TICKS;
}

void* mf_video_decoder_get_output(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    return video_decoder_get_output(mfvd_context(object)->node, index);
}

void mf_video_decoder_process_message(mf_global_context_t* mf, mf_object_t* object,
                                      const char* text, unsigned length, mf_data_block_t* block)
{
    mfvd_activity(object, "video decoder process msg");
    mf_video_decoder_context* d = mfvd_context(object);
    std::string copy(text, length); // the parser writes terminators into its text
    mf_video_decoder_message_t m;
    unsigned number = mf_process_video_decoder_message(mf, object->handle, &m, &copy[0], length);
    mfvd_apply(d, object, number, m, block);
    mfvd_activity(object, "video decoder process msg ok");
}

const mf_receiver_desc_t mf_video_decoder_receiver = {
    "video_decoder", mfvd_messages, uint16_t(sizeof(mfvd_messages) / sizeof(mfvd_messages[0])),
    uint32_t(sizeof(mf_video_decoder_message_t))};

const mf_object_call_table_t mf_video_decoder_call_table = {"video_decoder",
                                                            5,
                                                            0,
                                                            3000,
                                                            mf_video_decoder_process_message,
                                                            nullptr,
                                                            mf_video_decoder_process_rtp,
                                                            mf_video_decoder_run,
                                                            mf_video_decoder_periodic_run,
                                                            mf_video_decoder_periodic_tasks,
                                                            mf_video_decoder_create,
                                                            mf_video_decoder_destroy,
                                                            nullptr,
                                                            nullptr,
                                                            mf_video_decoder_get_output,
                                                            nullptr,
                                                            1};

unsigned mf_process_video_decoder_message(mf_global_context_t* mf, uint64_t object,
                                          mf_video_decoder_message_t* record, char* text,
                                          unsigned length)
{
    return mf_parse_message(&mf_video_decoder_receiver, mf, object, record, text, length, false);
}
