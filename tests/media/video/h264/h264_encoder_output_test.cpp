// The encoder's output path: packets made from NAL units byte for byte (single units, STAP-A,
// FU-A, fragments starting inside an aggregation packet), units too large for a packet, the
// trailing byte, FEC groups, emulation prevention and Annex B output; then an x264 stream's
// units pushed through our packetiser to ffmpeg over UDP, which must decode the pictures it
// decodes from the file.
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/video/h264/h264_encoder.h"
#include "tests/media/video/h264/h264_decoder_test_support.h"
#include "tests/media/video/h264/h264_encoder_test_support.h"
#include "tests/media/video/h264/h264_rtp_stream_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

// The bytes EncoderRig::unit writes.
Bytes unitBytes(uint8_t header, int length, uint8_t fill = 1)
{
    Bytes out{header};
    uint8_t v = fill;
    for (int i = 1; i < length; ++i) {
        if (v == 0) {
            v = 1;
        }
        out.push_back(v++);
    }
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes slice(const Bytes& b, size_t from, size_t n)
{
    return Bytes(b.begin() + from, b.begin() + from + n);
}

TEST(H264EncoderPacketization, ByteForByte)
{
    struct Case
    {
        const char* title;
        unsigned max_size;
        bool aggregation, fragmentation, aggfrag;
        std::vector<std::pair<uint8_t, int>> units; // header, length; the last one ends the frame
        std::function<std::vector<Bytes>()> expected;
        std::vector<bool> markers;
    };
    const Bytes sps = unitBytes(0x67, 100);
    const Bytes pps = unitBytes(0x68, 5);
    const Case cases[] = {
        {"parameter sets share an STAP-A; the slice that does not fit its rest goes alone",
         1412,
         true,
         false,
         false,
         {{0x67, 100}, {0x68, 5}, {0x65, 1300}},
         [&] {
             return std::vector<Bytes>{cat({{0x78, 0x00, 0x64}, sps, {0x00, 0x05}, pps}),
                                       unitBytes(0x65, 1300)};
         },
         {false, true}},
        {"without aggfrag a 250-byte unit with 1200 bytes left is sent alone",
         1212,
         true,
         false,
         false,
         {{0x06, 250}, {0x65, 100}},
         [&] {
             return std::vector<Bytes>{unitBytes(0x06, 250), unitBytes(0x65, 100)};
         },
         {false, true}},
        {"a 3000-byte slice in 1200-byte packets: three FU-A fragments",
         1212,
         true,
         true,
         false,
         {{0x65, 3000}},
         [&] {
             Bytes u = unitBytes(0x65, 3000);
             return std::vector<Bytes>{cat({{0x7c, 0x85}, slice(u, 1, 1198)}),
                                       cat({{0x7c, 0x05}, slice(u, 1199, 1198)}),
                                       cat({{0x7c, 0x45}, slice(u, 2397, 603)})};
         },
         {false, false, true}},
        {"with aggfrag the slice's first fragment starts inside the STAP-A",
         1212,
         true,
         true,
         true,
         {{0x67, 100}, {0x65, 3000}},
         [&] {
             Bytes u = unitBytes(0x65, 3000);
             return std::vector<Bytes>{
                 cat({{0x78, 0x00, 0x64}, sps, {0x0b, 0xb8, 0x7c, 0x85}, slice(u, 1, 1093)}),
                 cat({{0x7c, 0x05}, slice(u, 1094, 1198)}),
                 cat({{0x7c, 0x45}, slice(u, 2292, 708)})};
         },
         {false, false, true}},
        {"without fragmentation a unit above the hard limit is dropped, the frame goes on",
         1212,
         true,
         false,
         false,
         {{0x41, 1500}, {0x41, 80}},
         [&] { return std::vector<Bytes>{unitBytes(0x41, 80)}; },
         {true}},
        {"without aggregation every unit is a single NAL unit packet",
         1412,
         false,
         false,
         false,
         {{0x67, 100}, {0x68, 5}, {0x65, 300}},
         [&] {
             return std::vector<Bytes>{sps, pps, unitBytes(0x65, 300)};
         },
         {false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        zvtest::EncoderRigOptions options;
        options.max_size = c.max_size;
        zvtest::EncoderRig rig(options);
        rig.beginFrame(c.aggregation, c.fragmentation, c.aggfrag);
        for (size_t i = 0; i < c.units.size(); ++i) {
            rig.unit(c.units[i].first, c.units[i].second, i + 1 == c.units.size());
        }
        rig.endFrame();
        EXPECT_EQ(c.expected(), rig.payloads());
        EXPECT_EQ(c.markers, rig.markers());
        EXPECT_FALSE(rtp_packet_builder_in_packet(rig.pb));
        bool dropped = (rig.enc->internal_errors & (1u << H264_INTERNAL_ERROR_PACKET_SIZE)) != 0;
        EXPECT_EQ(std::string(c.title).find("dropped") != std::string::npos, dropped);
        EXPECT_EQ(0, rig.enc->p_buf_through);
    }
}

TEST(H264EncoderPacketization, AggregationStaysOpenBetweenCallsAndChargesTheBudget)
{
    zvtest::EncoderRig rig;
    rig.enc->rc.budget = 100000;
    rig.beginFrame(true, true, false);
    rig.unit(0x67, 20, false);
    rig.unit(0x68, 6, false);
    // Nothing is sent before the frame's last unit; the STAP-A stays open.
    EXPECT_TRUE(rig.packets.empty());
    EXPECT_EQ(H264_PACKETIZATION_STATE_AGGREGATING, rig.frame.fc.state);
    rig.unit(0x65, 50, true);
    rig.endFrame();
    ASSERT_EQ(1u, rig.packets.size());
    EXPECT_EQ(cat({{0x78, 0, 20},
                   unitBytes(0x67, 20),
                   {0, 6},
                   unitBytes(0x68, 6),
                   {0, 50},
                   unitBytes(0x65, 50)}),
              rig.payloads()[0]);
    EXPECT_EQ(std::vector<bool>{true}, rig.markers());
    EXPECT_FLOAT_EQ(8.0f * 76, rig.enc->rc.frame_bits);
    EXPECT_FLOAT_EQ(100000.0f - 8 * 76, rig.enc->rc.budget);
    EXPECT_EQ(3, rig.enc->nal_count);
}

TEST(H264EncoderPacketization, EscapedUnitsAboveSixtyFourKilobytes)
{
    // Escaping can take a unit past 65535 bytes: it is fragmented, never aggregated, and without
    // fragmentation dropped as too large for a packet.
    std::vector<uint8_t> zeros(50000, 0);
    for (bool fragmentation : {true, false}) {
        SCOPED_TRACE(fragmentation ? "fragmented" : "dropped");
        zvtest::EncoderRig rig;
        rig.beginFrame(true, fragmentation, fragmentation);
        h264_encoder_output_slice_bytes(rig.enc, 0x65, zeros.data(), 50000, true, true, nullptr);
        rig.endFrame();
        int escaped = 1 + 50000 + 50000 / 2 - 1; // 03 after every second zero
        if (fragmentation) {
            size_t total = 0;
            for (const Bytes& p : rig.payloads()) {
                EXPECT_EQ(0x7c, p[0]);
                total += p.size() - 2;
            }
            EXPECT_EQ(static_cast<size_t>(escaped - 1), total);
            EXPECT_TRUE(rig.markers().back());
        } else {
            EXPECT_TRUE(rig.packets.empty());
            EXPECT_TRUE(rig.enc->internal_errors & (1u << H264_INTERNAL_ERROR_PACKET_SIZE));
        }
    }
}

TEST(H264EncoderPacketization, TrailingByteAndFecGroups)
{
    zvtest::EncoderRigOptions options;
    options.trailing_byte = true;
    zvtest::EncoderRig rig(options);
    // One trailing byte is kept free in every packet and written with the value of the moment.
    EXPECT_EQ(1199, rtp_packet_max_allowed_payload_length(rig.pb));
    rig.enc->fec_mode = 2; // key frame: every group closes on the frame's last packet
    rig.beginFrame(true, true, false);
    rig.enc->trailing_byte_value = 0x5a;
    rig.unit(0x65, 3000, true);
    rig.endFrame();
    std::vector<Bytes> p = rig.payloads();
    ASSERT_EQ(3u, p.size());
    EXPECT_EQ(0x5a, p[0].back());
    EXPECT_EQ(0x00, p[1].back());
    EXPECT_EQ(0, rig.packets[0]->fec_mask);
    EXPECT_EQ(0x7, rig.packets[2]->fec_mask);
    EXPECT_EQ(0, rig.enc->fec_packets);

    // Outside key frames, with clean loss reports and no open group, no FEC is asked for.
    zvtest::EncoderRig clean;
    clean.enc->fec_mode = 1;
    clean.beginFrame(true, true, false);
    clean.unit(0x41, 3000, true);
    clean.endFrame();
    for (const rtp_packet* pkt : clean.packets) {
        EXPECT_EQ(0, pkt->fec_mask);
    }
    EXPECT_EQ(0, clean.enc->fec_packets);
}

TEST(H264EncoderPacketization, EmulationPreventionAndAnnexB)
{
    struct Case
    {
        Bytes in, out;
    };
    const Case cases[] = {
        {{0, 0, 1}, {0, 0, 3, 1}},          {{0, 0, 4}, {0, 0, 4}},
        {{0, 0, 0, 0}, {0, 0, 3, 0, 0}},    {{0, 0, 3, 0, 0, 2}, {0, 0, 3, 3, 0, 0, 3, 2}},
        {{1, 0, 2, 0, 0}, {1, 0, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes out(h264_escaped_size_bound(static_cast<int>(c.in.size())));
        out.resize(h264_escape_bytes(c.in.data(), static_cast<int>(c.in.size()), out.data()));
        EXPECT_EQ(c.out, out);
    }
    zvtest::EncoderRigOptions options;
    options.builder = false;
    zvtest::EncoderRig rig(options);
    const uint8_t payload[] = {0, 0, 1, 7};
    h264_encoder_output_slice_bytes(rig.enc, 0x67, payload, 4, false, true, nullptr);
    h264_encoder_output_slice_bytes(rig.enc, 0x1e, payload, 4, false, false, nullptr);
    EXPECT_EQ(std::string("\0\0\0\1\x67\0\0\3\1\7\0\0\0\1\x1e\0\0\1\7", 19), rig.annexb);
    EXPECT_EQ(2, rig.outputs);
    EXPECT_FLOAT_EQ(8.0f * 19, rig.enc->rc.frame_bits);
}

// ---------------------------------------------------------------------------------------------
// ffmpeg as the receiving peer

struct Receiver
{
    unsigned short port = 0;
    zvtest::ChildProcess ffmpeg;
    std::string output;
};

TEST(H264EncoderPacketization, FfmpegDecodesWhatWeSend)
{
    if (!zvtest::haveProgram("ffmpeg") || !zvtest::haveProgram("x264")) {
        GTEST_SKIP() << "ffmpeg or x264 missing";
    }
    zvtest::TempDir dir;
    std::string log;
    const int frames = 8;
    std::string stream = zvtest::x264Stream(dir.path(), "176x144", frames,
                                            "--profile baseline --keyint 4 --qp 28", &log);
    ASSERT_FALSE(stream.empty()) << log;
    std::vector<std::string> reference = zvtest::ffmpegPictures(dir.path(), stream, 176, 144, &log);
    ASSERT_EQ(static_cast<size_t>(frames), reference.size()) << log;
    std::vector<std::string> units = zvtest::annexBUnits(stream);
    for (const std::string& u : units) {
        ASSERT_LT(u.size(), 8000u);
    }

    struct Mode
    {
        const char* name;
        unsigned max_size;
        bool aggregation, fragmentation;
    };
    // Plain RFC 6184 peers: fragments never start inside an aggregation packet.
    // ffmpeg reads RTP datagrams of at most 8192 bytes.
    const Mode modes[] = {
        {"single", 8012, false, false}, {"stap", 1412, true, true}, {"fua", 212, true, true}};
    Receiver receivers[3];
    for (int m = 0; m < 3; ++m) {
        Receiver& r = receivers[m];
        r.port = zvtest::freeUdpPort();
        std::string name = modes[m].name;
        r.output = dir.file(name + ".yuv");
        ASSERT_TRUE(zvtest::startFfmpegRtpReceiver(dir, name, r.port, frames, &r.ffmpeg))
            << r.ffmpeg.log();
    }
    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sock, 0);
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(modes[m].name);
        zvtest::EncoderRigOptions options;
        options.max_size = modes[m].max_size;
        zvtest::EncoderRig rig(options);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(receivers[m].port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rig.onPacket = [&](rtp_packet* pkt) {
            sendto(sock, pkt->data, pkt->length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            // Loopback drops nothing as long as the receiver keeps up with the burst.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        // A frame is the units up to and including each slice (one slice per picture). The
        // first picture goes again at the end: ffmpeg completes a picture when the next begins.
        std::vector<std::string> sent = units;
        for (const std::string& u : units) {
            sent.push_back(u);
            size_t sc = u.compare(0, 4, std::string("\0\0\0\1", 4)) == 0 ? 4 : 3;
            int type = u[sc] & 0x1f;
            if (type == 1 || type == 5) {
                break;
            }
        }
        uint32_t ts = 9000;
        rig.beginFrame(modes[m].aggregation, modes[m].fragmentation, false, ts);
        for (const std::string& u : sent) {
            size_t sc = u.compare(0, 4, std::string("\0\0\0\1", 4)) == 0 ? 4 : 3;
            uint8_t header = static_cast<uint8_t>(u[sc]);
            int type = header & 0x1f;
            bool vcl = type == 1 || type == 5;
            // x264's bytes are escaped already.
            h264_encoder_output_slice_bytes(
                rig.enc, header, reinterpret_cast<const uint8_t*>(u.data()) + sc + 1,
                static_cast<int>(u.size() - sc - 1), vcl, false, nullptr);
            if (vcl) {
                ts += 3600;
                rig.beginFrame(modes[m].aggregation, modes[m].fragmentation, false, ts);
            }
        }
        rig.endFrame();
        std::set<int> kinds;
        for (const Bytes& p : rig.payloads()) {
            kinds.insert(p[0] & 0x1f);
        }
        // Single units only, STAP-A and FU-A mixed, or mostly FU-A.
        EXPECT_EQ(m != 0, kinds.count(24) + kinds.count(28) > 0);
        EXPECT_EQ(m == 1, kinds.count(24) > 0);
        EXPECT_EQ(m != 0, kinds.count(28) > 0);
        if (m == 2) {
            EXPECT_GT(rig.packets.size(), static_cast<size_t>(3 * frames));
        }
    }
    close(sock);
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(modes[m].name);
        Receiver& r = receivers[m];
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (r.ffmpeg.running() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        r.ffmpeg.stop();
        std::string yuv = zvtest::readFile(r.output);
        size_t picture = 176 * 144 * 3 / 2;
        EXPECT_EQ(frames * picture, yuv.size()) << r.ffmpeg.log();
        if (yuv.size() != frames * picture) {
            continue;
        }
        for (int i = 0; i < frames; ++i) {
            EXPECT_TRUE(yuv.compare(i * picture, picture, reference[i]) == 0) << "picture " << i;
        }
    }
}

} // namespace
