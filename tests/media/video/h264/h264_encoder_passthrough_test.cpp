// The encoder's passthrough against a scripted passthrough context handing out RTP surfaces of
// real x264 packets: a table of runs (switched off, far end still holding its reference buffer,
// waiting for an intra picture then joining, a source time jump, leaving), the forwarding of
// aggregation packets, and the forwarded packets decoded by ffmpeg over UDP.
#include "media/media_common/rtp/rtp.h"
#include "media/video/h264/h264_encoder.h"
#include "media/video/include/video_decoder.h"
#include "media/video/videosurface/videosurface.h"
#include "tests/fakes/fake_video_passthrough.h"
#include "tests/media/video/h264/h264_decoder_test_support.h"
#include "tests/media/video/h264/h264_encoder_test_support.h"
#include "tests/media/video/h264/h264_rtp_receiver.h"
#include "tests/media/video/h264/h264_rtp_stream_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const uint64_t kSourceId = 0xc0ffe001u;

std::vector<std::string> g_traces;

void recordTrace(uint64_t, uint64_t, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_traces.push_back(text);
}

bool traced(const std::string& part)
{
    for (const std::string& t : g_traces) {
        if (t.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The source: an x264 stream (IDR every 4 pictures) packetised for RTP.
struct Source
{
    std::vector<zvtest::StreamPicture> pictures;
    std::vector<zvtest::PacketisedPicture> packets;
    ~Source() { zvtest::releasePackets(&packets); }
};

// An RTP surface of picture i: intact, and intra when it is an IDR.
videosurface* sourceSurface(const Source& src, size_t i)
{
    std::vector<rtp_packet*> refs;
    for (rtp_packet* p : src.packets[i].packets) {
        refs.push_back(rtp_packet_reference(p));
    }
    videosurface* s = zvtest::makeRtpSurface(refs, 176, 144);
    s->metadata.sample_time = src.packets[i].timestamp;
    s->metadata.flags |= 0x4;
    for (const std::string& u : src.pictures[i].units) {
        if ((u[0] & 0x1F) == 5) {
            s->metadata.flags |= 0x8;
        }
    }
    return s;
}

// The picture handed to the encoder: a copy of the source named by its passthrough id.
videosurface* inputPicture(uint64_t id, uint64_t source_time, uint64_t sample_time)
{
    videosurface* p = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 176, 144, 0);
    p->metadata.sample_time = sample_time;
    if (id) {
        videosurface_set_passthrough_id(p, id, source_time, true, 0);
    }
    return p;
}

// Queues source pictures [from, to) in the script with their times shifted by `shift`.
void queue(const Source& src, size_t from, size_t to, int64_t shift = 0)
{
    auto& script = fakevideo::passthroughScript();
    for (size_t i = from; i < to; ++i) {
        script.queue.push_back(sourceSurface(src, i));
        script.times.push_back(src.packets[i].timestamp + shift);
    }
}

struct Attempt
{
    bool forwarded = false;
    bool attached = false;
};

Attempt attempt(zvtest::EncoderRig& rig, uint64_t id, uint64_t time)
{
    videosurface* p = inputPicture(id, time, time);
    Attempt a;
    bool changed = false;
    uint64_t source_time = 0;
    a.forwarded = h264_encoder_try_passthrough(rig.enc, p, &a.attached, &changed, &source_time);
    videosurface_destroy(p);
    return a;
}

bool haveX264()
{
    return zvtest::haveProgram("x264") && zvtest::haveProgram("ffmpeg");
}

void loadSource(const zvtest::TempDir& dir, Source* src, int frames, int max_payload = 1200)
{
    std::string log;
    std::string bytes = zvtest::x264Stream(dir.path(), "176x144", frames,
                                           "--profile baseline --keyint 4 --qp 28", &log);
    ASSERT_FALSE(bytes.empty()) << log;
    src->pictures = zvtest::streamPictures(bytes);
    ASSERT_EQ(static_cast<size_t>(frames), src->pictures.size());
    uint16_t seq = 1;
    src->packets = zvtest::packetise(src->pictures, 0x4444, 90000, 1000000, &seq, max_payload);
}

// Slice units of the payloads the rig sent.
int sentSlices(const zvtest::EncoderRig& rig, int* idr)
{
    int slices = 0;
    *idr = 0;
    for (const Bytes& p : rig.payloads()) {
        int type = p[0] & 0x1F;
        if (type == 28 && p.size() > 1 && (p[1] & 0x80)) {
            type = p[1] & 0x1F;
        }
        slices += type == 1 || type == 5;
        *idr += type == 5;
    }
    return slices;
}

// The encoder's passthrough talks to the script while a test runs.
struct ScriptedContext
{
    ScriptedContext() { fakevideo::installPassthroughScript(); }
    ~ScriptedContext() { fakevideo::removePassthroughScript(); }
};

struct PassthroughRun
{
    const char* title;
    std::function<void(zvtest::EncoderRig&, const Source&)> body;
};

} // namespace

TEST(H264EncoderPassthrough, RunsAgainstTheContext)
{
    if (!haveX264()) {
        GTEST_SKIP() << "x264 missing";
    }
    zvtest::TempDir dir;
    Source src;
    ASSERT_NO_FATAL_FAILURE(loadSource(dir, &src, 8));
    ScriptedContext scripted;
    auto far_end_without_rpb = [](zvtest::EncoderRig& rig) {
        rig.enc->remote_flags = 0x7EF7;
        rig.enc->reflected_flags = 0x7603;
    };
    const PassthroughRun runs[] = {
        {"switched off",
         [&](zvtest::EncoderRig& rig, const Source&) {
             encoded_video_passthrough_enable = false;
             for (int i = 0; i < 2; ++i) {
                 queue(src, 0, 1);
                 Attempt a = attempt(rig, kSourceId, src.packets[0].timestamp);
                 EXPECT_FALSE(a.forwarded);
                 EXPECT_EQ(1u, rig.enc->passthrough_flags);
                 EXPECT_EQ(0x7EF7u, rig.enc->local_flags);
                 EXPECT_EQ(0u, rig.enc->passthrough_state);
                 fakevideo::resetPassthroughScript();
             }
             encoded_video_passthrough_enable = true;
             EXPECT_TRUE(rig.packets.empty());
         }},
        {"far end still holding its reference buffer",
         [&](zvtest::EncoderRig& rig, const Source&) {
             rig.enc->remote_flags = 0x7EF7;
             rig.enc->reflected_flags = 0x7EF7;
             queue(src, 0, 2);
             Attempt a = attempt(rig, kSourceId, src.packets[1].timestamp);
             EXPECT_FALSE(a.forwarded);
             EXPECT_TRUE(a.attached);
             EXPECT_EQ(2u, rig.enc->passthrough_state);
             EXPECT_TRUE(rig.enc->passthrough_flags & 0x2);
             EXPECT_EQ(0x7603u, rig.enc->local_flags);
             // The hello ack tells the far end our reduced flags.
             bool ack = false;
             for (const std::string& m : zvtest::queuedMessages(rig.enc)) {
                 uint32_t local = 0;
                 if (m.size() >= 20) {
                     std::memcpy(&local, m.data() + 16, 4);
                 }
                 ack |= local == 0x7603;
             }
             EXPECT_TRUE(ack);
             EXPECT_TRUE(rig.packets.empty());
             EXPECT_EQ(1, fakevideo::passthroughScript().releases);
         }},
        {"no intact intra surface, then a join",
         [&](zvtest::EncoderRig& rig, const Source&) {
             far_end_without_rpb(rig);
             queue(src, 1, 3);
             Attempt a = attempt(rig, kSourceId, src.packets[2].timestamp);
             EXPECT_FALSE(a.forwarded);
             EXPECT_EQ(3u, rig.enc->passthrough_state);
             EXPECT_TRUE(rig.enc->passthrough_flags & 0x4);
             EXPECT_TRUE(rig.packets.empty());
             // P pictures 3, the IDR 4 and P 5: forwarding starts at the IDR.
             queue(src, 3, 6);
             a = attempt(rig, kSourceId, src.packets[5].timestamp);
             EXPECT_TRUE(a.forwarded);
             EXPECT_EQ(4u, rig.enc->passthrough_state);
             EXPECT_EQ(1, rig.enc->passthrough_joins);
             EXPECT_EQ(0x7603u, rig.enc->local_flags);
             EXPECT_TRUE(traced("passthrough moving to join state"));
             int idr = 0;
             EXPECT_EQ(2, sentSlices(rig, &idr));
             EXPECT_EQ(1, idr);
             int first = rig.payloads()[0][0] & 0x1F;
             EXPECT_TRUE(first == 7 || first == 24) << first;
             EXPECT_EQ(src.packets[5].timestamp, rig.enc->passthrough_last_ts);
             EXPECT_EQ(src.packets[5].timestamp, rig.packets.back()->timestamp);
             EXPECT_TRUE(rig.markers().back());
         }},
        {"a 300000-tick source jump is traced and forwarded",
         [&](zvtest::EncoderRig& rig, const Source&) {
             far_end_without_rpb(rig);
             queue(src, 0, 2);
             EXPECT_TRUE(attempt(rig, kSourceId, src.packets[1].timestamp).forwarded);
             size_t before = rig.packets.size();
             queue(src, 2, 3, 300000);
             EXPECT_TRUE(attempt(rig, kSourceId, src.packets[2].timestamp).forwarded);
             EXPECT_TRUE(traced("strange ts delta"));
             EXPECT_GT(rig.packets.size(), before);
             EXPECT_EQ(src.packets[2].timestamp + 300000, rig.enc->passthrough_last_ts);
             EXPECT_EQ(static_cast<uint32_t>(src.packets[2].timestamp + 300000),
                       rig.packets.back()->timestamp);
         }},
        {"leaving the join forces an IDR",
         [&](zvtest::EncoderRig& rig, const Source&) {
             far_end_without_rpb(rig);
             queue(src, 0, 1);
             EXPECT_TRUE(attempt(rig, kSourceId, src.packets[0].timestamp).forwarded);
             EXPECT_EQ(0, rig.enc->force_idr);
             Attempt a = attempt(rig, 0, src.packets[1].timestamp);
             EXPECT_FALSE(a.forwarded);
             EXPECT_FALSE(a.attached);
             EXPECT_EQ(0u, rig.enc->passthrough_state);
             EXPECT_EQ(1, rig.enc->force_idr);
             EXPECT_EQ(0x7EF7u, rig.enc->local_flags);
             EXPECT_EQ(1, fakevideo::passthroughScript().leaves);
             EXPECT_TRUE(traced("leave passthrough from state 4"));
         }},
        {"destroying a joined encoder leaves the source",
         [&](zvtest::EncoderRig&, const Source&) {
             {
                 zvtest::EncoderRig joined;
                 far_end_without_rpb(joined);
                 queue(src, 0, 1);
                 EXPECT_TRUE(attempt(joined, kSourceId, src.packets[0].timestamp).forwarded);
                 EXPECT_EQ(0, fakevideo::passthroughScript().leaves);
             }
             EXPECT_EQ(1, fakevideo::passthroughScript().leaves);
         }},
        {"the frame loop forwards in place of coding, and codes again after leaving",
         [&](zvtest::EncoderRig& rig, const Source&) {
             far_end_without_rpb(rig);
             queue(src, 0, 1);
             videosurface* p =
                 inputPicture(kSourceId, src.packets[0].timestamp, src.packets[0].timestamp);
             video_encoder_input in{p, 0};
             h264_encode_frame(rig.enc, &in);
             videosurface_destroy(p);
             EXPECT_EQ(4u, rig.enc->passthrough_state);
             EXPECT_EQ(nullptr, rig.enc->frame);
             size_t forwarded = rig.packets.size();
             EXPECT_GT(forwarded, 0u);
             EXPECT_EQ(static_cast<uint32_t>(src.packets[0].timestamp),
                       rig.packets.back()->timestamp);
             p = inputPicture(0, 0, src.packets[1].timestamp);
             in.surface = p;
             h264_encode_frame(rig.enc, &in);
             videosurface_destroy(p);
             EXPECT_EQ(0u, rig.enc->passthrough_state);
             EXPECT_EQ(0x7EF7u, rig.enc->local_flags);
             // Our own IDR follows the forwarded pictures.
             EXPECT_GT(rig.packets.size(), forwarded);
             EXPECT_EQ(0, rig.enc->force_idr);
         }},
        {"the context refusing forwarding leaves the source flagged",
         [&](zvtest::EncoderRig& rig, const Source&) {
             far_end_without_rpb(rig);
             fakevideo::passthroughScript().can_join = false;
             queue(src, 0, 1);
             Attempt a = attempt(rig, kSourceId, src.packets[0].timestamp);
             EXPECT_FALSE(a.forwarded);
             EXPECT_EQ(1u, rig.enc->passthrough_state);
             EXPECT_EQ(0x7EF7u, rig.enc->local_flags);
         }},
        {"a problem report while handing out surfaces",
         [&](zvtest::EncoderRig& rig, const Source&) {
             far_end_without_rpb(rig);
             fakevideo::passthroughScript().problem = true;
             Attempt a = attempt(rig, kSourceId, src.packets[0].timestamp);
             EXPECT_FALSE(a.forwarded);
             EXPECT_EQ(7u, rig.enc->passthrough_state);
             EXPECT_EQ(0x7603u, rig.enc->local_flags);
         }},
    };
    for (const PassthroughRun& run : runs) {
        SCOPED_TRACE(run.title);
        g_traces.clear();
        fakevideo::resetPassthroughScript();
        zvtest::EncoderRig rig;
        rig.enc->trace_callback = recordTrace;
        run.body(rig, src);
        // Every surface handed out went back.
        fakevideo::resetPassthroughScript();
    }
}

TEST(H264EncoderPassthrough, ForwardsAggregationPacketsUnitByUnit)
{
    struct Case
    {
        const char* title;
        Bytes payload;
        std::vector<Bytes> expected;
        uint32_t errors;
    };
    const Bytes sps = {0x67, 0x42, 0xC0, 0x0B};
    const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};
    const Bytes idr = {0x65, 0x88, 0x84, 0x21, 0x43};
    auto stap = [](std::initializer_list<Bytes> units, Bytes tail = {}) {
        Bytes out{0x78};
        for (const Bytes& u : units) {
            out.push_back(static_cast<uint8_t>(u.size() >> 8));
            out.push_back(static_cast<uint8_t>(u.size()));
            out.insert(out.end(), u.begin(), u.end());
        }
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    const Bytes sei = {0x06, 0x05, 0x01, 0x80};
    const Bytes fu = {0x7C, 0x85, 0x11, 0x22};
    const Case cases[] = {
        {"SPS, PPS and an IDR slice as three units", stap({sps, pps, idr}), {sps, pps, idr}, 0},
        {"SEI and PACSI dropped", stap({sei, idr, {0x1E, 0x01, 0x02}}), {idr}, 0},
        {"a single SEI dropped", sei, {}, 0},
        {"an FU-A passes as a unit of its own", fu, {fu}, 0},
        {"an FU-A inside the aggregation goes with the rest",
         stap({sps}, Bytes{0x00, 0x04, 0x7C, 0x85, 0x11, 0x22}),
         {sps, fu},
         1u << H264_INTERNAL_ERROR_PT_FUA_IN_STAP},
        {"a unit longer than the payload ends the walk",
         stap({sps}, Bytes{0x00, 0x40, 0x65, 0x01}),
         {sps},
         1u << H264_INTERNAL_ERROR_PT_TOO_LONG_STAP},
        {"an aggregation inside an aggregation is dropped", stap({stap({idr}), pps}), {pps}, 0},
        {"units of 0 and 1 bytes are skipped", stap({{}, {0x65}, idr}), {idr}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        zvtest::EncoderRig rig;
        rig.beginFrame(false, false, false);
        h264_encoder_forward_nal_units(rig.enc, c.payload.data(),
                                       static_cast<int>(c.payload.size()), true);
        rig.endFrame();
        EXPECT_EQ(c.expected, rig.payloads());
        EXPECT_EQ(c.errors, rig.enc->internal_errors);
    }
}

TEST(H264EncoderPassthrough, FfmpegDecodesTheForwardedSource)
{
    if (!haveX264()) {
        GTEST_SKIP() << "x264 or ffmpeg missing";
    }
    zvtest::TempDir dir;
    Source src;
    const int frames = 8;
    // Whole units in the source: a plain RFC 6184 receiver takes no fragment inside an
    // aggregation packet, and forwarded fragments are units our packetiser may aggregate.
    ASSERT_NO_FATAL_FAILURE(loadSource(dir, &src, frames, 8000));
    std::string stream;
    for (const zvtest::StreamPicture& p : src.pictures) {
        for (const std::string& u : p.units) {
            stream += std::string("\0\0\0\1", 4) + u;
        }
    }
    std::string log;
    std::vector<std::string> reference = zvtest::ffmpegPictures(dir.path(), stream, 176, 144, &log);
    ASSERT_EQ(static_cast<size_t>(frames), reference.size()) << log;

    zvtest::FfmpegRtpReceiver receiver(dir, "pt", frames);
    ASSERT_TRUE(receiver.ready()) << receiver.log();

    ScriptedContext scripted;
    zvtest::EncoderRigOptions options;
    options.max_size = 8012;
    zvtest::EncoderRig rig(options);
    rig.enc->remote_flags = 0x7EF7;
    rig.enc->reflected_flags = 0x7603;
    rig.onPacket = [&](rtp_packet* pkt) { receiver.send(pkt); };
    // One source picture per input picture, then the first again: ffmpeg completes a picture
    // when the next one begins.
    for (int i = 0; i <= frames; ++i) {
        size_t k = static_cast<size_t>(i % frames);
        queue(src, k, k + 1, i == frames ? 3000 * frames : 0);
        EXPECT_TRUE(attempt(rig, kSourceId, src.packets[k].timestamp).forwarded) << i;
    }
    fakevideo::resetPassthroughScript();
    std::string yuv = receiver.finish();
    size_t picture = 176 * 144 * 3 / 2;
    ASSERT_EQ(frames * picture, yuv.size()) << receiver.log();
    for (int i = 0; i < frames; ++i) {
        EXPECT_TRUE(yuv.compare(i * picture, picture, reference[i]) == 0) << "picture " << i;
    }
}
