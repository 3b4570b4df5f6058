// Reads arbitrary bytes as an unescaped SPS or PPS payload (the first byte chooses the kind and
// whether 0xFF padding follows, as the decoder supplies it), dumps what was accepted and keeps
// it in a parameter-set store. The payload lies in a buffer of exactly its size plus padding.
#include "media/media_common/bitstream/bitstream.h"
#include "media/video/h264/h264_parameter_sets.h"

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size < 1 || size > 4096) {
        return 0;
    }
    bool pps_kind = (data[0] & 1) != 0;
    size_t padding = (data[0] & 2) ? 8 : 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    bytes.insert(bytes.end(), padding, 0xFF);
    bs_rd reader;
    bs_rd_init(&reader, bytes.data(), static_cast<int>(bytes.size() * 8));
    h264_parameter_sets store;
    h264_init_parameter_sets(&store, nullptr);
    if (pps_kind) {
        h264_pps* pps = h264_decode_pps(&reader, false);
        h264_dump_pps(pps);
        if (pps) {
            int id = static_cast<int>(pps->pps_id);
            h264_store_pps(&store, pps);
            h264_lookup_pps(&store, id);
        }
    } else {
        h264_sps* sps = h264_decode_sps(&reader, false);
        h264_dump_sps(sps);
        if (sps) {
            int id = static_cast<int>(sps->sps_id);
            h264_store_sps(&store, sps);
            h264_lookup_sps(&store, id);
        }
    }
    h264_destroy_parameter_sets(&store);
    return 0;
}
