// Packet sequences through the H.261 and H.263 decoder wrappers. The first byte chooses the
// codec (bit 0: H.263), whether the node sets its option byte (bit 1) and whether the rest is
// also decoded as one buffer without RTP (bit 2); then each packet is a length byte and that
// many bytes of RTP datagram.
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/h261_h263/ipp_h261.h"
#include "media/video/h261_h263/ipp_h263.h"
#include "media/video/videosurface/videosurface.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void fuzz_h26x_output(void* user, const video_decoder_output* output)
{
    unsigned* sum = static_cast<unsigned*>(user);
    videosurface* s = output->picture;
    if (s) {
        for (int y = 0; y < s->height; y += 7) {
            *sum += s->y[y * s->stride_y + (y % s->width)] + s->u[(y / 2) * s->stride_uv];
        }
    }
    *sum += static_cast<unsigned>(output->error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Pictures of another size are rescaled on the work queues, as in the program.
    static const bool queues = (work_queue_init(nullptr), true);
    (void)queues;
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    static bool ready = [] {
        av_log_set_level(AV_LOG_QUIET);
        ipp_init(nullptr);
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 100000) {
        return 0;
    }
    const video_decoder_fns& fns = (data[0] & 1) ? ipp_h263_decoder_fns : ipp_h261_decoder_fns;
    unsigned sum = 0;
    video_decoder_parameters params;
    std::memset(&params, 0, sizeof(params));
    params.output = fuzz_h26x_output;
    params.output_user = &sum;
    params.node_sets_one = (data[0] & 2) ? 1 : 0;
    params.codec_name = "h26x";
    params.stream_name = "fuzz";
    void* dec = fns.create(&params);
    size_t pos = 1;
    while (pos < size) {
        size_t len = data[pos++];
        if (len > size - pos) {
            len = size - pos;
        }
        rtp_packet* pkt =
            rtp_packet_create_copy(nullptr, data + pos, static_cast<int>(len), "fuzz", false);
        video_decoder_input input{pkt, nullptr, 0};
        fns.decode(dec, &input);
        rtp_packet_destroy(pkt);
        pos += len;
    }
    if (data[0] & 4) {
        video_decoder_input input{nullptr, data + 1, static_cast<int32_t>(size - 1)};
        fns.decode(dec, &input);
    }
    fns.destroy(dec);
    return 0;
}
