// The framework's video codecs: every row the video decoder and encoder objects may name in a
// "configure" message, searched in this order. The rows are never changed: the objects amend a
// copy.
#include "media/media_framework/kinds/mf_video_decoder.h"

#include <cstring>

namespace {

// name, bit rate, CABAC, discardable frames, frame skipping, VP8 family, TIP restricted media,
// TIP video refresh byte, reliable transmission, packetization mode, width and height
// alignment, accepted pixel formats.
const video_codec_info mf_video_codecs[] = {
    {"h264", 1000000, 0, 1, 1, 0, 0, 0, 0, 0, 2, 2, 0x132},
    {"h264hp", 1000000, 0, 1, 1, 0, 0, 0, 0, 0, 2, 2, 0x132},
    {"h264uc", 1000000, 0, 0, 1, 0, 1, 0, 0, 0, 2, 2, 0x132},
    {"h263", 384000, 0, 0, 1, 0, 0, 0, 0, 0, 16, 16, 0x2},
    {"h261", 384000, 0, 0, 1, 0, 0, 0, 0, 0, 16, 16, 0x22},
    {"webm", 384000, 0, 0, 1, 1, 0, 0, 0, 0, 4, 4, 0x2},
    {"h265", 384000, 0, 0, 1, 0, 0, 0, 0, 0, 2, 2, 0x2},
    {"docv", 384000, 0, 0, 1, 0, 0, 0, 0, 0, 16, 16, 0xa},
    {"svc", 384000, 0, 0, 1, 0, 0, 0, 0, 0, 2, 2, 0x2},
    {"rtv", 384000, 0, 0, 1, 0, 0, 0, 0, 0, 16, 8, 0x132},
    {"vc1", 384000, 0, 0, 1, 0, 0, 0, 0, 0, 16, 8, 0x132},
    {"h264_tip", 1000000, 0, 0, 1, 0, 0, 0, 0, 0, 2, 2, 0x132},
    {"vp8", 384000, 0, 0, 1, 1, 0, 0, 0, 0, 4, 4, 0x2},
    {"vp9", 384000, 0, 0, 1, 1, 0, 0, 0, 0, 4, 4, 0x2},
    {"o-wb", 384000, 0, 0, 0, 0, 0, 0, 1, 0, 4, 4, 0x8000},
};

} // namespace

const video_codec_info* mf_find_video_codec(const char* name)
{
    for (const video_codec_info& row : mf_video_codecs) {
        if (strcmp(row.name, name) == 0) {
            return &row;
        }
    }
    return nullptr;
}
