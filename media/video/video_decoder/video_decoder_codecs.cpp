// The decoder tables by codec name, and the list of the names that can be created.
#include "media/video/include/video_codecs.h"

#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/docv/docv.h"
#include "media/video/h261_h263/ipp_h261.h"
#include "media/video/h261_h263/ipp_h263.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/whiteboard/whiteboard_codec.h"

#include <cstring>

const video_decoder_fns webm_decoder_fns = {};
const video_decoder_fns vp8_decoder_fns = {};
const video_decoder_fns vp9_decoder_fns = {};
const video_decoder_fns h265_decoder_fns = {};
const video_decoder_fns svc_decoder_fns = {};
const video_decoder_fns rtv_decoder_fns = {};
const video_decoder_fns rtv_sw_decoder_fns = {};

namespace {

struct DecoderCodecName
{
    const char* name;
    const video_decoder_fns* fns;
};

const DecoderCodecName k_decoder_codecs[] = {
    {"h264", &h264_decoder_fns},     {"h264hp", &h264_decoder_fns},
    {"h264uc", &h264_decoder_fns},   {"h264_tip", &h264_decoder_fns},
    {"h263", &ipp_h263_decoder_fns}, {"h261", &ipp_h261_decoder_fns},
    {"webm", &webm_decoder_fns},     {"vp8", &webm_decoder_fns},
    {"vp9", &webm_decoder_fns},      {"h265", &h265_decoder_fns},
    {"docv", &docv_decoder_fns},     {"svc", &svc_decoder_fns},
    {"rtv", &rtv_decoder_fns},       {"o-wb", &whiteboard_decoder_fns},
};

} // namespace

const video_decoder_fns* video_decoder_find_codec_fns(const char* name)
{
    if (!name) {
        return nullptr;
    }
    for (const DecoderCodecName& c : k_decoder_codecs) {
        if (std::strcmp(c.name, name) == 0) {
            return c.fns;
        }
    }
    return nullptr;
}

int video_decoder_get_supported_codecs(char* buffer, int size)
{
    unsigned s = size > 0 ? static_cast<unsigned>(size) : 0;
    unsigned n = zv_text_append(buffer, s, "h264 ");
    n += zv_text_append(buffer + n, s - n, "h264uc ");
    n += zv_text_append(buffer + n, s - n, "h264_tip ");
    n += zv_text_append(buffer + n, s - n, "h261 h263 ");
    if (h265_decoder_fns.create) {
        n += zv_text_append(buffer + n, s - n, "h265 ");
    }
    if (webm_decoder_fns.create) {
        n += zv_text_append(buffer + n, s - n, "webm vp8 vp9 ");
    }
    if (svc_decoder_fns.create) {
        n += zv_text_append(buffer + n, s - n, "svc ");
    }
    return static_cast<int>(n);
}
