// 1200-byte RTP packets through the whole send path (packet builder, sender, pacer) into a UDP
// socket on loopback, against a bare sendmmsg loop of the same datagrams, in the same run. Both
// hand the kernel batches of 32 datagrams with sendmmsg, so the difference is the send path's
// own work; with SRTP on both protect every packet (the bare loop with the system SRTP library,
// each packet copied from its clear form first, as the send path protects a copy).
//
// The stream has no pacing bandwidth and the pacer runs on a simulated clock that moves one wheel
// bucket per batch, so every queued packet goes out at the run that follows its batch.
#include "bench/support/srtp_library_session.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_pacing.h"
#include "media/media_common/rtp/rtp_tx.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const int kLength = 1200;
const int kBatch = 32;

// A receiving socket nobody reads (loopback drops what does not fit) and a connected sender.
struct Loopback
{
    int rx = -1;
    int tx = -1;
    Loopback()
    {
        rx = ::socket(AF_INET, SOCK_DGRAM, 0);
        tx = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        ::bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(rx, reinterpret_cast<sockaddr*>(&a), &n);
        ::connect(tx, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~Loopback()
    {
        ::close(rx);
        ::close(tx);
    }
};

// Datagrams gathered by the pacer's output and handed over with one sendmmsg.
struct Batch
{
    int fd = -1;
    int count = 0;
    rtp_packet* held[kBatch];
    iovec iov[kBatch];
    mmsghdr msgs[kBatch];
    void add(rtp_packet* pkt)
    {
        held[count] = rtp_packet_reference(pkt);
        iov[count] = {pkt->data - pkt->used_prefix_bytes,
                      static_cast<size_t>(pkt->used_prefix_bytes + pkt->length)};
        std::memset(&msgs[count], 0, sizeof msgs[count]);
        msgs[count].msg_hdr.msg_iov = &iov[count];
        msgs[count].msg_hdr.msg_iovlen = 1;
        if (++count == kBatch) {
            flush();
        }
    }
    void flush()
    {
        if (count) {
            ::sendmmsg(fd, msgs, count, 0);
        }
        for (int i = 0; i < count; ++i) {
            rtp_packet_destroy(held[i]);
        }
        count = 0;
    }
};

media_environment* benchEnvironment()
{
    static media_environment env;
    if (!env.rtp) {
        zv_media_environment_init(0);
        media_environment* base = zv_media_get_default_media_environment();
        env.allocator = base->allocator;
        env.default_block_allocator = base->default_block_allocator;
        env.clock = media_clock_create(base->default_block_allocator, 2000, -1);
        env.afc = base->afc;
        platform_spin_lock_init(&env.lock);
        env.rtp = rtp_init(nullptr, env.clock, "bench rtp");
    }
    return &env;
}

void BM_BareSendmmsg(benchmark::State& state)
{
    bool srtp = state.range(0) != 0;
    Loopback link;
    // Clear RTP packets (version 2, payload type 96) and the datagrams that go out, with room
    // for the tag.
    std::vector<std::vector<uint8_t>> clear(kBatch, std::vector<uint8_t>(kLength, 0x5A));
    std::vector<std::vector<uint8_t>> datagrams(kBatch, std::vector<uint8_t>(kLength + 16));
    for (auto& packet : clear) {
        packet[0] = 0x80;
        packet[1] = 96;
    }
    unsigned char key[30];
    for (int i = 0; i < 30; ++i) {
        key[i] = static_cast<unsigned char>(i * 11);
    }
    SrtpLibrarySession library(key, true);
    iovec iov[kBatch];
    mmsghdr msgs[kBatch];
    uint16_t seq = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            int length = kLength;
            if (srtp) {
                std::memcpy(datagrams[i].data(), clear[i].data(), kLength);
                datagrams[i][2] = uint8_t(seq >> 8);
                datagrams[i][3] = uint8_t(seq);
                ++seq;
                library.protect(datagrams[i].data(), &length);
            }
            iov[i] = {srtp ? datagrams[i].data() : clear[i].data(), size_t(length)};
            std::memset(&msgs[i], 0, sizeof msgs[i]);
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        benchmark::DoNotOptimize(::sendmmsg(link.tx, msgs, kBatch, 0));
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * kLength);
}

void BM_SendPath(benchmark::State& state)
{
    bool srtp = state.range(0) != 0;
    media_environment* env = benchEnvironment();
    Loopback link;
    Batch batch;
    batch.fd = link.tx;
    env->rtp->pacing_output_context = &batch;
    env->rtp->pacing_output = [](void* b, rtp_packet* pkt) { static_cast<Batch*>(b)->add(pkt); };

    rtp_tx* tx = rtp_tx_create(env, "bench");
    rtp_tx_set_output_callback(tx, env->rtp, [](void* ctx, rtp_packet* pkt) {
        rtp_paced_send(static_cast<rtp_context*>(ctx), pkt);
        return RTP_OUTPUT_OK;
    });
    rtp_tx_set_is_video(tx, true);
    rtp_packet_builder* pb = rtp_tx_get_packet_builder(tx);
    rtp_packet_builder_set_payload_type(pb, 96);
    rtp_packet_builder_set_max_size(pb, kLength);
    // No pacing bandwidth: the loop sets the rate, and every packet still goes through the
    // pacer's wheel and run.
    rtp_packet_builder_set_tx_pacing_bandwidth(pb, 0);
    if (srtp) {
        unsigned char key[30];
        for (int i = 0; i < 30; ++i) {
            key[i] = static_cast<unsigned char>(i * 11);
        }
        rtp_tx_set_srtp(tx, 0, true, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80, key, 30);
    }
    std::vector<uint8_t> payload(kLength - 12, 0x5A);
    uint32_t ts = 0;
    for (auto _ : state) {
        rtp_packet_builder_set_timestamp(pb, ts += 3000, 1);
        for (int i = 0; i < kBatch; ++i) {
            int n = rtp_packet_max_allowed_payload_length(pb);
            std::memcpy(rtp_packet_data(pb, n), payload.data(), n);
            rtp_packet_bytes_written(pb, n);
            rtp_packet_end(pb, i == kBatch - 1, true, nullptr, 0);
        }
        media_clock_asynchronous_mode_advance(env->clock, 1500); // past one 128-tick bucket
        rtp_tx_packet_pacing_run(env->rtp);
        batch.flush();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(state.iterations() * kBatch * kLength);
    rtp_tx_destroy(tx);
    env->rtp->pacing_output = nullptr;
}

BENCHMARK(BM_BareSendmmsg)->Arg(0)->Arg(1)->ArgName("srtp");
BENCHMARK(BM_SendPath)->Arg(0)->ArgName("srtp");
BENCHMARK(BM_SendPath)->Arg(1)->ArgName("srtp");

} // namespace

BENCHMARK_MAIN();
