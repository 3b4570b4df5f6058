// RTP payloads of the H.264 decoder: ffmpeg's RTP sender over loopback UDP (single NAL units,
// STAP-A and FU-A) decodes to the same pictures as the file, FU-A reassembly edge cases, and
// STAP-A walking.
#include "media/media_common/rtp/rtp.h"
#include "media/video/h264/h264_decoder.h"
#include "tests/media/video/h264/h264_decoder_test_support.h"
#include "tests/support/audio_peer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

struct RtpDatagram
{
    rtp_packet packet;
    std::vector<uint8_t> bytes;
};

// An RTP packet record over datagram bytes (fixed header, CSRCs, header extension skipped).
std::unique_ptr<RtpDatagram> parseRtp(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 12 || (bytes[0] >> 6) != 2) {
        return nullptr;
    }
    auto d = std::make_unique<RtpDatagram>();
    std::memset(static_cast<void*>(&d->packet), 0, sizeof(d->packet));
    d->bytes = bytes;
    size_t header = 12 + 4 * (bytes[0] & 0x0F);
    if ((bytes[0] & 0x10) && header + 4 <= bytes.size()) {
        header += 4 + 4 * (bytes[header + 2] << 8 | bytes[header + 3]);
    }
    if (header > bytes.size()) {
        return nullptr;
    }
    rtp_packet& p = d->packet;
    p.data = d->bytes.data();
    p.length = static_cast<int32_t>(bytes.size());
    p.header_length = static_cast<uint8_t>(header);
    p.payload_type = bytes[1] & 0x7F;
    p.sequence_number = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
    p.timestamp = static_cast<uint32_t>(bytes[4]) << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7];
    p.ssrc = static_cast<uint32_t>(bytes[8]) << 24 | bytes[9] << 16 | bytes[10] << 8 | bytes[11];
    if (bytes[1] & 0x80) {
        p.flags |= RTP_PACKET_MARKER;
    }
    return d;
}

// A packet with a 12-byte header around the given payload.
std::unique_ptr<RtpDatagram> packetWith(const std::string& payload, uint16_t seq, uint32_t ts)
{
    std::vector<uint8_t> bytes = {0x80,
                                  96,
                                  static_cast<uint8_t>(seq >> 8),
                                  static_cast<uint8_t>(seq),
                                  static_cast<uint8_t>(ts >> 24),
                                  static_cast<uint8_t>(ts >> 16),
                                  static_cast<uint8_t>(ts >> 8),
                                  static_cast<uint8_t>(ts),
                                  0,
                                  0,
                                  0x12,
                                  0x34};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return parseRtp(bytes);
}

// A unit without its start code.
std::string bare(const std::string& unit)
{
    return unit.substr(unit.find('\x01') + 1);
}

// Feeds RTP payloads with consecutive sequence numbers from 1000 (or the given start); an
// empty payload stands for a lost packet. The capture time follows the RTP timestamp.
void sendPayloads(zvtest::RecordingDecoder* dec, const std::vector<std::string>& payloads,
                  const std::vector<uint32_t>& timestamps, uint16_t first = 1000)
{
    uint16_t seq = first;
    for (size_t i = 0; i < payloads.size(); ++i) {
        if (payloads[i].empty()) {
            ++seq;
            continue;
        }
        auto p = packetWith(payloads[i], seq++, timestamps[i]);
        p->packet.capture_time = 90000 + timestamps[i];
        dec->decodePacket(&p->packet);
    }
}

bool hasError(const zvtest::RecordingDecoder& dec, video_decoder_error_t error)
{
    for (const zvtest::DecodedOutput& o : dec.outputs) {
        if (o.error == error) {
            return true;
        }
    }
    return false;
}

// FU-A fragments of a unit, payload bytes per fragment at most `piece`.
std::vector<std::string> fragments(const std::string& unit, size_t piece)
{
    std::vector<std::string> out;
    char indicator = static_cast<char>((unit[0] & 0xE0) | 28);
    for (size_t at = 1; at < unit.size(); at += piece) {
        char header = static_cast<char>(unit[0] & 0x1F);
        if (at == 1) {
            header = static_cast<char>(header | 0x80);
        }
        if (at + piece >= unit.size()) {
            header = static_cast<char>(header | 0x40);
        }
        out.push_back(std::string(1, indicator) + header + unit.substr(at, piece));
    }
    return out;
}

std::string sizeField(size_t n)
{
    return std::string(1, static_cast<char>(n >> 8)) + static_cast<char>(n & 0xFF);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Reassembly state

TEST(H264FuReassembly, EdgeCases)
{
    struct Fragment
    {
        bool fu;
        bool start;
        bool end;
        unsigned seq;
        bool reference;
        int body; // payload bytes behind the two FU bytes
    };
    struct Case
    {
        const char* title;
        std::vector<Fragment> fragments;
        int completed; // units delivered
        int completed_length;
        video_decoder_error_t frame_error;
        video_decoder_error_t stream_error;
    };
    const Case cases[] = {
        {"S, M, E",
         {{true, true, false, 10, true, 5},
          {true, false, false, 11, true, 5},
          {true, false, true, 12, true, 5}},
         1,
         16,
         0,
         0},
        {"S, E with a gap, reference",
         {{true, true, false, 10, true, 5}, {true, false, true, 12, true, 5}},
         0,
         0,
         0,
         22},
        {"S, E with a gap, not reference",
         {{true, true, false, 10, false, 5}, {true, false, true, 12, false, 5}},
         0,
         0,
         22,
         0},
        {"S, S, M, E",
         {{true, true, false, 10, false, 5},
          {true, true, false, 11, false, 5},
          {true, false, false, 12, false, 5},
          {true, false, true, 13, false, 5}},
         0,
         0,
         12,
         0},
        {"single NAL between S and E of a reference unit",
         {{true, true, false, 10, true, 5},
          {false, false, false, 11, true, 5},
          {true, false, true, 12, true, 5}},
         0,
         0,
         0,
         15},
        {"sequence wraps 65535 to 0",
         {{true, true, false, 65535, true, 3}, {true, false, true, 0, true, 3}},
         1,
         7,
         0,
         0},
        {"start and end in one fragment", {{true, true, true, 3, false, 9}}, 1, 10, 0, 0},
    };
    std::vector<uint8_t> payload(4096, 0x55);
    for (const Case& c : cases) {
        h264_decode_fu_state s;
        h264_decode_fu_init(&s);
        int completed = 0;
        int length = 0;
        for (const Fragment& f : c.fragments) {
            payload[0] = static_cast<uint8_t>(f.fu ? 0x7C : 0x65);
            payload[1] = static_cast<uint8_t>((f.start ? 0x80 : 0) | (f.end ? 0x40 : 0) | 5);
            h264_decode_fu(&s, f.fu, payload.data(), f.body + 2, f.seq, f.reference);
            if (s.complete_length) {
                ++completed;
                length = static_cast<int>(s.complete_length);
                EXPECT_EQ(0x65, s.complete_nal[0]) << c.title;
            }
        }
        EXPECT_EQ(c.completed, completed) << c.title;
        EXPECT_EQ(c.completed_length, length) << c.title;
        EXPECT_EQ(c.frame_error, s.frame_error) << c.title;
        EXPECT_EQ(c.stream_error, s.stream_error) << c.title;
        h264_decode_fu_free(&s);
    }
}

// A 1.5 MiB unit overflows the 1 MiB buffer: error 13, then its remaining fragments are bad
// starts until the next start fragment, which is taken again.
TEST(H264FuReassembly, OversizedUnit)
{
    h264_decode_fu_state s;
    h264_decode_fu_init(&s);
    const int body = 60000;
    std::vector<uint8_t> payload(body + 2, 0x11);
    payload[0] = 0x7C;
    int fragments = (3 << 19) / body + 1;
    unsigned seq = 0;
    for (int i = 0; i < fragments; ++i) {
        payload[1] =
            static_cast<uint8_t>((i == 0 ? 0x80 : 0) | (i == fragments - 1 ? 0x40 : 0) | 1);
        h264_decode_fu(&s, true, payload.data(), body + 2, seq++, true);
        EXPECT_EQ(0u, s.complete_length);
        if (s.stream_error == 13) {
            EXPECT_EQ(H264_FU_MAX_CAPACITY, s.capacity);
            s.stream_error = 0;
            // The rest of the unit: bad starts.
            for (++i; i < fragments; ++i) {
                payload[1] = static_cast<uint8_t>(i == fragments - 1 ? 0x41 : 0x01);
                h264_decode_fu(&s, true, payload.data(), body + 2, seq++, true);
                EXPECT_EQ(12, s.stream_error);
                s.stream_error = 0;
            }
        }
    }
    EXPECT_EQ(H264_FU_MAX_CAPACITY, s.capacity);
    payload[1] = 0xC1;
    h264_decode_fu(&s, true, payload.data(), 100, seq++, false);
    EXPECT_EQ(99u, s.complete_length);
    h264_decode_fu_free(&s);
}

// ---------------------------------------------------------------------------------------------
// Through the decoder

namespace {

struct Stream
{
    std::string annexb;
    std::vector<std::string> units; // without start codes
    std::vector<uint32_t> timestamps;
    std::vector<zvtest::DecodedOutput> file_pictures;
};

Stream makeStream(const zvtest::TempDir& dir, const std::string& options, int frames)
{
    Stream s;
    std::string log;
    s.annexb = zvtest::x264Stream(dir.path(), "176x144", frames, options, &log);
    EXPECT_FALSE(s.annexb.empty()) << log;
    uint32_t ts = 0;
    for (const std::string& u : zvtest::annexBUnits(s.annexb)) {
        s.units.push_back(bare(u));
        int type = u[u.find('\x01') + 1] & 0x1F;
        if (type == 5 || type == 1) {
            // One slice per picture here.
            ts += 3600;
        }
        s.timestamps.push_back(ts);
    }
    zvtest::RecordingDecoder file;
    file.decodeAnnexB(s.annexb);
    s.file_pictures = file.pictures();
    return s;
}

std::vector<std::string> picturesOf(const std::vector<zvtest::DecodedOutput>& outputs)
{
    std::vector<std::string> p;
    for (const zvtest::DecodedOutput& o : outputs) {
        p.push_back(o.picture);
    }
    return p;
}

// Empty when the pictures equal those of the file.
std::string differs(const Stream& s, const std::vector<zvtest::DecodedOutput>& got)
{
    return zvtest::firstDifference(got, picturesOf(s.file_pictures));
}

} // namespace

TEST(H264DecoderRtpPayloads, FragmentsAndAggregates)
{
    if (!zvtest::haveProgram("x264")) {
        GTEST_SKIP() << "x264 missing";
    }
    zvtest::TempDir dir;
    Stream s = makeStream(dir, "--profile main --bframes 0 --ref 1 --weightp 0 --qp 24", 4);
    ASSERT_EQ(4u, s.file_pictures.size());
    ASSERT_GE(s.units.size(), 6u);
    // Units 0 and 1 are the parameter sets; the slices follow.
    struct Case
    {
        const char* title;
        int mode; // 0 FU-A of every slice, 1 STAP-A of the parameter sets, 2 STAP-A overrun,
                  // 3 STAP-A with length-1 units, 4 FU-A behind a STAP-A
        size_t pictures;
        video_decoder_error_t error;
    };
    const Case cases[] = {
        {"FU-A slices of 300 bytes", 0, 4, 0},
        {"STAP-A of both parameter sets", 1, 4, 0},
        {"STAP-A whose second size field overruns", 2, 0, 16},
        {"STAP-A with length-1 units", 3, 4, 0},
        {"FU-A start inside a STAP-A", 4, 4, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> payloads;
        std::vector<uint32_t> stamps;
        size_t first_slice = 2;
        const std::string& sps = s.units[0];
        const std::string& pps = s.units[1];
        std::string stap = std::string(1, '\x78');
        switch (c.mode) {
        case 1:
            payloads.push_back(stap + sizeField(sps.size()) + sps + sizeField(pps.size()) + pps);
            break;
        case 2:
            payloads.push_back(stap + sizeField(sps.size()) + sps + sizeField(pps.size() + 9) +
                               pps);
            break;
        case 3:
            payloads.push_back(stap + sizeField(1) + "\x06" + sizeField(sps.size()) + sps +
                               sizeField(1) + "\x06" + sizeField(pps.size()) + pps);
            break;
        default:
            payloads.push_back(sps);
            payloads.push_back(pps);
            break;
        }
        stamps.assign(payloads.size(), 0);
        for (size_t i = first_slice; i < s.units.size(); ++i) {
            const std::string& u = s.units[i];
            if (c.mode == 0 || (c.mode == 4 && i == first_slice)) {
                std::vector<std::string> f = fragments(u, 300);
                if (c.mode == 4) {
                    // The first fragment rides behind a small unit in an aggregation packet.
                    f[0] = stap + sizeField(2) + "\x06\x80" + f[0];
                }
                for (const std::string& piece : f) {
                    payloads.push_back(piece);
                    stamps.push_back(s.timestamps[i]);
                }
            } else {
                payloads.push_back(u);
                stamps.push_back(s.timestamps[i]);
            }
        }
        zvtest::RecordingDecoder dec;
        sendPayloads(&dec, payloads, stamps);
        std::vector<zvtest::DecodedOutput> got = dec.pictures();
        ASSERT_EQ(c.pictures, got.size()) << c.title;
        if (c.pictures) {
            EXPECT_EQ("", differs(s, got)) << c.title;
        }
        if (c.error) {
            EXPECT_TRUE(hasError(dec, c.error)) << c.title;
        }
    }
}

// A reference fragment lost inside a unit makes the decoder lose synchronisation; a
// non-reference unit only marks its frame.
TEST(H264DecoderRtpPayloads, LostFragments)
{
    if (!zvtest::haveProgram("x264")) {
        GTEST_SKIP() << "x264 missing";
    }
    zvtest::TempDir dir;
    Stream s = makeStream(dir, "--profile baseline --ref 1 --qp 24", 3);
    std::vector<std::string> payloads;
    std::vector<uint32_t> stamps;
    for (size_t i = 0; i < s.units.size(); ++i) {
        std::vector<std::string> f = fragments(s.units[i], 200);
        for (size_t k = 0; k < f.size(); ++k) {
            // Drop the second fragment of the second picture's slice.
            payloads.push_back(i == 3 && k == 1 ? std::string() : f[k]);
            stamps.push_back(s.timestamps[i]);
        }
    }
    zvtest::RecordingDecoder dec;
    sendPayloads(&dec, payloads, stamps);
    std::string errors;
    for (const zvtest::DecodedOutput& o : dec.outputs) {
        errors += std::to_string(o.error) + (o.picture.empty() ? "s " : "p ");
    }
    EXPECT_TRUE(hasError(dec, 22)) << errors << " units " << s.units.size();
    EXPECT_LT(dec.pictures().size(), 3u);
}

// ffmpeg's RTP sender over loopback: the datagrams decode to the pictures of the file, with
// single NAL unit packets and with FU-A fragments forced by a small packet size.
TEST(H264DecoderRtpPayloads, FfmpegSenderMatchesFile)
{
    if (!zvtest::haveProgram("x264") || !zvtest::haveProgram("ffmpeg")) {
        GTEST_SKIP() << "x264 or ffmpeg missing";
    }
    zvtest::TempDir dir;
    struct Case
    {
        const char* title;
        const char* options;
        int packet_size;
    };
    const Case cases[] = {
        {"CABAC, FU-A", "--profile main --bframes 0 --ref 1 --weightp 0 --qp 22", 300},
        {"CAVLC, 4 slices", "--profile baseline --ref 1 --qp 30 --slices 4", 1400},
    };
    for (const Case& c : cases) {
        Stream s = makeStream(dir, c.options, 6);
        std::string path = dir.path() + "/rtp.264";
        std::ofstream(path, std::ios::binary) << s.annexb;
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(fd, 0);
        int buffer = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(zvtest::freeUdpPort());
        ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
        int status = 0;
        std::string log =
            zvtest::runPeer("ffmpeg -hide_banner -loglevel error -re -f h264 -i " + path +
                                " -c copy -f rtp -pkt_size " + std::to_string(c.packet_size) +
                                " rtp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)),
                            &status);
        ASSERT_EQ(0, status) << log;
        zvtest::RecordingDecoder dec;
        int packets = 0;
        bool fragmented = false;
        for (;;) {
            std::vector<uint8_t> bytes(65536);
            ssize_t n = recv(fd, bytes.data(), bytes.size(), MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            bytes.resize(static_cast<size_t>(n));
            auto p = parseRtp(bytes);
            if (!p || (p->packet.payload_type >= 72 && p->packet.payload_type <= 76)) {
                continue;
            }
            fragmented |= (bytes[p->packet.header_length] & 0x1F) == 28;
            p->packet.capture_time = 90000 + p->packet.timestamp / 100;
            dec.decodePacket(&p->packet);
            ++packets;
        }
        close(fd);
        EXPECT_GT(packets, 6) << c.title;
        if (c.packet_size < 1000) {
            EXPECT_TRUE(fragmented) << c.title;
        }
        EXPECT_EQ("", differs(s, dec.pictures())) << c.title;
    }
}
