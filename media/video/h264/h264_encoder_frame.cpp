// The frame loop's entry. Choosing the frame type, the headers that precede a frame and the
// slice coding that fills it belong to the frame-loop and slice-coder modules; until they are
// part of the build a picture handed to the encoder is dropped and nothing is sent (said once
// per process in the media log).
#include "media/video/h264/h264_encoder.h"

#include "common/zv_media_log/zv_media_log.h"

#include <atomic>

void h264_encode_frame(h264_encoder* enc, video_encoder_input* input)
{
    static std::atomic<bool> s_frame_loop_noted{false};
    if (!input || !input->surface) {
        return;
    }
    // A copy of a received stream may be forwarded in place of coding.
    if (!enc->tip && h264_encoder_try_passthrough(enc, input->surface, nullptr, nullptr, nullptr)) {
        return;
    }
    if (!s_frame_loop_noted.exchange(true)) {
        zv_media_logf(ZV_MEDIA_LOG_H264, ZV_MEDIA_LOG_LEVEL_WARNING,
                      "%s: no slice coder in this build, pictures are dropped", enc->name);
    }
}
