// The H.264 parser: its hint maps equal what the decoder records for the same macroblocks over a
// table of x264 streams (CAVLC and CABAC, 1 to 4 slices, single units, FU-A and STAP-A, P
// pictures whose reference is missing), and its picture and stream edge cases.
#include "media/media_common/rtp/rtp.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/h264/h264_parser.h"
#include "media/video/mhint/mhint.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/video/h264/h264_decoder_test_support.h"
#include "tests/media/video/h264/h264_rtp_stream_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const uint32_t kSsrc = 0x1234;
const uint32_t kBase = 90000;
const uint64_t kCapture = 1000000;

bool haveX264()
{
    return zvtest::haveProgram("x264") && zvtest::haveProgram("ffmpeg");
}

// A hint map copied out of its surface: header and entries.
struct HintCopy
{
    bool present = false;
    uint64_t surface_time = 0;
    uint64_t reference_time = 0;
    int intra = 0;
    int reference = 0;
    std::vector<mhint_mb> entries;
};

HintCopy copyHint(mhint* mh)
{
    HintCopy c;
    if (!mh) {
        return c;
    }
    c.present = true;
    c.surface_time = mh->surface_sample_time;
    c.reference_time = mh->reference_sample_time;
    c.intra = mh->intra_frame;
    c.reference = mh->is_reference;
    c.entries.assign(mh->mbs, mh->mbs + mh->num_mbs);
    return c;
}

// The first differing entry of two maps, empty when equal.
std::string entryDifference(const HintCopy& a, const HintCopy& b)
{
    if (a.entries.size() != b.entries.size()) {
        return "sizes differ";
    }
    for (size_t i = 0; i < a.entries.size(); ++i) {
        const mhint_mb& x = a.entries[i];
        const mhint_mb& y = b.entries[i];
        if (x.flags != y.flags || x.mode != y.mode || x.qp != y.qp ||
            x.intra_modes != y.intra_modes || x.mv[0] != y.mv[0] || x.mv[1] != y.mv[1]) {
            return "macroblock " + std::to_string(i) + ": mode " + std::to_string(x.mode) + "/" +
                   std::to_string(y.mode) + " qp " + std::to_string(x.qp) + "/" +
                   std::to_string(y.qp) + " mv " + std::to_string(x.mv[0]) + "," +
                   std::to_string(x.mv[1]) + "/" + std::to_string(y.mv[0]) + "," +
                   std::to_string(y.mv[1]) + " intra " + std::to_string(x.intra_modes) + "/" +
                   std::to_string(y.intra_modes);
        }
    }
    return "";
}

// The decoder's hint maps by picture sample time.
std::map<uint64_t, HintCopy> decoderHints(const std::vector<zvtest::PacketisedPicture>& pictures)
{
    std::map<uint64_t, HintCopy> hints;
    video_decoder_parameters params;
    std::memset(&params, 0, sizeof(params));
    params.codec_name = "h264";
    params.output_user = &hints;
    params.output = [](void* user, const video_decoder_output* out) {
        if (out->no_picture || !out->picture || !out->picture->mh) {
            return;
        }
        auto* map = static_cast<std::map<uint64_t, HintCopy>*>(user);
        (*map)[out->picture->metadata.sample_time] = copyHint(out->picture->mh);
    };
    void* dec = h264_decoder_create(&params);
    for (const zvtest::PacketisedPicture& pp : pictures) {
        for (rtp_packet* p : pp.packets) {
            video_decoder_input in;
            std::memset(&in, 0, sizeof(in));
            in.packet = p;
            h264_decode(dec, &in);
        }
    }
    h264_decoder_destroy(dec);
    return hints;
}

// Parses one surface of the given packets (new references) and returns its hint.
HintCopy parseSurface(h264_parser* parser, const std::vector<rtp_packet*>& packets,
                      bool* missing = nullptr)
{
    std::vector<rtp_packet*> refs;
    for (rtp_packet* p : packets) {
        refs.push_back(rtp_packet_reference(p));
    }
    videosurface* s = zvtest::makeRtpSurface(refs, 176, 144);
    bool flag = false;
    h264_parse(parser, s, &flag);
    if (missing) {
        *missing = flag;
    }
    HintCopy c = copyHint(s->mh);
    videosurface_destroy(s);
    return c;
}

std::vector<zvtest::StreamPicture> x264Pictures(const zvtest::TempDir& dir,
                                                const std::string& options, int frames,
                                                const std::string& size = "176x144")
{
    std::string log;
    std::string bytes = zvtest::x264Stream(dir.path(), size, frames, options, &log);
    EXPECT_FALSE(bytes.empty()) << log;
    return zvtest::streamPictures(bytes);
}

struct HintCase
{
    const char* title;
    const char* options;
    int max_payload;
    bool aggregate;
};

} // namespace

TEST(H264ParserHints, EqualTheDecodersForX264Streams)
{
    if (!haveX264()) {
        GTEST_SKIP() << "x264 missing";
    }
    const HintCase cases[] = {
        {"CAVLC, 1 slice", "--profile baseline --ref 1 --qp 28", 1400, false},
        {"CAVLC, 4 slices, FU-A", "--profile baseline --ref 1 --slices 4 --qp 20", 200, false},
        {"CAVLC, 2 slices, STAP-A, all partitions",
         "--profile baseline --ref 1 --slices 2 --partitions all --qp 24", 1400, true},
        {"CABAC, 1 slice", "--profile main --ref 1 --bframes 0 --weightp 0 --qp 26 --no-8x8dct",
         1400, false},
        {"CABAC, 3 slices, FU-A, constrained intra",
         "--profile main --ref 1 --bframes 0 --weightp 0 --slices 3 --constrained-intra --qp 30",
         300, false},
        {"CABAC, 4 slices, STAP-A, all partitions",
         "--profile main --ref 1 --bframes 0 --weightp 0 --slices 4 --partitions p8x8,i4x4 "
         "--qp 22",
         1400, true},
    };
    zvtest::TempDir dir;
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.title);
        std::vector<zvtest::StreamPicture> pictures = x264Pictures(dir, c.options, 6);
        ASSERT_EQ(6u, pictures.size());
        uint16_t seq = 100;
        auto packets =
            zvtest::packetise(pictures, kSsrc, kBase, kCapture, &seq, c.max_payload, c.aggregate);
        std::map<uint64_t, HintCopy> expected = decoderHints(packets);
        ASSERT_EQ(6u, expected.size());
        h264_parser* parser = h264_parser_create(nullptr);
        uint64_t previous = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            HintCopy got = parseSurface(parser, packets[i].packets);
            const HintCopy& want = expected[packets[i].timestamp];
            ASSERT_TRUE(got.present) << "picture " << i;
            EXPECT_EQ("", entryDifference(got, want)) << "picture " << i;
            EXPECT_EQ(want.intra, got.intra) << "picture " << i;
            EXPECT_EQ(want.reference, got.reference) << "picture " << i;
            EXPECT_EQ(want.reference_time, got.reference_time) << "picture " << i;
            EXPECT_EQ(packets[i].timestamp, got.surface_time);
            // An IDR refers to nothing; a P picture to the picture before it.
            EXPECT_EQ(i == 0 ? 0u : previous, got.reference_time) << "picture " << i;
            EXPECT_EQ(i == 0 ? 1 : 0, got.intra) << "picture " << i;
            previous = packets[i].timestamp;
        }
        h264_parser_destroy(parser);

        // The same P pictures without their IDR: parsed without error (nothing is predicted),
        // with the entries the decoder records when it has the reference.
        std::vector<zvtest::StreamPicture> cut(pictures.begin() + 2, pictures.end());
        std::vector<std::string> first;
        for (const std::string& unit : pictures[0].units) {
            if ((unit[0] & 0x1F) == 7 || (unit[0] & 0x1F) == 8) {
                first.push_back(unit);
            }
        }
        for (const std::string& unit : cut[0].units) {
            if ((unit[0] & 0x1F) == 1) {
                first.push_back(unit);
            }
        }
        cut[0].units = first;
        seq = 500;
        auto cut_packets = zvtest::packetise(cut, kSsrc, kBase + 6000, kCapture + 6000, &seq,
                                             c.max_payload, c.aggregate);
        parser = h264_parser_create(nullptr);
        for (size_t i = 0; i < cut_packets.size(); ++i) {
            bool missing = false;
            HintCopy got = parseSurface(parser, cut_packets[i].packets, &missing);
            EXPECT_FALSE(missing);
            ASSERT_TRUE(got.present) << "cut picture " << i;
            EXPECT_EQ("", entryDifference(got, expected[cut_packets[i].timestamp]))
                << "cut picture " << i;
            EXPECT_EQ(0, got.intra);
        }
        h264_parser_destroy(parser);
        zvtest::releasePackets(&cut_packets);
        zvtest::releasePackets(&packets);
    }
}

namespace {

// Steps of an edge case: which units of which pictures go into each surface, and what the
// surface must get.
struct Step
{
    std::vector<std::string> payloads;
    uint32_t ssrc = kSsrc;
    uint64_t capture_shift = 0;
    bool want_hint = false;
    bool want_missing = false;
};

struct EdgeCase
{
    const char* title;
    std::vector<Step> steps;
};

// Slices of a picture, and the units before them.
std::vector<std::string> slicesOf(const zvtest::StreamPicture& p)
{
    std::vector<std::string> out;
    for (const std::string& u : p.units) {
        if ((u[0] & 0x1F) == 1 || (u[0] & 0x1F) == 5) {
            out.push_back(u);
        }
    }
    return out;
}

std::vector<std::string> headersOf(const zvtest::StreamPicture& p)
{
    std::vector<std::string> out;
    for (const std::string& u : p.units) {
        if ((u[0] & 0x1F) == 7 || (u[0] & 0x1F) == 8) {
            out.push_back(u);
        }
    }
    return out;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string stap(const std::vector<std::string>& units)
{
    std::string out(1, static_cast<char>(0x78));
    for (const std::string& u : units) {
        out.push_back(static_cast<char>(u.size() >> 8));
        out.push_back(static_cast<char>(u.size()));
        out += u;
    }
    return out;
}

} // namespace

TEST(H264ParserEdges, PicturesStreamsAndParameterSets)
{
    if (!haveX264()) {
        GTEST_SKIP() << "x264 missing";
    }
    zvtest::TempDir dir;
    // Two slices per picture, and a picture of slices of 5 macroblocks.
    auto two = x264Pictures(dir, "--profile baseline --ref 1 --slices 2 --qp 26", 3);
    auto small = x264Pictures(dir, "--profile baseline --ref 1 --slice-max-mbs 5 --qp 26", 1);
    auto cif = x264Pictures(dir, "--profile baseline --ref 1 --qp 26", 1, "352x288");
    ASSERT_EQ(3u, two.size());
    ASSERT_EQ(1u, small.size());
    ASSERT_EQ(1u, cif.size());
    auto h = headersOf(two[0]);
    auto s0 = slicesOf(two[0]);
    auto s1 = slicesOf(two[1]);
    ASSERT_EQ(2u, h.size());
    ASSERT_EQ(2u, s0.size());
    ASSERT_EQ(2u, s1.size());
    std::vector<std::string> idr = joined(h, s0);
    // The IDR as FU-A fragments, the first one behind an STAP-A of the parameter sets.
    std::vector<std::string> fu = zvtest::rtpPayloads(zvtest::StreamPicture{{s0[0]}}, 40, false);
    ASSERT_GT(fu.size(), 2u);
    std::string stap_fu = stap(h);
    stap_fu.push_back(static_cast<char>(fu[0].size() >> 8));
    stap_fu.push_back(static_cast<char>(fu[0].size()));
    stap_fu += fu[0];
    std::vector<std::string> stap_then_fu = {stap_fu};
    stap_then_fu.insert(stap_then_fu.end(), fu.begin() + 1, fu.end());
    stap_then_fu.push_back(s0[1]);
    auto small_slices = slicesOf(small[0]);
    ASSERT_GT(small_slices.size(), 2u);

    Step start_only;
    start_only.payloads = joined(h, {s0[0]});
    Step completes;
    completes.payloads = {s0[1]};
    completes.want_hint = true;
    Step whole_idr;
    whole_idr.payloads = idr;
    whole_idr.want_hint = true;
    Step p_picture;
    p_picture.payloads = s1;
    p_picture.want_hint = true;
    Step after_jump = p_picture;
    after_jump.capture_shift = 300000;
    after_jump.want_hint = false;
    after_jump.want_missing = true;
    Step other_ssrc = p_picture;
    other_ssrc.ssrc = kSsrc + 1;
    other_ssrc.want_hint = false;
    other_ssrc.want_missing = true;
    Step same_sps_inside;
    same_sps_inside.payloads = {h[0], h[1], s0[0], h[0], s0[1]};
    same_sps_inside.want_hint = true;
    Step changed_sps_inside;
    changed_sps_inside.payloads = {h[0], h[1], s0[0], headersOf(cif[0])[0], s0[1]};
    Step stap_fu_step;
    stap_fu_step.payloads = stap_then_fu;
    stap_fu_step.want_hint = true;
    Step from_mb5;
    from_mb5.payloads =
        joined(headersOf(small[0]),
               std::vector<std::string>(small_slices.begin() + 1, small_slices.end()));

    const EdgeCase cases[] = {
        {"a surface that only starts a picture gets no hint", {start_only, completes}},
        {"a 3 s receive-time jump empties the store", {whole_idr, after_jump}},
        {"a new SSRC empties the store", {whole_idr, other_ssrc}},
        {"an identical SPS mid-picture is ignored", {same_sps_inside, p_picture}},
        {"a changed SPS mid-picture ends the picture", {changed_sps_inside}},
        {"an STAP-A ending in an FU-A start", {stap_fu_step, p_picture}},
        {"a first slice at macroblock 5 gives no hint", {from_mb5}},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.title);
        h264_parser* parser = h264_parser_create(nullptr);
        uint16_t seq = 1;
        for (size_t k = 0; k < c.steps.size(); ++k) {
            const Step& st = c.steps[k];
            uint32_t ts = kBase + 3000 * static_cast<uint32_t>(k);
            std::vector<rtp_packet*> packets;
            for (size_t i = 0; i < st.payloads.size(); ++i) {
                packets.push_back(zvtest::makeRtpPacket(st.payloads[i], seq++, ts, st.ssrc,
                                                        i + 1 == st.payloads.size(),
                                                        kCapture + 3000 * k + st.capture_shift));
            }
            bool missing = false;
            HintCopy got = parseSurface(parser, packets, &missing);
            for (rtp_packet*& p : packets) {
                rtp_packet_safe_destroy(&p);
            }
            EXPECT_EQ(st.want_hint, got.present) << "step " << k;
            EXPECT_EQ(st.want_missing, missing) << "step " << k;
            if (got.present && k == 0) {
                // An IDR's hint refers to nothing.
                EXPECT_EQ(1, got.intra);
                EXPECT_EQ(0u, got.reference_time);
            }
            if (got.present && k == 1 && c.steps[0].want_hint) {
                EXPECT_EQ(0, got.intra);
                EXPECT_EQ(kBase, got.reference_time);
            }
        }
        h264_parser_destroy(parser);
    }
}

TEST(H264ParserEdges, BSlicesPublishNoHint)
{
    if (!haveX264()) {
        GTEST_SKIP() << "x264 missing";
    }
    zvtest::TempDir dir;
    auto pictures = x264Pictures(
        dir,
        "--profile main --ref 1 --bframes 1 --b-adapt 0 --no-weightb --weightp 0 --no-8x8dct "
        "--qp 26",
        5);
    ASSERT_EQ(5u, pictures.size());
    uint16_t seq = 1;
    auto packets = zvtest::packetise(pictures, kSsrc, kBase, kCapture, &seq);
    h264_parser* parser = h264_parser_create(nullptr);
    int hints = 0;
    for (const auto& pp : packets) {
        hints += parseSurface(parser, pp.packets).present ? 1 : 0;
    }
    // I P B P B in decoding order: the B pictures publish nothing.
    EXPECT_EQ(3, hints);
    h264_parser_destroy(parser);
    zvtest::releasePackets(&packets);
}
