// audio_encoder: takes audio frames from its input, brings them to the codec's rate and channel
// count (a resampler and a 120 ms FIFO), encodes one RTP packet's worth at a time with the codec
// chosen from the encoder list, and writes the packets through the RTP packet builder of its
// sender. Beside the audio it sends RFC 2833 telephone events, mixes in-band touch tones,
// writes the RFC 6464 audio level and the TIP audio-activity byte, and keeps a small report.
// Nodes that send the same frames with the same description share one encoding
// (audio_shared_encoder.h).
//
// 1. enc = audio_encoder_create(env, builder, name); connect a producer to
//    audio_encoder_get_input(enc).
// 2. audio_encoder_configure(enc, pt, info) (the caller sets the payload type on the builder);
//    the other settings as the session wants them.
// 3. audio_encoder_process(enc) on the owner's worker thread; audio_encoder_get_report.
// 4. Disconnect the producer, then audio_encoder_destroy.
// Each node is used by one framework thread at a time.
#pragma once

#include "media/audio/audio_codec/audio_codec.h"
#include "media/audio/include/audio_connection.h"
#include "media/media_common/rtp/rtp_rx.h"

#include <cstdint>

struct media_environment;
struct media_block_allocator;
struct media_clock;
struct audioframe_context;
struct audiofifo;
struct resampler;
struct rtp_packet_builder;
struct audio_shared_encoder;

static const int AUDIO_ENCODER_MAX_DIGITS = 64;
static const int AUDIO_ENCODER_MAX_PACKETS_PER_CALL = 16;
static const int AUDIO_ENCODER_MAX_PAYLOAD = 512;
static const int AUDIO_ENCODER_CHANNEL_HOLD_FRAMES = 250;
static const int AUDIO_ENCODER_SHARED_WARMUP = 10;

struct audio_encoder
{
    media_environment* environment;
    media_block_allocator* block_allocator;
    media_clock* clock;
    audioframe_context* afc;
    uint32_t marker;
    rtp_packet_builder* builder;
    struct resampler* input_resampler;
    audiofifo* fifo;
    bool has_codec_info;
    audio_codec_info info;
    bool rates_differ;
    uint32_t packet_ms;
    uint32_t packet_samples;
    audio_codec_fns* fns;
    void* codec;
    audio_shared_encoder* shared;
    int channels;
    int fewer_channel_frames;
    uint32_t expected_loss; // fraction of 256
    uint32_t rtp_timestamp;
    uint64_t capture_time;
    // TIP
    bool tip_enabled;
    bool tip_override;
    uint8_t tip_override_value;
    bool tip_carried;
    float noise_floor;
    uint8_t rfc6464_id;
    // RFC 2833
    uint8_t event_payload_type;
    uint32_t event_clock_rate;
    char events[AUDIO_ENCODER_MAX_DIGITS + 1];
    int events_length;
    int event_index;
    int event_packets_sent;
    int event_repeats;
    uint32_t event_timestamp;
    // in-band tones
    char tones[AUDIO_ENCODER_MAX_DIGITS + 1];
    int tones_length;
    int tone_samples_generated;
    int tone_ms;
    int gap_ms;
    int peak_a;
    int peak_b;
    int modifier_a;
    int modifier_b;
    // statistics
    uint32_t frames_wrong_rate;
    uint32_t input_samples_not_used;
    uint32_t shared_successes; // consecutive
    float min_energy;
    float max_energy;
    uint64_t last_noisy_ms;
    uint32_t codec_missing_drops;
    zv_trace_stuff trace;
    char name[64];
};

// Null environment: the default one. Null when no block can be had.
audio_encoder* audio_encoder_create(media_environment* env, rtp_packet_builder* builder,
                                    const char* name);
// The input must be disconnected. Null is ignored.
void audio_encoder_destroy(audio_encoder* enc);
audio_input* audio_encoder_get_input(audio_encoder* enc);
// info->name must outlive the binding (the framework's tables are static). A name that no
// table accepts leaves the node without a codec: it logs and sends nothing (false).
bool audio_encoder_configure(audio_encoder* enc, unsigned payload_type,
                             const audio_codec_info* info);
void audio_encoder_configure_rfc2833(audio_encoder* enc, unsigned payload_type,
                                     unsigned rtp_clock_rate);
void audio_encoder_set_throttle(audio_encoder* enc, unsigned level);
void audio_encoder_set_packet_loss_hint(audio_encoder* enc, unsigned loss);
// Queues up to 64 digits: as tones, as events, or both.
void audio_encoder_dtmf_string(audio_encoder* enc, const char* digits, int length, int tone_ms,
                               int gap_ms, bool tones, bool events, int repeats, int peak_a,
                               int peak_b, int modifier_a, int modifier_b);
void audio_encoder_set_rfc6464_id(audio_encoder* enc, unsigned id);
void audio_encoder_tip_configure(audio_encoder* enc, bool enabled, bool override, unsigned value);
void audio_encoder_set_timestamp(audio_encoder* enc, unsigned timestamp);
void audio_encoder_set_trace(audio_encoder* enc, const zv_trace_stuff* trace);
void audio_encoder_process(audio_encoder* enc);
unsigned audio_encoder_get_report(audio_encoder* enc, char* buffer, unsigned size, bool reset);

// The TIP activity byte for energy E against the running floor (which it updates).
uint8_t audio_encoder_tip_activity(float* floor, float energy);
