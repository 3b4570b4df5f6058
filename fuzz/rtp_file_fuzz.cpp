// Replays arbitrary bytes as an RTP dump file: the reader's steps (rewriting, looping), the file
// length and random access by offset. Nothing in the file may stop the process.
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_file.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

void onFuzzPacket(void* context, rtp_packet* pkt)
{
    *static_cast<int*>(context) += pkt->length;
}

void onFuzzEnd(void*) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = "/tmp/zv_rtp_file_fuzz_" + std::to_string(getpid()) + ".rtp";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        return 0;
    }
    if (size > 0) {
        fwrite(data, 1, size, f);
    }
    fclose(f);
    int bytes = 0;
    rtp_file_reader* rd = rtp_file_reader_create(nullptr, path.c_str(), &bytes, onFuzzPacket,
                                                 onFuzzEnd, false, false, true);
    for (int step = 0; rd && step < 8; ++step) {
        rtp_file_reader_run(rd);
    }
    rtp_file_reader_destroy(rd);
    rtp_file_length_milliseconds(path.c_str());
    unsigned offset = 0;
    uint64_t time = 0;
    for (int i = 0; i < 16; ++i) {
        rtp_packet* pkt = rtp_file_get_packet(path.c_str(), &offset, &time);
        if (!pkt) {
            break;
        }
        rtp_packet_destroy(pkt);
    }
    unlink(path.c_str());
    return 0;
}
