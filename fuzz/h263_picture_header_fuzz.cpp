// Bytes through the H.263 picture-header reader: every start code found is parsed, and what
// was read is checked against its own limits.
#include "platform/image_library/ippvc_decoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    _h263_Info info;
    std::memset(&info, 0, sizeof(info));
    info.buffer = data;
    info.buffer_end = data + size;
    info.current = data;
    for (int pictures = 0; pictures < 64 && info.buffer_end - info.current >= 4; ++pictures) {
        if (!h263_SeekStartCodePtr(&info)) {
            break;
        }
        const uint8_t* before = info.current;
        if (h263_Parse_PictureHeader(&info) == 0) {
            const h263_picture_header& h = info.header;
            if (h.width < 0 || h.width > 2048 || h.height < 0 || h.height > 2048 ||
                h.picture_coding_type < 0 || h.picture_coding_type > 5) {
                std::abort();
            }
        }
        if (info.current <= before) {
            std::abort();
        }
    }
    return 0;
}
