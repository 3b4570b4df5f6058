// The still-image codec "docv": a video stream sent as a sequence of JPEG pictures, for
// content that changes rarely. The encoder codes every 32nd picture without a bit rate, or as
// often as the bit budget allows; the RTP payload is the JPEG file cut into packets, the
// marker bit on the last one. The decoder collects packets until the marker and decodes them.
// Beside it: the JPEG and PNG entry points the canvas and snapshots use.
#pragma once

#include "media/video/include/video_decoder.h"
#include "media/video/include/video_encoder.h"

#include <cstdint>

struct media_environment;
struct rtp_packet;
struct videosurface;

static const int DOCV_JPEG_BUFFER_SIZE = 491520;
static const int DOCV_MAX_PACKETS = 512;
static const uint32_t DOCV_DEFAULT_BITRATE = 384000;
static const int32_t DOCV_DEFAULT_QUALITY = 75;

struct docv_encoder
{
    video_encoder_parameters params;
    uint32_t last_rtp_timestamp;
    uint32_t bitrate;
    int32_t quality;
    int32_t pictures_seen;
    uint64_t last_picture_time;
    int32_t budget;
};

struct docv_decoder
{
    video_decoder_parameters params;
    rtp_packet* packets[DOCV_MAX_PACKETS];
    int32_t num_packets;
};

extern const video_encoder_fns docv_encoder_fns;
extern const video_decoder_fns docv_decoder_fns;

void* docv_encoder_create(video_encoder_parameters* params);
void docv_encode(void* codec, video_encoder_input* input);
void* docv_decoder_create(const video_decoder_parameters* params);
void docv_decode(void* codec, const video_decoder_input* input);

// A new surface (pixel aspect ratio 1:1), or null when the bytes do not decode.
videosurface* jpeg_decode(media_environment* environment, const uint8_t* bytes, int length);
// Bytes written, 0 on failure.
int jpeg_encode(videosurface* surface, uint8_t* buffer, int size, int quality);
// There is no PNG decoder: always null.
videosurface* png_decode(media_environment* environment, const uint8_t* bytes, int length);
