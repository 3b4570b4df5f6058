// The video encoder and decoder nodes' process-wide switches, until those nodes exist. Each
// group of switches is its own file, deleted when its module lands.
#include "media/video/include/video_decoder.h"
#include "media/video/include/video_encoder.h"

bool allow_rtp_retransmission = false;
void video_encoder_enable_frame_skipping(bool) {}
void video_decoder_enable_output_scaling(bool) {}
void video_decode_enable_surface_trace(bool) {}
