// Packet sequences through the whiteboard decoder's reassembly and the bundle reader: each packet
// is a length byte and that many bytes of RTP datagram; a length byte of 0 makes the next bytes
// (up to 255) the text of a well-formed fragment, with the part and last part taken from the
// two bytes before them, so that whole messages reach the reader.
#include "common/whiteboard/message.h"
#include "media/media_common/rtp/rtp.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/whiteboard/whiteboard_codec.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

void fuzz_whiteboard_output(void* user, const video_decoder_output* output)
{
    size_t* sum = static_cast<size_t*>(user);
    whiteboard::MessageBundle* bundle = whiteboard_surface_bundle(output->picture);
    if (bundle) {
        std::ostringstream os;
        bundle->write(os);
        *sum += os.str().size();
    }
}

void fuzz_whiteboard_packet(void* dec, const uint8_t* bytes, size_t length)
{
    rtp_packet* pkt =
        rtp_packet_create_copy(nullptr, bytes, static_cast<int>(length), "fuzz", false);
    video_decoder_input input{pkt, nullptr, 0};
    whiteboard_decoder_fns.decode(dec, &input);
    rtp_packet_destroy(pkt);
}

void fuzz_whiteboard_fragment(void* dec, uint8_t part, uint8_t last, const uint8_t* text,
                              size_t length)
{
    std::vector<uint8_t> pkt = {0x80, 120, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const uint8_t header[6] = {0, uint8_t(length), 0, part, 0, last};
    pkt.insert(pkt.end(), header, header + 6);
    pkt.insert(pkt.end(), text, text + length);
    fuzz_whiteboard_packet(dec, pkt.data(), pkt.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    if (size > 200000) {
        return 0;
    }
    size_t sum = 0;
    video_decoder_parameters params;
    std::memset(&params, 0, sizeof(params));
    params.output = fuzz_whiteboard_output;
    params.output_user = &sum;
    void* dec = whiteboard_decoder_fns.create(&params);
    size_t pos = 0;
    while (pos < size) {
        size_t len = data[pos++];
        if (len == 0) {
            if (size - pos < 3) {
                break;
            }
            uint8_t part = data[pos];
            uint8_t last = data[pos + 1];
            len = data[pos + 2];
            pos += 3;
            if (len > size - pos) {
                len = size - pos;
            }
            fuzz_whiteboard_fragment(dec, part, last, data + pos, len);
            pos += len;
            continue;
        }
        if (len > size - pos) {
            len = size - pos;
        }
        fuzz_whiteboard_packet(dec, data + pos, len);
        pos += len;
    }
    whiteboard_decoder_fns.destroy(dec);
    return 0;
}
