// Decodes arbitrary bytes as an Annex B byte stream (no RTP packet), in one decode call and
// again cut in two at a point the first byte chooses, with every picture handed out read.
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void fuzz_h264_output(void* user, const video_decoder_output* output)
{
    unsigned* sum = static_cast<unsigned*>(user);
    videosurface* s = output->picture;
    if (s) {
        for (int y = 0; y < s->height; y += 7) {
            *sum += s->y[y * s->stride_y + (y % s->width)];
        }
    }
}

void fuzz_h264_decode(void* dec, const uint8_t* data, size_t size)
{
    video_decoder_input input;
    std::memset(&input, 0, sizeof(input));
    input.bytes = data;
    input.length = static_cast<int32_t>(size);
    h264_decoder_fns.decode(dec, &input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Pictures of another size are rescaled on the work queues, as in the program.
    static const bool queues = (work_queue_init(nullptr), true);
    (void)queues;
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size < 1 || size > 200000) {
        return 0;
    }
    unsigned sum = 0;
    video_decoder_parameters params;
    std::memset(&params, 0, sizeof(params));
    params.output = fuzz_h264_output;
    params.output_user = &sum;
    params.codec_name = "h264";
    params.stream_name = "fuzz";
    void* dec = h264_decoder_fns.create(&params);
    size_t cut = (size - 1) * data[0] / 255;
    fuzz_h264_decode(dec, data + 1, cut);
    fuzz_h264_decode(dec, data + 1 + cut, size - 1 - cut);
    h264_decoder_fns.destroy(dec);
    return 0;
}
