// H.261 through the image library's sample codec: the encoder and decoder wrappers behind the
// video nodes' function tables, with RTP payloads of RFC 4587.
//
// Encoder: pictures of any size are scaled to QCIF (below 101376 samples) or CIF, coded by the
// sample encoder into the record's bitstream area, and cut into packets at groups of blocks;
// without a packet builder each coded picture goes whole to the output function.
// Decoder: payload bits of one picture are collected until the marker packet, decoded by the
// sample decoder into the record's frame memory, copied into a new YUV420 surface and reported;
// nothing is shown before an error-free key picture. The first picture is never shown.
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

static const int H261_ENC_MAX_FRAME_SIZE_BYTES = 163840;
static const int H261_ENC_BUFFER_HEADROOM = 4096;
// Below this many samples a picture is coded as QCIF, otherwise as CIF.
static const int H261_CIF_AREA = 101376;
static const int H261_DEC_BITBUFFER_BYTES = 163840;

struct ipp_h261_encoder
{
    ipp_h261_encoder_params params;
    ipp_encoder_node node;
    ippVideoEncoderH261* sample;
    uint32_t rtp_timestamp;
    uint64_t ntp_time;
    int32_t interval_in_use;
    uint8_t carry_byte;
    uint8_t carry_bits;
    uint8_t reinit;
    videosurface* frames[2];
    uint8_t bitstream[H261_ENC_MAX_FRAME_SIZE_BYTES + H261_ENC_BUFFER_HEADROOM];
};

struct ipp_h261_decoder
{
    ipp_h261_decoder_state state;
    video_decoder_parameters params;
    videosurface* frames[2];
    bitbuffer* bits;
    uint64_t sample_time;
    uint32_t ssrc;
    uint32_t calls;
    uint8_t key_frame_seen;
};

extern const video_encoder_fns ipp_h261_encoder_fns;
extern const video_decoder_fns ipp_h261_decoder_fns;

// Null when the record cannot be allocated or the sample encoder does not start.
void* ipp_h261_encoder_create(video_encoder_parameters* params);
void ipp_h261_encoder_destroy(void* codec);
void ipp_h261_encoder_encode(void* codec, video_encoder_input* input);
void ipp_h261_encoder_ratecontrol(void* codec, video_encoder_ratecontrol_parameters* rc);
void ipp_h261_encoder_control(void* codec, video_encoder_control_parameters* control);
void ipp_h261_encoder_zv_media_control(void* codec, const uint8_t* message, int length);

// The picture size the encoder codes an input of width x height at.
void ipp_h261_encoder_size(int width, int height, int* coded_width, int* coded_height);
// Sends one coded picture (bits from the GOB table, gobs groups) through the builder.
void ipp_h261_packetise(ipp_h261_encoder* enc, const uint8_t* data, const int* gob_starts,
                        int gobs);

void* ipp_h261_decoder_create(const video_decoder_parameters* params);
// Null is ignored.
void ipp_h261_decoder_destroy(void* codec);
void ipp_h261_decoder_decode(void* codec, const video_decoder_input* input);
