// Process-wide switches of media modules not built yet, which the framework's debug commands
// set: the video encoder and decoder nodes, the compositor and the video encoder object.
#include "media/media_framework/mf_debug.h"
#include "media/video/include/video_compose_debug.h"
#include "media/video/include/video_decoder.h"
#include "media/video/include/video_encoder.h"

bool allow_rtp_retransmission = false;
void video_encoder_enable_frame_skipping(bool) {}
void video_decoder_enable_output_scaling(bool) {}
void video_decode_enable_surface_trace(bool) {}
void video_compose_enable_hud(bool) {}
void video_compose_enable_auto_cropping(bool) {}
bool packet_packing_auto_tune_enabled = true;
