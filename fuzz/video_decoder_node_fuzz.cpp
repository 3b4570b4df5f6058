// Feeds arbitrary packet sequences to a video decoder node configured for "h264" (payload type
// 96) and "h263" (payload type 34), with one consumer connected, so the node's codec switching,
// its receiver, its codec-output and codec-message handling and its outputs see them. Each record
// is a 2-byte payload length, a flag byte (bit 0: payload type 34, bit 1: skip a sequence
// number, bit 2: marker) and the payload.
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/video/video_decoder/video_decoder_node.h"

#include <cstdint>
#include <cstdio>

namespace {

int fuzz_node_push(void* context, videosurface*)
{
    ++*static_cast<unsigned*>(context);
    return 0;
}

void fuzz_node_send(void*, const uint8_t*, int, uint32_t) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started =
        (zv_media_environment_init(-1), work_queue_init(nullptr), ipp_init(nullptr), true);
    (void)started;
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size > 300000) {
        return 0;
    }
    media_environment* env = zv_media_get_default_media_environment();
    video_decoder* dec = video_decoder_create(env, nullptr, nullptr, fuzz_node_send, nullptr,
                                              nullptr, nullptr, "fuzz");
    video_codec_info h264{};
    h264.name = "h264";
    video_codec_info h263{};
    h263.name = "h263";
    video_decoder_configure(dec, 96, 255, &h264);
    video_decoder_configure(dec, 34, 255, &h263);
    unsigned pictures = 0;
    video_input input;
    video_input_init(&input);
    input.consumer_context = &pictures;
    input.push = fuzz_node_push;
    video_output* output = video_decoder_get_output(dec, 0);
    video_connect(output, &input);
    size_t at = 0;
    uint16_t seq = 100;
    uint32_t ts = 0;
    while (at + 3 <= size) {
        size_t n = static_cast<size_t>(data[at] << 8 | data[at + 1]);
        uint8_t flags = data[at + 2];
        at += 3;
        if (n > size - at) {
            n = size - at;
        }
        seq = static_cast<uint16_t>(seq + 1 + (flags >> 1 & 1));
        ts += 3000;
        rtp_packet* p = rtp_packet_create(env->rtp, flags & 1 ? 34 : 96, (flags & 4) != 0, seq, ts,
                                          0x1234, data + at, static_cast<int>(n));
        at += n;
        video_decoder_packet_rx(dec, p);
        rtp_packet_destroy(p);
        video_decoder_process(dec);
    }
    work_queue_execute_all();
    video_disconnect(output);
    video_input_destroy(&input);
    video_decoder_destroy(dec);
    return 0;
}
