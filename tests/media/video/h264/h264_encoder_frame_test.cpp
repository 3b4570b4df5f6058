// The encoder's frame loop and slice coder against ffmpeg: pictures of ffmpeg's sources are
// coded to Annex B, ffmpeg and our decoder decode the stream, and every reference picture the
// encoder reconstructed must equal the decoded one bit for bit. The frame loop's decisions
// (pacing, skipped frames, IDR reasons, discardable frames, layers, refresh, superblocks) and the
// writer's syntax are checked on the same captures.
#include "media/media_common/bitstream/bitstream.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/video/h264/h264_cavlc_tables.h"
#include "media/video/h264/h264_encoder.h"
#include "media/video/h264/h264_encoder_slice.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/media/media_common/rtp_send_env.h"
#include "tests/media/video/h264/h264_decoder_test_support.h"
#include "tests/support/audio_peer.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// One run of the encoder over a list of pictures.
struct Capture
{
    struct Event
    {
        bool recon = false;
        std::string bytes;   // one NAL unit with its start code
        std::string picture; // packed I420 of the picture size (recon events)
        bool discardable = false;
    };
    std::vector<Event> events;
    std::vector<rtp_packet*> packets; // with a packet builder
    int width = 0;
    int height = 0;

    std::string stream() const
    {
        std::string all;
        for (const Event& e : events) {
            all += e.bytes;
        }
        return all;
    }
};

std::string packI420(const videosurface* s, int width, int height)
{
    std::string out;
    for (int y = 0; y < height; ++y) {
        out.append(reinterpret_cast<const char*>(s->y + y * s->stride_y), width);
    }
    for (const uint8_t* plane : {s->u, s->v}) {
        for (int y = 0; y < height / 2; ++y) {
            out.append(reinterpret_cast<const char*>(plane + y * s->stride_uv), width / 2);
        }
    }
    return out;
}

void captureOutput(uint64_t user, const video_encoder_output* out)
{
    Capture* c = reinterpret_cast<Capture*>(user);
    Capture::Event e;
    if (out->bytes && out->length > 0) {
        e.bytes.assign(reinterpret_cast<const char*>(out->bytes), out->length);
    } else if (out->surface) {
        e.recon = true;
        e.picture = packI420(out->surface, c->width, c->height);
        e.discardable = (out->surface->metadata.flags & 0x20000) != 0;
    } else {
        return;
    }
    c->events.push_back(e);
}

// NAL type and, for slices, first_mb_in_slice and slice_type.
struct Unit
{
    int type = 0;
    int ref_idc = 0;
    unsigned first_mb = 0;
    unsigned slice_type = 0;
    std::string payload; // without emulation prevention
};

Unit parseUnit(const std::string& bytes)
{
    Unit u;
    size_t at = bytes.find(std::string("\0\0\1", 3));
    if (at == std::string::npos || at + 3 >= bytes.size()) {
        return u;
    }
    at += 3;
    u.type = bytes[at] & 31;
    u.ref_idc = (bytes[at] >> 5) & 3;
    for (size_t i = at + 1; i < bytes.size(); ++i) {
        if (i + 2 < bytes.size() && bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 3) {
            u.payload += std::string("\0\0", 2);
            i += 2;
            continue;
        }
        u.payload += bytes[i];
    }
    if (u.type == 1 || u.type == 5) {
        bs_rd r;
        bs_rd_init(&r, reinterpret_cast<const unsigned char*>(u.payload.data()),
                   static_cast<int>(8 * u.payload.size()));
        u.first_mb = bs_rd_read_ue(&r, 1u << 20);
        u.slice_type = bs_rd_read_ue(&r, 9);
    }
    return u;
}

// The pictures of a capture in decoding order: slices per picture and the reconstruction.
struct CodedPicture
{
    int slices = 0;
    bool idr = false;
    bool reference = false;
    bool has_recon = false;
    bool discardable = false;
    std::string recon;
};

std::vector<CodedPicture> codedPictures(const Capture& c)
{
    std::vector<CodedPicture> out;
    const Capture::Event* pending = nullptr;
    for (const Capture::Event& e : c.events) {
        if (e.recon) {
            pending = &e;
            continue;
        }
        Unit u = parseUnit(e.bytes);
        if (u.type != 1 && u.type != 5) {
            continue;
        }
        if (u.first_mb == 0) {
            out.emplace_back();
            out.back().idr = u.type == 5;
            out.back().reference = u.ref_idc != 0;
        }
        out.back().slices++;
        if (pending) {
            out.back().has_recon = true;
            out.back().recon = pending->picture;
            out.back().discardable = pending->discardable;
            pending = nullptr;
        }
    }
    return out;
}

enum class Source { Pattern, Mandelbrot, Noise, Still };

std::vector<std::string> sourcePictures(const zvtest::TempDir& dir, Source source, int width,
                                        int height, int frames)
{
    if (source == Source::Pattern || source == Source::Still) {
        std::string log;
        std::vector<std::string> out =
            zvtest::testPatternPictures(dir.path(), width, height, frames, &log);
        if (source == Source::Still) {
            for (std::string& p : out) {
                p = out[0];
            }
        }
        return out;
    }
    size_t size = static_cast<size_t>(width) * height * 3 / 2;
    if (source == Source::Mandelbrot) {
        std::string path = dir.path() + "/mandel.yuv";
        int status = 0;
        zvtest::runPeer("ffmpeg -hide_banner -loglevel error -y -f lavfi -i mandelbrot=size=" +
                            std::to_string(width) + "x" + std::to_string(height) +
                            ":rate=25 -frames:v " + std::to_string(frames) +
                            " -f rawvideo -pix_fmt yuv420p " + path,
                        &status);
        std::string all = zvtest::readFile(path);
        std::vector<std::string> out;
        for (size_t at = 0; at + size <= all.size(); at += size) {
            out.push_back(all.substr(at, size));
        }
        return out;
    }
    std::mt19937 gen(7);
    std::vector<std::string> out;
    for (int i = 0; i < frames; ++i) {
        std::string p(size, '\0');
        for (char& ch : p) {
            ch = static_cast<char>(gen());
        }
        out.push_back(p);
    }
    return out;
}

videosurface* surfaceFrom(const std::string& packed, int width, int height, uint64_t ts)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
    const char* p = packed.data();
    for (int y = 0; y < height; ++y, p += width) {
        std::memcpy(s->y + y * s->stride_y, p, width);
    }
    for (uint8_t* plane : {s->u, s->v}) {
        for (int y = 0; y < height / 2; ++y, p += width / 2) {
            std::memcpy(plane + y * s->stride_uv, p, width / 2);
        }
    }
    s->metadata.sample_time = ts;
    s->metadata.ssrc = 0x1234;
    return s;
}

struct Options
{
    const char* codec = "h264";
    int fixed_qp = 26;
    int bitrate = 0;
    int max_slice_bytes = 0;
    bool discardable = false;
    bool skip_allowed = false;
    uint32_t refresh_interval_ms = 0;
    int superblock = 0;
    int ssrc_change_at = -1; // picture index from which the source id differs
    bool roi_empty = false;  // every macroblock lies outside the region of interest
    int refresh_step = 0;    // a gradual refresh started after the first picture
    int temporal_layers = 0;
    bool tip_restricted = false;
    bool builder = false; // RTP packets instead of Annex B
    bool cabac = false;
    bool cabac_partitions = false; // both flag sets carry sub-macroblock partitions with CABAC
};

rtp_output_errorcode capturePacket(void* context, rtp_packet* pkt)
{
    static_cast<Capture*>(context)->packets.push_back(rtp_packet_reference(pkt));
    return RTP_OUTPUT_OK;
}

class Encoder
{
public:
    explicit Encoder(const Options& o, Capture* capture)
    {
        video_encoder_parameters params;
        std::memset(&params, 0, sizeof(params));
        params.output = captureOutput;
        params.output_user = reinterpret_cast<uint64_t>(capture);
        params.environment = zvtest::sendEnvironment(true);
        params.codec_name = o.codec;
        params.name = "test";
        params.discardable_requested = o.discardable;
        params.frame_skip_allowed = o.skip_allowed;
        params.tip_restricted_option = o.tip_restricted;
        params.cabac_requested = o.cabac;
        if (o.builder) {
            pb = rtp_packet_builder_create(params.environment);
            rtp_packet_builder_set_output_callback(pb, capture, capturePacket);
            rtp_packet_builder_set_payload_type(pb, 96);
            rtp_packet_builder_set_ssrc(pb, 0x5000);
            rtp_packet_builder_set_max_size(pb, 1212);
            params.builder = pb;
        }
        enc = h264_encoder_create(&params);
        video_encoder_ratecontrol_parameters rc;
        rc.fixed_qp = static_cast<uint32_t>(o.fixed_qp);
        rc.bitrate = o.bitrate ? o.bitrate : 1000000;
        h264_encoder_ratecontrol(enc, &rc);
        if (o.max_slice_bytes) {
            enc->tune.max_slice_size_bytes = o.max_slice_bytes;
        }
        if (o.superblock) {
            enc->tune.superblock_size = static_cast<int16_t>(o.superblock);
        }
        enc->refresh_interval_ms = o.refresh_interval_ms;
        if (o.cabac_partitions) {
            enc->local_flags |= H264_FEATURE_PARTITIONS_WITH_CABAC;
            enc->remote_flags |= H264_FEATURE_PARTITIONS_WITH_CABAC;
        }
        if (o.temporal_layers) {
            enc->num_temporal_layers = static_cast<uint8_t>(o.temporal_layers);
        }
        options = o;
    }
    ~Encoder()
    {
        h264_encoder_destroy(enc);
        rtp_packet_builder_destroy(pb);
    }
    void encode(const std::string& packed, int width, int height, uint64_t ts)
    {
        videosurface* s = surfaceFrom(packed, width, height, ts);
        if (options.ssrc_change_at >= 0 && count >= options.ssrc_change_at) {
            s->metadata.ssrc = 0x4321;
        }
        if (options.roi_empty) {
            s->metadata.roi.valid = 1;
        }
        if (options.refresh_step && count == 1) {
            enc->refresh_step = static_cast<uint16_t>(options.refresh_step);
            enc->refresh_column = 0;
        }
        // 33 ms of the simulated media clock per picture.
        media_clock_asynchronous_mode_advance(zvtest::sendEnvironment(true)->clock, 33000);
        video_encoder_input in{s, 0};
        h264_encode(enc, &in);
        videosurface_destroy(s);
        ++count;
    }
    h264_encoder* enc = nullptr;
    rtp_packet_builder* pb = nullptr;
    Options options;
    int count = 0;
};

// "" when equal, else the plane and position of the first difference.
std::string firstDiff(const std::string& a, const std::string& b, int width, int height)
{
    if (a == b) {
        return "";
    }
    if (a.size() != b.size()) {
        return "sizes differ";
    }
    size_t luma = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) {
            continue;
        }
        int plane = i < luma ? 0 : (i < luma * 5 / 4 ? 1 : 2);
        size_t off = plane == 0 ? i : i - luma - (plane == 2 ? luma / 4 : 0);
        int w = plane == 0 ? width : width / 2;
        return "plane " + std::to_string(plane) + " x " + std::to_string(off % w) + " y " +
               std::to_string(off / w) + ": " + std::to_string(static_cast<uint8_t>(a[i])) +
               " vs " + std::to_string(static_cast<uint8_t>(b[i]));
    }
    return "";
}

// Codes the pictures 3000 ticks apart (starting at 90000) and checks every reference picture
// against ffmpeg and our decoder.
// Checks a capture against ffmpeg's pictures of its stream (ref) and against our decoder.
void expectBitExact(const Capture& c, const std::vector<std::string>& ref, int expected_pictures)
{
    std::vector<CodedPicture> coded = codedPictures(c);
    ASSERT_EQ(static_cast<int>(coded.size()), expected_pictures);
    ASSERT_EQ(ref.size(), coded.size());
    zvtest::RecordingDecoder ours;
    ours.decodeAnnexB(c.stream());
    std::vector<zvtest::DecodedOutput> decoded = ours.pictures();
    ASSERT_EQ(decoded.size(), ref.size());
    for (size_t i = 0; i < coded.size(); ++i) {
        EXPECT_EQ(firstDiff(decoded[i].picture, ref[i], c.width, c.height), "")
            << "our decoder, picture " << i;
        if (!coded[i].has_recon || coded[i].discardable) {
            continue;
        }
        EXPECT_EQ(firstDiff(coded[i].recon, ref[i], c.width, c.height), "")
            << "reconstruction of picture " << i;
    }
}

void expectBitExact(const zvtest::TempDir& dir, const Capture& c, int expected_pictures)
{
    std::string log;
    std::vector<std::string> ref =
        zvtest::ffmpegPictures(dir.path(), c.stream(), c.width, c.height, &log);
    expectBitExact(c, ref, expected_pictures);
}

bool haveFfmpeg()
{
    return zvtest::haveProgram("ffmpeg");
}

struct BitExactCase
{
    const char* name;
    int width;
    int height;
    int frames;
    Source source;
    Options options;
    int min_slices; // slices of the first picture at least
};

TEST(H264EncoderFrame, ReconstructionMatchesDecoders)
{
    if (!haveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg missing";
    }
    auto opts = [](int qp, int bitrate, int slice_bytes) {
        Options o;
        o.fixed_qp = qp;
        o.bitrate = bitrate;
        o.max_slice_bytes = slice_bytes;
        return o;
    };
    Options refresh = opts(26, 0, 0);
    refresh.refresh_step = 4;
    Options periodic = opts(26, 0, 0);
    periodic.refresh_interval_ms = 50;
    Options source_change = opts(26, 0, 0);
    source_change.ssrc_change_at = 2;
    Options discardable = opts(28, 0, 0);
    discardable.discardable = true;
    Options outside = opts(26, 0, 0);
    outside.roi_empty = true;
    Options tip = opts(24, 0, 0);
    tip.codec = "h264_tip";
    tip.tip_restricted = true;
    Options uc = opts(26, 0, 0);
    uc.codec = "h264uc";
    auto cabac = [](Options o) {
        o.cabac = true;
        return o;
    };
    Options partitions = cabac(opts(24, 0, 0));
    partitions.cabac_partitions = true;
    const BitExactCase cases[] = {
        {"cabac qcif qp26", 176, 144, 4, Source::Pattern, cabac(opts(26, 0, 0)), 1},
        {"cabac qcif qp4", 176, 144, 2, Source::Mandelbrot, cabac(opts(4, 0, 0)), 1},
        {"cabac qp50", 176, 144, 3, Source::Mandelbrot, cabac(opts(50, 0, 0)), 1},
        {"cabac cropped 1366x768", 1366, 768, 1, Source::Pattern, cabac(opts(30, 0, 0)), 1},
        {"cabac rate 300k", 176, 144, 4, Source::Mandelbrot, cabac(opts(0, 300000, 0)), 1},
        {"cabac tiny slices", 176, 144, 4, Source::Pattern, cabac(opts(20, 0, 300)), 4},
        {"cabac noise", 176, 144, 2, Source::Noise, cabac(opts(26, 0, 0)), 1},
        {"cabac still", 176, 144, 3, Source::Still, cabac(opts(26, 0, 200)), 1},
        {"cabac refresh", 640, 96, 5, Source::Pattern, cabac(refresh), 1},
        {"cabac tip rows", 176, 144, 3, Source::Pattern, cabac(tip), 9},
        {"cabac partitions", 352, 288, 4, Source::Mandelbrot, partitions, 1},
        {"qcif qp26", 176, 144, 4, Source::Pattern, opts(26, 0, 0), 1},
        {"qcif qp4", 176, 144, 2, Source::Pattern, opts(4, 0, 0), 1},
        {"qcif qp50", 176, 144, 3, Source::Mandelbrot, opts(50, 0, 0), 1},
        {"cropped 1366x768", 1366, 768, 1, Source::Pattern, opts(30, 0, 0), 1},
        {"rate 300k", 176, 144, 4, Source::Mandelbrot, opts(0, 300000, 0), 1},
        {"rate 2M", 352, 288, 3, Source::Pattern, opts(0, 2000000, 0), 1},
        {"tiny slices", 176, 144, 3, Source::Pattern, opts(20, 0, 300), 4},
        {"noise", 176, 144, 2, Source::Noise, opts(26, 0, 0), 1},
        {"still", 176, 144, 3, Source::Still, opts(26, 0, 200), 1},
        {"noise qp4", 176, 144, 1, Source::Noise, opts(4, 0, 0), 1},
        {"720p", 1280, 720, 2, Source::Pattern, opts(32, 0, 0), 1},
        {"gradual refresh", 640, 96, 5, Source::Pattern, refresh, 1},
        {"periodic refresh", 176, 144, 5, Source::Pattern, periodic, 1},
        {"source change", 176, 144, 4, Source::Pattern, source_change, 1},
        {"discardable", 176, 144, 5, Source::Still, discardable, 1},
        {"outside region", 176, 144, 3, Source::Pattern, outside, 1},
        {"restricted tip rows", 176, 144, 3, Source::Pattern, tip, 9},
        {"uc", 176, 144, 3, Source::Pattern, uc, 1},
    };
    // Sources are made once per kind and size, and ffmpeg decodes all streams in one run.
    zvtest::TempDir dir;
    std::map<std::string, std::vector<std::string>> sources;
    std::vector<Capture> captures(std::size(cases));
    std::vector<zvtest::ReferenceRequest> requests;
    for (size_t n = 0; n < std::size(cases); ++n) {
        const BitExactCase& tc = cases[n];
        SCOPED_TRACE(tc.name);
        std::string key = std::to_string(static_cast<int>(tc.source)) + " " +
                          std::to_string(tc.width) + "x" + std::to_string(tc.height);
        if (!sources.count(key)) {
            sources[key] = sourcePictures(dir, tc.source, tc.width, tc.height, 5);
        }
        const std::vector<std::string>& pictures = sources[key];
        ASSERT_GE(static_cast<int>(pictures.size()), tc.frames);
        Capture& c = captures[n];
        c.width = tc.width;
        c.height = tc.height;
        Encoder e(tc.options, &c);
        for (int i = 0; i < tc.frames; ++i) {
            e.encode(pictures[i], tc.width, tc.height, 90000 + 3000 * i);
        }
        requests.push_back({c.stream(), tc.width, tc.height});
    }
    std::string log;
    std::vector<std::vector<std::string>> refs = zvtest::ffmpegPictures(dir.path(), requests, &log);
    ASSERT_EQ(refs.size(), std::size(cases)) << log;
    // Every slice decodes without a complaint (a rewound CABAC slice included).
    EXPECT_EQ(log, "");
    for (size_t n = 0; n < std::size(cases); ++n) {
        const BitExactCase& tc = cases[n];
        const Capture& c = captures[n];
        SCOPED_TRACE(tc.name);
        std::vector<CodedPicture> coded = codedPictures(c);
        ASSERT_FALSE(coded.empty());
        EXPECT_TRUE(coded[0].idr);
        EXPECT_GE(coded[0].slices, tc.min_slices);
        expectBitExact(c, refs[n], tc.frames);
        if (tc.options.cabac) {
            // Rewinds of the arithmetic coder leave every slice whole: no IDR follows.
            for (size_t i = 1; i < coded.size(); ++i) {
                EXPECT_FALSE(coded[i].idr) << "picture " << i;
            }
        }
        if (tc.options.ssrc_change_at >= 0) {
            EXPECT_TRUE(coded[tc.options.ssrc_change_at].idr);
            EXPECT_FALSE(coded[tc.options.ssrc_change_at - 1].idr);
        }
        if (tc.options.discardable) {
            std::vector<bool> kinds;
            for (const CodedPicture& p : coded) {
                kinds.push_back(p.reference);
            }
            EXPECT_EQ(kinds, (std::vector<bool>{true, true, false, true, false}));
        }
        if (tc.options.roi_empty) {
            // Outside the region nothing but skipped macroblocks: one short slice.
            for (size_t i = 1; i < c.events.size(); ++i) {
                Unit u = parseUnit(c.events[i].bytes);
                if (u.type == 1) {
                    EXPECT_LT(u.payload.size(), 12u);
                }
            }
        }
    }
}

} // namespace

namespace {

std::vector<Unit> sliceUnits(const Capture& c)
{
    std::vector<Unit> out;
    for (const Capture::Event& e : c.events) {
        Unit u = parseUnit(e.bytes);
        if (u.type == 1 || u.type == 5) {
            out.push_back(u);
        }
    }
    return out;
}

std::string grey(int width, int height)
{
    return std::string(static_cast<size_t>(width) * height * 3 / 2, '\x80');
}

TEST(H264EncoderFrameLoop, PacingSizesLayersAndRefresh)
{
    {
        SCOPED_TRACE("a 30-pixel input codes nothing, the next one an IDR");
        Capture c;
        c.width = 176;
        c.height = 144;
        Options o;
        Encoder e(o, &c);
        e.encode(grey(30, 144), 30, 144, 90000);
        EXPECT_TRUE(c.events.empty());
        e.encode(grey(176, 144), 176, 144, 93000);
        std::vector<CodedPicture> coded = codedPictures(c);
        ASSERT_EQ(coded.size(), 1u);
        EXPECT_TRUE(coded[0].idr);
    }
    {
        SCOPED_TRACE("h264uc drops a picture 900 ticks after the last one");
        Capture c;
        c.width = 176;
        c.height = 144;
        Options o;
        o.codec = "h264uc";
        Encoder e(o, &c);
        e.encode(grey(176, 144), 176, 144, 90000);
        e.encode(grey(176, 144), 176, 144, 90900);
        e.encode(grey(176, 144), 176, 144, 93000);
        EXPECT_EQ(codedPictures(c).size(), 2u);
    }
    {
        SCOPED_TRACE("three temporal layers: 0 2 1 2, the top layer discardable");
        Capture c;
        c.width = 176;
        c.height = 144;
        Options o;
        o.codec = "h264uc";
        o.temporal_layers = 3;
        Encoder e(o, &c);
        std::vector<int> layers;
        for (int i = 0; i < 8; ++i) {
            e.encode(grey(176, 144), 176, 144, 90000 + 3000 * i);
            layers.push_back(e.enc->temporal_layer);
        }
        EXPECT_EQ(layers, (std::vector<int>{0, 2, 1, 2, 0, 2, 1, 2}));
        std::vector<int> ref_idc;
        for (const Unit& u : sliceUnits(c)) {
            ref_idc.push_back(u.ref_idc);
        }
        EXPECT_EQ(ref_idc, (std::vector<int>{3, 0, 2, 0, 2, 0, 2, 0}));
    }
    {
        SCOPED_TRACE("a gradual refresh of step 4 on 40 columns");
        Capture c;
        c.width = 640;
        c.height = 32;
        Options o;
        o.refresh_step = 4;
        Encoder e(o, &c);
        std::vector<int> columns;
        for (int i = 0; i < 16; ++i) {
            e.encode(grey(640, 32), 640, 32, 90000 + 3000 * i);
            columns.push_back(e.enc->refresh_column);
        }
        EXPECT_EQ(columns,
                  (std::vector<int>{0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 0, 0}));
        EXPECT_EQ(e.enc->refresh_step, 0);
    }
}

TEST(H264EncoderFrameLoop, SkippedFramesOnANegativeBudget)
{
    if (!haveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg missing";
    }
    zvtest::TempDir dir;
    std::vector<std::string> pictures = sourcePictures(dir, Source::Pattern, 176, 144, 4);
    ASSERT_EQ(pictures.size(), 4u);
    Capture c;
    c.width = 176;
    c.height = 144;
    Options o;
    o.fixed_qp = 0;
    o.bitrate = 300000;
    o.skip_allowed = true;
    Encoder e(o, &c);
    e.encode(pictures[0], 176, 144, 90000);
    size_t after_idr = c.events.size();
    e.enc->rc.budget = -1e9f;
    e.encode(pictures[1], 176, 144, 110000); // 20000 ticks after the last coded frame
    EXPECT_EQ(c.events.size(), after_idr);
    e.encode(pictures[2], 176, 144, 120000); // 30000 ticks after: a skipped frame
    std::vector<Unit> units = sliceUnits(c);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[1].type, 1);
    EXPECT_EQ(units[1].ref_idc, 0);
    EXPECT_FALSE(e.enc->prev_was_p);
    e.enc->rc.budget = 1e6f;
    e.encode(pictures[3], 176, 144, 123000);
    units = sliceUnits(c);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[2].ref_idc, 3);
    expectBitExact(dir, c, 3);
}

TEST(H264EncoderFrameLoop, PacketsThroughTheBuilderDecodeToTheReconstruction)
{
    zvtest::TempDir dir;
    std::vector<std::string> pictures = sourcePictures(dir, Source::Mandelbrot, 176, 144, 4);
    ASSERT_EQ(pictures.size(), 4u);
    Capture c;
    c.width = 176;
    c.height = 144;
    std::vector<std::string> recon;
    {
        Options o;
        o.builder = true;
        o.max_slice_bytes = 500; // several slices, fragmentation is off
        Encoder e(o, &c);
        for (int i = 0; i < 4; ++i) {
            e.encode(pictures[i], 176, 144, 90000 + 3000 * i);
        }
    }
    for (const Capture::Event& ev : c.events) {
        if (ev.recon) {
            recon.push_back(ev.picture);
        }
    }
    ASSERT_EQ(recon.size(), 4u);
    ASSERT_FALSE(c.packets.empty());
    // Without aggregation and fragmentation every payload is one NAL unit.
    std::string stream;
    for (rtp_packet* pkt : c.packets) {
        stream += std::string("\0\0\0\1", 4);
        stream.append(reinterpret_cast<const char*>(pkt->data + pkt->header_length),
                      pkt->length - pkt->header_length);
        rtp_packet_destroy(pkt);
    }
    zvtest::RecordingDecoder ours;
    ours.decodeAnnexB(stream);
    std::vector<zvtest::DecodedOutput> decoded = ours.pictures();
    ASSERT_EQ(decoded.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(firstDiff(decoded[i].picture, recon[i], 176, 144), "") << "picture " << i;
    }
}

TEST(H264EncoderWriter, SkipFrameSlicesAndLargeBlocks)
{
    {
        SCOPED_TRACE("a 1280x720 skipped frame");
        Capture c;
        Options o;
        Encoder e(o, &c);
        e.enc->aligned_width = 1280;
        e.enc->aligned_height = 720;
        e.enc->frame_num = 5;
        h264_encode_skip_frame(e.enc);
        std::vector<Unit> units = sliceUnits(c);
        ASSERT_EQ(units.size(), 1u);
        EXPECT_EQ(units[0].ref_idc, 0);
        bs_rd r;
        bs_rd_init(&r, reinterpret_cast<const unsigned char*>(units[0].payload.data()),
                   static_cast<int>(8 * units[0].payload.size()));
        EXPECT_EQ(bs_rd_read_ue(&r, 1u << 20), 0u); // first_mb_in_slice
        EXPECT_EQ(bs_rd_read_ue(&r, 1u << 20), 5u); // slice_type P
        EXPECT_EQ(bs_rd_read_ue(&r, 1u << 20), 0u); // pic_parameter_set_id
        EXPECT_EQ(bs_rd_read(&r, e.enc->log2_max_frame_num), 5u);
        EXPECT_EQ(bs_rd_read(&r, 2), 0u);           // no override, no modification
        EXPECT_EQ(bs_rd_read_se(&r), 0);            // slice_qp_delta
        EXPECT_EQ(bs_rd_read_ue(&r, 1u << 20), 1u); // no deblocking
        EXPECT_EQ(bs_rd_read_ue(&r, 1u << 20), 3600u);
        EXPECT_EQ(bs_rd_read(&r, 1), 1u); // rbsp_stop_one_bit
    }
    {
        SCOPED_TRACE("an intra macroblock in a P slice flushes the skip run first");
        h264_encoder_frame f;
        std::memset(&f, 0, sizeof(f));
        f.mb_width = 3;
        f.mb_height = 1;
        std::vector<h264_cavlc_mb> records(3);
        std::vector<int32_t> mvs(48);
        std::vector<uint8_t> nz(72);
        std::vector<int8_t> modes(48);
        h264_encoder_frame_info info{
            records.data(), mvs.data(), 12, nz.data(), {nz.data() + 48, nz.data() + 60},
            modes.data(),   nullptr};
        f.mb_info_mem = &info;
        h264_encoder_slice slice;
        std::memset(&slice, 0, sizeof(slice));
        uint8_t buffer[64];
        bs_wr_init(&slice.bits, buffer, sizeof(buffer));
        slice.frame = &f;
        slice.qp = slice.last_qp = 26;
        alignas(4) uint8_t memory[2][128] = {};
        auto* skip = reinterpret_cast<h264_mb_descriptor*>(memory[0]);
        skip->type = H264_MB_TYPE_P16x16;
        skip->inter.part_count = 1;
        skip->inter.skippable = 1;
        skip->inter.zero = 1;
        auto* intra = reinterpret_cast<h264_mb_descriptor*>(memory[1]);
        intra->type = H264_MB_TYPE_I16x16;
        intra->mb_x = 1;
        intra->neighbours = H264_NB_LEFT;
        intra->i16.luma_mode = 2;
        cavlc_encode_functions[1](&slice, skip, nullptr, false);
        EXPECT_EQ(slice.skip_run, 1);
        EXPECT_EQ(bs_wr_num_bits(&slice.bits), 0);
        EXPECT_EQ(f.still_mbs, 1);
        cavlc_encode_functions[2](&slice, intra, nullptr, false);
        EXPECT_EQ(slice.skip_run, 0);
        // ue(1) mb_skip_run, ue(8) I_16x16 DC without residual, ue(0) chroma DC, se(0), an
        // empty DC block.
        ASSERT_EQ(bs_wr_num_bits(&slice.bits), 3 + 7 + 1 + 1 + 1);
        bs_wr_flush(&slice.bits);
        EXPECT_EQ(buffer[0], 0x42);      // 010 00010
        EXPECT_EQ(buffer[1] >> 3, 0x0F); // 01 1 1 1
        EXPECT_EQ(records[1].flags & 0x110u, 0x110u);
        EXPECT_EQ(records[0].flags & 0x40u, 0x40u);
    }
    {
        SCOPED_TRACE("total_coeff 16 writes no total_zeros");
        uint16_t words[16];
        for (uint16_t& w : words) {
            w = h264_level_run_word(0, 2);
        }
        uint8_t buffer[64];
        bs_wr w;
        bs_wr_init(&w, buffer, sizeof(buffer));
        EXPECT_EQ(h264_cavlc_write_block(&w, words, 16, 16, 0), 16);
        // coeff_token 16 bits, the first level 2 bits, fifteen more of 3 bits.
        EXPECT_EQ(bs_wr_num_bits(&w), 16 + 2 + 15 * 3);
    }
}

// A residual block written field by field, as the syntax lists the fields: the reference for the
// encoder's block writer, which merges fields.
void plainCavlcBlock(bs_wr* w, const uint16_t* words, int count, int max_coeff, int nc)
{
    auto put = [w](const h264_vlc_code& code) { bs_wr_write(w, code.code, code.length); };
    int ones = 0;
    while (ones < count && ones < 3 && h264_level_run_magnitude(words[count - 1 - ones]) == 1) {
        ++ones;
    }
    if (nc >= 8) {
        put(h264_coeff_token_fixed.codes[count * 4 + ones]);
    } else {
        put(h264_coeff_token_tables[nc < 0 ? 3 : (nc < 2 ? 0 : (nc < 4 ? 1 : 2))]
                                   [count * 4 + ones]);
    }
    if (count == 0) {
        return;
    }
    for (int i = count - 1; i >= count - ones; --i) {
        bs_wr_write(w, words[i] >> 15, 1);
    }
    int suffix_length = count > 10 && ones < 3 ? 1 : 0;
    for (int i = count - 1 - ones; i >= 0; --i) {
        int magnitude = h264_level_run_magnitude(words[i]);
        int level_code = (words[i] & 0x8000) ? 2 * magnitude - 1 : 2 * magnitude - 2;
        if (i == count - 1 - ones && ones < 3) {
            level_code -= 2;
        }
        int prefix = level_code >> suffix_length;
        if (suffix_length == 0 && level_code >= 14) {
            prefix = level_code < 30 ? 14 : 15;
        } else if (suffix_length > 0 && prefix >= 15) {
            prefix = 15;
        }
        for (int k = 0; k < prefix; ++k) {
            bs_wr_write(w, 0, 1);
        }
        bs_wr_write(w, 1, 1);
        if (prefix == 15) {
            bs_wr_write(
                w, static_cast<unsigned>(level_code - (suffix_length ? 15 << suffix_length : 30)),
                12);
        } else if (prefix == 14 && suffix_length == 0) {
            bs_wr_write(w, static_cast<unsigned>(level_code - 14), 4);
        } else if (suffix_length > 0) {
            bs_wr_write(w, static_cast<unsigned>(level_code & ((1 << suffix_length) - 1)),
                        suffix_length);
        }
        suffix_length = suffix_length ? suffix_length : 1;
        if (magnitude > (3 << (suffix_length - 1)) && suffix_length < 6) {
            ++suffix_length;
        }
    }
    int zeros = 0;
    for (int i = 0; i < count; ++i) {
        zeros += words[i] & 15;
    }
    if (count < max_coeff) {
        put(max_coeff == 4 ? h264_total_zeros_dc_tables[count - 1][zeros]
                           : h264_total_zeros_tables[count - 1][zeros]);
    }
    for (int i = count - 1, left = zeros; i > 0 && left > 0; --i) {
        put(h264_run_before_tables[(left < 7 ? left : 7) - 1][words[i] & 15]);
        left -= words[i] & 15;
    }
}

// Random blocks of every size and nC class, behind 0 to 31 bits already written, with levels
// from trailing ones to the escape codes of every suffix length: the writer's bytes and bit
// count equal the field-by-field reference.
TEST(H264EncoderWriter, CavlcBlocksEqualTheFieldByFieldWriter)
{
    std::mt19937 rng(11);
    const int sizes[] = {4, 15, 16};
    const int ncs[] = {-1, 0, 1, 2, 3, 4, 7, 8, 16};
    for (int round = 0; round < 4000; ++round) {
        int max_coeff = sizes[rng() % 3];
        int nc = max_coeff == 4 ? -1 : ncs[1 + rng() % 8];
        int count = static_cast<int>(rng() % (max_coeff + 1));
        // count positions of max_coeff, as runs before each level in scan order.
        std::vector<int> positions(max_coeff);
        for (int i = 0; i < max_coeff; ++i) {
            positions[i] = i;
        }
        std::shuffle(positions.begin(), positions.end(), rng);
        positions.resize(count);
        std::sort(positions.begin(), positions.end());
        uint16_t words[16];
        int scale = 1 << (rng() % 12); // 1 to 2048: from all ones to the escapes
        for (int i = 0, next = 0; i < count; ++i) {
            int magnitude = 1 + static_cast<int>(rng() % scale);
            if (magnitude > H264_MAX_LEVEL) {
                magnitude = H264_MAX_LEVEL;
            }
            if (rng() % 3 == 0) {
                magnitude = 1;
            }
            int level = rng() % 2 ? -magnitude : magnitude;
            words[i] = h264_level_run_word(positions[i] - next, level);
            next = positions[i] + 1;
        }
        int before = static_cast<int>(rng() % 32);
        unsigned lead = before ? static_cast<unsigned>(rng()) & ((1u << before) - 1) : 0;
        uint8_t fast_buffer[128] = {};
        uint8_t plain_buffer[128] = {};
        bs_wr fast;
        bs_wr plain;
        bs_wr_init(&fast, fast_buffer, sizeof(fast_buffer));
        bs_wr_init(&plain, plain_buffer, sizeof(plain_buffer));
        if (before) {
            bs_wr_write(&fast, lead, before);
            bs_wr_write(&plain, lead, before);
        }
        ASSERT_EQ(h264_cavlc_write_block(&fast, words, count, max_coeff, nc), count);
        plainCavlcBlock(&plain, words, count, max_coeff, nc);
        ASSERT_EQ(bs_wr_num_bits(&fast), bs_wr_num_bits(&plain))
            << "round " << round << " count " << count << " max " << max_coeff << " nc " << nc;
        bs_wr_flush(&fast);
        bs_wr_flush(&plain);
        ASSERT_EQ(0, std::memcmp(fast_buffer, plain_buffer, sizeof(fast_buffer)))
            << "round " << round << " count " << count << " max " << max_coeff << " nc " << nc;
    }
}

// A picture that repeats its reference in luma and differs in chroma. By an offset of 4 under a
// checkerboard of +-10 (blocks far enough from the prediction to be transformed, a checkerboard
// that quantises to nothing), the one DC level per plane buys less squared error than the
// macroblock's bits cost: every macroblock stays a P_Skip. By an offset of 8, which pays, the
// chroma is coded and follows the source.
TEST(H264EncoderModeDecision, ChromaResidualOfSkipMacroblocksMustPay)
{
    if (!haveFfmpeg()) {
        GTEST_SKIP() << "ffmpeg missing";
    }
    const int w = 128;
    const int h = 64;
    const size_t luma = static_cast<size_t>(w) * h;
    std::string first(luma * 3 / 2, '\x80');
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            first[y * w + x] = static_cast<char>(64 + x + y / 2);
        }
    }
    std::string checkered = first;
    std::string shifted = first;
    for (size_t i = luma; i < first.size(); ++i) {
        size_t at = (i - luma) % (luma / 4);
        bool odd = ((at % (w / 2)) + (at / (w / 2))) & 1;
        checkered[i] = static_cast<char>(odd ? 142 : 122);
        shifted[i] = static_cast<char>(136);
    }
    const struct
    {
        const char* name;
        const std::string* second;
        bool chroma_coded;
    } cases[] = {{"checkerboard", &checkered, false}, {"offset", &shifted, true}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        zvtest::TempDir dir;
        for (bool cabac : {false, true}) {
            Capture c;
            c.width = w;
            c.height = h;
            Options o;
            o.fixed_qp = 36;
            o.cabac = cabac;
            Encoder e(o, &c);
            e.encode(first, w, h, 90000);
            e.encode(*tc.second, w, h, 93000);
            std::vector<CodedPicture> coded = codedPictures(c);
            ASSERT_EQ(coded.size(), 2u);
            size_t p_bytes = 0;
            for (const Capture::Event& ev : c.events) {
                if (!ev.recon && parseUnit(ev.bytes).type == 1) {
                    p_bytes += ev.bytes.size();
                }
            }
            long chroma_sum = 0;
            for (size_t i = luma; i < coded[1].recon.size(); ++i) {
                chroma_sum += static_cast<uint8_t>(coded[1].recon[i]);
            }
            double chroma_mean = static_cast<double>(chroma_sum) / (luma / 2);
            if (tc.chroma_coded) {
                // 32 macroblocks cannot all be skipped, and the chroma moved to the source.
                EXPECT_GT(p_bytes, 40u) << cabac;
                EXPECT_NEAR(chroma_mean, 136, 2) << cabac;
            } else {
                // A slice header and one skip run (CAVLC) or 32 skip flags (CABAC).
                EXPECT_LT(p_bytes, 20u) << cabac;
                EXPECT_TRUE(coded[1].recon.substr(luma) == coded[0].recon.substr(luma)) << cabac;
            }
            expectBitExact(dir, c, 2);
        }
    }
}

// The vector cost table after every QP change equals its formula: the magnitude times the slope
// over 16 plus lambda times the magnitude's se(v) length over 256, at most 65535. Slopes cover
// the default, zero, costs past the limit and a negative slope (which wraps to 16 bits).
TEST(H264EncoderModeDecision, VectorCostTableFollowsLambdaAndSlope)
{
    h264_encoder_slice s;
    std::memset(&s, 0, sizeof(s));
    h264_encoder_default_tune(&s.tune, false, false);
    for (int slope : {16, 0, 8000, -16}) {
        s.tune.mv_cost_slope = static_cast<int16_t>(slope);
        for (int qp = 4; qp <= 50; ++qp) {
            s.qp = 0;
            h264_encoder_slice_set_qp(&s, qp % 2 != 0, false, static_cast<float>(qp));
            for (int i = 0; i < 256; ++i) {
                int length = i == 0 ? 1 : 3 + 2 * (31 - __builtin_clz(static_cast<unsigned>(i)));
                int cost = ((i * slope) >> 4) + ((s.lambda * length + 128) >> 8);
                ASSERT_EQ(s.mv_cost[i], static_cast<uint16_t>(cost > 65535 ? 65535 : cost))
                    << "slope " << slope << " qp " << qp << " magnitude " << i;
            }
        }
    }
}

TEST(H264EncoderModeDecision, QpScoresAndSuperblocks)
{
    h264_encoder_slice s;
    std::memset(&s, 0, sizeof(s));
    h264_encoder_default_tune(&s.tune, false, false);
    const struct
    {
        float in;
        int qp;
    } qps[] = {{3.4f, 4}, {50.6f, 50}, {26.49f, 26}, {26.5f, 27}};
    for (const auto& q : qps) {
        h264_encoder_slice_set_qp(&s, false, false, q.in);
        EXPECT_EQ(s.qp, q.qp) << q.in;
    }
    s.lambda = 12345; // an unchanged QP recomputes nothing
    h264_encoder_slice_set_qp(&s, false, false, 27.2f);
    EXPECT_EQ(s.lambda, 12345);
    h264_encoder_slice_set_qp(&s, false, false, 28.0f);
    EXPECT_EQ(s.lambda, (84 * 1082) >> 7); // qscale of QP 28

    const struct
    {
        int raster;
        int level;
        int start;
        int score;
        uint16_t word;
    } blocks[] = {
        {0, 1, 0, 3, 0x0010},   // magnitude 1 at scan position 0 scores 3
        {0, 2, 0, 131, 0x0020}, // magnitude 2 adds 128: never decimated
        {9, -1, 0, 0, 0x8018},  // scan position 8: a run of 8 weighs nothing
        {5, 2047, 0, 129, 0x7FF4},
        {1, 1, 1, 3, 0x0010}, // an AC block starts its runs at position 1
    };
    for (const auto& b : blocks) {
        int16_t levels[16] = {};
        levels[b.raster] = static_cast<int16_t>(b.level);
        uint16_t words[16];
        int score = 0;
        ASSERT_EQ(h264_run_level_encode(levels, b.start, words, &score), 1);
        EXPECT_EQ(score, b.score) << b.raster << " " << b.level;
        EXPECT_EQ(words[0], b.word) << b.raster << " " << b.level;
    }
    EXPECT_EQ(h264_encoder_superblock(24, 44), 22);
    EXPECT_EQ(h264_encoder_superblock(24, 45), 24);
    EXPECT_EQ(h264_encoder_superblock(24, 80), 20);
    EXPECT_EQ(h264_encoder_superblock(8, 40), 8);
}

} // namespace
