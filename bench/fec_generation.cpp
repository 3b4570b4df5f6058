// FEC generation over 16 packets of 1200 bytes (the whole FEC packet, header included) against
// a plain byte-by-byte XOR of the same packets, in the same run. The generator XORs a machine
// word at a time, so it should stay well ahead of the byte loop although it also builds the
// header and allocates the packet.
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rfc5109.h"
#include "media/media_common/rtp/rtp.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

const int kPackets = 16;
const int kLength = 1200;

struct Packets
{
    rtp_context* ctx;
    rtp_packet* packets[kPackets];
};

Packets& packets()
{
    static Packets made = [] {
        zv_media_environment_init(0);
        Packets p;
        p.ctx = zv_media_get_default_rtp_context();
        std::vector<uint8_t> payload(kLength - 12);
        for (int i = 0; i < kPackets; ++i) {
            for (size_t k = 0; k < payload.size(); ++k) {
                payload[k] = uint8_t(k * 13 + i);
            }
            p.packets[i] = rtp_packet_create(p.ctx, 96, false, 100 + i, 3000, 0xBE4C,
                                             payload.data(), int(payload.size()));
        }
        return p;
    }();
    return made;
}

// Kept a byte loop: the comparison is with what an unvectorised XOR costs.
__attribute__((optimize("no-tree-vectorize"))) void byteXor(uint8_t* dst, const uint8_t* src,
                                                            int length)
{
    for (int i = 0; i < length; ++i) {
        dst[i] ^= src[i];
    }
}

void BM_FecGeneratePacket(benchmark::State& state)
{
    Packets& p = packets();
    for (auto _ : state) {
        rtp_packet* fec = generate_fec_packet(p.ctx, p.packets, kPackets);
        benchmark::DoNotOptimize(fec->data);
        rtp_packet_destroy(fec);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPackets * kLength);
}

void BM_PlainByteXor(benchmark::State& state)
{
    Packets& p = packets();
    std::vector<uint8_t> out(kLength);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0);
        for (int i = 0; i < kPackets; ++i) {
            byteXor(out.data(), p.packets[i]->data, p.packets[i]->length);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPackets * kLength);
}

} // namespace

BENCHMARK(BM_FecGeneratePacket);
BENCHMARK(BM_PlainByteXor);

BENCHMARK_MAIN();
