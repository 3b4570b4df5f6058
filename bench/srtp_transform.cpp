// Our SRTP transform against the system SRTP library on the same packets in the same run:
// protect and unprotect of 160- and 1200-byte packets (AES-128 counter mode, 80-bit tag), and the
// SRTP context's srtp_process with its packet copy beside them.
#include "media/media_common/encryption/srtp_transform.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/zv_srtp.h"

#include <benchmark/benchmark.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <vector>

namespace {

const uint32_t kSsrc = 0x5EED;
const int kRing = 8192;

std::vector<uint8_t> benchKey()
{
    std::vector<uint8_t> key(30);
    for (int i = 0; i < 30; ++i) {
        key[i] = static_cast<uint8_t>(3 * i + 1);
    }
    return key;
}

std::vector<uint8_t> benchPacket(int payload, uint16_t seq)
{
    std::vector<uint8_t> p(12 + payload + 16, 0);
    p[0] = 0x80;
    p[1] = 0x60;
    p[2] = static_cast<uint8_t>(seq >> 8);
    p[3] = static_cast<uint8_t>(seq);
    p[8] = 0;
    p[9] = 0;
    p[10] = static_cast<uint8_t>(kSsrc >> 8);
    p[11] = static_cast<uint8_t>(kSsrc);
    for (int i = 0; i < payload; ++i) {
        p[12 + i] = static_cast<uint8_t>(i);
    }
    return p;
}

// Thin handles over both libraries' sessions of one policy.
struct OurBenchSession
{
    explicit OurBenchSession(const std::vector<uint8_t>& key)
    {
        zvsrtp::srtp_policy_t policy = {};
        zvsrtp::crypto_policy_set_from_profile_for_rtp(&policy.rtp,
                                                       zvsrtp::srtp_profile_aes128_cm_sha1_80);
        zvsrtp::crypto_policy_set_from_profile_for_rtcp(&policy.rtcp,
                                                        zvsrtp::srtp_profile_aes128_cm_sha1_80);
        policy.ssrc.type = zvsrtp::ssrc_specific;
        policy.ssrc.value = kSsrc;
        policy.key = key.data();
        zvsrtp::srtp_create(&session, &policy);
    }
    ~OurBenchSession() { zvsrtp::srtp_dealloc(session); }
    int protect(uint8_t* p, int* len) { return zvsrtp::srtp_protect(session, p, len); }
    int unprotect(uint8_t* p, int* len) { return zvsrtp::srtp_unprotect(session, p, len); }
    zvsrtp::srtp_t session = nullptr;
};

struct LibBenchSession
{
    explicit LibBenchSession(const std::vector<uint8_t>& key)
    {
        static bool initialised = (srtp_init(), true);
        (void)initialised;
        srtp_policy_t policy;
        std::memset(&policy, 0, sizeof(policy));
        srtp_crypto_policy_set_rtp_default(&policy.rtp);
        srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
        policy.ssrc.type = ssrc_specific;
        policy.ssrc.value = kSsrc;
        policy.key = const_cast<unsigned char*>(key.data());
        policy.window_size = 128;
        srtp_create(&session, &policy);
    }
    ~LibBenchSession() { srtp_dealloc(session); }
    int protect(uint8_t* p, int* len) { return ::srtp_protect(session, p, len); }
    int unprotect(uint8_t* p, int* len) { return ::srtp_unprotect(session, p, len); }
    srtp_t session = nullptr;
};

template <typename Session> void BM_Protect(benchmark::State& state)
{
    const int payload = static_cast<int>(state.range(0));
    std::vector<uint8_t> key = benchKey();
    Session session(key);
    std::vector<uint8_t> clear = benchPacket(payload, 0);
    std::vector<uint8_t> buffer(clear.size());
    uint16_t seq = 0;
    for (auto _ : state) {
        std::memcpy(buffer.data(), clear.data(), clear.size());
        buffer[2] = static_cast<uint8_t>(seq >> 8);
        buffer[3] = static_cast<uint8_t>(seq);
        ++seq;
        int len = 12 + payload;
        if (session.protect(buffer.data(), &len) != 0) {
            state.SkipWithError("protect failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * payload);
}

template <typename Session> void BM_Unprotect(benchmark::State& state)
{
    const int payload = static_cast<int>(state.range(0));
    std::vector<uint8_t> key = benchKey();
    // A ring of protected packets; the receive session starts again at each pass.
    std::vector<std::vector<uint8_t>> ring;
    {
        Session tx(key);
        for (int i = 0; i < kRing; ++i) {
            std::vector<uint8_t> p = benchPacket(payload, static_cast<uint16_t>(i));
            int len = 12 + payload;
            tx.protect(p.data(), &len);
            p.resize(len);
            ring.push_back(p);
        }
    }
    std::vector<uint8_t> buffer(12 + payload + 16);
    Session* rx = new Session(key);
    int at = 0;
    for (auto _ : state) {
        if (at == kRing) {
            state.PauseTiming();
            delete rx;
            rx = new Session(key);
            at = 0;
            state.ResumeTiming();
        }
        const std::vector<uint8_t>& p = ring[at++];
        std::memcpy(buffer.data(), p.data(), p.size());
        int len = static_cast<int>(p.size());
        if (rx->unprotect(buffer.data(), &len) != 0) {
            state.SkipWithError("unprotect failed");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    delete rx;
    state.SetBytesProcessed(state.iterations() * payload);
}

// The SRTP context as the sender uses it: one pool copy per packet, then protect.
void BM_SrtpProcessProtect(benchmark::State& state)
{
    const int payload = static_cast<int>(state.range(0));
    std::vector<uint8_t> key = benchKey();
    srtp_context* ctx = srtp_context_create(nullptr, true, "bench");
    srtp_context_configure(ctx, kSsrc, false, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80, key.data(), 30);
    std::vector<uint8_t> clear = benchPacket(payload, 0);
    rtp_packet* pkt = rtp_packet_create_copy(nullptr, clear.data(), 12 + payload, "bench", false);
    uint16_t seq = 0;
    for (auto _ : state) {
        rtp_packet_rewrite_sequence_number(pkt, seq++);
        rtp_packet* out = srtp_process(ctx, pkt);
        if (!out) {
            state.SkipWithError("srtp_process failed");
            break;
        }
        rtp_packet_destroy(out);
    }
    rtp_packet_destroy(pkt);
    srtp_context_destroy(ctx);
    state.SetBytesProcessed(state.iterations() * payload);
}

BENCHMARK_TEMPLATE(BM_Protect, OurBenchSession)->Arg(160)->Arg(1200);
BENCHMARK_TEMPLATE(BM_Protect, LibBenchSession)->Arg(160)->Arg(1200);
BENCHMARK_TEMPLATE(BM_Unprotect, OurBenchSession)->Arg(160)->Arg(1200);
BENCHMARK_TEMPLATE(BM_Unprotect, LibBenchSession)->Arg(160)->Arg(1200);
BENCHMARK(BM_SrtpProcessProtect)->Arg(160)->Arg(1200);

} // namespace

BENCHMARK_MAIN();
