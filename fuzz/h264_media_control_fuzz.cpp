// Walks arbitrary bytes as media-control messages and applies each to an H.264 decoder, as the
// SEI handler does with the messages of the far end's encoder.
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/h264/h264_decoder.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

void fuzz_unhandled(void* user, int, const uint8_t* bytes, int total)
{
    unsigned* sum = static_cast<unsigned*>(user);
    for (int i = 0; i < total; ++i) {
        *sum += bytes[i];
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Pictures of another size are rescaled on the work queues, as in the program.
    static const bool queues = (work_queue_init(nullptr), true);
    (void)queues;
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size > 65536) {
        return 0;
    }
    unsigned sum = 0;
    video_decoder_parameters params;
    std::memset(&params, 0, sizeof(params));
    params.unhandled_control = fuzz_unhandled;
    params.unhandled_control_user = &sum;
    params.stream_name = "fuzz";
    void* dec = h264_decoder_create(&params);
    std::vector<uint8_t> bytes(data, data + size);
    zv_media_control_container_iterate_raw("fuzz", bytes.data(), static_cast<int>(size), dec,
                                           h264_decoder_media_control_message);
    h264_decoder_destroy(dec);
    return 0;
}
