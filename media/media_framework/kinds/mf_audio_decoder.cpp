#include "media/media_framework/kinds/mf_audio_decoder.h"

#include "media/audio/audio_decoder/audio_decoder.h"
#include "media/audio/audio_util/audio_util.h"
#include "media/audio/dtmf/rfc2833.h"
#include "media/audio/resampler/audioframe_resampler.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/kinds/mf_audio_support.h"
#include "media/media_framework/kinds/mf_srtp_profile.h"
#include "media/media_framework/media_framework.h"
#include "media/media_framework/mf_blob.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Recordings: rates the resampler serves and at most ten minutes.
const uint32_t ADEC_MIN_RECORDING_RATE = 8000;
const uint32_t ADEC_MAX_RECORDING_RATE = 48000;
const uint64_t ADEC_MAX_RECORDING_SAMPLES = 48000ull * 600;

#define ADEC_F(field) offsetof(mf_audio_decoder_message_t, field)
#define ADEC_P(field) offsetof(mf_audio_decoder_message_t, field##_present)
#define ADEC_PARAMS(list) list, uint16_t(sizeof(list) / sizeof(list[0]))

const char* const adec_link_words[2] = {"sync_master", "sync_slave"};

const mf_param_desc_t adec_configure_params[] = {
    mf_param("payload_type", MF_FORM_U8, ADEC_F(payload_type), -1, 255),
    mf_param("bit_rate", MF_FORM_U32, ADEC_F(bit_rate), ADEC_P(bit_rate)),
    mf_param("frame_size_ms", MF_FORM_U16, ADEC_F(frame_size_ms), ADEC_P(frame_size_ms)),
    mf_param("frames_per_rtp_packet", MF_FORM_U16, ADEC_F(frames_per_rtp_packet),
             ADEC_P(frames_per_rtp_packet)),
    mf_param("rtp_clock_rate", MF_FORM_U32, ADEC_F(rtp_clock_rate), ADEC_P(rtp_clock_rate)),
    mf_param_words("tip_audio_activity_byte", mf_words_yes_no, 2, ADEC_F(tip_audio_activity_byte),
                   ADEC_P(tip_audio_activity_byte)),
    mf_param("max_channels", MF_FORM_U32, ADEC_F(max_channels), ADEC_P(max_channels)),
};
const mf_param_desc_t adec_srtp_params[] = {
    mf_param("ssrc", MF_FORM_X32, ADEC_F(ssrc), ADEC_P(ssrc)),
    mf_param_words("profile", zv_srtp_profile_words, 7, ADEC_F(profile), ADEC_P(profile)),
    mf_param("roc", MF_FORM_U32, ADEC_F(roc), ADEC_P(roc)),
};
const mf_param_desc_t adec_rfc6464_params[] = {mf_param("ID", MF_FORM_U16, ADEC_F(id))};
const mf_param_desc_t adec_enabled_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, ADEC_F(enabled), ADEC_P(enabled)),
};
const mf_param_desc_t adec_dtmf_params[] = {
    mf_param_words("detection_enabled", mf_words_yes_no, 2, ADEC_F(detection_enabled)),
    mf_param_words("suppression_enabled", mf_words_yes_no, 2, ADEC_F(suppression_enabled)),
    mf_param_words("suppression_delay", mf_words_yes_no, 2, ADEC_F(suppression_delay)),
};
const mf_param_desc_t adec_record_params[] = {
    mf_param("blob_handle", MF_FORM_U64, ADEC_F(blob_handle)),
    mf_param("sample_rate", MF_FORM_U32, ADEC_F(sample_rate), -1, 16000),
    mf_param("max_length_milliseconds", MF_FORM_U32, ADEC_F(max_length_milliseconds), -1, 5000),
    mf_param_words("remove_start_silence", mf_words_yes_no, 2, ADEC_F(remove_start_silence)),
};
const mf_param_desc_t adec_record_rtp_params[] = {
    mf_param_words("post_decrypt", mf_words_yes_no, 2, ADEC_F(post_decrypt)),
};
const mf_param_desc_t adec_lipsync_params[] = {
    mf_param("ntp_time", MF_FORM_X64, ADEC_F(ntp_time)),
    mf_param("rtp_time", MF_FORM_X32, ADEC_F(rtp_time)),
    mf_param("uid", MF_FORM_X64, ADEC_F(uid)),
    mf_param_words("lipsync_enabled", mf_words_yes_no, 2, ADEC_F(lipsync_enabled)),
};
const mf_param_desc_t adec_trace_params[] = {
    mf_param_words("enabled", mf_words_yes_no, 2, ADEC_F(enabled), ADEC_P(enabled)),
    mf_param("mask", MF_FORM_X32, ADEC_F(mask), ADEC_P(mask)),
};
const mf_param_desc_t adec_link_params[] = {
    mf_param_words("type", adec_link_words, 2, ADEC_F(link_type)),
    mf_param("uid", MF_FORM_X64, ADEC_F(uid)),
};

const mf_message_desc_t adec_messages[] = {
    {"configure", MF_FIRST_LINE_TEXT, ADEC_F(argument), 0, ADEC_PARAMS(adec_configure_params)},
    {"srtp_configure", MF_FIRST_LINE_NONE, 0, 0, ADEC_PARAMS(adec_srtp_params)},
    {"rfc6464", MF_FIRST_LINE_NONE, 0, 0, ADEC_PARAMS(adec_rfc6464_params)},
    {"srtp_reset", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"report_rtp_loss_mask", MF_FIRST_LINE_NONE, 0, 0, ADEC_PARAMS(adec_enabled_params)},
    {"dtmf_detection", MF_FIRST_LINE_NONE, 0, 0, ADEC_PARAMS(adec_dtmf_params)},
    {"record_to_wav_blob_start", MF_FIRST_LINE_NONE, 0, 0, ADEC_PARAMS(adec_record_params)},
    {"record_to_wav_blob_stop", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"record_rtp", MF_FIRST_LINE_TEXT, ADEC_F(argument), 0, ADEC_PARAMS(adec_record_rtp_params)},
    {"record_output_audio", MF_FIRST_LINE_TEXT, ADEC_F(argument), 0, nullptr, 0},
    {"rtcp_lipsync", MF_FIRST_LINE_NONE, 0, 0, ADEC_PARAMS(adec_lipsync_params)},
    {"lipsync_link", MF_FIRST_LINE_NONE, 0, 0, nullptr, 0},
    {"diagnostics", MF_FIRST_LINE_NONE, 0, 0, ADEC_PARAMS(adec_enabled_params)},
    {"trace", MF_FIRST_LINE_NONE, 0, 0, ADEC_PARAMS(adec_trace_params)},
    {"decoder_link", MF_FIRST_LINE_NONE, 0, 0, ADEC_PARAMS(adec_link_params)},
};

mf_audio_decoder_context* adecContext(mf_object_t* object)
{
    return static_cast<mf_audio_decoder_context*>(object->context);
}

void adecReport(mf_audio_decoder_context* c, const char* name, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void adecReport(mf_audio_decoder_context* c, const char* name, const char* format, ...)
{
    char text[MF_AUDIO_REPORT_SIZE];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    mf_audio_send_report(c->instance, c->handle, text, n < 0 ? 0 : unsigned(n), name);
}

void adecRfc2833(void* user, const rfc2833_event* e)
{
    auto* c = static_cast<mf_audio_decoder_context*>(user);
    adecReport(c, "DecoderRFC2833",
               "DecoderRFC2833\nEvent %d\nVolume %d\nDuration %d\nTimestamp %d\n", int(e->event),
               int(e->volume), int(e->duration), int(e->timestamp));
}

void adecTone(void* user, int event)
{
    auto* c = static_cast<mf_audio_decoder_context*>(user);
    adecReport(c, "DecoderDTMFDetected", "DecoderDTMFDetected\nEvent %d\n", event);
}

void adecLossMask(void* user, uint16_t base, uint16_t mask)
{
    auto* c = static_cast<mf_audio_decoder_context*>(user);
    adecReport(c, "DecoderLossMask", "DecoderLossMask\nSsrc %x\nBaseSeq %x\nMask %x\n",
               c->last_ssrc, unsigned(base), unsigned(mask));
}

void adecLipsyncLink(void* user, int stream, const void* data, int length)
{
    auto* c = static_cast<mf_audio_decoder_context*>(user);
    mf_dispatch_lipsync_data(c->instance, c->handle, static_cast<uint8_t*>(const_cast<void*>(data)),
                             length < 0 ? 0 : unsigned(length), stream);
}

void adecRecord(void* user, const short* samples, int count, unsigned rate)
{
    auto* c = static_cast<mf_audio_decoder_context*>(user);
    const int chunk = int(rate / 100);
    const int step = c->recording_rate / 100;
    if (c->buffer == nullptr || chunk <= 0) {
        return;
    }
    for (int at = 0; at < count; at += chunk) {
        if (c->written + step > c->capacity) {
            mf_audio_decoder_stop_recording(c);
            return;
        }
        if (c->waiting_for_speech && c->remove_start_silence) {
            int n = count - at < chunk ? count - at : chunk;
            if (audio_util_energy_s16(samples + at, n) < -20.0f) {
                continue;
            }
            c->waiting_for_speech = false;
        }
        if (count - at < chunk) {
            break; // a part chunk cannot be resampled as 10 ms
        }
        audioframe_resample_10ms(c->resampler, samples + at, int(rate), c->buffer + c->written,
                                 c->recording_rate, 1);
        c->written += step;
    }
}

void adecStartRecording(mf_audio_decoder_context* c, const mf_audio_decoder_message_t& m)
{
    mf_audio_decoder_stop_recording(c);
    // The capacity is computed in 64 bits: a 32-bit product can go negative and size the buffer
    // from it.
    uint64_t capacity = uint64_t(m.max_length_milliseconds) * m.sample_rate / 1000;
    if (m.sample_rate < ADEC_MIN_RECORDING_RATE || m.sample_rate > ADEC_MAX_RECORDING_RATE ||
        capacity > ADEC_MAX_RECORDING_SAMPLES || m.max_length_milliseconds > 600000) {
        mf_errorf(c->instance, c->handle,
                  "Recording refused: sample rate %u (8000-48000) or length %u ms (10 minutes at "
                  "most).",
                  m.sample_rate, m.max_length_milliseconds);
        return;
    }
    c->resampler = audioframe_resampler_create(mf_get_media_environment(c->instance),
                                               "decoder recording resampler");
    c->buffer = static_cast<int16_t*>(
        mf_malloc(c->instance, unsigned(2 * capacity + 128), "mf audio decoder record buffer"));
    zv_media_assertf(c->buffer != nullptr, "record buffer");
    c->blob_handle = m.blob_handle;
    c->recording_rate = int32_t(m.sample_rate);
    c->capacity = int32_t(capacity);
    c->written = 0;
    c->waiting_for_speech = true;
    c->remove_start_silence = m.remove_start_silence != 2 && m.remove_start_silence != 3;
    audio_decoder_set_recording_callback(c->node, c, adecRecord);
}

void adecConfigure(mf_audio_decoder_context* c, const mf_audio_decoder_message_t& m)
{
    const char* name = m.argument;
    if (m.payload_type == 255) {
        mf_errorf(c->instance, c->handle, "Payload load type not set in audio decoder configure.");
    } else if (name == nullptr || name[0] == 0) {
        mf_errorf(c->instance, c->handle, "No codec name in audio decoder configure.");
    } else if (strcmp(name, "none") == 0) {
        audio_decoder_configure(c->node, m.payload_type, nullptr);
        return;
    } else if (const audio_codec_info* row = mf_find_audio_codec(name)) {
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
        if (m.rtp_clock_rate_present) {
            copy.rtp_clock_rate = m.rtp_clock_rate;
        }
        if (m.max_channels_present) {
            copy.max_channels = m.max_channels & 0xff;
        }
        audio_decoder_configure(c->node, m.payload_type, &copy);
    } else {
        mf_errorf(c->instance, c->handle, "Unknown codec %s in audio decoder.", name);
    }
    if (m.tip_audio_activity_byte_present) {
        audio_decoder_tip_configure(c->node, m.tip_audio_activity_byte == 1);
    }
}

void adecSrtp(mf_audio_decoder_context* c, const mf_audio_decoder_message_t& m,
              mf_data_block_t* block)
{
    if (!mf_coding_srtp_message_ok(c->instance, c->handle, "audio decoder", m.profile_present != 0,
                                   m.ssrc_present != 0, m.roc_present != 0, block)) {
        return;
    }
    if (m.profile_present) {
        audio_decoder_set_srtp(
            c->node, m.ssrc, !m.ssrc_present, zv_srtp_profile_from_message(m.profile),
            block != nullptr ? block->data : nullptr, block != nullptr ? int(block->length) : 0);
    }
    if (m.roc_present) {
        audio_decoder_set_srtp_roc(c->node, m.ssrc, m.roc);
    }
}

void adecApply(mf_audio_decoder_context* c, unsigned number, const mf_audio_decoder_message_t& m,
               mf_data_block_t* block)
{
    char path[1024];
    switch (number) {
    case MF_AUDIO_DECODER_CONFIGURE:
        adecConfigure(c, m);
        break;
    case MF_AUDIO_DECODER_SRTP_CONFIGURE:
        adecSrtp(c, m, block);
        break;
    case MF_AUDIO_DECODER_RFC6464:
        audio_decoder_set_rfc6464_id(c->node, m.id);
        break;
    case MF_AUDIO_DECODER_SRTP_RESET:
        audio_decoder_clear_srtp(c->node);
        break;
    case MF_AUDIO_DECODER_REPORT_RTP_LOSS_MASK:
        if (m.enabled == 1) {
            audio_decoder_set_loss_mask_report(c->node, adecLossMask, c);
        } else {
            audio_decoder_set_loss_mask_report(c->node, nullptr, nullptr);
        }
        break;
    case MF_AUDIO_DECODER_DTMF_DETECTION:
        audio_decoder_dtmf_detection(c->node, adecTone, c, m.detection_enabled == 1,
                                     m.suppression_enabled == 1, m.suppression_delay == 1);
        break;
    case MF_AUDIO_DECODER_RECORD_TO_WAV_BLOB_START:
        adecStartRecording(c, m);
        break;
    case MF_AUDIO_DECODER_RECORD_TO_WAV_BLOB_STOP:
        printf("Stop recording\n");
        mf_audio_decoder_stop_recording(c);
        break;
    case MF_AUDIO_DECODER_RECORD_RTP:
        if (mf_audio_file_path(c->instance, c->handle, m.argument, path, int(sizeof path))) {
            audio_decoder_record_rtp(c->node, path[0] != 0 ? path : nullptr, m.post_decrypt == 1);
        }
        break;
    case MF_AUDIO_DECODER_RECORD_OUTPUT_AUDIO:
        if (mf_audio_file_path(c->instance, c->handle, m.argument, path, int(sizeof path))) {
            audio_decoder_record_output_audio(c->node, path);
        }
        break;
    case MF_AUDIO_DECODER_RTCP_LIPSYNC:
        audio_decoder_set_lipsync(c->node, m.ntp_time, m.rtp_time, unsigned(m.uid),
                                  m.lipsync_enabled == 1);
        break;
    case MF_AUDIO_DECODER_LIPSYNC_LINK:
        if (block != nullptr && block->length != 0) {
            audio_decoder_lipsync_link(c->node, block->data, int(block->length));
        }
        break;
    case MF_AUDIO_DECODER_DIAGNOSTICS:
        c->diagnostics_enabled = m.enabled == 1;
        audio_decoder_set_diagnostics_enabled(c->node, c->diagnostics_enabled, c->handle);
        break;
    case MF_AUDIO_DECODER_TRACE:
        mf_audio_trace_update(c->trace, c->instance, c->handle, m.enabled_present, m.enabled == 1,
                              m.mask);
        audio_decoder_set_trace(c->node, &c->trace->stuff);
        break;
    case MF_AUDIO_DECODER_DECODER_LINK:
        audio_decoder_link(c->node, m.link_type == 1, m.uid);
        break;
    default:
        mf_errorf(c->instance, c->handle, "Unrecognised audio decoder message.\n");
        break;
    }
}

void adecProcessMessage(mf_global_context_t* mf, mf_object_t* object, const char* text,
                        unsigned length, mf_data_block_t* block)
{
    mf_audio_decoder_context* c = adecContext(object);
    std::string copy(text, length);
    mf_audio_decoder_message_t m;
    unsigned number = mf_process_audio_decoder_message(mf, object->handle, &m, &copy[0], length);
    object->activity.store("audio_decoder_process_message");
    adecApply(c, number, m, block);
    object->activity.store("audio_decoder_process_message ok");
}

void adecCreate(mf_global_context_t* mf, mf_object_t* object)
{
    auto* c = static_cast<mf_audio_decoder_context*>(
        mf_malloc(mf, sizeof(mf_audio_decoder_context), "mf audio dec"));
    zv_media_assertf(c != nullptr, "decoder_context!=0");
    memset(static_cast<void*>(c), 0, sizeof *c);
    c->node = audio_decoder_create(mf_get_media_environment(mf), object->name);
    zv_media_assertf(c->node != nullptr, "decoder node");
    c->handle = object->handle;
    c->instance = mf;
    c->owner = object;
    c->last_report_time = mf_millisecond_clock(mf);
    c->trace =
        static_cast<mf_audio_trace_t*>(mf_malloc(mf, sizeof(mf_audio_trace_t), "mf audio trace"));
    zv_media_assertf(c->trace != nullptr, "trace");
    memset(static_cast<void*>(c->trace), 0, sizeof *c->trace);
    object->context = c;
    audio_decoder_set_lipsync_link_data_callback(c->node, c, adecLipsyncLink);
    audio_decoder_rfc2833_event(c->node, adecRfc2833, c);
    audio_decoder_set_diagnostics_enabled(c->node, false, c->handle);
}

void adecDestroy(mf_global_context_t* mf, mf_object_t* object)
{
    mf_audio_decoder_context* c = adecContext(object);
    mf_audio_decoder_stop_recording(c);
    audio_decoder_destroy(c->node);
    mf_free(mf, c->trace);
    mf_free(mf, c);
    object->context = nullptr;
}

void adecRun(mf_global_context_t*, mf_object_t* object)
{
    mf_audio_decoder_context* c = adecContext(object);
    uint32_t requests = c->pending_requests.exchange(0);
    object->activity.store("audio_decoder_process");
    audio_decoder_process(c->node, requests);
    object->activity.store("audio_decoder_process ok");
}

void adecProcessRtp(mf_global_context_t*, mf_object_t* object, rtp_packet* packet, mf_object_t*)
{
    mf_audio_decoder_context* c = adecContext(object);
    c->last_ssrc = packet->ssrc;
    object->activity.store("audio_decoder_packet_rx");
    audio_decoder_packet_rx(c->node, packet);
    object->activity.store("audio_decoder_packet_rx ok");
    c->flags |= 1;
}

void adecOutputRequest(void* context, int bits)
{
    auto* c = static_cast<mf_audio_decoder_context*>(context);
    c->pending_requests.fetch_or(uint32_t(bits));
    mf_object_post_run(c->instance, c->owner);
}

void* adecGetOutput(mf_global_context_t*, mf_object_t* object, uint16_t index)
{
    mf_audio_decoder_context* c = adecContext(object);
    audio_output* output = audio_decoder_get_output(c->node, index);
    if (output != nullptr) {
        output->owner = c;
        output->request = adecOutputRequest;
    }
    return output;
}

uint64_t adecPeriodicTasks(mf_global_context_t* mf, mf_object_t* object, uint64_t)
{
    mf_audio_decoder_context* c = adecContext(object);
    if ((c->flags & 1) == 0) {
        return 9000;
    }
    audio_decoder_lipsync(c->node);
    char text[MF_AUDIO_REPORT_SIZE];
    unsigned n = zv_text_append(text, sizeof text, "DecoderReport\n");
    n += audio_decoder_get_report(c->node, text + n, unsigned(sizeof text) - n, true);
    mf_audio_send_report(mf, c->handle, text, n, "DecoderReport");
    c->last_report_time = mf_millisecond_clock(mf);
    if (c->diagnostics_enabled) {
        char debug[3840];
        if (audio_decoder_lipsync_get_debug(c->node, debug, sizeof debug) != 0) {
            zv_media_debug(ZV_MEDIA_DEBUG_SLOT_AUDIO_DECODER, debug);
        }
    }
    c->report_count++;
    return c->report_count < 5 ? 90000 : 225000;
}

} // namespace

void mf_audio_decoder_stop_recording(mf_audio_decoder_context* c)
{
    if (c->node == nullptr || c->buffer == nullptr) {
        return;
    }
    audio_decoder_set_recording_callback(c->node, nullptr, nullptr);
    mf_blob_create_wav(c->blob_handle, c->recording_rate, c->buffer, c->written);
    audioframe_resampler_destroy(c->resampler);
    c->resampler = nullptr;
    mf_free(c->instance, c->buffer);
    c->buffer = nullptr;
}

const mf_receiver_desc_t mf_audio_decoder_receiver = {
    "audio_decoder", adec_messages, uint16_t(sizeof adec_messages / sizeof adec_messages[0]),
    uint32_t(sizeof(mf_audio_decoder_message_t))};

const mf_object_call_table_t mf_audio_decoder_call_table = {"audio_decoder",
                                                            9,
                                                            1,
                                                            900,
                                                            adecProcessMessage,
                                                            nullptr,
                                                            adecProcessRtp,
                                                            adecRun,
                                                            nullptr,
                                                            adecPeriodicTasks,
                                                            adecCreate,
                                                            adecDestroy,
                                                            adecGetOutput,
                                                            nullptr,
                                                            nullptr,
                                                            nullptr,
                                                            2};

unsigned mf_process_audio_decoder_message(mf_global_context_t* mf, uint64_t object,
                                          mf_audio_decoder_message_t* record, char* text,
                                          unsigned length)
{
    return mf_parse_message(&mf_audio_decoder_receiver, mf, object, record, text, length, false);
}
