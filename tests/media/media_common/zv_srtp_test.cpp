// The SRTP context: policy handling, processing of rtp_packets, the packet index, failure lines,
// and a live SRTP peer (ffmpeg) sending a sine as mu-law.
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/zv_srtp.h"
#include "tests/media/media_common/srtp_oracle.h"
#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

struct SrtpContextHolder
{
    explicit SrtpContextHolder(bool send, const char* name = "test")
        : ctx(srtp_context_create(nullptr, send, name))
    {
    }
    ~SrtpContextHolder() { srtp_context_destroy(ctx); }
    srtp_context* ctx;
};

rtp_packet* packetFor(uint16_t seq, uint32_t ssrc, int payload = 160)
{
    Bytes bytes = makeRtpBytes({seq, ssrc, 0, 0, payload, uint8_t(seq)});
    return rtp_packet_create_copy(nullptr, bytes.data(), static_cast<int>(bytes.size()), "test",
                                  false);
}

Bytes bytesOf(rtp_packet* pkt)
{
    return Bytes(pkt->data, pkt->data + pkt->length);
}

TEST(ZvSrtpContext, PolicyReplacementResetAndLimits)
{
    Bytes key = makeKey(30, 1);
    SrtpContextHolder tx(true);
    EXPECT_TRUE(srtp_context_configure(tx.ctx, 0, true, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80,
                                       key.data(), 30));
    EXPECT_TRUE(srtp_context_configure(tx.ctx, 0, true, ZV_SRTP_PROFILE_AES_128_CM_SHA1_32,
                                       key.data(), 30));
    EXPECT_EQ(1, tx.ctx->num_policies);
    EXPECT_TRUE(tx.ctx->wildcard);
    EXPECT_EQ(10, srtp_get_tag_length(tx.ctx));

    testing::internal::CaptureStdout();
    EXPECT_TRUE(srtp_context_configure(tx.ctx, 5, false, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80,
                                       key.data(), 30));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("srtp: fixed SSRC after wildcard SSRC, resetting"));
    EXPECT_EQ(1, tx.ctx->num_policies);
    EXPECT_FALSE(tx.ctx->wildcard);

    for (unsigned ssrc = 6; ssrc <= 9; ++ssrc) {
        srtp_context_configure(tx.ctx, ssrc, false, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80, key.data(),
                               30);
    }
    EXPECT_EQ(4, tx.ctx->num_policies);          // the fifth is ignored
    EXPECT_EQ(8u, tx.ctx->policy[3].ssrc.value); // 5, 6, 7, 8: 9 was the fifth

    // Refused before anything changes, with no key byte in the line.
    Bytes key46 = makeKey(46, 1);
    const struct
    {
        zv_srtp_profile profile;
        const Bytes* key;
        int length;
    } refused[] = {{ZV_SRTP_PROFILE_NONE, &key, 30},
                   {ZV_SRTP_PROFILE_AES_NULL_SHA1_32, &key, 30},
                   {static_cast<zv_srtp_profile>(9), &key, 30},
                   {ZV_SRTP_PROFILE_AES_256_CM_SHA1_80, &key, 30},
                   {ZV_SRTP_PROFILE_AES_128_CM_SHA1_80, &key46, 46}};
    SrtpContextHolder rx(false);
    for (const auto& r : refused) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(srtp_context_configure(rx.ctx, 1, false, r.profile, r.key->data(), r.length));
        out = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, out.find("configure refused, profile " +
                                              std::to_string(static_cast<unsigned>(r.profile)) +
                                              " key length " + std::to_string(r.length)))
            << out;
        EXPECT_EQ(0, rx.ctx->num_policies);
        EXPECT_EQ(nullptr, rx.ctx->session);
    }
    EXPECT_EQ(0, srtp_get_tag_length(rx.ctx));

    // Without policies (also after a reset) packets pass through, flagged done.
    rtp_packet* pkt = packetFor(1, 5);
    rtp_packet* same = srtp_process(rx.ctx, pkt);
    EXPECT_EQ(pkt, same);
    EXPECT_TRUE(same->flags & RTP_PACKET_SRTP_DONE);
    rtp_packet_destroy(same);
    srtp_context_reset(tx.ctx);
    pkt->flags &= ~static_cast<uint32_t>(RTP_PACKET_SRTP_DONE);
    same = srtp_process(tx.ctx, pkt);
    EXPECT_EQ(pkt, same);
    rtp_packet_destroy(same);
    rtp_packet_destroy(pkt);

    EXPECT_EQ(ZV_SRTP_PROFILE_AES_256_CM_SHA1_32,
              zv_srtp_profile_from_name("SRTP_AES_256_CM_SHA1_32"));
    EXPECT_EQ(ZV_SRTP_PROFILE_NONE, zv_srtp_profile_from_name("SRTP_AES_999"));
}

// Packets protected by our context are what the system library protects, and come back through
// a receive context; the trailer of the packet builder stays clear.
TEST(ZvSrtpContext, ProcessesPacketsAndKeepsTheClearTrailer)
{
    const uint32_t ssrc = 0x1234;
    Bytes key = makeKey(46, 4);
    SrtpContextHolder tx(true), rx(false);
    ASSERT_TRUE(srtp_context_configure(tx.ctx, ssrc, false, ZV_SRTP_PROFILE_AES_256_CM_SHA1_80,
                                       key.data(), 46));
    ASSERT_TRUE(srtp_context_configure(rx.ctx, 0, true, ZV_SRTP_PROFILE_AES_256_CM_SHA1_80,
                                       key.data(), 46));
    SrtpOracle lib(3, key, ssrc, false, true);
    for (uint16_t seq = 0; seq < 3; ++seq) {
        rtp_packet* pkt = packetFor(seq, ssrc, 100);
        pkt->used_prefix_bytes = 4;
        Bytes clear = bytesOf(pkt);
        Bytes theirs = clear;
        ASSERT_EQ(0, lib.protect(theirs));
        pkt->trailing_clear_bytes = seq == 2 ? 4 : 0;
        rtp_packet* out = srtp_process(tx.ctx, pkt);
        ASSERT_NE(nullptr, out);
        EXPECT_NE(pkt, out);
        EXPECT_EQ(4, out->used_prefix_bytes);
        EXPECT_TRUE(out->flags & RTP_PACKET_SRTP_DONE);
        Bytes sent = bytesOf(out);
        if (seq < 2) {
            EXPECT_EQ(theirs, sent);
        } else {
            EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + 12 + 96, theirs.begin()));
            EXPECT_TRUE(std::equal(sent.begin() + 108, sent.begin() + 112, clear.begin() + 108));
        }
        out->flags &= ~static_cast<uint32_t>(RTP_PACKET_SRTP_DONE);
        rtp_packet* back = srtp_process(rx.ctx, out);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(clear, bytesOf(back));
        rtp_packet_destroy(back);
        rtp_packet_destroy(out);
        rtp_packet_destroy(pkt);
    }
}

TEST(ZvSrtpContext, PacketIndexAfterSeventyThousandPackets)
{
    const uint32_t ssrc = 0xABCD;
    Bytes key = makeKey(30, 8);
    SrtpContextHolder tx(true), rx(false);
    ASSERT_TRUE(srtp_context_configure(tx.ctx, 0, true, ZV_SRTP_PROFILE_AES_128_CM_SHA1_32,
                                       key.data(), 30));
    ASSERT_TRUE(srtp_context_configure(rx.ctx, ssrc, false, ZV_SRTP_PROFILE_AES_128_CM_SHA1_32,
                                       key.data(), 30));
    unsigned value = 0;
    EXPECT_FALSE(srtp_context_get_roc(tx.ctx, ssrc, &value)); // no stream cloned yet
    const int count = 70000;
    rtp_packet* last = nullptr;
    for (int i = 0; i < count; ++i) {
        rtp_packet* pkt = packetFor(static_cast<uint16_t>(i), ssrc, 20);
        rtp_packet* out = srtp_process(tx.ctx, pkt);
        ASSERT_NE(nullptr, out);
        out->flags &= ~static_cast<uint32_t>(RTP_PACKET_SRTP_DONE); // as if from the network
        if (i % 1000 == 0 || i == count - 1) {
            rtp_packet* back = srtp_process(rx.ctx, out);
            ASSERT_NE(nullptr, back) << i;
            rtp_packet_destroy(back);
        }
        rtp_packet_destroy(pkt);
        rtp_packet_safe_destroy(&last);
        last = out;
    }
    const unsigned expected = 65536 + (count - 1) % 65536;
    ASSERT_TRUE(srtp_context_get_roc(tx.ctx, ssrc, &value));
    EXPECT_EQ(expected, value);
    ASSERT_TRUE(srtp_context_get_roc(rx.ctx, ssrc, &value));
    EXPECT_EQ(expected, value);
    // Setting the index back clears the replay window: the last packet is taken again.
    rtp_packet* replay = srtp_process(rx.ctx, last);
    EXPECT_EQ(nullptr, replay);
    ASSERT_TRUE(srtp_context_set_roc(rx.ctx, ssrc, expected - 1));
    replay = srtp_process(rx.ctx, last);
    EXPECT_NE(nullptr, replay);
    rtp_packet_destroy(replay);
    rtp_packet_destroy(last);
    EXPECT_FALSE(srtp_context_set_roc(rx.ctx, ssrc + 1, 5));
}

// One failure line per 64 successive failures; "now ok" only after more than ten.
TEST(ZvSrtpContext, FailureLinesAreRateLimited)
{
    const uint32_t ssrc = 0x99;
    Bytes key = makeKey(30, 2), wrong = makeKey(30, 3);
    SrtpContextHolder tx(true, "tx"), bad_tx(true, "bad");
    ASSERT_TRUE(srtp_context_configure(tx.ctx, ssrc, false, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80,
                                       key.data(), 30));
    ASSERT_TRUE(srtp_context_configure(bad_tx.ctx, ssrc, false, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80,
                                       wrong.data(), 30));
    const struct
    {
        int failures;
        int failure_lines;
        bool now_ok;
    } cases[] = {{10, 1, false}, {11, 1, true}, {65, 2, true}};
    uint16_t seq = 0;
    for (const auto& c : cases) {
        SrtpContextHolder rx(false, "rx");
        ASSERT_TRUE(srtp_context_configure(rx.ctx, ssrc, false, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80,
                                           key.data(), 30));
        testing::internal::CaptureStdout();
        for (int i = 0; i <= c.failures; ++i) {
            bool good = i == c.failures;
            rtp_packet* pkt = packetFor(seq++, ssrc, 40);
            rtp_packet* out = srtp_process(good ? tx.ctx : bad_tx.ctx, pkt);
            out->flags &= ~static_cast<uint32_t>(RTP_PACKET_SRTP_DONE);
            rtp_packet* back = srtp_process(rx.ctx, out);
            EXPECT_EQ(good, back != nullptr);
            rtp_packet_destroy(back);
            rtp_packet_destroy(out);
            rtp_packet_destroy(pkt);
        }
        std::string out = testing::internal::GetCapturedStdout();
        int lines = 0;
        for (size_t at = out.find("srtp rx decryption failed err 7"); at != std::string::npos;
             at = out.find("srtp rx decryption failed", at + 1)) {
            ++lines;
        }
        EXPECT_EQ(c.failure_lines, lines) << c.failures << ":\n" << out;
        EXPECT_EQ(c.now_ok, out.find("decryption now ok") != std::string::npos) << c.failures;
    }
}

std::string base64(const Bytes& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), bytes.data(),
                            static_cast<int>(bytes.size()));
    out.resize(n);
    return out;
}

int muLawToLinear(uint8_t u)
{
    u = static_cast<uint8_t>(~u);
    int t = ((u & 0x0F) << 3) + 0x84;
    t <<= (u & 0x70) >> 4;
    return (u & 0x80) ? 0x84 - t : t - 0x84;
}

// ffmpeg sends a 1 kHz sine at 8 kHz as SRTP; every datagram unprotects with a wildcard
// receive context and its payload is a 1 kHz sine.
TEST(ZvSrtpLivePeer, FfmpegSineUnprotects)
{
    if (!zvtest::haveProgram("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    socklen_t len = sizeof(addr);
    getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    // ffmpeg may take many seconds to start on a loaded machine: while it runs and has sent
    // nothing the wait goes on (up to two minutes); once it sends, a second of silence means it
    // has finished.
    timeval timeout = {1, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    unsigned short port = ntohs(addr.sin_port);

    Bytes key = makeKey(30, 0x33);
    zvtest::TempDir dir;
    zvtest::ChildProcess ffmpeg;
    ASSERT_TRUE(
        ffmpeg.start({"ffmpeg", "-hide_banner", "-nostdin", "-re", "-f", "lavfi", "-i",
                      "sine=frequency=1000:sample_rate=8000:duration=0.6", "-c:a", "pcm_mulaw",
                      "-f", "rtp", "-srtp_out_suite", "AES_CM_128_HMAC_SHA1_80", "-srtp_out_params",
                      base64(key), "srtp://127.0.0.1:" + std::to_string(port)},
                     dir.file("ffmpeg.log")));
    SrtpContextHolder rx(false, "ffmpeg");
    ASSERT_TRUE(srtp_context_configure(rx.ctx, 0, true, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80,
                                       key.data(), 30));
    int packets = 0;
    int samples = 0;
    uint8_t buffer[2048];
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        ssize_t n = recv(sock, buffer, sizeof(buffer), 0);
        if (n <= 0 && packets == 0 && ffmpeg.running() &&
            std::chrono::steady_clock::now() - started < std::chrono::minutes(2)) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        rtp_packet* pkt =
            rtp_packet_create_copy(nullptr, buffer, static_cast<int>(n), "peer", false);
        rtp_packet* clear = srtp_process(rx.ctx, pkt);
        ASSERT_NE(nullptr, clear) << "datagram " << packets;
        rtp_packet_destroy(pkt);
        ++packets;
        EXPECT_EQ(0, clear->payload_type); // PCMU
        // Fit a 1 kHz sine to the payload: nearly all of its energy lies in it.
        const uint8_t* payload = clear->data + clear->header_length;
        int count = clear->length - clear->header_length;
        double c = 0, s = 0, energy = 0;
        for (int i = 0; i < count; ++i) {
            double x = muLawToLinear(payload[i]);
            c += x * std::cos(2 * M_PI * i / 8);
            s += x * std::sin(2 * M_PI * i / 8);
            energy += x * x;
        }
        double fitted = 2 * (c * c + s * s) / count;
        EXPECT_GT(fitted, 0.98 * energy) << "datagram " << packets;
        EXPECT_GT(energy / count, 1e6) << "datagram " << packets; // not silence
        samples += count;
        rtp_packet_destroy(clear);
    }
    close(sock);
    EXPECT_GE(packets, 2);
    EXPECT_GE(samples, 4000) << ffmpeg.log();
}

} // namespace
