#include "media/video/whiteboard/whiteboard_codec.h"

const video_encoder_fns whiteboard_encoder_fns = {};
const video_decoder_fns whiteboard_decoder_fns = {};
