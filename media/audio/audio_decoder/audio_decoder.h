// audio_decoder: turns the received RTP packets of one audio stream into audio frames. It owns
// three RTP receivers, one per stream type (audio, comfort noise, telephone events), binds
// payload types to codec descriptions, runs the codec of the first packet of each type,
// conceals gaps, plays comfort noise, reads the RFC 6464 audio level, detects and suppresses
// in-band touch tones, passes RFC 2833 events on, takes part in lip sync, and writes a report.
//
// 1. dec = audio_decoder_create(env, name); audio_decoder_get_output(dec, i) and connect the
//    consumers; audio_decoder_configure(dec, pt, info) for every payload type of the remote
//    description (info->name must outlive the binding; the framework's tables are static).
// 2. audio_decoder_packet_rx for every received packet, audio_decoder_process on the owner's
//    worker thread (flags ask for comfort noise or concealment when nothing came).
// 3. Disconnect every output, then audio_decoder_destroy.
// No lock of its own: every call comes from the framework thread that owns the node (the
// receivers and the shared encoder lock for themselves).
#pragma once

#include "media/audio/audio_codec/audio_codec.h"
#include "media/audio/include/audio_connection.h"
#include "media/media_common/lipsync/lipsync.h"
#include "media/media_common/rtp/rtp_rx.h"
#include "media/media_common/rtp/zv_srtp.h"

#include <cstdint>

struct media_environment;
struct media_block_allocator;
struct audioframe;
struct audioframe_context;
struct rtp_packet;
struct rtp_file_writer;
struct wav_writer;
struct ipp_dtmf_detector;
struct ipp_dtmf_suppressor;
struct rfc2833_event;
class DtmfValidation;

static const int AUDIO_DECODER_PAYLOAD_TYPES = 32;
static const uint8_t AUDIO_DECODER_NO_PAYLOAD_TYPE = 255;
static const int AUDIO_DECODER_MAX_GAP_CONCEALMENTS = 11;
static const int AUDIO_DECODER_SILENT_PACKETS = 10;
static const int AUDIO_DECODER_STREAM_AUDIO = 0;
static const int AUDIO_DECODER_STREAM_CN = 1;
static const int AUDIO_DECODER_STREAM_DTMF = 2;

// audio_decoder_process flags.
static const unsigned AUDIO_DECODER_PROCESS_COMFORT_NOISE = 0x1;
static const unsigned AUDIO_DECODER_PROCESS_CONCEAL = 0x2;

typedef void (*audio_decoder_dtmf_fn)(void* user, int event);
typedef void (*audio_decoder_rfc2833_fn)(void* user, const rfc2833_event* event);
typedef void (*audio_decoder_recording_fn)(void* user, const short* samples, int count,
                                           unsigned rate);
// What a lip-sync run hands to the link-data callback.
struct audio_decoder_lipsync_result
{
    ls_ts_t video_target;
    ls_ts_t audio_target;
};

typedef void (*audio_decoder_lipsync_link_fn)(void* user, int output_index, const void* result,
                                              int size);

struct audio_decoder_output
{
    uint32_t marker;
    audio_decoder_output* next;
    int index;
    audio_output ao;
};

struct audio_decoder_stream
{
    bool has_codec_info;
    audio_codec_info info;
    audio_codec_fns* fns;
    void* codec;
    uint8_t payload_type; // 255: none
};

struct audio_decoder_payload_slot
{
    uint8_t payload_type; // 255: free
    audio_codec_info info;
};

struct audio_decoder
{
    media_environment* environment;
    media_block_allocator* block_allocator;
    audioframe_context* afc;
    uint32_t marker;
    rtp_rx* rx[MAX_AUDIO_STREAM_TYPE];
    audio_decoder_stream streams[MAX_AUDIO_STREAM_TYPE];
    audio_decoder_payload_slot slots[AUDIO_DECODER_PAYLOAD_TYPES];
    audio_decoder_output* outputs;
    // timing
    uint32_t expected_timestamp;
    uint32_t samples_per_packet;
    uint32_t rtp_clock_rate;
    int32_t concealed_credit;
    int32_t last_packet_length;
    uint32_t last_ssrc;
    // comfort noise
    uint32_t cn_countdown;
    bool cn_first;
    // RFC 6464
    uint8_t rfc6464_id;
    bool level_present;
    bool level_muted;
    float level_db;
    uint32_t silent_count;
    bool silent;
    // TIP
    bool tip_enabled;
    // touch tones
    bool dtmf_detect;
    bool dtmf_suppress;
    ipp_dtmf_detector* dtmf_detector;
    ipp_dtmf_suppressor* dtmf_suppressor;
    int dtmf_current;
    DtmfValidation* dtmf_validation;
    audio_decoder_dtmf_fn dtmf_callback;
    void* dtmf_user;
    audio_decoder_rfc2833_fn rfc2833_callback;
    void* rfc2833_user;
    // lip sync
    lipsync ls;
    bool ls_linked;
    bool ls_master;
    unsigned long long ls_group;
    ls_ts_t ls_target_render;
    ls_ts_t ls_video_target;
    audio_decoder_lipsync_link_fn ls_link_callback;
    void* ls_link_user;
    // RTP timestamp fix-up
    uint8_t fixup_payload_type; // 255: none
    uint32_t fixup_rate;        // 0: none
    uint32_t fixup_old_rate;
    uint32_t measured_rate;
    uint32_t stream_id;
    // recording
    wav_writer* ww;
    rtp_file_writer* rtpw;
    bool rtpw_post_decrypt;
    rtp_file_writer* config_rtpw;
    audio_decoder_recording_fn recording_callback;
    void* recording_user;
    bool diagnostics;
    unsigned long long diagnostics_id;
    zv_trace_stuff trace;
    char name[64];
    // counters
    uint32_t octets_received;
    uint16_t frames_decoded;
    uint32_t codec_changes;
    uint32_t expected_ts_resets;
    uint32_t packets_skipped_late;
    uint32_t concealed_request;
    uint32_t concealed_gap;
    uint32_t cn_packets;
    uint32_t cn_outputs;
    uint32_t output_overflow;
    uint32_t process_calls;
    uint32_t codec_missing_drops;
};

// Null environment: the default one. Null when no block can be had.
audio_decoder* audio_decoder_create(media_environment* env, const char* name);
// Every output must be disconnected. Null is ignored.
void audio_decoder_destroy(audio_decoder* dec);
audio_output* audio_decoder_get_output(audio_decoder* dec, int index);
// Binds (info set) or unbinds (null) a payload type. False when the payload type is refused
// (above 127, or a 33rd payload type): payload types come from the remote description.
bool audio_decoder_configure(audio_decoder* dec, unsigned payload_type,
                             const audio_codec_info* info);
// The caller keeps its reference.
void audio_decoder_packet_rx(audio_decoder* dec, rtp_packet* pkt);
void audio_decoder_process(audio_decoder* dec, unsigned flags);
unsigned audio_decoder_num_packets(audio_decoder* dec);
unsigned audio_decoder_get_frames_decoded(audio_decoder* dec);
unsigned audio_decoder_get_report(audio_decoder* dec, char* buffer, unsigned size, bool reset);

bool audio_decoder_set_srtp(audio_decoder* dec, unsigned ssrc, bool wildcard,
                            zv_srtp_profile profile, const unsigned char* key, int key_length);
bool audio_decoder_set_srtp_roc(audio_decoder* dec, unsigned ssrc, unsigned roc);
void audio_decoder_clear_srtp(audio_decoder* dec);
void audio_decoder_set_loss_mask_report(audio_decoder* dec, rtp_rx_loss_mask_fn callback,
                                        void* user);
// suppression_delay is accepted for the framework's command and has no effect.
void audio_decoder_dtmf_detection(audio_decoder* dec, audio_decoder_dtmf_fn callback, void* user,
                                  bool detect, bool suppress, bool suppression_delay);
void audio_decoder_rfc2833_event(audio_decoder* dec, audio_decoder_rfc2833_fn callback, void* user);
void audio_decoder_set_recording_callback(audio_decoder* dec, void* user,
                                          audio_decoder_recording_fn callback);
// A non-empty path opens a writer, an empty or null one closes it. False when it cannot open.
bool audio_decoder_record_output_audio(audio_decoder* dec, const char* path);
bool audio_decoder_record_rtp(audio_decoder* dec, const char* path, bool post_decrypt);
void audio_decoder_set_rfc6464_id(audio_decoder* dec, unsigned id);
void audio_decoder_tip_configure(audio_decoder* dec, bool enabled);

// Lip sync.
void audio_decoder_set_lipsync(audio_decoder* dec, unsigned long long ntp_time, unsigned rtp_time,
                               unsigned uid, bool enabled);
// data is an ls_link_v2a_t; any other length is refused (false).
bool audio_decoder_lipsync_link(audio_decoder* dec, const void* data, int length);
void audio_decoder_set_lipsync_link_data_callback(audio_decoder* dec, void* user,
                                                  audio_decoder_lipsync_link_fn callback);
void audio_decoder_lipsync(audio_decoder* dec);
unsigned audio_decoder_lipsync_get_debug(audio_decoder* dec, char* buffer, unsigned size);
void audio_decoder_link(audio_decoder* dec, bool master, unsigned long long group);

void audio_decoder_set_diagnostics_enabled(audio_decoder* dec, bool enabled,
                                           unsigned long long object_id);
// The node's trace lines go to trace->message; the receivers get the same.
void audio_decoder_set_trace(audio_decoder* dec, const zv_trace_stuff* trace);
