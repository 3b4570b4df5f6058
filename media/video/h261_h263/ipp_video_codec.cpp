// Shared parts of the H.261 and H.263 wrappers.
#include "media/video/h261_h263/ipp_video_codec.h"

#include "media/media_common/media_environment/media_environment.h"
#include "media/video/videosurface/videosurface.h"

#include <cstring>

void ipp_encoder_node_init(ipp_encoder_node* node, video_encoder_parameters* params)
{
    node->output = params->output;
    node->output_user = params->output_user;
    const uint8_t options[6] = {params->cabac_requested,    params->discardable_requested,
                                params->frame_skip_allowed, params->tip_restricted_option,
                                params->trailing_byte,      params->packetization_forced};
    std::memcpy(node->options, options, sizeof(node->options));
    node->builder = params->builder;
    node->environment = params->environment;
    node->codec_name = params->codec_name;
    node->instance_name = params->name;
}

void ipp_encoder_node_output(ipp_encoder_node* node, const uint8_t* bytes, int count)
{
    if (node->output == nullptr) {
        return;
    }
    video_encoder_output out;
    std::memset(&out, 0, sizeof(out));
    out.bytes = bytes;
    out.length = count;
    node->output(node->output_user, &out);
}

media_clock* ipp_codec_clock(media_environment* env)
{
    ensure_media_environment(&env);
    return env->clock;
}

void ipp_codec_release_frames(videosurface* frames[2])
{
    videosurface_safe_destroy(&frames[0], false);
    videosurface_safe_destroy(&frames[1], false);
}

void ipp_decoder_report(const video_decoder_parameters* params, videosurface* picture,
                        video_decoder_error_t error, bool no_picture, bool synchronised, bool intra)
{
    if (params->output == nullptr) {
        return;
    }
    video_decoder_output out;
    std::memset(&out, 0, sizeof(out));
    out.no_picture = no_picture ? 1 : 0;
    out.picture = picture;
    out.error = error;
    out.synchronised = synchronised ? 1 : 0;
    out.intra = intra ? 1 : 0;
    params->output(params->output_user, &out);
}
