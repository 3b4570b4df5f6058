// The "audio_encoder" object kind: audio from its one input, encoded by an audio encoder node
// and sent as RTP through its own RTP sender, every packet leaving through the framework's
// "RTP" data channel. It also sends touch-tone strings (in-band tones or RFC 2833 events),
// stamps the RFC 6464 level and the TIP activity byte, and reports its sending statistics.
//
// 1. mf_load registers the kind; the client creates one object per sent audio stream and
//    connects a producer (audio I/O, mixer, audio file) to its input.
// 2. "configure <codec>" chooses the codec from the framework's table; "rtp_configure" and
//    "srtp_configure" set the stream's SSRC and keys.
// Every entry runs on the worker that owns the object.
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"

#include <atomic>
#include <cstdint>

struct mf_audio_encoder_message_t
{
    const char* argument; // codec name or file name
    uint64_t flow_id;
    uint32_t bit_rate;
    uint32_t rfc2833_rtp_clock_rate;
    uint32_t max_channels;
    uint32_t ssrc;
    uint32_t num_csrc;
    uint32_t sequence_number;
    uint32_t roc;
    uint32_t character_duration;
    uint32_t character_gap;
    uint32_t volume;
    uint32_t repeats;
    uint32_t peak_a;
    uint32_t peak_b;
    uint32_t frequency_modifier_a;
    uint32_t frequency_modifier_b;
    uint32_t packet_loss;
    uint32_t mask;
    uint32_t audio_activity_byte_value_override;
    uint32_t time;
    uint16_t frame_size_ms;
    uint16_t frames_per_rtp_packet;
    uint16_t id;
    uint16_t channel_number;
    uint8_t payload_type;         // 255 when not given
    uint8_t rfc2833_payload_type; // 255 when not given
    uint8_t vad_enabled;          // words: 1 yes
    uint8_t tip_audio_activity_byte;
    uint8_t profile;
    uint8_t method; // 1 inband, 2 rfc2833, 3 both, 4 another word
    uint8_t enabled;
    uint8_t far_end_has_good_lipsync;
    uint8_t clear_flow_id;
    uint8_t bit_rate_present;
    uint8_t frame_size_ms_present;
    uint8_t frames_per_rtp_packet_present;
    uint8_t vad_enabled_present;
    uint8_t tip_audio_activity_byte_present;
    uint8_t max_channels_present;
    uint8_t ssrc_present;
    uint8_t num_csrc_present;
    uint8_t sequence_number_present;
    uint8_t profile_present;
    uint8_t roc_present;
    uint8_t character_duration_present;
    uint8_t character_gap_present;
    uint8_t repeats_present;
    uint8_t peak_a_present;
    uint8_t peak_b_present;
    uint8_t frequency_modifier_a_present;
    uint8_t frequency_modifier_b_present;
    uint8_t packet_loss_present;
    uint8_t enabled_present;
    uint8_t audio_activity_byte_value_override_present;
    uint8_t flow_id_present;
};

enum mf_audio_encoder_message_number_t : unsigned {
    MF_AUDIO_ENCODER_CONFIGURE = 1,
    MF_AUDIO_ENCODER_RFC5285_HEADER_EXTENSION,
    MF_AUDIO_ENCODER_RFC6464,
    MF_AUDIO_ENCODER_RTP_CONFIGURE,
    MF_AUDIO_ENCODER_SRTP_CONFIGURE,
    MF_AUDIO_ENCODER_SRTP_RESET,
    MF_AUDIO_ENCODER_RECORD_RTP,
    MF_AUDIO_ENCODER_TURN_DATA,
    MF_AUDIO_ENCODER_DTMF_STRING,
    MF_AUDIO_ENCODER_ENCODER_HINT,
    MF_AUDIO_ENCODER_TRACE,
    MF_AUDIO_ENCODER_TIP_CONFIGURE,
    MF_AUDIO_ENCODER_SET_TIMESTAMP,
    MF_AUDIO_ENCODER_PACKET_PACING
};

struct audio_encoder;
struct rtp_tx;
// The kind context (object->context).
struct mf_audio_encoder_context
{
    mf_global_context_t* instance;
    uint64_t handle;
    audio_encoder* node;
    mf_object_t* owner;
    rtp_tx* sender;
    uint32_t last_timestamp;
    uint32_t packets_sent;
    uint32_t octets_sent;
    uint32_t last_ssrc;
    uint32_t last_sequence;
    uint64_t last_report_time;
    uint32_t flags;
    uint32_t report_count;
    struct mf_audio_trace_t* trace; // the nodes' trace hook
};

extern const mf_receiver_desc_t mf_audio_encoder_receiver;
extern const mf_object_call_table_t mf_audio_encoder_call_table;

unsigned mf_process_audio_encoder_message(mf_global_context_t* mf, uint64_t object,
                                          mf_audio_encoder_message_t* record, char* text,
                                          unsigned length);
