// H.263 through the image library's sample codec: the encoder and decoder wrappers behind the
// video nodes' function tables, with RTP payloads of RFC 2190 (payload type 34, standard
// picture sizes) or RFC 4629 (any other payload type, sizes in multiples of 16).
//
// Encoder: chooses the coded size (with a downscale ladder after overflows at the largest
// quantiser), runs its own bucket rate control, codes with the sample encoder and cuts the
// picture into packets at its groups of blocks. Key-frame requests make the next picture intra.
// Decoder: collects the payload bits of one picture until the marker packet, then finds every
// picture start code in them, reads the picture header, and decodes supported pictures into new
// YUV420 surfaces; nothing is shown before the first intra picture.
// Each wrapper is called by its node only, one call at a time.
#pragma once

#include "media/video/h261_h263/ipp_video_codec.h"
#include "platform/image_library/ippvc_decoder.h"
#include "platform/image_library/ippvc_encoder.h"

#include <cstdint>

struct bitbuffer;
struct rtp_packet_builder;
struct media_environment;
struct videosurface;

static const uint32_t MARKER_VAL = 0x1234567;
static const uint32_t H263_MARKER_DEAD = 0xdeaddead;
static const int H263_ENC_BITSTREAM_BYTES = 0x24000;
static const int H263_DEC_BITBUFFER_BYTES = 393216;
// Pictures each downscale level holds for after an overflow at the largest quantiser.
static const int H263_DOWNSCALE_PICTURES = 60;

struct ipp_h263_encoder
{
    ipp_h263_encoder_params params;
    ippVideoEncoderH263* sample;
    ipp_encoder_node node;
    videosurface* frames[2];
    uint32_t rtp_timestamp;
    uint64_t ntp_time;
    uint64_t previous_sample_time;
    int32_t frame_duration_code;
    int32_t frames_coded;
    uint8_t intra_next;
    uint8_t intra_now;
    // H.263 source format code of RFC 2190 headers: 2 QCIF, 3 CIF, 4 4CIF.
    uint8_t source_format;
    uint8_t* bitstream;
    float bit_rate;
    float bucket;
    float bucket_target;
    float bucket_cap;
    float frame_period;
    float intra_coefficient;
    float inter_coefficient;
    int32_t fixed_qp;
    int32_t last_quantiser;
    int32_t downscale_countdown;
    int32_t downscale_level;
};

struct ipp_h263_decoder
{
    _h263_Info info;
    uint32_t marker;
    video_decoder_parameters params;
    bitbuffer* bits;
    uint64_t sample_time;
    uint32_t ssrc;
    int32_t width;
    int32_t height;
    uint8_t key_frame_seen;
};

extern const video_encoder_fns ipp_h263_encoder_fns;
extern const video_decoder_fns ipp_h263_decoder_fns;

void* ipp_h263_encoder_create(video_encoder_parameters* params);
void ipp_h263_encoder_destroy(void* codec);
void ipp_h263_encoder_encode(void* codec, video_encoder_input* input);
void ipp_h263_encoder_ratecontrol(void* codec, video_encoder_ratecontrol_parameters* rc);
void ipp_h263_encoder_control(void* codec, video_encoder_control_parameters* control);
void ipp_h263_encoder_zv_media_control(void* codec, const uint8_t* message, int length);

// The coded size of a width x height input for the payload type, with the RFC 2190 source
// format (0 for other payload types). Advances the downscale countdown when it applies.
void ipp_h263_encoder_size(ipp_h263_encoder* enc, int payload_type, int width, int height,
                           int* coded_width, int* coded_height, int* source_format);
// Rate control before a picture of width x height at sample_time: false when the bucket skips
// it; otherwise the quantiser. Sets intra now.
bool ipp_h263_ratecontrol_choose(ipp_h263_encoder* enc, uint64_t sample_time, int width, int height,
                                 int* quantiser);
// After a coded picture of bytes bytes.
void ipp_h263_ratecontrol_update(ipp_h263_encoder* enc, int bytes, int quantiser, int width,
                                 int height);
// Sends a coded picture through the builder; gob_starts holds gobs + 1 bit positions.
void h263_packetise_gobs(ipp_h263_encoder* enc, const uint8_t* data, const int* gob_starts,
                         int gobs);

void* ipp_h263_decoder_create(const video_decoder_parameters* params);
// Null is ignored.
void ipp_h263_decoder_destroy(void* codec);
void ipp_h263_decoder_decode(void* codec, const video_decoder_input* input);
// One buffer of coded pictures.
void ipp_h263_decoder_decode_frame(ipp_h263_decoder* dec, const uint8_t* data, int length);
