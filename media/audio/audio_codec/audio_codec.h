// Audio codecs behind one table of entry points. The decoder and encoder nodes never name a
// codec library: they walk an ordered list of audio_codec_fns and run the first table whose
// create accepts the codec description.
//
// 1. Take an audio_codec_info (the media framework's defaults per codec name, adjusted by its
//    configure parameters) and choose a codec with audio_codec_choose over
//    audio_decoder_codecs or audio_encoder_codecs; the chosen table's control entry learns the
//    owner's name and audio-frame context.
// 2. Send further control messages (loss, throttle, statistics) as the stream goes.
// 3. Run process (or decode_frame / encode_frame where present) per block.
// 4. destroy the context through the same table.
//
// Beside the tables: the codec scores with which the client ranks a remote party's codecs.
#pragma once

#include <cstdint>

struct audioframe;
struct audioframe_context;

static const int MAX_AUDIO_STREAM_TYPE = 3;

// Compared and hashed as a whole by the shared encoder: the layout is fixed and every byte
// (reserved included) must be set.
struct audio_codec_info
{
    const char* name;
    uint32_t sample_rate;
    uint32_t rtp_clock_rate;
    uint32_t bit_rate;
    uint16_t frame_size_ms;
    uint16_t frames_per_rtp_packet;
    uint8_t frame_class;
    uint8_t reserved;
    uint8_t stream_type_index; // 0 audio, 1 comfort noise, 2 telephone events
    uint8_t vad_enabled;
    uint32_t max_channels;
};

struct audio_codec_stats
{
    uint32_t valid;
    uint32_t frames_ok;
    uint32_t frames_error;
    uint32_t frames_bad_length;
    uint32_t byte_swap_corrections;
};

// Cleared before each use; the sender sets only what it means.
struct audio_codec_control
{
    uint8_t packet_loss_present;
    uint8_t name_present;
    uint8_t throttle_present;
    uint8_t reserved;
    uint16_t packet_loss; // expected loss as a fraction of 256
    uint16_t throttle;    // CPU throttle level: 0 none, higher is cheaper
    const char* name;
    uint8_t stats_request;
    audio_codec_stats* stats;
    uint8_t context_present;
    struct audioframe_context* audioframe_context;
    // Decoders: the packet that arrived after a loss. The next concealment may rebuild the
    // audio just before it from the redundancy it carries (Opus in-band FEC); the bytes stay
    // the caller's and are valid until that concealment.
    const void* recovery_input;
    int recovery_input_length;
};

struct audio_codec_fns
{
    // Null when the description names none of this table's codecs.
    void* (*create)(const audio_codec_info* info);
    void (*destroy)(void* context);
    // Decoders: bytes in, 16-bit samples out; no input (null, 0) asks for concealment or comfort
    // noise. Encoders: 16-bit samples in, bytes out. Lengths and capacities count bytes.
    int (*process)(void* context, const void* input, int input_length, int* input_used,
                   void* output, int output_capacity, int* output_used);
    void (*control)(void* context, audio_codec_control* message);
    // Decoders only: a new frame owned by the caller, or null.
    audioframe* (*decode_frame)(void* context, const void* input, int input_length,
                                int* input_used);
    // Encoders only: the frame stays the caller's.
    int (*encode_frame)(void* context, audioframe* frame, void* output, int output_capacity,
                        int* output_used);
    // The codec names create accepts, separated by single blanks.
    const char* names;
};

// Packet loss as the wrappers hand it to their codecs: min(100, rounded percentage).
inline int audio_codec_loss_percent(unsigned packet_loss)
{
    unsigned percent = (packet_loss * 100 + 128) / 256;
    return percent > 100 ? 100 : static_cast<int>(percent);
}

// The tables, in the order of their names in the supported-codec texts.
extern audio_codec_fns ipp_audio_decoder_fns;
extern audio_codec_fns ipp_audio_encoder_fns;
extern audio_codec_fns speex_audio_decoder_fns;
extern audio_codec_fns speex_audio_encoder_fns;
extern audio_codec_fns opus_audio_decoder_fns;
extern audio_codec_fns opus_audio_encoder_fns;
extern audio_codec_fns cn_audio_decoder_fns;
extern audio_codec_fns rfc2833_audio_decoder_fns;
// Codecs this program does not carry: every entry null, skipped by the lists' users.
extern audio_codec_fns isac_audio_decoder_fns;
extern audio_codec_fns isac_audio_encoder_fns;
extern audio_codec_fns aac_audio_decoder_fns;
extern audio_codec_fns aac_audio_encoder_fns;
extern audio_codec_fns cn_audio_encoder_fns;
extern audio_codec_fns rfc2833_audio_encoder_fns;

// Ordered, each ended by a null pointer.
extern audio_codec_fns* const audio_decoder_codecs[];
extern audio_codec_fns* const audio_encoder_codecs[];

// The names of every filled table of the list, each followed by one blank. Returns the
// characters written (bounded by size).
unsigned audio_decoder_get_supported_codecs(char* buffer, unsigned size);
unsigned audio_encoder_get_supported_codecs(char* buffer, unsigned size);

// The first table of the list whose create accepts info, with its context; a table with a
// control entry is then told the owner's name and audio-frame context. A name no table accepts
// is a caller's mistake (callers configure only supported names): the process stops.
void* audio_codec_choose(audio_codec_fns* const* list, const audio_codec_info* info,
                         const char* owner_name, audioframe_context* afc, audio_codec_fns** chosen);
// The same for descriptions that come from a remote party: null (and *chosen null) when no
// table accepts the name.
void* audio_codec_try_choose(audio_codec_fns* const* list, const audio_codec_info* info,
                             const char* owner_name, audioframe_context* afc,
                             audio_codec_fns** chosen);

// Score of a codec for ranking, 0.0 for a codec without a row; channels counts the channels
// wanted (2 or more: only stereo-capable codecs keep their bonus).
float get_audio_codec_score(const char* name, unsigned bit_rate, unsigned channels);
bool is_worth_switching_audio_codec(float current_score, float new_score);
