// The framework's audio codec table and the "audio_decoder" object kind: one received RTP audio
// stream (its main payload types, comfort noise and telephone events) fed to an audio decoder
// node whose outputs carry the decoded audio. Beside decoding it reports RFC 2833 events,
// detected touch tones and RTP loss masks, records decoded audio into a WAV blob on request and
// passes lip-sync link data to the client.
//
// 1. mf_load registers the kind; the client creates one object per received audio stream.
// 2. "configure <codec>" binds each payload type of the remote description; received packets
//    arrive through mf_data; consumers connect to the outputs.
// Every entry runs on the worker that owns the object.
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"

#include <atomic>
#include <cstdint>

struct audio_codec_info;

static const unsigned MF_AUDIO_CODEC_COUNT = 22;
// Searched in this order; read-only: configure works on a copy of the row it finds.
extern const audio_codec_info mf_audio_codec_table[MF_AUDIO_CODEC_COUNT];
// The framework's default description of a codec name (a read-only row: callers copy it before
// applying configure parameters), or null for a name it does not know.
const audio_codec_info* mf_find_audio_codec(const char* name);

struct mf_audio_decoder_message_t
{
    const char* argument; // codec name or file name: the rest of the first line
    uint64_t blob_handle;
    uint64_t ntp_time;
    uint64_t uid;
    uint32_t bit_rate;
    uint32_t rtp_clock_rate;
    uint32_t max_channels;
    uint32_t ssrc;
    uint32_t roc;
    uint32_t sample_rate;
    uint32_t max_length_milliseconds;
    uint32_t rtp_time;
    uint16_t frame_size_ms;
    uint16_t frames_per_rtp_packet;
    uint16_t id;
    uint8_t payload_type;            // 255 when not given
    uint8_t tip_audio_activity_byte; // words: 1 yes, 2 no, 3 another word
    uint8_t profile;                 // zv_srtp_profile_words position
    uint8_t enabled;
    uint8_t detection_enabled;
    uint8_t suppression_enabled;
    uint8_t suppression_delay;
    uint8_t remove_start_silence;
    uint8_t post_decrypt;
    uint8_t lipsync_enabled;
    uint8_t link_type; // 1 sync_master, 2 sync_slave
    uint8_t bit_rate_present;
    uint8_t frame_size_ms_present;
    uint8_t frames_per_rtp_packet_present;
    uint8_t rtp_clock_rate_present;
    uint8_t tip_audio_activity_byte_present;
    uint8_t max_channels_present;
    uint8_t ssrc_present;
    uint8_t profile_present;
    uint8_t roc_present;
    uint8_t enabled_present;
    uint8_t mask_present;
    uint32_t mask;
};

enum mf_audio_decoder_message_number_t : unsigned {
    MF_AUDIO_DECODER_CONFIGURE = 1,
    MF_AUDIO_DECODER_SRTP_CONFIGURE,
    MF_AUDIO_DECODER_RFC6464,
    MF_AUDIO_DECODER_SRTP_RESET,
    MF_AUDIO_DECODER_REPORT_RTP_LOSS_MASK,
    MF_AUDIO_DECODER_DTMF_DETECTION,
    MF_AUDIO_DECODER_RECORD_TO_WAV_BLOB_START,
    MF_AUDIO_DECODER_RECORD_TO_WAV_BLOB_STOP,
    MF_AUDIO_DECODER_RECORD_RTP,
    MF_AUDIO_DECODER_RECORD_OUTPUT_AUDIO,
    MF_AUDIO_DECODER_RTCP_LIPSYNC,
    MF_AUDIO_DECODER_LIPSYNC_LINK,
    MF_AUDIO_DECODER_DIAGNOSTICS,
    MF_AUDIO_DECODER_TRACE,
    MF_AUDIO_DECODER_DECODER_LINK
};

struct audio_decoder;
struct audioframe_resampler;
// The kind context (object->context).
struct mf_audio_decoder_context
{
    uint64_t handle;
    audio_decoder* node;
    mf_global_context_t* instance;
    mf_object_t* owner;
    uint32_t last_ssrc;
    uint32_t flags;
    std::atomic<uint32_t> pending_requests;
    uint64_t last_report_time;
    uint64_t blob_handle;
    int16_t* buffer;
    audioframe_resampler* resampler;
    bool waiting_for_speech;
    bool remove_start_silence;
    int32_t recording_rate;
    int32_t capacity;
    int32_t written;
    bool diagnostics_enabled;
    uint32_t report_count;
    struct mf_audio_trace_t* trace; // the nodes' trace hook
};

extern const mf_receiver_desc_t mf_audio_decoder_receiver;
extern const mf_object_call_table_t mf_audio_decoder_call_table;

unsigned mf_process_audio_decoder_message(mf_global_context_t* mf, uint64_t object,
                                          mf_audio_decoder_message_t* record, char* text,
                                          unsigned length);

// Ends a recording in progress and stores what was recorded as a WAV blob.
void mf_audio_decoder_stop_recording(mf_audio_decoder_context* context);
