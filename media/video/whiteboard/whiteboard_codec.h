// The whiteboard codec's tables ("o-wb"): strokes travel as a video stream of message bundles.
// Empty until the codec is built, so the name is refused like any empty table.
#pragma once

#include "media/video/include/video_decoder.h"
#include "media/video/include/video_encoder.h"

extern const video_encoder_fns whiteboard_encoder_fns;
extern const video_decoder_fns whiteboard_decoder_fns;
