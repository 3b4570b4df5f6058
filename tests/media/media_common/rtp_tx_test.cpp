// The RTP sender: automatic and encoder-driven FEC with its prefix, the TURN ChannelData prefix,
// SRTP failures, recording, the retransmission header and the report lines; then real peers on
// loopback: GStreamer decodes a sox tone sent through builder, sender, pacer and a UDP socket,
// in the clear and over SRTP, and tshark reads the stream's headers, elements and ChannelData.
#include "media/media_common/rtp/rtp_tx.h"

#include "common/zv_ntp/zv_ntp.h"
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/rtp/rfc5109.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_file.h"
#include "media/media_common/rtp/rtp_packet_pacing.h"
#include "media/media_common/rtp/rtp_retransmission.h"
#include "tests/media/media_common/rtp_send_env.h"
#include "tests/support/audio_peer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

typedef std::vector<uint8_t> Bytes;

const unsigned kSsrc = 0x2000;

Bytes testKey()
{
    Bytes key(30);
    for (int i = 0; i < 30; ++i) {
        key[i] = static_cast<uint8_t>(0x30 + 7 * i);
    }
    return key;
}

// The cases below are lambdas over the fixture, so its helpers are public.
class Sender : public ::testing::Test
{
public:
    void SetUp() override
    {
        m_env = zvtest::sendEnvironment(true);
        m_tx = rtp_tx_create(m_env, "tx");
        ASSERT_NE(nullptr, m_tx);
        rtp_tx_set_output_callback(m_tx, this, [](void* self, rtp_packet* pkt) {
            static_cast<Sender*>(self)->m_out.push_back(rtp_packet_reference(pkt));
            return RTP_OUTPUT_OK;
        });
        m_pb = rtp_tx_get_packet_builder(m_tx);
        rtp_tx_set_ssrc(m_tx, kSsrc);
        rtp_tx_set_is_video(m_tx, true);
        rtp_packet_builder_set_payload_type(m_pb, 96);
        rtp_packet_builder_set_sequence_number(m_pb, 0);
        rtp_packet_builder_set_timestamp(m_pb, 0, 1);
        rtp_tx_debug_additional_skew_ms = 0;
    }
    void TearDown() override
    {
        clearOutput();
        rtp_tx_destroy(m_tx);
        rtp_tx_debug_additional_skew_ms = 0;
    }
    void clearOutput()
    {
        for (rtp_packet* pkt : m_out) {
            rtp_packet_destroy(pkt);
        }
        m_out.clear();
    }
    // One packet of n payload bytes, optionally with an encoder FEC mask.
    void packet(int n = 40, unsigned fec_mask = 0)
    {
        uint8_t* p = rtp_packet_data(m_pb, n);
        for (int i = 0; i < n; ++i) {
            p[i] = static_cast<uint8_t>(m_sent * 13 + i);
        }
        rtp_packet_bytes_written(m_pb, n);
        if (fec_mask) {
            rtp_packet_builder_set_fec(m_pb, fec_mask);
        }
        rtp_packet_end(m_pb, false, true, nullptr, 0);
        ++m_sent;
    }
    std::string stats(bool reset = false)
    {
        char buf[1024];
        unsigned n = rtp_tx_get_stats(m_tx, buf, sizeof buf, reset);
        return std::string(buf, n);
    }
    std::vector<bool> fecPattern()
    {
        std::vector<bool> out;
        for (rtp_packet* pkt : m_out) {
            out.push_back((pkt->flags & RTP_PACKET_IS_FEC) != 0);
        }
        return out;
    }

    media_environment* m_env = nullptr;
    rtp_tx* m_tx = nullptr;
    rtp_packet_builder* m_pb = nullptr;
    std::vector<rtp_packet*> m_out;
    int m_sent = 0;
};

TEST_F(Sender, Cases)
{
    struct Case
    {
        const char* title;
        std::function<void(Sender*)> run;
    };
    const Case cases[] = {
        {"FEC level 4 protects every four packets once active, behind the multiplex prefix",
         [](Sender* t) {
             const uint8_t mux[4] = {0xA1, 0xB2, 0xC3, 0xD4};
             ASSERT_TRUE(rtp_tx_configure_rfc5285_header_extension(t->m_tx, 1, mux, 4));
             rtp_tx_fec_enable(t->m_tx, 4);
             for (int i = 0; i < 12; ++i) {
                 t->packet();
             }
             // The 4th packet turns FEC on (nothing to protect yet); then 8th and 12th.
             std::vector<bool> expected(14, false);
             expected[8] = expected[13] = true;
             EXPECT_EQ(expected, t->fecPattern());
             EXPECT_EQ(NUM_ZV_EXTRA_FEC_BYTES, t->m_pb->prefix_bytes);
             rtp_packet* fec = t->m_out[8];
             Bytes wire = zvtest::wireBytes(fec);
             EXPECT_EQ((Bytes{0xC0, 0xA1, 0xB2, 0xC3, 0xD4}),
                       Bytes(wire.begin(), wire.begin() + 5));
             // The FEC packet rebuilds any one of packets 4 to 7.
             rtp_packet* media[4] = {t->m_out[4], nullptr, t->m_out[6], t->m_out[7]};
             rtp_packet* rebuilt = recover_packet(t->m_env->rtp, fec, media, 4, false);
             ASSERT_NE(nullptr, rebuilt);
             EXPECT_EQ(zvtest::wireBytes(t->m_out[5]),
                       Bytes(rebuilt->data, rebuilt->data + rebuilt->length));
             rtp_packet_destroy(rebuilt);
         }},
        {"the first packet with an encoder mask turns FEC on without a FEC packet",
         [](Sender* t) {
             t->packet(40, 1);
             EXPECT_EQ(std::vector<bool>{false}, t->fecPattern());
             EXPECT_TRUE(t->m_tx->fec_active);
             EXPECT_EQ(NUM_ZV_EXTRA_FEC_BYTES, t->m_pb->prefix_bytes);
             t->packet(40, 0);
             t->packet(40, 3);
             EXPECT_EQ((std::vector<bool>{false, false, false, true}), t->fecPattern());
             Bytes wire = zvtest::wireBytes(t->m_out[3]);
             EXPECT_EQ((Bytes{0xC0, 0, 0, 0, 0}), Bytes(wire.begin(), wire.begin() + 5));
         }},
        {"a TURN channel grows the prefix once and shrinks it back",
         [](Sender* t) {
             struct Step
             {
                 unsigned channel;
                 int prefix;
                 Bytes head;
             } steps[] = {{0x4001, 4, {0x40, 0x01, 0, 52}},
                          {0x4002, 4, {0x40, 0x02, 0, 52}},
                          {0x3FFF, 0, {}}};
             for (const Step& s : steps) {
                 EXPECT_EQ(s.channel, rtp_tx_set_turn_channel_number(t->m_tx, s.channel));
                 EXPECT_EQ(s.prefix, t->m_pb->prefix_bytes);
                 t->packet();
                 Bytes wire = zvtest::wireBytes(t->m_out.back());
                 EXPECT_EQ(s.head, Bytes(wire.begin(), wire.begin() + s.prefix));
                 EXPECT_EQ(0x80, wire[s.prefix]);
             }
         }},
        {"FEC packets carry the ChannelData header in front of the FEC prefix",
         [](Sender* t) {
             rtp_tx_set_turn_channel_number(t->m_tx, 0x4001);
             rtp_tx_fec_enable(t->m_tx, 1);
             t->packet();
             t->packet();
             ASSERT_EQ((std::vector<bool>{false, false, true}), t->fecPattern());
             EXPECT_EQ(9, t->m_pb->prefix_bytes);
             rtp_packet* fec = t->m_out[2];
             Bytes wire = zvtest::wireBytes(fec);
             int length = 5 + fec->length;
             EXPECT_EQ((Bytes{0x40, 0x01, uint8_t(length >> 8), uint8_t(length), 0xC0}),
                       Bytes(wire.begin(), wire.begin() + 5));
             EXPECT_EQ(4, t->m_out[1]->used_prefix_bytes);
         }},
        {"a session that could not be made drops every packet and counts it",
         [](Sender* t) {
             Bytes key = testKey();
             ASSERT_TRUE(rtp_tx_set_srtp(t->m_tx, kSsrc, false, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80,
                                         key.data(), 30));
             // What a failed session set-up leaves behind: a policy without a session.
             zvsrtp::srtp_dealloc(t->m_tx->srtp->session);
             t->m_tx->srtp->session = nullptr;
             testing::internal::CaptureStdout();
             for (int i = 0; i < 3; ++i) {
                 t->packet();
             }
             testing::internal::GetCapturedStdout();
             EXPECT_TRUE(t->m_out.empty());
             std::string first = t->stats(true);
             EXPECT_EQ(0u, first.find("EncryptionFailed 3\n")) << first;
             EXPECT_EQ(std::string::npos, t->stats().find("EncryptionFailed"));
         }},
        {"report lines: rollover state, lip sync, the debug skew and retransmission",
         [](Sender* t) {
             Bytes key = testKey();
             ASSERT_TRUE(rtp_tx_set_srtp(t->m_tx, kSsrc, false, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80,
                                         key.data(), 30));
             EXPECT_EQ(10, t->m_pb->total_suffix_bytes);
             rtp_packet_builder_set_timestamp(t->m_pb, 0x1234, 0x100000000ull);
             rtp_packet_builder_set_lipsync_uncompensated_delay_ms(t->m_pb, 1000);
             t->packet();
             t->packet();
             EXPECT_EQ(52 + 10, t->m_out[1]->length);
             EXPECT_EQ("SrtpROC 1\nLipSyncRTP 1234\nLipSyncNTP 200000000\n", t->stats());
             rtp_tx_debug_additional_skew_ms = 1000;
             EXPECT_EQ("SrtpROC 1\nadditional skew 1000\nLipSyncRTP 1234\nLipSyncNTP 300000000\n",
                       t->stats());
             rtp_tx_debug_additional_skew_ms = -1000; // moves audio senders only
             EXPECT_NE(std::string::npos, t->stats().find("LipSyncNTP 200000000\n"));
             rtp_tx_debug_additional_skew_ms = 0;

             rtp_packet_builder_set_reliable_transmission(t->m_pb, true, 5);
             t->packet();
             std::string reliable = t->stats();
             EXPECT_NE(std::string::npos, reliable.find("LipSyncNTP 200000000\nRtxBuffered 1\n"))
                 << reliable;
             rtp_packet_builder_set_reliable_transmission(t->m_pb, false, 5);
             EXPECT_NE(std::string::npos, t->stats().find("RtxBuffered"));
             EXPECT_EQ(nullptr, t->m_tx->retransmission); // dropped after its last report
             EXPECT_EQ(std::string::npos, t->stats().find("Rtx"));
             rtp_retransmission_stats rs;
             EXPECT_FALSE(rtp_tx_get_retransmission_stats(t->m_tx, &rs));
         }},
        {"reliable packets carry the oldest buffered packet and are kept as sent",
         [](Sender* t) {
             rtp_tx_set_turn_channel_number(t->m_tx, 0x4001);
             rtp_packet_builder_set_reliable_transmission(t->m_pb, true, 5);
             for (int i = 0; i < 3; ++i) {
                 t->packet();
             }
             for (rtp_packet* pkt : t->m_out) {
                 uint8_t element[4] = {9, 9, 9, 9};
                 ASSERT_EQ(4, rtp_packet_get_rfc5285(pkt, 5, element, 4));
                 EXPECT_EQ((Bytes{0, 0, 0, 0}), Bytes(element, element + 4));
             }
             rtp_retransmission_stats rs;
             ASSERT_TRUE(rtp_tx_get_retransmission_stats(t->m_tx, &rs));
             EXPECT_EQ(3u, rs.buffered);
             EXPECT_TRUE(rtp_packet_builder_get_retransmission_stats(t->m_pb, &rs));
             // An acknowledgement asking for packet 1 resends it as sent, prefix included.
             t->clearOutput();
             zv_media_control_rtp_retransmission_ack ack = {1, 1, 0, kSsrc, 0, 0x1};
             rtp_packet_builder_reliable_transmission_ack(t->m_pb, &ack);
             ASSERT_EQ(1u, t->m_out.size());
             EXPECT_EQ(1, t->m_out[0]->sequence_number);
             EXPECT_EQ(4, t->m_out[0]->used_prefix_bytes);
         }},
        {"packets sent before the keys are never resent; without its keys again an encrypted "
         "stream sends nothing",
         [](Sender* t) {
             rtp_packet_builder_set_reliable_transmission(t->m_pb, true, 5);
             for (int i = 0; i < 3; ++i) {
                 t->packet();
             }
             ASSERT_EQ(3u, t->m_out.size());
             EXPECT_EQ(64, t->m_out[2]->length); // as built, its element included: no tag
             Bytes key = testKey();
             ASSERT_TRUE(rtp_tx_set_srtp(t->m_tx, kSsrc, false, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80,
                                         key.data(), 30));
             t->packet();
             ASSERT_EQ(4u, t->m_out.size());
             EXPECT_EQ(64 + 10, t->m_out[3]->length);
             uint8_t element[4] = {};
             ASSERT_EQ(4, rtp_packet_get_rfc5285(t->m_out[3], 5, element, 4));
             EXPECT_EQ((Bytes{3, 0, 0, 0}), Bytes(element, element + 4)); // the window starts here
             rtp_retransmission_stats rs;
             ASSERT_TRUE(rtp_tx_get_retransmission_stats(t->m_tx, &rs));
             EXPECT_EQ(1u, rs.buffered);
             // Asked for the packets from before the keys, the sender resets the receiver's
             // window to its oldest packet, protected, instead of resending them.
             t->clearOutput();
             testing::internal::CaptureStdout();
             zv_media_control_rtp_retransmission_ack ack = {1, 0, 0, kSsrc, 0, 0x7};
             rtp_packet_builder_reliable_transmission_ack(t->m_pb, &ack);
             testing::internal::GetCapturedStdout();
             ASSERT_EQ(1u, t->m_out.size());
             EXPECT_EQ(3, t->m_out[0]->sequence_number);
             EXPECT_EQ(64 + 10, t->m_out[0]->length);
             ASSERT_EQ(4, rtp_packet_get_rfc5285(t->m_out[0], 5, element, 4));
             EXPECT_EQ((Bytes{3, 0, 0, 0x04}), Bytes(element, element + 4));
             // The keys go (to be agreed again): the next packets are neither sent nor kept.
             t->clearOutput();
             rtp_tx_clear_srtp(t->m_tx);
             t->packet();
             t->packet();
             EXPECT_TRUE(t->m_out.empty());
             ASSERT_TRUE(rtp_tx_get_retransmission_stats(t->m_tx, &rs));
             EXPECT_EQ(1u, rs.buffered);
             EXPECT_EQ(0u, t->stats(true).find("EncryptionFailed 2\n"));
             ASSERT_TRUE(rtp_tx_set_srtp(t->m_tx, kSsrc, false, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80,
                                         key.data(), 30));
             t->packet();
             ASSERT_EQ(1u, t->m_out.size());
             EXPECT_EQ(64 + 10, t->m_out[0]->length);
         }},
        {"before any keys FEC and resends go in the clear, as on a plain session; the first "
         "protected packet starts the FEC history anew",
         [](Sender* t) {
             rtp_tx_fec_enable(t->m_tx, 2);
             rtp_packet_builder_set_reliable_transmission(t->m_pb, true, 5);
             for (int i = 0; i < 4; ++i) {
                 t->packet();
             }
             EXPECT_EQ((std::vector<bool>{false, false, false, false, true}), t->fecPattern());
             zv_media_control_rtp_retransmission_ack ack = {1, 0, 0, kSsrc, 0, 0x1};
             t->clearOutput();
             rtp_packet_builder_reliable_transmission_ack(t->m_pb, &ack);
             ASSERT_EQ(1u, t->m_out.size());
             EXPECT_EQ(0, t->m_out[0]->sequence_number);
             Bytes key = testKey();
             ASSERT_TRUE(rtp_tx_set_srtp(t->m_tx, kSsrc, false, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80,
                                         key.data(), 30));
             t->clearOutput();
             testing::internal::CaptureStdout();
             t->packet();
             t->packet();
             testing::internal::GetCapturedStdout();
             // The FEC packet after the second protected packet covers those two alone.
             ASSERT_EQ((std::vector<bool>{false, false, true}), t->fecPattern());
             rtp_packet* media[2] = {t->m_out[0], nullptr};
             rtp_packet* rebuilt = recover_packet(t->m_env->rtp, t->m_out[2], media, 2, false);
             ASSERT_NE(nullptr, rebuilt);
             EXPECT_EQ(zvtest::wireBytes(t->m_out[1]),
                       Bytes(rebuilt->data, rebuilt->data + rebuilt->length));
             rtp_packet_destroy(rebuilt);
         }},
        {"recording keeps the packets as built, before protection",
         [](Sender* t) {
             zvtest::TempDir dir;
             std::string path = dir.file("tx.rtp");
             Bytes key = testKey();
             rtp_tx_set_srtp(t->m_tx, kSsrc, false, ZV_SRTP_PROFILE_AES_128_CM_SHA1_80, key.data(),
                             30);
             rtp_tx_record_rtp(t->m_tx, path.c_str());
             t->packet();
             t->packet();
             rtp_tx_record_rtp(t->m_tx, nullptr);
             unsigned offset = 0;
             uint64_t time = 0;
             for (int i = 0; i < 2; ++i) {
                 rtp_packet* pkt = rtp_file_get_packet(path.c_str(), &offset, &time);
                 ASSERT_NE(nullptr, pkt);
                 EXPECT_EQ(52, pkt->length);
                 EXPECT_EQ(i * 13, pkt->data[12]);
                 EXPECT_NE(0, std::memcmp(pkt->data + 12, t->m_out[i]->data + 12, 40));
                 rtp_packet_destroy(pkt);
             }
         }},
        {"header elements outside the limits are refused; only element 1 of 4 bytes is the "
         "FEC multiplex id",
         [](Sender* t) {
             const uint8_t three[3] = {1, 2, 3};
             const uint8_t seventeen[17] = {};
             EXPECT_FALSE(rtp_tx_configure_rfc5285_header_extension(t->m_tx, 15, three, 3));
             EXPECT_FALSE(rtp_tx_configure_rfc5285_header_extension(t->m_tx, 1, seventeen, 17));
             EXPECT_TRUE(rtp_tx_configure_rfc5285_header_extension(t->m_tx, 1, three, 3));
             EXPECT_EQ((Bytes{0xC0, 0, 0, 0, 0}),
                       Bytes(t->m_tx->fec_prefix, t->m_tx->fec_prefix + 5));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TearDown();
        m_sent = 0;
        SetUp();
        c.run(this);
    }
}

// ---------------------------------------------------------------------------------------------
// Real peers

// The whole send path on the simulated clock: builder, sender, pacer, and a UDP socket to
// 127.0.0.1:port. Audio of payload type 0 in packets of 160 samples (20 ms).
class ToneSender
{
public:
    explicit ToneSender(media_environment* env) : m_env(env)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        m_tx = rtp_tx_create(env, "tone");
        rtp_tx_set_output_callback(m_tx, env->rtp, [](void* ctx, rtp_packet* pkt) {
            rtp_paced_send(static_cast<rtp_context*>(ctx), pkt);
            return RTP_OUTPUT_OK;
        });
        rtp_tx_set_is_audio(m_tx, true);
        rtp_tx_set_ssrc(m_tx, kSsrc);
        rtp_packet_builder_set_payload_type(rtp_tx_get_packet_builder(m_tx), 0);
        rtp_packet_builder_set_sequence_number(rtp_tx_get_packet_builder(m_tx), 0xFFF0);
        env->rtp->pacing_output_context = this;
        env->rtp->pacing_output = [](void* self, rtp_packet* pkt) {
            ToneSender* s = static_cast<ToneSender*>(self);
            Bytes wire = zvtest::wireBytes(pkt);
            ::sendto(s->m_fd, wire.data(), wire.size(), 0,
                     reinterpret_cast<const sockaddr*>(&s->m_to), sizeof s->m_to);
        };
    }
    ~ToneSender()
    {
        m_env->rtp->pacing_output = nullptr;
        rtp_tx_destroy(m_tx);
        ::close(m_fd);
    }
    rtp_tx* tx() { return m_tx; }
    void send(const Bytes& ulaw, unsigned short port)
    {
        m_to.sin_family = AF_INET;
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_to.sin_port = htons(port);
        rtp_packet_builder* pb = rtp_tx_get_packet_builder(m_tx);
        for (size_t at = 0, i = 0; at < ulaw.size(); at += 160, ++i) {
            int n = static_cast<int>(std::min<size_t>(160, ulaw.size() - at));
            rtp_packet_builder_set_timestamp(pb, static_cast<uint32_t>(1000 + 160 * i), 0);
            std::memcpy(rtp_packet_data(pb, n), ulaw.data() + at, n);
            rtp_packet_bytes_written(pb, n);
            rtp_packet_end(pb, i == 0, true, nullptr, 0);
            zvtest::advanceTicks(m_env, 1800);
            rtp_tx_packet_pacing_run(m_env->rtp);
            ::usleep(200); // a gentle rate for the receivers' socket buffers
        }
    }

private:
    media_environment* m_env;
    rtp_tx* m_tx = nullptr;
    int m_fd = -1;
    sockaddr_in m_to = {};
};

// Interrupts the peer so that it finishes its output, and waits up to 10 s for it.
bool finish(zvtest::ChildProcess& peer)
{
    ::kill(peer.pid(), SIGINT);
    for (int i = 0; i < 1000 && peer.running(); ++i) {
        ::usleep(10000);
    }
    return !peer.running();
}

std::string hex(const Bytes& b)
{
    std::string out;
    char two[3];
    for (uint8_t v : b) {
        std::snprintf(two, sizeof two, "%02x", v);
        out += two;
    }
    return out;
}

// The samples of a WAV file's data chunk.
std::vector<short> wavSamples(const std::string& path)
{
    std::string wav = zvtest::readFile(path);
    size_t at = wav.find("data");
    std::vector<short> samples;
    if (at == std::string::npos || at < 12) {
        return samples;
    }
    for (size_t i = at + 8; i + 1 < wav.size(); i += 2) {
        samples.push_back(static_cast<short>(static_cast<uint8_t>(wav[i]) |
                                             (static_cast<uint8_t>(wav[i + 1]) << 8)));
    }
    return samples;
}

class SenderPeers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* program : {"gst-launch-1.0", "sox", "tshark"}) {
            if (!zvtest::haveProgram(program)) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
        int status = 0;
        zvtest::runPeer("sox -n -t raw -e mu-law -r 8000 -c 1 " + m_dir.file("tone.ul") +
                            " synth 2 sine 440",
                        &status);
        ASSERT_EQ(0, status);
        std::string ulaw = zvtest::readFile(m_dir.file("tone.ul"));
        m_tone.assign(ulaw.begin(), ulaw.end());
        ASSERT_EQ(16000u, m_tone.size());
        zvtest::runPeer("sox -t raw -e mu-law -r 8000 -c 1 " + m_dir.file("tone.ul") +
                            " -t raw -e signed -b 16 " + m_dir.file("tone.raw"),
                        &status);
        ASSERT_EQ(0, status);
        m_linear = zvtest::readRawSamples(m_dir.file("tone.raw"));
        ASSERT_EQ(16000u, m_linear.size());
    }

    zvtest::TempDir m_dir;
    Bytes m_tone;
    std::vector<short> m_linear;
};

TEST_F(SenderPeers, GStreamerDecodesTheToneSampleForSample)
{
    const Bytes key = testKey();
    for (bool srtp : {false, true}) {
        SCOPED_TRACE(srtp ? "SRTP" : "RTP");
        unsigned short port = zvtest::freeUdpPort();
        std::string wav = m_dir.file(srtp ? "srtp.wav" : "rtp.wav");
        std::string caps = "media=(string)audio,clock-rate=(int)8000,encoding-name=(string)PCMU,"
                           "payload=(int)0";
        std::vector<std::string> argv = {"gst-launch-1.0", "-e", "udpsrc", "address=127.0.0.1",
                                         "port=" + std::to_string(port)};
        if (srtp) {
            argv.push_back("caps=application/x-srtp," + caps + ",ssrc=(uint)" +
                           std::to_string(kSsrc) + ",srtp-key=(buffer)" + hex(key) +
                           ",srtp-cipher=(string)aes-128-icm,srtp-auth=(string)hmac-sha1-80,"
                           "srtcp-cipher=(string)aes-128-icm,srtcp-auth=(string)hmac-sha1-80");
            for (const char* e : {"!", "srtpdec"}) {
                argv.push_back(e);
            }
        } else {
            argv.push_back("caps=application/x-rtp," + caps);
        }
        for (std::string e :
             {"!", "rtppcmudepay", "!", "mulawdec", "!", "wavenc", "!", "filesink"}) {
            argv.push_back(e);
        }
        argv.push_back("location=" + wav);
        zvtest::ChildProcess gst;
        ASSERT_TRUE(gst.start(argv, m_dir.file("gst.log")));
        ASSERT_TRUE(zvtest::waitUdpBound(port, gst)) << gst.log();
        {
            ToneSender sender(zvtest::sendEnvironment(true));
            if (srtp) {
                ASSERT_TRUE(rtp_tx_set_srtp(sender.tx(), kSsrc, false,
                                            ZV_SRTP_PROFILE_AES_128_CM_SHA1_80, key.data(), 30));
            }
            sender.send(m_tone, port);
        }
        // Every datagram read: the end of stream that finish() sends follows them through.
        ASSERT_TRUE(zvtest::waitUdpDrained(port)) << gst.log();
        ASSERT_TRUE(finish(gst)) << gst.log();
        std::vector<short> got = wavSamples(wav);
        ASSERT_EQ(m_linear.size(), got.size()) << gst.log();
        EXPECT_TRUE(got == m_linear);
    }
}

// Lines of the live capture whose destination port is `port`.
int rowsFor(const std::string& log, unsigned short port)
{
    const std::string row = "\n" + std::to_string(port) + ";";
    const std::string text = "\n" + log;
    int rows = 0;
    for (size_t at = text.find(row); at != std::string::npos; at = text.find(row, at + 1)) {
        ++rows;
    }
    return rows;
}

// Sends a probe datagram to the port until the capture has decoded `count` of them: the
// capture is live before the stream starts, and has seen all of it before it stops. tshark
// takes many seconds to start on a loaded machine: the deadline is two minutes.
bool probeSeen(zvtest::ChildProcess& capture, unsigned short port, int count)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    bool seen = false;
    while (capture.running() && !seen && std::chrono::steady_clock::now() < end) {
        ::sendto(fd, "probe", 5, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ::usleep(20000);
        seen = rowsFor(capture.log(), port) >= count;
    }
    ::close(fd);
    return seen;
}

TEST_F(SenderPeers, TsharkReadsHeadersElementsAndChannelData)
{
    // Four different ports: the rows are told apart by them.
    std::set<unsigned short> ports;
    while (ports.size() < 4) {
        ports.insert(zvtest::freeUdpPort());
    }
    auto port = ports.begin();
    const unsigned short plain = *port++, turn = *port++, probe = *port++, fence = *port++;
    zvtest::ChildProcess capture;
    // Decoded live, one line per packet.
    ASSERT_TRUE(capture.start({"tshark",
                               "-i",
                               "lo",
                               "-l",
                               "-f",
                               "udp port " + std::to_string(plain) + " or udp port " +
                                   std::to_string(turn) + " or udp port " + std::to_string(probe) +
                                   " or udp port " + std::to_string(fence),
                               "-d",
                               "udp.port==" + std::to_string(plain) + ",rtp",
                               "-d",
                               "udp.port==" + std::to_string(turn) + ",stun",
                               "-T",
                               "fields",
                               "-E",
                               "separator=;",
                               "-e",
                               "udp.dstport",
                               "-e",
                               "rtp.seq",
                               "-e",
                               "rtp.timestamp",
                               "-e",
                               "rtp.ext.rfc5285.id",
                               "-e",
                               "rtp.ext.rfc5285.data",
                               "-e",
                               "stun.channel",
                               "-e",
                               "stun.length"},
                              m_dir.file("tshark.log")));
    if (!probeSeen(capture, probe, 1)) {
        if (!capture.running()) {
            GTEST_SKIP() << "no capture on the loopback interface here: " << capture.log();
        }
        FAIL() << capture.log();
    }
    Bytes first_second(m_tone.begin(), m_tone.begin() + 8000);
    {
        ToneSender sender(zvtest::sendEnvironment(true));
        const uint8_t element[3] = {0x11, 0x22, 0x33};
        ASSERT_TRUE(rtp_tx_configure_rfc5285_header_extension(sender.tx(), 3, element, 3));
        rtp_packet_builder_set_reliable_transmission(rtp_tx_get_packet_builder(sender.tx()), true,
                                                     5);
        sender.send(first_second, plain);
    }
    {
        ToneSender sender(zvtest::sendEnvironment(true));
        rtp_tx_set_turn_channel_number(sender.tx(), 0x4001);
        sender.send(Bytes(m_tone.begin(), m_tone.begin() + 800), turn);
    }
    // tshark prints in the order it captured: a datagram to a port of its own, sent after the
    // streams, is printed after every packet of them. (Counting one more probe instead was
    // fooled by the probes of the start still on their way through tshark.)
    ASSERT_TRUE(probeSeen(capture, fence, 1)) << capture.log();
    ASSERT_TRUE(finish(capture)) << capture.log();
    std::string fields = capture.log();
    std::vector<std::vector<std::string>> rows;
    for (size_t at = 0; at < fields.size();) {
        size_t end = fields.find('\n', at);
        std::string line = fields.substr(at, end - at);
        at = end == std::string::npos ? fields.size() : end + 1;
        if (line.find(';') == std::string::npos) {
            continue; // tshark's own notes
        }
        std::vector<std::string> cols;
        for (size_t c = 0; c <= line.size();) {
            size_t semi = line.find(';', c);
            semi = semi == std::string::npos ? line.size() : semi;
            cols.push_back(line.substr(c, semi - c));
            c = semi + 1;
        }
        rows.push_back(cols);
    }
    unsigned expected_seq = 0xFFF0;
    unsigned long expected_ts = 1000;
    int rtp_rows = 0, turn_rows = 0;
    for (const auto& r : rows) {
        ASSERT_EQ(7u, r.size()) << fields;
        if (r[0] == std::to_string(plain)) {
            // Sequence numbers without gaps across the wrap, timestamps 160 apart.
            EXPECT_EQ(std::to_string(expected_seq), r[1]);
            EXPECT_EQ(std::to_string(expected_ts), r[2]);
            // The configured element, then the retransmission element: the oldest packet the
            // sender holds (little-endian), a first transmission, no flags.
            EXPECT_EQ("3,5", r[3]);
            EXPECT_EQ("112233,f0ff0000", r[4]);
            expected_seq = (expected_seq + 1) & 0xFFFF;
            expected_ts += 160;
            ++rtp_rows;
        } else if (r[0] == std::to_string(turn)) {
            EXPECT_EQ("0x4001", r[5]);
            EXPECT_EQ(std::to_string(12 + 160), r[6]);
            ++turn_rows;
        }
    }
    EXPECT_EQ(50, rtp_rows);
    EXPECT_EQ(5, turn_rows);
}

} // namespace
