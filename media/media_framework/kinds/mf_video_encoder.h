// The "video_encoder" object kind: the pictures arriving on its one video input become an RTP
// video stream. It owns a video encoder node and an RTP sender whose packet builder the node
// writes into; every packet the sender finishes leaves through the "RTP" data channel. It counts
// what it sends and reports it ("EncoderReport": every 100 ms until the first packet is sent,
// then every 1 s four times, then every 2.5 s), hands the node's overload figure to the
// instance's load management, and tunes its pacing rate to the packet-loss hints it is given.
// Every entry, and the sender's output callback (inside run), runs on the worker that runs the
// object; the context needs no lock.
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"
#include "media/video/include/video_decoder.h"

#include <cstdint>

struct mf_global_context_t;
struct rtp_tx;
struct video_encoder;

// Pacing rates above this are stored as this.
static const uint32_t MF_VIDEO_ENCODER_MAX_PACING_RATE = 50000000;
// Application data blocks of 1 to this many bytes are passed on; others are dropped.
static const uint32_t MF_VIDEO_ENCODER_MAX_APPLICATION_DATA = 250;
// Smallest "max_packet_size" of "rtp_configure". Its CSRC list holds at most as many as the
// packet builder keeps (MAX_CSRC, 8), below the RTP header's 15.
static const uint32_t MF_VIDEO_ENCODER_MIN_PACKET_SIZE = 400;

struct mf_video_encoder_context
{
    mf_global_context_t* instance;
    uint64_t handle;
    video_encoder* node;
    mf_object_t* owner;
    rtp_tx* sender;
    uint32_t configure_count;
    uint32_t last_rtp_timestamp;
    uint32_t packets_sent;
    uint32_t octets_sent;
    uint32_t frames_sent;
    uint32_t ssrc;
    uint32_t last_sequence_number;
    uint32_t largest_packet_sent;
    uint64_t last_report_ms;
    uint32_t sent_flags; // bit 0: a packet was sent
    uint32_t report_count;
    uint8_t pacing_auto_tune;
    uint32_t max_pacing_rate;
    uint32_t base_pacing_rate;
    uint32_t tuned_pacing_rate;
    uint32_t heavy_loss_count;
    zv_trace_stuff trace;
};

// One record for every message; each message uses its own fields.
struct mf_video_encoder_message_t
{
    const char* text; // configure: codec name; tune, record_rtp, record_input_video
    uint32_t bit_rate;
    uint32_t use_cabac;
    uint32_t use_discardable_frames;
    uint32_t packetization_mode;
    uint32_t fixed_qp;
    uint32_t iframe_request_id;
    uint64_t iframe_sfr;
    uint32_t periodic_gdr;
    uint32_t temporal_layers;
    uint32_t periodic_iframe;
    uint32_t ubase_seq;
    uint32_t mask;
    uint32_t ssrc;
    uint32_t max_packet_size;
    uint32_t num_csrc;
    uint32_t sequence_number;
    uint32_t header_extension_id;
    uint32_t level;
    uint32_t max_bit_rate;
    uint64_t flow_id;
    uint32_t roc;
    uint32_t width;
    uint32_t height;
    uint32_t quality;
    uint32_t packet_loss;
    uint32_t extra_inter_frame_spacing;
    int32_t min_throttle_level;
    int32_t max_throttle_level;
    uint16_t id;
    uint16_t channel_number;
    uint8_t payload_type;
    uint8_t tip_video_refresh_byte; // words: 1 yes
    uint8_t tip_restricted_media;
    uint8_t iframe; // flags
    uint8_t gdr;
    uint8_t clear_flow_id;
    uint8_t enabled;
    uint8_t allow_on_main_video;
    uint8_t auto_tune;
    uint8_t profile;               // the position in zv_srtp_profile_words
    uint8_t preserve_aspect_ratio; // 1 pad, 2 crop
    uint8_t far_end_has_good_lipsync;
    uint8_t bit_rate_present;
    uint8_t use_cabac_present;
    uint8_t use_discardable_frames_present;
    uint8_t packetization_mode_present;
    uint8_t tip_video_refresh_byte_present;
    uint8_t tip_restricted_media_present;
    uint8_t iframe_request_id_present;
    uint8_t iframe_sfr_present;
    uint8_t periodic_gdr_present;
    uint8_t temporal_layers_present;
    uint8_t periodic_iframe_present;
    uint8_t ssrc_present;
    uint8_t max_packet_size_present;
    uint8_t num_csrc_present;
    uint8_t sequence_number_present;
    uint8_t header_extension_id_present;
    uint8_t enabled_present;
    uint8_t allow_on_main_video_present;
    uint8_t auto_tune_present;
    uint8_t max_bit_rate_present;
    uint8_t flow_id_present;
    uint8_t profile_present;
    uint8_t roc_present;
    uint8_t preserve_aspect_ratio_present;
    uint8_t packet_loss_present;
    uint8_t far_end_has_good_lipsync_present;
    uint8_t extra_inter_frame_spacing_present;
    uint8_t min_throttle_level_present;
    uint8_t max_throttle_level_present;
};

enum mf_video_encoder_message_number_t : unsigned {
    MF_VIDEO_ENCODER_CONFIGURE = 1,
    MF_VIDEO_ENCODER_RATECONTROL,
    MF_VIDEO_ENCODER_CONTROL,
    MF_VIDEO_ENCODER_TUNE,
    MF_VIDEO_ENCODER_RTP_LOSS_MASK,
    MF_VIDEO_ENCODER_RTP_CONFIGURE,
    MF_VIDEO_ENCODER_RTP_RETRANSMISSION,
    MF_VIDEO_ENCODER_FEC_CONFIGURE,
    MF_VIDEO_ENCODER_PACKET_PACING,
    MF_VIDEO_ENCODER_RFC5285_HEADER_EXTENSION,
    MF_VIDEO_ENCODER_ABSOLUTE_SENDER_TIME_HEADER_EXTENSION,
    MF_VIDEO_ENCODER_SRTP_CONFIGURE,
    MF_VIDEO_ENCODER_SRTP_RESET,
    MF_VIDEO_ENCODER_ZV_MEDIA_CONTROL,
    MF_VIDEO_ENCODER_RECORD_RTP,
    MF_VIDEO_ENCODER_RECORD_INPUT_VIDEO,
    MF_VIDEO_ENCODER_TURN_DATA,
    MF_VIDEO_ENCODER_SNAPSHOT,
    MF_VIDEO_ENCODER_ENCODER_HINT,
    MF_VIDEO_ENCODER_APPLICATION_DATA,
    MF_VIDEO_ENCODER_TRACE,
    MF_VIDEO_ENCODER_SET_THROTTLE_LEVEL
};

extern const mf_receiver_desc_t mf_video_encoder_receiver;
extern const mf_object_call_table_t mf_video_encoder_call_table;

unsigned mf_process_video_encoder_message(mf_global_context_t* mf, uint64_t object,
                                          mf_video_encoder_message_t* record, char* text,
                                          unsigned length);

// The "ZvMediaControlFeatures" report line of the two feature words (local, remote); the
// characters written.
unsigned mf_video_encoder_feature_line(char* out, unsigned room, uint32_t local, uint32_t remote);
// The "EncoderReport" text as the periodic task sends it, with now_ms as the report time; the
// characters written. Resets the sender's and the node's report figures.
unsigned mf_video_encoder_build_report(mf_video_encoder_context* e, uint64_t now_ms, char* out,
                                       unsigned room);

// The kind's entries (also reached through the call table).
void mf_video_encoder_create(mf_global_context_t* mf, mf_object_t* object);
void mf_video_encoder_destroy(mf_global_context_t* mf, mf_object_t* object);
void mf_video_encoder_process_message(mf_global_context_t* mf, mf_object_t* object,
                                      const char* text, unsigned length, mf_data_block_t* block);
void mf_video_encoder_run(mf_global_context_t* mf, mf_object_t* object);
uint64_t mf_video_encoder_periodic_tasks(mf_global_context_t* mf, mf_object_t* object,
                                         uint64_t now);
void* mf_video_encoder_get_input(mf_global_context_t* mf, mf_object_t* object, uint16_t index);
