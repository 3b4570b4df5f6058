// RTP payloads of the H.264 decoder: ffmpeg's RTP sender over loopback UDP (single NAL units,
// STAP-A and FU-A) decodes to the same pictures as the file, FU-A reassembly edge cases, and
// STAP-A walking.
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/rtp/rtp.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/layout/layout_info.h"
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
        p->packet.arrival_time = 90000 + timestamps[i];
        dec->decodePacket(&p->packet);
    }
}

h264_decoder* decoderOfRecording(const zvtest::RecordingDecoder& dec)
{
    return static_cast<h264_decoder*>(dec.decoder());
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
            p->packet.arrival_time = 90000 + p->packet.timestamp / 100;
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

// ---------------------------------------------------------------------------------------------
// Layered streams and in-band control messages

namespace {

const uint8_t kScalabilityUuid[16] = {0x13, 0x9f, 0xb1, 0xa9, 0x44, 0x6a, 0x4d, 0xec,
                                      0x8c, 0xbf, 0x65, 0xb1, 0xe1, 0x2d, 0x2c, 0xfd};
const uint8_t kPictureUuid[16] = {0x05, 0xfb, 0xc6, 0xb9, 0x5a, 0x80, 0x40, 0xe5,
                                  0xa2, 0x2a, 0xab, 0x40, 0x20, 0x26, 0x7e, 0x26};

// One user-data SEI NAL unit (header byte included) with the UUID and body.
std::string userDataSei(const uint8_t uuid[16], const std::string& body)
{
    std::string sei(1, '\x06');
    sei += '\x05';
    size_t size = 16 + body.size();
    while (size >= 255) {
        sei += '\xFF';
        size -= 255;
    }
    sei += static_cast<char>(size);
    sei.append(reinterpret_cast<const char*>(uuid), 16);
    return sei + body;
}

// The scalability SEI: presence mask, then one description per priority id.
std::string scalabilitySei(uint64_t mask, const std::vector<unsigned>& prids)
{
    std::string body;
    for (int i = 0; i < 8; ++i) {
        body += static_cast<char>(mask >> (8 * i));
    }
    body += '\0';
    for (unsigned prid : prids) {
        std::string d = {'\x00', '\xB0', '\x00', '\x90', '\x00', '\xB0', '\x00',
                         '\x90', '\x00', '\x01', '\x00', '\x00', '\x08'};
        d += static_cast<char>(prid << 2);
        d += std::string(2, '\0');
        body += d;
    }
    return userDataSei(kScalabilityUuid, body);
}

// PACSI content (the bytes after its header byte) carrying the given SEI units.
std::string pacsi(unsigned prid, unsigned tid, bool idr, const std::vector<std::string>& seis)
{
    std::string p;
    p += static_cast<char>(0x80 | (idr ? 0x40 : 0) | prid);
    p += '\0';
    p += static_cast<char>(tid << 5);
    p += '\0'; // no Y, no T
    for (const std::string& s : seis) {
        p += sizeField(s.size()) + s;
    }
    return p;
}

} // namespace

TEST(H264DecoderLayers, SsrcToLayer)
{
    h264_decode_uc_stuff s;
    h264_decode_uc_init_stuff(&s);
    // Before any scalability SEI every SSRC is layer 0.
    EXPECT_EQ(0, h264_decode_uc_ssrc_to_layer(&s, 0xAAAA));
    EXPECT_EQ(0, h264_decode_uc_ssrc_to_layer(nullptr, 0xAAAA));
    struct Step
    {
        const char* title;
        unsigned ssrc;
        unsigned prid;
        unsigned tid;
        std::vector<unsigned> layout; // a scalability SEI with these priority ids (all present)
        std::vector<std::pair<unsigned, int>> expect; // SSRC -> layer afterwards
    };
    const Step steps[] = {
        {"layout of three layers from the base SSRC", 0xA, 0, 0, {0, 1, 2}, {{0xA, 0}, {0xB, -1}}},
        {"second SSRC announces priority id 1", 0xB, 1, 1, {}, {{0xA, 0}, {0xB, 1}}},
        {"third SSRC on priority id 2 with temporal id 5", 0xC, 2, 5, {}, {{0xC, 3}}},
        {"layout moves entry 2 to priority id 7", 0xA, 0, 0, {0, 1, 7}, {{0xC, -1}, {0xB, 1}}},
        {"third SSRC announces priority id 7", 0xC, 7, 2, {}, {{0xC, 2}}},
    };
    for (const Step& step : steps) {
        std::vector<std::string> seis;
        if (!step.layout.empty()) {
            uint64_t mask = 0;
            for (unsigned p : step.layout) {
                mask |= uint64_t(1) << p;
            }
            seis.push_back(scalabilitySei(mask, step.layout));
        }
        std::string p = pacsi(step.prid, step.tid, false, seis);
        h264_decode_uc_pacsi_nalu(reinterpret_cast<const uint8_t*>(p.data()),
                                  static_cast<int>(p.size()), &s, step.ssrc, 1000);
        for (const auto& e : step.expect) {
            EXPECT_EQ(e.second, h264_decode_uc_ssrc_to_layer(&s, e.first))
                << step.title << " ssrc " << e.first;
        }
    }
    EXPECT_EQ(6u, s.layer_count);
    EXPECT_FALSE(h264_decode_uc_allow_passthrough(&s));
    EXPECT_TRUE(h264_decode_uc_allow_passthrough(nullptr));

    // More than eight descriptions fill the eight entries and skip the rest.
    std::vector<unsigned> many = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::string p = pacsi(9, 0, false, {scalabilitySei(~uint64_t(0), many)});
    h264_decode_uc_pacsi_nalu(reinterpret_cast<const uint8_t*>(p.data()),
                              static_cast<int>(p.size()), &s, 0xD, 1000);
    EXPECT_EQ(7u, s.layers[7].prid);
    EXPECT_EQ(-1, h264_decode_uc_ssrc_to_layer(&s, 0xD));
}

TEST(H264DecoderLayers, BaseLayerFrameGap)
{
    struct Case
    {
        uint8_t previous;
        uint8_t next;
        unsigned tid;
        bool gap;
    };
    const Case cases[] = {{3, 4, 0, false}, {3, 5, 0, true}, {255, 0, 0, false}, {3, 9, 1, false}};
    for (const Case& c : cases) {
        h264_decode_uc_stuff s;
        h264_decode_uc_init_stuff(&s);
        s.ref_frm_cnt = c.previous;
        std::string body = {static_cast<char>(c.next), '\x03'};
        std::string p = pacsi(0, c.tid, false, {userDataSei(kPictureUuid, body)});
        h264_decode_uc_pacsi_nalu(reinterpret_cast<const uint8_t*>(p.data()),
                                  static_cast<int>(p.size()), &s, 1, 0);
        EXPECT_EQ(c.gap, s.frame_gap != 0) << int(c.previous) << "->" << int(c.next);
        EXPECT_EQ(1, s.info_seen);
        EXPECT_EQ(3, s.num_of_nalu);
    }
    // Through the decoder: the gap is reported as "frame num gap".
    zvtest::RecordingDecoder dec("h264uc");
    decoderOfRecording(dec)->uc.ref_frm_cnt = 3;
    std::string p = "\x7E" + pacsi(0, 0, false, {userDataSei(kPictureUuid, "\x05\x01")});
    auto packet = packetWith(p, 7, 0);
    dec.decodePacket(&packet->packet);
    EXPECT_EQ(19, decoderOfRecording(dec)->error);
}

TEST(H264DecoderLayers, LookAhead)
{
    std::string content = pacsi(5, 0, true, {scalabilitySei(uint64_t(1) << 5, {5})});
    struct Case
    {
        const char* title;
        std::string payload;
        uint32_t flags;
        std::vector<uint8_t> expect; // first six bytes; empty: untouched
    };
    const Case cases[] = {
        {"PACSI", "\x7E" + content, 0, {1, 1, 1, 1, 1, 5}},
        {"PACSI inside a STAP-A",
         "\x78" + sizeField(content.size() + 1) + "\x7E" + content,
         0,
         {1, 1, 1, 1, 1, 5}},
        {"FEC packet", "\x7E" + content, RTP_PACKET_IS_FEC, {0, 9, 9, 9, 9, 9}},
        {"slice", std::string("\x65\x88\x84\x00\x33\xFF", 6), 0, {9, 9, 9, 9, 9, 9}},
        {"short payload", "\x7E\x80\x00\x00\x00", 0, {9, 9, 9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        auto p = packetWith(c.payload, 1, 0);
        p->packet.flags |= c.flags;
        uint8_t record[16];
        std::memset(record, 9, sizeof(record));
        h264_decode_uc_packet_peek(&p->packet, reinterpret_cast<rtp_rx_look_ahead_data*>(record));
        EXPECT_EQ(c.expect, std::vector<uint8_t>(record, record + 6)) << c.title;
    }
    h264_decode_uc_packet_peek(nullptr, nullptr);
}

namespace {

struct Unhandled
{
    int type = -1;
    std::string bytes;
};

void onUnhandled(void* user, int type, const uint8_t* bytes, int total)
{
    Unhandled* u = static_cast<Unhandled*>(user);
    u->type = type;
    u->bytes.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(total));
}

// One message: header and payload.
std::string message(uint8_t type, const std::string& payload, uint8_t version = 0x12)
{
    std::string m = {static_cast<char>(version),
                     static_cast<char>(type),
                     static_cast<char>(payload.size() >> 8),
                     static_cast<char>(payload.size()),
                     '\x01',
                     '\x00',
                     '\x00',
                     '\x00'};
    return m + payload;
}

std::string le32(uint32_t v)
{
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}

} // namespace

TEST(H264DecoderControl, MediaControlMessages)
{
    Unhandled unhandled;
    video_decoder_parameters params;
    std::memset(&params, 0, sizeof(params));
    params.unhandled_control = onUnhandled;
    params.unhandled_control_user = &unhandled;
    params.stream_name = "test";
    h264_decoder* dec = static_cast<h264_decoder*>(h264_decoder_create(&params));
    auto apply = [&](const std::string& m) {
        h264_decoder_media_control_message(
            dec, reinterpret_cast<const zv_media_control_header*>(m.data()));
    };
    // Hello ack: 12 payload bytes (total 20) are ignored, 16 (total 24) taken.
    apply(message(2, std::string(8, '\0') + le32(0x77)));
    EXPECT_EQ(0u, dec->remote_flags);
    dec->concealment_mode = 9;
    apply(message(2, std::string(8, '\0') + le32(0x5) + le32(0x123)));
    EXPECT_EQ(0x5u, dec->remote_flags);
    EXPECT_EQ(0x123u, dec->reflected_flags);
    EXPECT_EQ(2u, dec->concealment_mode);
    dec->local_flags = 0x7603;
    apply(message(2, std::string(8, '\0') + le32(0x5) + le32(0x123)));
    EXPECT_EQ(0u, dec->concealment_mode);
    // A wrong version is ignored.
    apply(message(2, std::string(8, '\0') + le32(0x9) + le32(0x9), 0x13));
    EXPECT_EQ(0x5u, dec->remote_flags);

    // Usage data: total 20 with byte 10 set leaves the extra word 0; total 24 takes it.
    std::string usage =
        std::string("\x01\x01\x01\x00", 4) + std::string("\x80\x02\xE0\x01", 4) + le32(0xABCD);
    apply(message(10, usage));
    EXPECT_EQ(640, dec->source_width);
    EXPECT_EQ(480, dec->source_height);
    EXPECT_EQ(0xABCDu, dec->usage_info);
    EXPECT_EQ(0u, dec->usage_info_extra);
    apply(message(10, usage + le32(0x55)));
    EXPECT_EQ(0x55u, dec->usage_info_extra);
    apply(message(10, std::string(12, '\0')));
    EXPECT_EQ(0, dec->source_width);
    EXPECT_EQ(0u, dec->usage_info);

    // Layout information replaces the decoder's layout.
    auto layoutBytes = [](int width, int height) {
        layout_info* li = layout_info_create(0);
        li->width = static_cast<uint16_t>(width);
        li->height = static_cast<uint16_t>(height);
        layout_info_set_hash(li, true);
        uint8_t b[64];
        int n = layout_info_serialize(li, b, sizeof b, nullptr, 0, false, "test");
        layout_info_destroy(li);
        return std::string(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
    };
    apply(message(32, layoutBytes(1280, 720)));
    ASSERT_NE(nullptr, dec->layout);
    EXPECT_EQ(1280, dec->layout->width);
    EXPECT_EQ(720, dec->layout->height);
    apply(message(32, layoutBytes(320, 240)));
    ASSERT_NE(nullptr, dec->layout);
    EXPECT_EQ(320, dec->layout->width);

    // Other types go to the node's handler unchanged; failed length checks do not.
    std::string other = message(4, std::string(24, '\x42'));
    apply(other);
    EXPECT_EQ(4, unhandled.type);
    EXPECT_EQ(other, unhandled.bytes);
    unhandled.type = -1;
    apply(message(3, std::string(4, '\0')));
    apply(message(8, std::string(4, '\0')));
    EXPECT_EQ(-1, unhandled.type);
    h264_decoder_destroy(dec);
}

// The messages arrive in a user-data SEI behind the container's UUID, as our encoder writes it.
TEST(H264DecoderControl, MessagesFromTheSei)
{
    zv_media_control_container* c = zv_media_control_container_create(nullptr, "test", 2048);
    ASSERT_NE(nullptr, c);
    std::string usage =
        std::string("\x01\x01\x00\x00", 4) + std::string("\x40\x01\xF0\x00", 4) + le32(0x99);
    ASSERT_TRUE(zv_media_control_container_append(c, 10, static_cast<unsigned>(usage.size()), 7,
                                                  usage.data()));
    std::string body(reinterpret_cast<const char*>(c->buffer), static_cast<size_t>(c->len));
    zv_media_control_container_destroy(c);
    std::string sei = userDataSei(ZV_MEDIA_CONTROL_UUID, body) + "\x80";
    // Emulation prevention, as in any byte stream.
    std::string escaped;
    int zeros = 0;
    for (char b : sei) {
        if (zeros == 2 && static_cast<uint8_t>(b) <= 3) {
            escaped += '\x03';
            zeros = 0;
        }
        escaped += b;
        zeros = b == 0 ? zeros + 1 : 0;
    }
    zvtest::RecordingDecoder dec;
    dec.decodeAnnexB(std::string("\0\0\0\1", 4) + escaped);
    EXPECT_EQ(320, decoderOfRecording(dec)->source_width);
    EXPECT_EQ(0x99u, decoderOfRecording(dec)->usage_info);
}
