// Received layout information: the reader on arbitrary bytes (the first byte chooses whether
// the check value is skipped), then the record it gives written in each version, read back and
// dumped, as the decoder, the encoder and the debug output would.
#include "media/video/layout/layout_info.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size < 1 || size > 4096) {
        return 0;
    }
    layout_info* li =
        layout_info_deserialize(data + 1, static_cast<int>(size - 1), (data[0] & 1) != 0);
    if (!li) {
        return 0;
    }
    uint8_t out[4096];
    for (int version = 3; version <= 5; ++version) {
        li->preferred_tx_version = static_cast<uint8_t>(version);
        int supplement = static_cast<int>(((data[0] >> 1) & 7) < size ? (data[0] >> 1) & 7 : size);
        int n = layout_info_serialize(li, out, sizeof out, data, supplement, false, "fuzz");
        if (n > 0) {
            layout_info_serialize_verify(li, out, n);
        }
        layout_info_serialize(li, out, 24, nullptr, 0, true, "fuzz");
    }
    char text[8192];
    layout_info_dump(text, sizeof text, li);
    uint32_t uid = 0;
    bool valid = false;
    classify_layout(li, &uid, &valid);
    if (li->num_panes > 0) {
        layout_info_destroy(layout_info_passthrough_convert(li, 640, 360, (data[0] & 0x10) != 0));
    }
    layout_info_destroy(li);
    return 0;
}
