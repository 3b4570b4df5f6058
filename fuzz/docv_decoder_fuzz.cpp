// Packet sequences through the still-image decoder: each packet is a length byte (0: 600
// packets of one byte, to pass the store's limit) and that many bytes of RTP datagram.
#include "media/media_common/rtp/rtp.h"
#include "media/video/docv/docv.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void fuzz_docv_output(void* user, const video_decoder_output* output)
{
    unsigned* sum = static_cast<unsigned*>(user);
    if (output->picture) {
        *sum += static_cast<unsigned>(output->picture->width + output->picture->height);
    }
}

void fuzz_docv_packet(void* dec, const uint8_t* bytes, size_t length)
{
    rtp_packet* pkt =
        rtp_packet_create_copy(nullptr, bytes, static_cast<int>(length), "fuzz", false);
    video_decoder_input input{pkt, nullptr, 0};
    docv_decoder_fns.decode(dec, &input);
    rtp_packet_destroy(pkt);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size > 200000) {
        return 0;
    }
    unsigned sum = 0;
    video_decoder_parameters params;
    std::memset(&params, 0, sizeof(params));
    params.output = fuzz_docv_output;
    params.output_user = &sum;
    void* dec = docv_decoder_fns.create(&params);
    size_t pos = 0;
    while (pos < size) {
        size_t len = data[pos++];
        if (len == 0) {
            const uint8_t header[12] = {0x80, 26, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
            for (int i = 0; i < 600; ++i) {
                fuzz_docv_packet(dec, header, sizeof header);
            }
            continue;
        }
        if (len > size - pos) {
            len = size - pos;
        }
        fuzz_docv_packet(dec, data + pos, len);
        pos += len;
    }
    docv_decoder_fns.destroy(dec);
    return 0;
}
