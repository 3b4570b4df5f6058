// What the H.261 and H.263 wrappers share: the node's side of an encoder record (output,
// option bytes, packet builder, environment, names), the decoder's output record, and the media
// clock that stamps their surfaces.
#pragma once

#include "media/video/include/video_decoder.h"
#include "media/video/include/video_encoder.h"

#include <cstdint>

struct media_clock;
struct media_environment;
struct rtp_packet_builder;
struct videosurface;

struct ipp_encoder_node
{
    video_encoder_output_fn output;
    uint64_t output_user;
    // The creation record's option bytes, kept as they are.
    uint8_t options[6];
    // Null: whole coded pictures go to output.
    rtp_packet_builder* builder;
    media_environment* environment;
    const char* codec_name;
    const char* instance_name;
};

void ipp_encoder_node_init(ipp_encoder_node* node, video_encoder_parameters* params);
// One output record with a whole coded picture.
void ipp_encoder_node_output(ipp_encoder_node* node, const uint8_t* bytes, int count);

// The clock of env (null: the default environment).
media_clock* ipp_codec_clock(media_environment* env);
// Drops both frame surfaces and clears the pointers.
void ipp_codec_release_frames(videosurface* frames[2]);

// A zero-filled output record with these fields, to the node's output function.
void ipp_decoder_report(const video_decoder_parameters* params, videosurface* picture,
                        video_decoder_error_t error, bool no_picture, bool synchronised,
                        bool intra);
