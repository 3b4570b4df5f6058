// The H.264 decoder against ffmpeg: x264 streams decoded bit for bit, frame handling on damaged
// streams, RTP sequence tracking, crafted streams and bad input.
// Runs again at each lower processor level (ZV_CPU_LEVEL), whose kernels it then checks.
// test-labels: cpu-levels
#include "media/media_common/bitstream/bitstream.h"
#include "media/media_common/rtp/rtp.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/h264/h264_prediction.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/video/h264/h264_decoder_test_support.h"
#include "tests/support/openh264_encoder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct ExactCase
{
    const char* title;
    const char* size;
    int width;
    int height;
    int frames;
    const char* options;
};

bool haveEncoders()
{
    return zvtest::haveProgram("x264") && zvtest::haveProgram("ffmpeg");
}

h264_decoder* decoderOf(const zvtest::RecordingDecoder& dec)
{
    return static_cast<h264_decoder*>(dec.decoder());
}

// Slices of a stream grouped by picture: units before the first slice (parameter sets, SEI)
// form the prologue.
struct Pictures
{
    std::string prologue;
    std::vector<std::vector<std::string>> slices;
};

int nalType(const std::string& unit)
{
    size_t at = unit.find('\x01');
    return static_cast<uint8_t>(unit[at + 1]) & 0x1F;
}

// first_mb_in_slice of a slice unit (a ue(v) right behind the NAL header).
unsigned firstMb(const std::string& unit)
{
    size_t at = unit.find('\x01') + 2;
    std::vector<uint8_t> bytes(unit.begin() + static_cast<long>(at), unit.end());
    bytes.resize(bytes.size() + 8, 0);
    bs_rd r;
    bs_rd_init(&r, bytes.data(), static_cast<int>(8 * bytes.size()));
    return bs_rd_read_ue(&r, 1u << 30);
}

Pictures splitPictures(const std::string& stream)
{
    Pictures p;
    for (const std::string& unit : zvtest::annexBUnits(stream)) {
        int type = nalType(unit);
        if (type == 1 || type == 5) {
            if (firstMb(unit) == 0) {
                p.slices.emplace_back();
            }
            p.slices.back().push_back(unit);
        } else if (p.slices.empty()) {
            p.prologue += unit;
        }
    }
    return p;
}

std::string joinPictures(const Pictures& p, size_t from = 0, size_t to = ~size_t(0))
{
    std::string out = from == 0 ? p.prologue : std::string();
    for (size_t i = from; i < p.slices.size() && i < to; ++i) {
        for (const std::string& s : p.slices[i]) {
            out += s;
        }
    }
    return out;
}

// A stream of the given options, split by picture.
Pictures x264Pictures(const zvtest::TempDir& dir, const std::string& options, int frames,
                      std::string* stream = nullptr)
{
    std::string log;
    std::string bytes = zvtest::x264Stream(dir.path(), "176x144", frames, options, &log);
    EXPECT_FALSE(bytes.empty()) << log;
    if (stream) {
        *stream = bytes;
    }
    return splitPictures(bytes);
}

// Luma of macroblock rows [from_row, to_row) of two 176x144 pictures are equal.
bool lumaRowsEqual(const std::string& a, const std::string& b, int from_row, int to_row)
{
    return a.compare(176 * 16 * from_row, 176 * 16 * (to_row - from_row), b, 176 * 16 * from_row,
                     176 * 16 * (to_row - from_row)) == 0;
}

} // namespace

TEST(H264DecoderExact, X264StreamsMatchFfmpeg)
{
    if (!haveEncoders()) {
        GTEST_SKIP() << "x264 or ffmpeg missing";
    }
    const char* base = "--profile baseline ";
    const ExactCase cases[] = {
        {"ref 1, qp 48, no deblocking", "176x144", 176, 144, 6, "--ref 1 --qp 48 --no-deblock"},
        {"ref 3, 4 slices, keyint 4, qp 12, all partitions", "176x144", 176, 144, 10,
         "--ref 3 --slices 4 --keyint 4 --qp 12 --partitions all"},
        {"qp 30, deblocking -3:2, constrained intra", "176x144", 176, 144, 6,
         "--qp 30 --deblock -3:2 --constrained-intra --keyint 3"},
        {"crop 0/8/0/8", "176x144", 168, 136, 4, "--crop-rect 0,0,8,8"},
        {"CIF, 3 slices", "352x288", 352, 288, 3, "--slices 3 --ref 2"},
        {"1366x768 cropped", "1366x768", 1366, 768, 2, "--preset superfast --qp 26"},
        {"high profile CAVLC, qp 1", "176x144", 176, 144, 3,
         "--profile high --no-cabac --no-8x8dct --qp 1 --bframes 0 --weightp 0"},
    };
    zvtest::TempDir dir;
    std::vector<zvtest::ReferenceRequest> requests;
    for (const ExactCase& c : cases) {
        std::string log;
        std::string options = c.options;
        if (options.find("--profile") == std::string::npos) {
            options = base + options;
        }
        std::string stream = zvtest::x264Stream(dir.path(), c.size, c.frames, options, &log);
        ASSERT_FALSE(stream.empty()) << c.title << log;
        requests.push_back({stream, c.width, c.height});
    }
    std::string log;
    auto references = zvtest::ffmpegPictures(dir.path(), requests, &log);
    for (size_t i = 0; i < requests.size(); ++i) {
        const ExactCase& c = cases[i];
        ASSERT_EQ(static_cast<size_t>(c.frames), references[i].size()) << c.title << log;
        zvtest::RecordingDecoder dec;
        dec.decodeAnnexB(requests[i].stream);
        std::vector<zvtest::DecodedOutput> ours = dec.pictures();
        EXPECT_EQ("", zvtest::firstDifference(ours, references[i])) << c.title;
        for (const zvtest::DecodedOutput& o : dec.outputs) {
            EXPECT_EQ(0, o.error) << c.title;
        }
    }
}

// The second encoder: baseline with several slices, a reference window of two and a periodic
// intra picture.
TEST(H264DecoderExact, Openh264StreamsMatchFfmpeg)
{
    if (!zvtest::haveProgram("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg missing";
    }
    zvtest::TempDir dir;
    std::string log;
    std::vector<std::string> source = zvtest::testPatternPictures(dir.path(), 176, 144, 10, &log);
    ASSERT_EQ(10u, source.size()) << log;
    struct Case
    {
        const char* title;
        zvtest::Openh264Options options;
    };
    Case cases[2];
    cases[0].title = "4 slices, qp 26";
    cases[1].title = "3 slices, 2 references, qp 36, intra period 5, deblocking inside slices";
    cases[1].options.slices = 3;
    cases[1].options.reference_frames = 2;
    cases[1].options.qp = 36;
    cases[1].options.intra_period = 5;
    cases[1].options.loop_filter_idc = 2;
    std::vector<zvtest::ReferenceRequest> requests;
    for (const Case& c : cases) {
        std::string stream = zvtest::openh264Encode(source, c.options);
        ASSERT_FALSE(stream.empty()) << c.title;
        requests.push_back({stream, 176, 144});
    }
    auto references = zvtest::ffmpegPictures(dir.path(), requests, &log);
    for (size_t i = 0; i < requests.size(); ++i) {
        ASSERT_EQ(10u, references[i].size()) << cases[i].title << log;
        zvtest::RecordingDecoder dec;
        dec.decodeAnnexB(requests[i].stream);
        EXPECT_EQ("", zvtest::firstDifference(dec.pictures(), references[i])) << cases[i].title;
        for (const zvtest::DecodedOutput& o : dec.outputs) {
            EXPECT_EQ(0, o.error) << cases[i].title;
        }
    }
}

// B slices are reported and dropped; the I and P pictures still come out.
TEST(H264DecoderExact, BSlicesAreUnsupported)
{
    if (!haveEncoders()) {
        GTEST_SKIP() << "x264 or ffmpeg missing";
    }
    zvtest::TempDir dir;
    std::string log;
    std::string stream = zvtest::x264Stream(
        dir.path(), "176x144", 8,
        "--profile main --no-cabac --bframes 2 --b-adapt 0 --weightp 0 --no-weightb", &log);
    ASSERT_FALSE(stream.empty()) << log;
    zvtest::RecordingDecoder dec;
    dec.decodeAnnexB(stream);
    bool unsupported = false;
    for (const zvtest::DecodedOutput& o : dec.outputs) {
        unsupported |= o.error == 23;
    }
    EXPECT_TRUE(unsupported);
    EXPECT_GE(dec.pictures().size(), 3u);
    EXPECT_LT(dec.pictures().size(), 8u);
}

// ---------------------------------------------------------------------------------------------
// Frame handling on damaged streams

TEST(H264DecoderFrames, DamagedStreams)
{
    if (!haveEncoders()) {
        GTEST_SKIP() << "x264 or ffmpeg missing";
    }
    zvtest::TempDir dir;
    Pictures p = x264Pictures(dir, "--profile baseline --slices 4 --keyint 30", 6);
    ASSERT_EQ(6u, p.slices.size());
    ASSERT_EQ(4u, p.slices[3].size());
    zvtest::RecordingDecoder clean;
    clean.decodeAnnexB(joinPictures(p));
    ASSERT_EQ(6u, clean.pictures().size());

    struct Case
    {
        const char* title;
        std::function<void(Pictures*)> damage;
        int pictures;
        int picture; // the damaged picture's output index
        video_decoder_error_t error;
    };
    const Case cases[] = {
        {"second slice missing", [](Pictures* q) { q->slices[3].erase(q->slices[3].begin() + 1); },
         6, 3, 6},
        {"slice repeated",
         [](Pictures* q) { q->slices[3].insert(q->slices[3].begin() + 3, q->slices[3][1]); }, 6, 3,
         9},
        {"last slice missing", [](Pictures* q) { q->slices[3].pop_back(); }, 6, 3, 7},
        {"picture missing", [](Pictures* q) { q->slices.erase(q->slices.begin() + 3); }, 5, 3, 19},
    };
    for (const Case& c : cases) {
        Pictures damaged = p;
        c.damage(&damaged);
        zvtest::RecordingDecoder dec;
        dec.decodeAnnexB(joinPictures(damaged));
        std::vector<zvtest::DecodedOutput> out = dec.pictures();
        ASSERT_EQ(static_cast<size_t>(c.pictures), out.size()) << c.title;
        for (int i = 0; i < c.picture; ++i) {
            EXPECT_EQ(0, out[i].error) << c.title << " " << i;
            EXPECT_EQ(clean.pictures()[i].picture, out[i].picture) << c.title << " " << i;
        }
        EXPECT_EQ(c.error, out[c.picture].error) << c.title;
        EXPECT_FALSE(out[c.picture].flags & VIDEOSURFACE_DECODED_INTACT) << c.title;
    }

    // The missing second slice (macroblock rows 2-4 of 9) is copied from the last picture.
    Pictures damaged = p;
    unsigned second = firstMb(damaged.slices[3][1]);
    unsigned third = firstMb(damaged.slices[3][2]);
    ASSERT_EQ(0u, second % 11);
    damaged.slices[3].erase(damaged.slices[3].begin() + 1);
    zvtest::RecordingDecoder dec;
    dec.decodeAnnexB(joinPictures(damaged));
    std::vector<zvtest::DecodedOutput> out = dec.pictures();
    EXPECT_TRUE(lumaRowsEqual(out[3].picture, out[2].picture, second / 11 + 1, third / 11 - 1));
    EXPECT_FALSE(lumaRowsEqual(out[3].picture, clean.pictures()[3].picture, second / 11 + 1,
                               third / 11 - 1));
}

namespace {

// Fills each picture's working block with a byte for the life of the record.
class WorkingMemoryFill
{
public:
    explicit WorkingMemoryFill(int byte) { h264_decoder_fill_working_memory(byte); }
    ~WorkingMemoryFill() { h264_decoder_fill_working_memory(-1); }
    WorkingMemoryFill(const WorkingMemoryFill&) = delete;
    WorkingMemoryFill& operator=(const WorkingMemoryFill&) = delete;
};

} // namespace

// What a picture's working block held before (another picture's motion words, records, modes
// and counts) changes no output: every macroblock a slice decodes writes its own before they are
// read, and the filter and the next slice see those of the macroblocks no slice decoded (a lost
// slice, the rest of a slice cut short) cleared.
TEST(H264DecoderFrames, StaleWorkingMemoryChangesNoOutput)
{
    if (!haveEncoders()) {
        GTEST_SKIP() << "x264 or ffmpeg missing";
    }
    const std::string cabac = "--profile main --bframes 0 --weightp 0 --no-8x8dct --slices 4 ";
    struct Case
    {
        const char* title;
        std::string options;
        std::function<void(Pictures*)> damage;
        // An error the damaged stream must report, so that the case reaches its path.
        video_decoder_error_t error;
    };
    auto noDamage = [](Pictures*) {};
    auto dropSecond = [](Pictures* q) { q->slices[3].erase(q->slices[3].begin() + 1); };
    auto dropFirst = [](Pictures* q) { q->slices[3].erase(q->slices[3].begin()); };
    const Case cases[] = {
        {"CAVLC, all partitions, 3 references",
         "--profile baseline --slices 4 --ref 3 --partitions all --qp 20", noDamage, 0},
        {"CAVLC, second slice missing", "--profile baseline --slices 4", dropSecond, 6},
        {"CAVLC, first slice missing", "--profile baseline --slices 4", dropFirst, 9},
        {"CABAC, second slice missing", cabac + "--ref 1 --partitions p8x8,i4x4", dropSecond, 6},
        // Sub-8x8 partitions and a second reference are outside the CABAC subset: the slice stops
        // at such a macroblock and the rest of it is concealed.
        {"CABAC, 4x4 partitions", cabac + "--ref 1 --partitions all --qp 20", noDamage, 37},
        {"CABAC, two references", cabac + "--ref 2 --partitions p8x8,i4x4", noDamage, 38},
    };
    zvtest::TempDir dir;
    for (const Case& c : cases) {
        Pictures p = x264Pictures(dir, c.options, 6);
        ASSERT_EQ(6u, p.slices.size()) << c.title;
        c.damage(&p);
        std::string stream = joinPictures(p);
        std::vector<zvtest::DecodedOutput> first;
        for (int byte : {0x00, 0xFF, 0x96}) {
            WorkingMemoryFill fill(byte);
            zvtest::RecordingDecoder dec;
            dec.decodeAnnexB(stream);
            dec.end();
            if (byte == 0x00) {
                first = dec.outputs;
                bool reported = c.error == 0;
                for (const zvtest::DecodedOutput& o : first) {
                    reported |= o.error == c.error;
                    EXPECT_TRUE(c.error != 0 || o.error == 0) << c.title;
                }
                EXPECT_TRUE(reported) << c.title;
                continue;
            }
            ASSERT_EQ(first.size(), dec.outputs.size()) << c.title << " " << byte;
            for (size_t i = 0; i < first.size(); ++i) {
                EXPECT_EQ(first[i].error, dec.outputs[i].error)
                    << c.title << " " << byte << " " << i;
                EXPECT_TRUE(first[i].picture == dec.outputs[i].picture)
                    << c.title << " fill " << byte << " output " << i;
            }
        }
    }
}

// Out of sync by a status record (a slice naming an unknown PPS), then a recovery point of two
// frames; a damaged frame in between cancels the count.
TEST(H264DecoderFrames, RecoveryPointAndConcealmentModes)
{
    if (!haveEncoders()) {
        GTEST_SKIP() << "x264 or ffmpeg missing";
    }
    zvtest::TempDir dir;
    Pictures p = x264Pictures(dir, "--profile baseline --slices 2 --keyint 30", 7);
    ASSERT_EQ(7u, p.slices.size());
    // A slice of PPS 5, which is never sent, and an SEI recovery point of 2 frames.
    const std::string bad_pps = std::string("\0\0\1\x41\xcd", 5);
    const std::string recovery = std::string("\0\0\1\x06\x06\x01\x60\x80", 8);

    struct Case
    {
        const char* title;
        uint32_t mode;
        bool damage_frame_4;
        bool synchronised_at_5;
    };
    const Case cases[] = {
        {"mode 0", 0, false, true},
        {"damaged frame cancels", 0, true, false},
    };
    for (const Case& c : cases) {
        Pictures q = p;
        if (c.damage_frame_4) {
            q.slices[4].pop_back();
            q.slices[4].push_back(q.slices[4][0]);
        }
        zvtest::RecordingDecoder dec;
        video_decoder_control control;
        std::memset(&control, 0, sizeof(control));
        control.concealment_present = 1;
        control.concealment_mode = c.mode;
        dec.control(control);
        dec.decodeAnnexB(joinPictures(q, 0, 3) + bad_pps + recovery + joinPictures(q, 3, 4) +
                         joinPictures(q, 4));
        std::vector<zvtest::DecodedOutput> out = dec.pictures();
        ASSERT_EQ(7u, out.size()) << c.title;
        EXPECT_TRUE(out[0].synchronised) << c.title;
        EXPECT_FALSE(out[3].synchronised) << c.title;
        EXPECT_EQ(c.synchronised_at_5, out[4].synchronised) << c.title;
        EXPECT_NE(out[4].picture, out[3].picture) << c.title;
    }

    // Freezing after a damaged reference: mode 1 freezes while the reference is damaged,
    // mode 2 until synchronised again, mode 0 never.
    for (uint32_t mode = 0; mode < 3; ++mode) {
        Pictures q = p;
        q.slices[3].pop_back();
        q.slices[3].push_back(q.slices[3][0]);
        zvtest::RecordingDecoder dec;
        video_decoder_control control;
        std::memset(&control, 0, sizeof(control));
        control.concealment_present = 1;
        control.concealment_mode = mode;
        dec.control(control);
        dec.decodeAnnexB(joinPictures(q));
        std::vector<zvtest::DecodedOutput> out = dec.pictures();
        ASSERT_EQ(7u, out.size());
        bool frozen3 = out[3].picture == out[2].picture;
        bool frozen4 = out[4].picture == out[3].picture;
        EXPECT_EQ(mode == 2, frozen3) << mode;
        EXPECT_EQ(mode != 0, frozen4) << mode;
    }
}

// The sliding window keeps num_ref_idx_l0_default_active_minus1 + 1 pictures.
TEST(H264DecoderFrames, SlidingWindowFollowsThePps)
{
    if (!haveEncoders()) {
        GTEST_SKIP() << "x264 or ffmpeg missing";
    }
    zvtest::TempDir dir;
    for (int refs : {1, 4}) {
        std::string stream;
        x264Pictures(dir, "--profile baseline --ref " + std::to_string(refs), 6, &stream);
        zvtest::RecordingDecoder dec;
        dec.decodeAnnexB(stream);
        h264_decoder* d = decoderOf(dec);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(i < refs, d->refs[0][i] != nullptr) << refs << " " << i;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// RTP packets carrying single NAL units

namespace {

struct TestPacket
{
    rtp_packet packet;
    std::vector<uint8_t> bytes;
};

// received: the packet's local time of reception (90 kHz).
std::unique_ptr<TestPacket> packetOf(const std::string& unit, uint16_t seq, uint32_t ts,
                                     uint32_t ssrc, uint64_t received)
{
    auto t = std::make_unique<TestPacket>();
    std::memset(static_cast<void*>(&t->packet), 0, sizeof(t->packet));
    size_t at = unit.find('\x01') + 1;
    t->bytes.assign(12, 0);
    t->bytes.insert(t->bytes.end(), unit.begin() + static_cast<long>(at), unit.end());
    t->packet.data = t->bytes.data();
    t->packet.header_length = 12;
    t->packet.length = static_cast<int32_t>(t->bytes.size());
    t->packet.sequence_number = seq;
    t->packet.timestamp = ts;
    t->packet.ssrc = ssrc;
    t->packet.arrival_time = received;
    // The sender's capture time (NTP) does not reach the decoder's stream tracking.
    t->packet.capture_time = 0xe000000000000000ull + (received << 20);
    return t;
}

struct Sent
{
    int frame;    // packets from this frame on get the jump
    int seq_jump; // added to sequence numbers
    uint64_t time_jump;
    uint32_t ssrc;
    bool repeat; // the first packet of the frame repeats the previous sequence number
};

zvtest::RecordingDecoder* sendPackets(zvtest::RecordingDecoder* dec, const Pictures& p,
                                      const Sent& s)
{
    std::vector<std::string> prologue = zvtest::annexBUnits(p.prologue);
    uint16_t seq = 1000;
    uint64_t capture = 90000;
    uint32_t ssrc = 0x1234;
    auto send = [&](const std::string& unit, uint32_t ts) {
        auto t = packetOf(unit, seq++, ts, ssrc, capture);
        dec->decodePacket(&t->packet);
    };
    for (const std::string& u : prologue) {
        send(u, 0);
    }
    for (size_t f = 0; f < p.slices.size(); ++f) {
        if (static_cast<int>(f) == s.frame) {
            seq = static_cast<uint16_t>(seq + s.seq_jump);
            capture += s.time_jump;
            if (s.ssrc) {
                ssrc = s.ssrc;
            }
            if (s.repeat) {
                --seq;
            }
        }
        capture += 3600;
        for (const std::string& u : p.slices[f]) {
            send(u, static_cast<uint32_t>(3600 * f));
        }
    }
    return dec;
}

// The first packet always resynchronises (the decoder starts on no SSRC): its status record
// is left out.
bool hasError(const zvtest::RecordingDecoder& dec, video_decoder_error_t error)
{
    for (size_t i = 1; i < dec.outputs.size(); ++i) {
        if (dec.outputs[i].error == error) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(H264DecoderRtp, SequenceTrackingAndResynchronisation)
{
    if (!haveEncoders()) {
        GTEST_SKIP() << "x264 or ffmpeg missing";
    }
    zvtest::TempDir dir;
    Pictures p = x264Pictures(dir, "--profile baseline --slices 2 --keyint 30", 5);
    struct Case
    {
        const char* title;
        Sent sent;
        int pictures;
        video_decoder_error_t error; // 0: none at all
    };
    const Case cases[] = {
        {"in order", {-1, 0, 0, 0, false}, 5, 0},
        {"8 lost", {3, 8, 0, 0, false}, 5, 0},
        {"9 lost", {3, 9, 0, 0, false}, 5, 8},
        {"128 lost", {3, 128, 0, 0, false}, 5, 8},
        {"129 lost resynchronises", {3, 129, 0, 0, false}, 3, 17},
        {"270000 ticks", {3, 0, 270000 - 3600, 0, false}, 5, 0},
        {"270001 ticks resynchronise", {3, 0, 270001 - 3600, 0, false}, 3, 17},
        {"new SSRC", {3, 0, 0, 0x9999, false}, 3, 17},
        {"repeated sequence number", {3, 0, 0, 0, true}, 3, 17},
    };
    for (const Case& c : cases) {
        zvtest::RecordingDecoder dec;
        sendPackets(&dec, p, c.sent);
        EXPECT_EQ(static_cast<size_t>(c.pictures), dec.pictures().size()) << c.title;
        if (c.error) {
            EXPECT_TRUE(hasError(dec, c.error)) << c.title;
        } else {
            EXPECT_EQ(17, dec.outputs.at(0).error) << c.title;
            for (size_t i = 1; i < dec.outputs.size(); ++i) {
                EXPECT_EQ(0, dec.outputs[i].error) << c.title << " " << i;
            }
        }
    }
    // Each picture carries the receive time of the packet that started it.
    zvtest::RecordingDecoder dec;
    sendPackets(&dec, p, {-1, 0, 0, 0, false});
    std::vector<zvtest::DecodedOutput> pictures = dec.pictures();
    for (size_t f = 0; f < pictures.size(); ++f) {
        EXPECT_EQ(90000u + 3600u * (f + 1), pictures[f].creation_time) << f;
    }
}

// ---------------------------------------------------------------------------------------------
// Crafted streams

namespace {

// RBSP bits written by body, closed by the trailing bits, as an Annex B unit with emulation
// prevention.
std::string nalUnit(int header, const std::function<void(bs_wr*)>& body)
{
    std::vector<unsigned char> buf(8192);
    bs_wr w;
    bs_wr_init(&w, buf.data(), static_cast<int>(buf.size()));
    body(&w);
    bs_wr_write(&w, 1, 1);
    bs_wr_byte_align(&w, 0);
    bs_wr_flush(&w);
    int bytes = bs_wr_num_bits(&w) / 8;
    std::string out("\0\0\1", 3);
    out += static_cast<char>(header);
    int zeros = 0;
    for (int i = 0; i < bytes; ++i) {
        unsigned char b = buf[i];
        if (zeros == 2 && b <= 3) {
            out += '\x03';
            zeros = 0;
        }
        out += static_cast<char>(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    return out;
}

// SPS and PPS of a 64x64 picture, picture order count type 2.
std::string parameterSets(int profile = 66)
{
    std::string sps = nalUnit(0x67, [profile](bs_wr* w) {
        bs_wr_write(w, static_cast<unsigned>(profile), 8);
        bs_wr_write(w, 0xC0, 8);
        bs_wr_write(w, 30, 8);
        bs_wr_write_ue(w, 0); // sps id
        if (profile >= 100) {
            bs_wr_write_ue(w, 1); // 4:2:0
            bs_wr_write_ue(w, 0); // 8 bits
            bs_wr_write_ue(w, 0);
            bs_wr_write(w, 0, 1); // no transform bypass
            bs_wr_write(w, 0, 1); // no scaling matrices
        }
        bs_wr_write_ue(w, 0); // log2_max_frame_num - 4
        bs_wr_write_ue(w, 2); // poc type
        bs_wr_write_ue(w, 1); // max_num_ref_frames
        bs_wr_write(w, 0, 1);
        bs_wr_write_ue(w, 3); // width in macroblocks - 1
        bs_wr_write_ue(w, 3);
        bs_wr_write(w, 1, 1); // frame_mbs_only
        bs_wr_write(w, 1, 1);
        bs_wr_write(w, 0, 1);
        bs_wr_write(w, 0, 1);
    });
    std::string pps = nalUnit(0x68, [](bs_wr* w) {
        bs_wr_write_ue(w, 0);
        bs_wr_write_ue(w, 0);
        bs_wr_write(w, 0, 1); // CAVLC
        bs_wr_write(w, 0, 1);
        bs_wr_write_ue(w, 0);
        bs_wr_write_ue(w, 0);
        bs_wr_write_ue(w, 0);
        bs_wr_write(w, 0, 1);
        bs_wr_write(w, 0, 2);
        bs_wr_write_se(w, 0); // pic_init_qp - 26
        bs_wr_write_se(w, 0);
        bs_wr_write_se(w, 0);
        bs_wr_write(w, 1, 1); // deblocking control present
        bs_wr_write(w, 0, 1);
        bs_wr_write(w, 0, 1);
    });
    return sps + pps;
}

// An IDR picture of 16 macroblocks, each written by mb (or the first slice of one, with fewer).
std::string idrPicture(const std::function<void(bs_wr*, int)>& mb, int slice_qp_delta = 0,
                       int macroblocks = 16)
{
    return nalUnit(0x65, [&](bs_wr* w) {
        bs_wr_write_ue(w, 0); // first_mb_in_slice
        bs_wr_write_ue(w, 7); // I slice
        bs_wr_write_ue(w, 0);
        bs_wr_write(w, 0, 4); // frame_num
        bs_wr_write_ue(w, 0); // idr_pic_id
        bs_wr_write(w, 0, 2); // dec_ref_pic_marking
        bs_wr_write_se(w, slice_qp_delta);
        bs_wr_write_ue(w, 0); // deblocking on
        bs_wr_write_se(w, 0);
        bs_wr_write_se(w, 0);
        for (int i = 0; i < macroblocks; ++i) {
            mb(w, i);
        }
    });
}

} // namespace

TEST(H264DecoderCrafted, PcmMacroblocksMatchFfmpeg)
{
    if (!haveEncoders()) {
        GTEST_SKIP() << "x264 or ffmpeg missing";
    }
    std::mt19937 rng(71);
    std::string stream =
        parameterSets() + idrPicture([&](bs_wr* w, int i) {
            auto pcm = [](int k) { return k % 3 != 1; };
            if (!pcm(i)) {
                // Intra 16x16 DC without residual next to the PCM blocks, whose blocks count 16
                // coefficients for the coeff_token context.
                bs_wr_write_ue(w, 3);
                bs_wr_write_ue(w, 0); // chroma DC
                bs_wr_write_se(w, 0);
                int a = i % 4 ? (pcm(i - 1) ? 16 : 0) : -1;
                int b = i >= 4 ? (pcm(i - 4) ? 16 : 0) : -1;
                int nc = a >= 0 && b >= 0 ? (a + b + 1) >> 1 : (a >= 0 ? a : (b >= 0 ? b : 0));
                if (nc < 2) {
                    bs_wr_write(w, 1, 1);
                } else if (nc < 4) {
                    bs_wr_write(w, 3, 2);
                } else if (nc < 8) {
                    bs_wr_write(w, 15, 4);
                } else {
                    bs_wr_write(w, 3, 6);
                }
                return;
            }
            bs_wr_write_ue(w, 25);
            bs_wr_byte_align(w, 0);
            for (int k = 0; k < 384; ++k) {
                bs_wr_write(w, rng() & 0xFF, 8);
            }
        });
    zvtest::TempDir dir;
    std::string log;
    std::vector<std::string> reference = zvtest::ffmpegPictures(dir.path(), stream, 64, 64, &log);
    ASSERT_EQ(1u, reference.size()) << log;
    zvtest::RecordingDecoder dec;
    dec.decodeAnnexB(stream);
    EXPECT_EQ("", zvtest::firstDifference(dec.pictures(), reference));
}

// Intra 16x16 DC levels beyond the 15-prefix escape (level_prefix 16 and 17), as High profile
// streams may carry them.
TEST(H264DecoderCrafted, LongLevelEscapesMatchFfmpeg)
{
    if (!haveEncoders()) {
        GTEST_SKIP() << "x264 or ffmpeg missing";
    }
    std::string stream =
        parameterSets(100) + idrPicture(
                                 [](bs_wr* w, int i) {
                                     bs_wr_write_ue(w, 3); // Intra 16x16 DC, no AC
                                     bs_wr_write_ue(w, 0);
                                     bs_wr_write_se(w, 0);
                                     if (i != 0 && i != 5) {
                                         bs_wr_write(w, 1, 1);
                                         return;
                                     }
                                     // One coefficient at position 0: coeff_token (1, 0) for nC 0
                                     // or 1, a level with suffixLength 0 whose code is past the
                                     // 15-prefix range, total_zeros 0.
                                     bs_wr_write(w, 5, 6);
                                     int level = i == 0 ? 3000 : -9000;
                                     int code = level > 0 ? 2 * level - 2 : -2 * level - 1;
                                     code -= 2; // first level after fewer than three trailing ones
                                     int prefix = code - 4126 < (1 << 13) ? 16 : 17;
                                     int suffix = code - 15 - 15 - (1 << (prefix - 3)) + 4096;
                                     bs_wr_write(w, 0, prefix);
                                     bs_wr_write(w, 1, 1);
                                     bs_wr_write(w, static_cast<unsigned>(suffix), prefix - 3);
                                     bs_wr_write(w, 1, 1);
                                 },
                                 -26); // QP 0 keeps the dequantised DC within 16 bits
    zvtest::TempDir dir;
    std::string log;
    std::vector<std::string> reference = zvtest::ffmpegPictures(dir.path(), stream, 64, 64, &log);
    ASSERT_EQ(1u, reference.size()) << log;
    zvtest::RecordingDecoder dec;
    dec.decodeAnnexB(stream);
    EXPECT_EQ(2u, decoderOf(dec)->long_levels);
    EXPECT_EQ("", zvtest::firstDifference(dec.pictures(), reference));
}

TEST(H264DecoderCrafted, BadInput)
{
    // mb_qp_delta beyond -26..25 is recorded (in the last macroblock, as no residual is read
    // after the first error of a slice); QP wraps into range.
    {
        std::string stream = parameterSets() + idrPicture([](bs_wr* w, int i) {
                                 bs_wr_write_ue(w, 3);
                                 bs_wr_write_ue(w, 0);
                                 bs_wr_write_se(w, i == 15 ? 30 : 0);
                                 bs_wr_write(w, 1, 1);
                             });
        zvtest::RecordingDecoder dec;
        dec.decodeAnnexB(stream);
        ASSERT_EQ(1u, dec.pictures().size());
        EXPECT_EQ(5, dec.pictures()[0].error);
    }
    // Empty NAL units and zero bytes between units change nothing.
    {
        std::string picture = idrPicture([](bs_wr* w, int) {
            bs_wr_write_ue(w, 3);
            bs_wr_write_ue(w, 0);
            bs_wr_write_se(w, 0);
            bs_wr_write(w, 1, 1);
        });
        zvtest::RecordingDecoder plain;
        plain.decodeAnnexB(parameterSets() + picture);
        zvtest::RecordingDecoder padded;
        padded.decodeAnnexB(std::string("\0\0\1\0\0\0\1", 7) + parameterSets() +
                            std::string("\0\0\1\0\0", 5) + picture + std::string("\0\0\0", 3));
        ASSERT_EQ(1u, plain.pictures().size());
        ASSERT_EQ(1u, padded.pictures().size());
        EXPECT_EQ(plain.pictures()[0].picture, padded.pictures()[0].picture);
        EXPECT_EQ(0, padded.pictures()[0].error);
    }
    // Truncated pictures: every prefix of a real picture decodes without a fault.
    {
        std::string picture = idrPicture([](bs_wr* w, int i) {
            bs_wr_write_ue(w, 1 + (i % 24));
            bs_wr_write_ue(w, i % 4);
            bs_wr_write_se(w, 0);
            bs_wr_write(w, 1, 1);
            for (int k = 0; k < (i % 24 >= 12 ? 16 : 0); ++k) {
                bs_wr_write(w, 1, 1);
            }
        });
        std::string sets = parameterSets();
        for (size_t cut = 4; cut < picture.size(); cut += 3) {
            zvtest::RecordingDecoder dec;
            dec.decodeAnnexB(sets + picture.substr(0, cut));
        }
    }
}

// A CAVLC slice cut at every byte, an I slice and a P slice with 4x4 partitions and two
// references, each followed by the next picture: the slice stops where its data ends (bits read
// past it are zeros, never the bytes behind), the pictures before are untouched and the cut one
// is either whole or reported damaged.
TEST(H264DecoderFrames, CavlcSlicesCutAtEveryByte)
{
    if (!haveEncoders()) {
        GTEST_SKIP() << "x264 or ffmpeg missing";
    }
    zvtest::TempDir dir;
    std::string log;
    Pictures p = splitPictures(zvtest::x264Stream(
        dir.path(), "96x64", 3, "--profile baseline --keyint 30 --ref 2 --partitions all --qp 24",
        &log));
    ASSERT_EQ(3u, p.slices.size()) << log;
    zvtest::RecordingDecoder clean;
    clean.decodeAnnexB(joinPictures(p));
    ASSERT_EQ(3u, clean.pictures().size());
    for (size_t cut_picture = 0; cut_picture < 2; ++cut_picture) {
        ASSERT_EQ(1u, p.slices[cut_picture].size());
        size_t damaged_pictures = 0;
        const std::string& slice = p.slices[cut_picture][0];
        // From the NAL header on: a few bytes in, the slice header itself is cut.
        size_t header = slice.find('\x01') + 2;
        for (size_t cut = header; cut < slice.size(); ++cut) {
            SCOPED_TRACE(testing::Message() << "picture " << cut_picture << " cut at " << cut
                                            << " of " << slice.size());
            Pictures damaged = p;
            damaged.slices[cut_picture][0] = slice.substr(0, cut);
            zvtest::RecordingDecoder dec;
            dec.decodeAnnexB(joinPictures(damaged, 0, cut_picture + 2));
            std::vector<zvtest::DecodedOutput> out = dec.pictures();
            ASSERT_GE(out.size(), cut_picture);
            for (size_t i = 0; i < cut_picture; ++i) {
                ASSERT_EQ(clean.pictures()[i].picture, out[i].picture);
            }
            // A slice header cut short loses the picture; a picture that comes out is either
            // the whole one or marked damaged.
            if (out.size() > cut_picture && !out[cut_picture].no_picture) {
                const zvtest::DecodedOutput& cut_out = out[cut_picture];
                if (cut_out.error == 0) {
                    EXPECT_EQ(clean.pictures()[cut_picture].picture, cut_out.picture);
                } else {
                    EXPECT_FALSE(cut_out.flags & VIDEOSURFACE_DECODED_INTACT);
                }
            }
            damaged_pictures += out.size() > cut_picture && out[cut_picture].error != 0;
        }
        // Most cuts fall inside the macroblocks and come out as damaged pictures.
        EXPECT_GT(damaged_pictures, slice.size() / 2) << "picture " << cut_picture;
    }
}

// A picture lost without a slice to follow still reaches the application: a unit over the 1 MiB
// limit is reported at once, and a picture cut short by the end of the stream when the decoder
// is destroyed.
TEST(H264DecoderCrafted, LostLastPicturesAreReported)
{
    auto grey = [](bs_wr* w, int) {
        bs_wr_write_ue(w, 3);
        bs_wr_write_ue(w, 0);
        bs_wr_write_se(w, 0);
        bs_wr_write(w, 1, 1);
    };
    std::string picture = idrPicture(grey);
    struct Case
    {
        const char* title;
        std::string last;
        video_decoder_error_t error;
    };
    const Case cases[] = {
        {"unit over 1 MiB", picture + std::string(1 << 20, '\x55'), 20},
        {"second slice missing", idrPicture(grey, 0, 8), 29},
    };
    for (const Case& c : cases) {
        zvtest::RecordingDecoder dec;
        dec.decodeAnnexB(parameterSets() + picture + c.last);
        dec.end();
        ASSERT_EQ(2u, dec.outputs.size()) << c.title;
        EXPECT_FALSE(dec.outputs[0].no_picture) << c.title;
        EXPECT_EQ(0, dec.outputs[0].error) << c.title;
        EXPECT_TRUE(dec.outputs[1].no_picture) << c.title;
        EXPECT_EQ(c.error, dec.outputs[1].error) << c.title;
    }
    // A complete last picture leaves nothing to report at the end.
    zvtest::RecordingDecoder whole;
    whole.decodeAnnexB(parameterSets() + picture);
    whole.end();
    ASSERT_EQ(1u, whole.outputs.size());
    EXPECT_FALSE(whole.outputs[0].no_picture);
}

// ---------------------------------------------------------------------------------------------
// Pieces: NAL unit framing, QP update, motion vector prediction, coefficient placement

TEST(H264DecoderParts, SliceBoundaries)
{
    struct Case
    {
        const char* title;
        std::string bytes;
        int length;
    };
    const Case cases[] = {
        {"up to the next start code", std::string("\0\0\1\x65\x88\0\0\1\x41", 9), 5},
        {"four-byte start code next", std::string("\0\0\1\x65\x88\0\0\0\1\x41", 10), 5},
        {"trailing zeros dropped", std::string("\0\0\1\x65\x88\0\0", 7), 5},
        {"empty unit", std::string("\0\0\1\0\0\1\x65", 7), 3},
        {"leading zeros", std::string("\0\0\0\0\0\1\x67\x42", 8), 8},
        {"only zeros", std::string("\0\0\0\0", 4), 0},
        {"start code alone", std::string("\0\0\1", 3), 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.length,
                  h264_decoder_find_slice_boundary(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                   static_cast<int>(c.bytes.size())))
            << c.title;
    }
}

// A 3 after exactly two zero bytes is dropped (and starts the zero count anew); after three
// zeros it stays.
TEST(H264DecoderParts, EmulationPreventionBytesRemoved)
{
    struct Case
    {
        const char* title;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"one escape", std::string("\x65\0\0\3\1\x22", 6), std::string("\x65\0\0\1\x22", 5)},
        {"escape at the end", std::string("\x65\0\0\3", 4), std::string("\x65\0\0", 3)},
        {"escape at the start", std::string("\0\0\3\0", 4), std::string("\0\0\0", 3)},
        {"escapes back to back", std::string("\0\0\3\0\0\3\0", 7), std::string("\0\0\0\0\0", 5)},
        {"a 3 right after an escape stays", std::string("\0\0\3\3", 4), std::string("\0\0\3", 3)},
        {"three zeros keep the 3", std::string("\0\0\0\3\x10", 5), std::string("\0\0\0\3\x10", 5)},
        {"one zero after an escape keeps the 3", std::string("\0\0\3\0\3", 5),
         std::string("\0\0\0\3", 4)},
        {"no zeros", std::string("\3\3\3", 3), std::string("\3\3\3", 3)},
        {"empty", std::string(), std::string()},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out(c.in.size() + 1);
        int n = h264_remove_emulation_prevention(reinterpret_cast<const uint8_t*>(c.in.data()),
                                                 static_cast<int>(c.in.size()), out.data());
        EXPECT_EQ(c.out, std::string(reinterpret_cast<const char*>(out.data()), n)) << c.title;
    }
}

// Both byte scans, which pass most bytes three at a time, against their byte-by-byte
// definitions on random buffers made mostly of 0, 1 and 3.
TEST(H264DecoderParts, ByteScansMatchTheirDefinitions)
{
    auto unescaped = [](const std::vector<uint8_t>& in) {
        std::vector<uint8_t> out;
        int zeros = 0;
        for (uint8_t b : in) {
            if (zeros == 2 && b == 3) {
                zeros = 0;
                continue;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    };
    auto boundary = [](const std::vector<uint8_t>& bytes) {
        int length = static_cast<int>(bytes.size());
        int start = 0;
        while (start + 3 <= length &&
               !(bytes[start] == 0 && bytes[start + 1] == 0 && bytes[start + 2] == 1)) {
            ++start;
        }
        int body = start + 3 <= length ? start + 3 : length;
        int end = length;
        for (int i = body > 3 ? body : 3; i + 3 <= length; ++i) {
            if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
                end = i;
                break;
            }
        }
        while (end > body && bytes[end - 1] == 0) {
            --end;
        }
        if (end == length && start + 3 > length) {
            while (end > 0 && bytes[end - 1] == 0) {
                --end;
            }
        }
        return end;
    };
    const uint8_t alphabet[] = {0, 0, 0, 0, 1, 3, 3, 2, 0x41, 0xFF};
    std::mt19937 rng(127);
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> in(rng() % 40);
        for (uint8_t& b : in) {
            b = alphabet[rng() % sizeof(alphabet)];
        }
        std::vector<uint8_t> out(in.size() + 1);
        int n =
            h264_remove_emulation_prevention(in.data(), static_cast<int>(in.size()), out.data());
        out.resize(static_cast<size_t>(n));
        ASSERT_EQ(unescaped(in), out) << "round " << round;
        ASSERT_EQ(boundary(in),
                  h264_decoder_find_slice_boundary(in.data(), static_cast<int>(in.size())))
            << "round " << round;
    }
}

TEST(H264DecoderParts, QpWrapsAndMapsChroma)
{
    struct Case
    {
        int qp, delta, offset, qp_out, qpc_out;
    };
    const Case cases[] = {
        {51, 1, 0, 0, 0},    {0, -1, 0, 51, 39}, {26, -52, 0, 26, 26},
        {26, 90, 0, 12, 12}, {0, 0, -12, 0, 0},  {51, 0, 12, 51, 39},
        {30, 0, 0, 30, 29},  {40, 2, 2, 42, 37}, {10, -78, 0, 36, 34},
    };
    for (const Case& c : cases) {
        h264_pps pps;
        std::memset(&pps, 0, sizeof(pps));
        pps.chroma_qp_index_offset = static_cast<int8_t>(c.offset);
        h264_decoder_slice slice;
        std::memset(&slice, 0, sizeof(slice));
        slice.pps = &pps;
        slice.qp = static_cast<uint8_t>(c.qp);
        h264_decoder_delta_qp(&slice, c.delta);
        EXPECT_EQ(c.qp_out, slice.qp) << c.qp << " " << c.delta;
        EXPECT_EQ(c.qpc_out, slice.qpc) << c.qp << " " << c.delta;
        EXPECT_EQ(c.qp_out % 6, slice.qp_mod6);
        EXPECT_EQ(c.qp_out / 6, slice.qp_div6);
    }
}

TEST(H264DecoderParts, MotionVectorPrediction)
{
    // One macroblock with its left, upper, upper-left and upper-right neighbours.
    const int stride = 16;
    std::vector<int32_t> field(6 * stride, 0);
    int32_t* mb = field.data() + stride + 4;
    auto set = [&](int x, int y, int mvx, int mvy, int ref) {
        mb[y * stride + x] = static_cast<int32_t>(h264_mv_pack(mvx, mvy, ref));
    };
    auto predicted = [&](unsigned ref, int x, int y, int w, int h, unsigned n) {
        uint32_t word = h264_get_mv_predictor(mb, stride, ref, x, y, w, h, n);
        return std::make_pair(h264_mv_x(word), h264_mv_y(word));
    };
    for (int x = -1; x <= 4; ++x) {
        set(x, -1, 8, -4, 0); // above: B and C
    }
    for (int y = 0; y < 4; ++y) {
        set(-1, y, 4, 12, 0); // left: A
    }
    set(-1, -1, 100, 100, 0);
    // 16x8 upper partition: B wins when it has the reference, even if A and C have it too.
    EXPECT_EQ(std::make_pair(8, -4), predicted(0, 0, 0, 4, 2, 15));
    // Only A with the reference.
    set(0, -1, 8, -4, 1);
    set(4, -1, 8, -4, 1);
    EXPECT_EQ(std::make_pair(4, 12), predicted(0, 0, 0, 4, 2, 15));
    // Top row (B and C unavailable): A, or zero motion without A.
    EXPECT_EQ(std::make_pair(4, 12), predicted(1, 0, 0, 4, 4, 1));
    EXPECT_EQ(std::make_pair(0, 0), predicted(1, 0, 0, 4, 4, 0));
    // Median of A, B and C: (4, 8, 8) and (12, -4, -4).
    set(0, -1, 8, -4, 0);
    set(4, -1, 8, -4, 0);
    EXPECT_EQ(std::make_pair(8, -4), predicted(0, 0, 0, 4, 4, 15));
    // Without the upper-right macroblock C is replaced by D (100, 100): median (8, 12).
    EXPECT_EQ(std::make_pair(8, 12), predicted(0, 0, 0, 4, 4, 11));
    // A 4x4 block at (1, 1): its C at (2, 0) is not decoded yet, so D (the block at (0, 0)).
    set(0, 0, -40, -40, 0);
    set(1, 0, 40, 40, 0);
    set(0, 1, 0, 0, 0);
    EXPECT_EQ(std::make_pair(0, 0), predicted(0, 1, 1, 1, 1, 15));
}

// The skipped macroblock's predictor against the general one, on random neighbours of
// references 0, 1 and intra, with and without the upper-right and upper-left macroblocks.
TEST(H264DecoderParts, SkipPredictionEqualsTheGeneralPredictor)
{
    const int stride = 16;
    std::vector<int32_t> field(6 * stride, 0);
    int32_t* mb = field.data() + stride + 4;
    std::mt19937 rng(11);
    auto randomWord = [&]() -> uint32_t {
        switch (rng() % 5) {
        case 0:
            return H264_MV_INTRA;
        case 1:
            return h264_mv_pack(static_cast<int>(rng() % 9) - 4, static_cast<int>(rng() % 9) - 4,
                                1);
        default:
            return h264_mv_pack(static_cast<int>(rng() % 4001) - 2000,
                                static_cast<int>(rng() % 1001) - 500, 0);
        }
    };
    for (int round = 0; round < 20000; ++round) {
        uint32_t a = randomWord();
        uint32_t b = randomWord();
        uint32_t c = randomWord();
        uint32_t d = randomWord();
        if (a == 0 || b == 0) {
            continue;
        }
        mb[-1] = static_cast<int32_t>(a);
        mb[-stride] = static_cast<int32_t>(b);
        mb[4 - stride] = static_cast<int32_t>(c);
        mb[-1 - stride] = static_cast<int32_t>(d);
        unsigned corners = rng() % 4;
        unsigned neighbours = H264_MBF_LEFT | H264_MBF_TOP |
                              (corners & 1 ? H264_MBF_TOP_RIGHT : 0) |
                              (corners & 2 ? H264_MBF_TOP_LEFT : 0);
        uint32_t general = h264_get_mv_predictor_fast(mb, stride, 0, neighbours) & 0x0FFFFFFF;
        uint32_t third = (corners & 1) ? c : ((corners & 2) ? d : 0);
        ASSERT_EQ(general, h264_skip_mv_predictor(a, b, third, corners != 0))
            << round << " " << std::hex << a << " " << b << " " << third << " " << corners;
    }
}

TEST(H264DecoderParts, CoefficientPlacement)
{
    // Runs crossing into the next block, and the limit ending the list.
    const h264_level_run_t list[] = {{1, 0}, {2, 14}, {3, 0}, {4, 14}, {5, 20}};
    int16_t blocks[48];
    std::memset(blocks, 0, sizeof(blocks));
    h264_decoder_unpack_coeffs(blocks, list, 0, 1, 5, 32);
    EXPECT_EQ(1 * 10 * 2, blocks[0]);
    EXPECT_EQ(2 * 16 * 2, blocks[15]);      // scan position 15
    EXPECT_EQ(3 * 10 * 2, blocks[16]);      // next block, position 0
    EXPECT_EQ(4 * 16 * 2, blocks[16 + 15]); // its last position; the fifth entry is past 32
    for (int i = 32; i < 48; ++i) {
        EXPECT_EQ(0, blocks[i]);
    }
    int16_t dc[4] = {0, 0, 0, 0};
    const h264_level_run_t dc_list[] = {{7, 1}, {-2, 1}, {9, 0}};
    h264_unpack_chroma_dc(dc, dc_list, 2, 0, 3);
    EXPECT_EQ(0, dc[0]);
    EXPECT_EQ(7 * 13, dc[1]);
    EXPECT_EQ(-2 * 13, dc[3]);
}
