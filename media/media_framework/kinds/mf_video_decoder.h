// The framework's table of video codecs and the "video_decoder" object kind.
//
// The codec table turns the codec name of a "configure" message into a video_codec_info; the
// video decoder and encoder objects copy the row they find and amend the copy.
//
// A "video_decoder" object receives one RTP video stream (mf_data), feeds it to a video decoder
// node and routes what the node produces: pictures through its outputs, layout information,
// application data and lip-sync link data through the data channels, media-control messages
// for the far encoder through "ZV_MEDIA_CONTROL" (packed into blocks of at most 1150 bytes),
// picture-refresh requests as "Fir" pleas and "DecoderReport" reports. Every entry runs on the
// worker that runs the object; the context needs no lock.
#pragma once

#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_object.h"
#include "media/video/include/snapshot_data.h"
#include "media/video/include/video_codecs.h"

#include <cstdint>

struct mf_global_context_t;
struct video_decoder;
struct zv_media_control_container;

static const uint32_t MF_VIDEO_DECODER_MARKER = 0x11223344u;
// Media-control messages leave in blocks of at most this many bytes, 100 blocks a flush.
static const int MF_VIDEO_DECODER_CONTROL_BLOCK = 1150;
static const int MF_VIDEO_DECODER_CONTROL_BLOCKS_PER_FLUSH = 100;

// The first row of that name, or null. name must not be null.
const video_codec_info* mf_find_video_codec(const char* name);

struct mf_video_decoder_context
{
    mf_global_context_t* instance;
    uint64_t handle;
    video_decoder* node;
    mf_object_t* owner;
    uint32_t marker;
    uint32_t last_ssrc;
    uint32_t report_flags; // bit 0 first packet seen, bit 1 the node has seen video
    uint32_t periodic_count;
    uint32_t control_uid; // destination of the media-control messages held
    uint32_t flush_interval_ms;
    uint64_t last_flush_ms;
    zv_media_control_container* control;
    zv_trace_stuff trace;
};

// One record for every message; each message uses its own fields.
struct mf_video_decoder_message_t
{
    const char* text; // configure: codec name; tune: control string
    uint32_t bit_rate;
    uint32_t ssrc;
    uint32_t num_ssrc;
    uint32_t roc;
    uint32_t width;
    uint32_t height;
    uint32_t quality;
    uint32_t mask;
    uint32_t rtp_time;
    uint32_t uid;
    uint64_t ntp_time;
    uint64_t lipsync_uid;
    int32_t min_throttle_level;
    int32_t max_throttle_level;
    uint16_t producer_index;
    uint8_t payload_type;
    uint8_t fec_payload_type;
    uint8_t tip_video_refresh_byte; // words: 1 yes
    uint8_t mode;                   // 1 automatic, 2 manual
    uint8_t profile;                // the position in mf_srtp_profile_words
    uint8_t enabled;
    uint8_t per_frame_report;
    uint8_t concealment;           // 1 conceal, 2 blend, 3 freeze
    uint8_t decode;                // 1 yes, 2 no, 3 onlyifconnectedoutputs
    uint8_t preserve_aspect_ratio; // 1 pad, 2 crop
    uint8_t overlay_mvs;
    uint8_t absolute_sender_time_id;
    uint8_t fec_payload_type_present;
    uint8_t tip_video_refresh_byte_present;
    uint8_t mode_present;
    uint8_t ssrc_present;
    uint8_t profile_present;
    uint8_t roc_present;
    uint8_t enabled_present;
    uint8_t preserve_aspect_ratio_present;
    uint8_t uid_present;
    uint8_t overlay_mvs_present;
    uint8_t payload_type_present;
    uint8_t absolute_sender_time_id_present;
    uint8_t min_throttle_level_present;
    uint8_t max_throttle_level_present;
};

enum mf_video_decoder_message_number_t : unsigned {
    MF_VIDEO_DECODER_CONFIGURE = 1,
    MF_VIDEO_DECODER_SSRC_FILTER,
    MF_VIDEO_DECODER_SRTP_CONFIGURE,
    MF_VIDEO_DECODER_SRTP_RESET,
    MF_VIDEO_DECODER_TUNE,
    MF_VIDEO_DECODER_FEC_CONFIGURE,
    MF_VIDEO_DECODER_ERROR_BEHAVIOUR,
    MF_VIDEO_DECODER_REPORT_RTP_LOSS_MASK,
    MF_VIDEO_DECODER_BEHAVIOUR,
    MF_VIDEO_DECODER_SNAPSHOT,
    MF_VIDEO_DECODER_OUTPUT_PANE,
    MF_VIDEO_DECODER_RTCP_LIPSYNC,
    MF_VIDEO_DECODER_LIPSYNC_LINK,
    MF_VIDEO_DECODER_TRACE,
    MF_VIDEO_DECODER_DIAGNOSTICS,
    MF_VIDEO_DECODER_FORCE_CODEC,
    MF_VIDEO_DECODER_WEBRTC_BANDWIDTH_ESTIMATION,
    MF_VIDEO_DECODER_SET_THROTTLE_LEVEL
};

extern const mf_receiver_desc_t mf_video_decoder_receiver;
extern const mf_object_call_table_t mf_video_decoder_call_table;

unsigned mf_process_video_decoder_message(mf_global_context_t* mf, uint64_t object,
                                          mf_video_decoder_message_t* record, char* text,
                                          unsigned length);

// How a parsed message maps onto the node's settings.
enum mf_video_decoder_configure_plan_t {
    MF_VIDEO_DECODER_PLAN_NO_PAYLOAD_TYPE, // error, nothing changes
    MF_VIDEO_DECODER_PLAN_NO_CODEC_NAME,   // error, nothing changes
    MF_VIDEO_DECODER_PLAN_REMOVE,          // "none": the payload type is forgotten
    MF_VIDEO_DECODER_PLAN_UNKNOWN_CODEC,   // error, nothing changes
    MF_VIDEO_DECODER_PLAN_CONFIGURE        // the payload type decodes with *copy
};
// "configure": the plan, and for a codec the amended copy of its row and the FEC payload type.
mf_video_decoder_configure_plan_t
mf_video_decoder_configure_plan(const mf_video_decoder_message_t& m, video_codec_info* copy,
                                unsigned* fec_payload_type);
// "behaviour": the node's decode behaviour (video_decoder_decode_behaviour).
unsigned mf_video_decoder_behaviour_of(const mf_video_decoder_message_t& m);
// "error_behaviour": 0 conceal (also for another word or none), 1 blend, 2 freeze.
unsigned mf_video_decoder_concealment_of(const mf_video_decoder_message_t& m);
// "webrtc_bandwidth_estimation": on only with "enabled yes" and an ID; *id is 0 when off.
bool mf_video_decoder_estimation_of(const mf_video_decoder_message_t& m, unsigned* id);
// "force_codec": the payload type to force, 0 (the first configured) when none is given.
unsigned mf_video_decoder_forced_payload_type(const mf_video_decoder_message_t& m);

// The kind's entries (also reached through the call table).
void mf_video_decoder_create(mf_global_context_t* mf, mf_object_t* object);
void mf_video_decoder_destroy(mf_global_context_t* mf, mf_object_t* object);
void mf_video_decoder_process_message(mf_global_context_t* mf, mf_object_t* object,
                                      const char* text, unsigned length, mf_data_block_t* block);
void mf_video_decoder_process_rtp(mf_global_context_t* mf, mf_object_t* object, rtp_packet* packet,
                                  mf_object_t* self);
void mf_video_decoder_run(mf_global_context_t* mf, mf_object_t* object);
uint64_t mf_video_decoder_periodic_run(mf_global_context_t* mf, mf_object_t* object, uint64_t now);
uint64_t mf_video_decoder_periodic_tasks(mf_global_context_t* mf, mf_object_t* object,
                                         uint64_t now);
void* mf_video_decoder_get_output(mf_global_context_t* mf, mf_object_t* object, uint16_t index);
// The node's media-control sender: queues messages for the far encoder of that UID.
void zv_media_control(void* context, const uint8_t* bytes, int length, uint32_t uid);

// Shared by the coding objects: sends a report built in an MF_REPORT_LENGTH buffer, noting on
// handle 0 when it filled the buffer.
void mf_send_coding_report(mf_global_context_t* mf, uint64_t handle, const char* text,
                           unsigned length, const char* name);
// The request of a coding object's "snapshot" message (aspect: 1 pad, 2 crop, when present).
snapshot_data mf_coding_snapshot(mf_global_context_t* mf, uint64_t handle, uint32_t width,
                                 uint32_t height, bool aspect_present, uint8_t aspect,
                                 uint32_t quality);
// "set_throttle_level": each value given becomes, cut to 8 bits, the object's minimum or maximum.
void mf_coding_set_throttle_levels(mf_object_t* object, bool min_present, int32_t min,
                                   bool max_present, int32_t max);
// The trace record through which a coding object's node traces to the instance on the object's
// handle; mask goes in the record's id.
zv_trace_stuff mf_coding_object_trace(mf_object_t* object, uint32_t mask);
