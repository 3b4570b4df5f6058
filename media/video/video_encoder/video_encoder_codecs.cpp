// The encoder tables by codec name, and the list of the names that can be created.
#include "media/video/include/video_codecs.h"

#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/docv/docv.h"
#include "media/video/h261_h263/ipp_h261.h"
#include "media/video/h261_h263/ipp_h263.h"
#include "media/video/h264/h264_encoder.h"
#include "media/video/whiteboard/whiteboard_codec.h"

#include <cstring>

const video_encoder_fns webm_encoder_fns = {};
const video_encoder_fns vp8_encoder_fns = {};
const video_encoder_fns vp9_encoder_fns = {};
const video_encoder_fns h265_encoder_fns = {};
const video_encoder_fns svc_encoder_fns = {};
const video_encoder_fns rtv_encoder_fns = {};

namespace {

struct EncoderCodecName
{
    const char* name;
    const video_encoder_fns* fns;
};

const EncoderCodecName k_encoder_codecs[] = {
    {"h264", &software_h264_encoder_fns},
    {"h264hp", &software_h264_encoder_fns},
    {"h264uc", &software_h264_encoder_fns},
    {"h264_tip", &software_h264_encoder_fns},
    {"h263", &ipp_h263_encoder_fns},
    {"h261", &ipp_h261_encoder_fns},
    {"webm", &webm_encoder_fns},
    {"vp8", &webm_encoder_fns},
    {"vp9", &webm_encoder_fns},
    {"h265", &h265_encoder_fns},
    {"docv", &docv_encoder_fns},
    {"svc", &svc_encoder_fns},
    {"rtv", &rtv_encoder_fns},
    {"o-wb", &whiteboard_encoder_fns},
};

} // namespace

const video_encoder_fns* video_encoder_find_codec_fns(const char* name)
{
    if (!name) {
        return nullptr;
    }
    for (const EncoderCodecName& c : k_encoder_codecs) {
        if (std::strcmp(c.name, name) == 0) {
            return c.fns;
        }
    }
    return nullptr;
}

int video_encoder_get_supported_codecs(char* buffer, int size)
{
    unsigned s = size > 0 ? static_cast<unsigned>(size) : 0;
    unsigned n = zv_text_append(buffer, s, "h264 ");
    n += zv_text_append(buffer + n, s - n, "h264uc ");
    n += zv_text_append(buffer + n, s - n, "h264_tip ");
    n += zv_text_append(buffer + n, s - n, "h261 h263 ");
    if (h265_encoder_fns.create) {
        n += zv_text_append(buffer + n, s - n, "h265 ");
    }
    if (webm_encoder_fns.create) {
        n += zv_text_append(buffer + n, s - n, "webm vp8 vp9 ");
    }
    if (svc_encoder_fns.create) {
        n += zv_text_append(buffer + n, s - n, "svc ");
    }
    if (rtv_encoder_fns.create) {
        n += zv_text_append(buffer + n, s - n, "rtv ");
    }
    return static_cast<int>(n);
}
