// The passthrough context: identifiers, loss counting, the failure flags of a join, idle
// encoders, and a real x264 stream forwarded through the context to ffmpeg.
#include "media/video/video_passthrough/video_passthrough_internal.h"

#include "media/video/h264/h264_decoder.h"

#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "tests/media/video/h264/h264_decoder_test_support.h"
#include "tests/media/video/h264/h264_rtp_receiver.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A media environment whose clock moves only when the test says so.
media_environment* simulatedEnvironment()
{
    static media_environment* env = [] {
        media_environment* defaults = zv_media_get_default_media_environment();
        auto* e = new media_environment();
        e->allocator = defaults->allocator;
        e->default_block_allocator = defaults->default_block_allocator;
        e->rtp = defaults->rtp;
        e->afc = defaults->afc;
        e->clock = media_clock_create(zv_media_get_default_block_allocator(), 1000, -1);
        return e;
    }();
    return env;
}

void advanceUs(uint64_t us)
{
    media_clock_asynchronous_mode_advance(simulatedEnvironment()->clock, us);
}

rtp_packet* packet(unsigned seq, uint32_t ts, int payload, bool marker, uint32_t ssrc = 0x1111)
{
    std::string bytes(static_cast<size_t>(payload), '\x41');
    return rtp_packet_create(nullptr, 96, marker, seq, ts, ssrc, bytes.data(), payload);
}

videosurface* decoded(uint64_t time, int width = 176, int height = 144, uint32_t ssrc = 0x1111)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
    s->metadata.sample_time = time;
    s->metadata.ssrc = ssrc;
    return s;
}

// A stream of frames 3000 ticks apart, one packet each.
struct Stream
{
    uint64_t id;
    unsigned seq = 100;
    uint64_t time = 900000;

    explicit Stream(const char* name = "pt")
    {
        id = video_passthrough_create(simulatedEnvironment(), name);
    }
    ~Stream() { video_passthrough_destroy(id); }
    void frame(int payload = 1300, unsigned gap = 0)
    {
        seq += gap;
        rtp_packet* p = packet(seq++, static_cast<uint32_t>(time), payload, true);
        video_passthrough_add_packet(id, p, true);
        rtp_packet_destroy(p);
        videosurface* s = decoded(time);
        video_passthrough_update_stats_from_surface(id, s, nullptr, nullptr, 0);
        videosurface_destroy(s);
        time += 3000;
    }
    video_passthrough* context()
    {
        video_passthrough* vp = video_passthrough_lookup_and_reference(id);
        video_passthrough_destroy(id); // the lookup's reference; the stream keeps its own
        return vp;
    }
};

const video_passthrough_extra_caps k_lossy_caps = {0, 3};

video_passthrough_encoder* joinWith(uint64_t id, void* encoder, uint32_t max_packet,
                                    uint32_t* flags,
                                    const video_passthrough_extra_caps* caps = &k_lossy_caps)
{
    return video_passthrough_set_join_state_and_reference(
        id, encoder, true, 10000000, 0.f, 1000000, 8192, 0, max_packet, caps, flags, true, "enc");
}

void leave(uint64_t id, void* encoder)
{
    EXPECT_EQ(nullptr, video_passthrough_set_join_state_and_reference(
                           id, encoder, false, 0, 0.f, 0, 0, 0, 0, nullptr, nullptr, false, "enc"));
}

TEST(VideoPassthroughTable, IdentifiersAndSlots)
{
    // Identifiers count up for the process from the first one; earlier tests may have used some.
    uint64_t first = video_passthrough_create(nullptr, "first");
    EXPECT_GE(first, VIDEO_PASSTHROUGH_FIRST_ID);
    for (int i = 1; i < 512; ++i) {
        uint64_t id = video_passthrough_create(nullptr, "other");
        EXPECT_EQ(first + static_cast<uint64_t>(i), id);
        video_passthrough_destroy(id);
    }
    // The 513th maps to the first one's slot.
    EXPECT_EQ(0u, video_passthrough_create(nullptr, "513th"));
    EXPECT_EQ(nullptr, video_passthrough_lookup_and_reference(first + 512));
    EXPECT_EQ(nullptr, video_passthrough_lookup_and_reference(0));
    video_passthrough* vp = video_passthrough_lookup_and_reference(first);
    ASSERT_NE(nullptr, vp);
    EXPECT_EQ(2, vp->reference_count);
    video_passthrough_destroy(first);
    video_passthrough_destroy(first);
    EXPECT_EQ(nullptr, video_passthrough_lookup_and_reference(first));
    uint64_t again = video_passthrough_create(nullptr, "again");
    EXPECT_EQ(first + 513, again);
    video_passthrough_destroy(again);

    char words[64];
    int n = video_passthrough_write_failure_flags(0x8001, words, sizeof words);
    EXPECT_EQ("Disabled,NoLarge", std::string(words, static_cast<size_t>(n)));
    n = video_passthrough_write_failure_flags(0x8000400 | 0x200, words, sizeof words);
    EXPECT_EQ("FS,PSize,Frag,", std::string(words, static_cast<size_t>(n)));
    n = video_passthrough_write_failure_flags(0xffffffff, words, 8);
    EXPECT_LE(n, 8);
}

TEST(VideoPassthroughJoin, FailureFlagsLossAndIdleEncoders)
{
    int encoder = 0;
    struct Case
    {
        const char* title;
        uint32_t max_packet;
        uint32_t ignore_mask;
        const video_passthrough_extra_caps* caps;
        uint32_t expected_flags;
        bool can_join;
    };
    const Case cases[] = {
        {"packets of 1300 against 1200", 1200, 0, &k_lossy_caps, 0x400, false},
        {"the same flag ignored", 1200, 0x400, &k_lossy_caps, 0x400, true},
        {"packets of 1300 fit 1300", 1300, 0, &k_lossy_caps, 0, true},
        {"no capabilities: loss on the way out", 1400, 0, nullptr, 0x400000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Stream s;
        video_passthrough_configuration config{};
        config.ignore_mask_given = 1;
        config.ignore_mask = c.ignore_mask;
        config.log_flags_given = 1;
        config.log_flags = 1;
        video_passthrough_configure(s.id, &config);
        uint32_t flags = 0;
        // Joined first, so that the packets are taken; the rate window then learns the
        // packet size after a second of stream.
        video_passthrough_encoder_release(joinWith(s.id, &encoder, 1400, &flags, c.caps));
        for (int i = 0; i < 35; ++i) {
            s.frame();
        }
        EXPECT_EQ(1300u, s.context()->largest_payload);
        testing::internal::CaptureStdout();
        video_passthrough_encoder* pe = joinWith(s.id, &encoder, c.max_packet, &flags, c.caps);
        std::string log = testing::internal::GetCapturedStdout();
        ASSERT_NE(nullptr, pe);
        EXPECT_EQ(c.expected_flags, flags);
        EXPECT_EQ(c.can_join, pe->can_join != 0);
        if (c.can_join) {
            EXPECT_EQ("", log);
        } else {
            EXPECT_NE(std::string::npos, log.find("PE [enc]: Can join 0 : Pkt")) << log;
        }
        video_passthrough_encoder_release(pe);
        leave(s.id, &encoder);
    }

    // A gap of 20 on the same SSRC counts 8 lost (and expected) packets and marks the frame.
    {
        Stream s;
        uint32_t flags = 0;
        video_passthrough_encoder_release(joinWith(s.id, &encoder, 1400, &flags));
        s.frame();
        s.frame();
        video_passthrough* vp = s.context();
        uint32_t expected = vp->loss_expected;
        vp->discontinuity = 0;
        rtp_packet* p = packet(s.seq + 20, static_cast<uint32_t>(s.time), 500, true);
        EXPECT_TRUE(video_passthrough_add_packet(s.id, p, true));
        rtp_packet_destroy(p);
        EXPECT_EQ(8u, vp->loss_lost);
        EXPECT_EQ(expected + 8, vp->loss_expected);
        EXPECT_EQ(1, vp->frame_loss);
        EXPECT_EQ(1, vp->discontinuity);
        // The discontinuity asks the far sender for a key frame.
        video_passthrough_usage usage{};
        advanceUs(6000000);
        video_passthrough_get_usage(s.id, &usage);
        EXPECT_EQ(1, usage.request_key_frame);
        EXPECT_EQ(1u, usage.num_encoders);
        EXPECT_EQ(1400u, usage.min_packet_size);
        video_passthrough_get_usage(s.id, &usage);
        EXPECT_EQ(0, usage.request_key_frame);
        leave(s.id, &encoder);
        // Without encoders nothing is taken.
        p = packet(s.seq, static_cast<uint32_t>(s.time), 500, true);
        EXPECT_FALSE(video_passthrough_add_packet(s.id, p, true));
        rtp_packet_destroy(p);
    }

    // An encoder that has not fetched for 1.1 s finds its queue emptied and a reset.
    {
        Stream s;
        uint32_t flags = 0;
        video_passthrough_encoder* pe = joinWith(s.id, &encoder, 1400, &flags);
        video_passthrough_encoder_release(pe);
        s.frame();
        s.frame();
        EXPECT_EQ(2u, pe->num_surfaces);
        advanceUs(1100000);
        s.frame();
        EXPECT_EQ(0u, pe->num_surfaces);
        pe = joinWith(s.id, &encoder, 1400, &flags);
        videosurface* out[4];
        uint64_t times[4];
        bool reset = false;
        EXPECT_EQ(0, video_passthrough_encoder_get_surfaces(pe, 0, 0, out, 4, times, &reset));
        EXPECT_TRUE(reset);
        video_passthrough_encoder_release(pe);
        // Fetching on time: surfaces come out on the encoder's clock, 3000 ticks apart.
        s.frame();
        s.frame();
        pe = joinWith(s.id, &encoder, 1400, &flags);
        uint64_t stream_time = s.time - 6000;
        int n =
            video_passthrough_encoder_get_surfaces(pe, stream_time, 5000000, out, 4, times, &reset);
        EXPECT_FALSE(reset);
        ASSERT_EQ(1, n);
        EXPECT_EQ(5000000u, times[0]);
        EXPECT_EQ(VIDEOSURFACE_PIXEL_FORMAT_RTP, out[0]->fmt);
        EXPECT_EQ(1, out[0]->passthrough_flag);
        videosurface_destroy(out[0]);
        n = video_passthrough_encoder_get_surfaces(pe, stream_time + 3000, 5003000, out, 4, times,
                                                   &reset);
        ASSERT_EQ(1, n);
        EXPECT_EQ(5003000u, times[0]);
        videosurface_destroy(out[0]);
        video_passthrough_encoder_release(pe);
        leave(s.id, &encoder);
    }
}

// Sends every packet of an RTP surface.
void sendSurface(zvtest::FfmpegRtpReceiver& receiver, videosurface* rtp)
{
    auto* table = static_cast<videosurface_rtp_packets*>(rtp->mem);
    for (int k = 0; k < table->num_packets; ++k) {
        receiver.send(table->packets[k]);
    }
}

size_t unitStart(const std::string& u)
{
    return u.compare(0, 4, std::string("\0\0\0\1", 4)) == 0 ? 4 : 3;
}

bool isSlice(const std::string& u)
{
    int type = u[unitStart(u)] & 0x1f;
    return type == 1 || type == 5;
}

// x264's packets go straight into a context with a joined encoder, which sends what it
// fetches to ffmpeg: the pictures are the source's.
TEST(VideoPassthroughStream, ForwardedPacketsDecodeInFfmpeg)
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
    zvtest::FfmpegRtpReceiver receiver(dir, "in", frames);
    ASSERT_TRUE(receiver.ready()) << receiver.log();

    Stream s("x264");
    int encoder = 0;
    uint32_t flags = 0;
    video_passthrough_encoder_release(joinWith(s.id, &encoder, 1400, &flags));
    // Each frame's units (parameter sets, then the slice) as single-unit packets; the first
    // picture goes again at the end, as ffmpeg completes a picture when the next begins.
    std::vector<std::string> units = zvtest::annexBUnits(stream);
    std::vector<std::string> sent = units;
    for (const std::string& u : units) {
        sent.push_back(u);
        if (isSlice(u)) {
            break;
        }
    }
    uint64_t encoder_time = 7000000;
    for (const std::string& u : sent) {
        size_t sc = unitStart(u);
        bool vcl = isSlice(u);
        ASSERT_LT(u.size(), 8000u);
        rtp_packet* p = rtp_packet_create(nullptr, 96, vcl, s.seq++, static_cast<uint32_t>(s.time),
                                          0x1111, u.data() + sc, static_cast<int>(u.size() - sc));
        EXPECT_TRUE(video_passthrough_add_packet(s.id, p, true));
        rtp_packet_destroy(p);
        if (!vcl) {
            continue;
        }
        videosurface* pic = decoded(s.time);
        video_passthrough_update_stats_from_surface(s.id, pic, nullptr, nullptr, 0);
        videosurface_destroy(pic);
        video_passthrough_encoder* pe = joinWith(s.id, &encoder, 1400, &flags);
        videosurface* out[4];
        uint64_t times[4];
        bool reset = false;
        int n =
            video_passthrough_encoder_get_surfaces(pe, s.time, encoder_time, out, 4, times, &reset);
        video_passthrough_encoder_release(pe);
        EXPECT_EQ(1, n);
        for (int i = 0; i < n; ++i) {
            sendSurface(receiver, out[i]);
            videosurface_destroy(out[i]);
        }
        s.time += 3000;
        encoder_time += 3000;
    }
    leave(s.id, &encoder);
    EXPECT_EQ(sent.size(), receiver.packets);
    std::string yuv = receiver.finish();
    size_t picture = 176 * 144 * 3 / 2;
    ASSERT_EQ(frames * picture, yuv.size()) << receiver.log();
    for (int i = 0; i < frames; ++i) {
        EXPECT_TRUE(yuv.compare(i * picture, picture, reference[i]) == 0) << "picture " << i;
    }
}

// The H.264 decoder makes the context itself and hands it every packet and decoded frame; an
// encoder joins once the first picture names the context, asks for a key frame, and forwards
// from the next IDR picture on.
TEST(VideoPassthroughStream, DecoderFeedsTheContext)
{
    if (!zvtest::haveProgram("ffmpeg") || !zvtest::haveProgram("x264")) {
        GTEST_SKIP() << "ffmpeg or x264 missing";
    }
    zvtest::TempDir dir;
    std::string log;
    const int frames = 12;
    std::string stream = zvtest::x264Stream(dir.path(), "176x144", frames,
                                            "--profile baseline --keyint 4 --qp 28", &log);
    ASSERT_FALSE(stream.empty()) << log;
    std::vector<std::string> reference = zvtest::ffmpegPictures(dir.path(), stream, 176, 144, &log);
    ASSERT_EQ(static_cast<size_t>(frames), reference.size()) << log;
    zvtest::FfmpegRtpReceiver receiver(dir, "in", 4);
    ASSERT_TRUE(receiver.ready()) << receiver.log();

    zvtest::RecordingDecoder decoder;
    auto* dec = static_cast<h264_decoder*>(decoder.decoder());
    int encoder = 0;
    uint32_t flags = 0;
    uint64_t id = 0;
    unsigned seq = 500;
    uint32_t ts = 90000;
    uint64_t encoder_time = 3000000;
    size_t outputs = 0;
    int forwarded_pictures = 0;
    // Every IDR picture carries the parameter sets, as a sender repeating them does.
    std::vector<std::string> units;
    std::vector<std::string> parameter_sets;
    for (const std::string& u : zvtest::annexBUnits(stream)) {
        int type = u[unitStart(u)] & 0x1f;
        if (type == 7 || type == 8) {
            parameter_sets.push_back(u);
            continue;
        }
        if (type == 5) {
            units.insert(units.end(), parameter_sets.begin(), parameter_sets.end());
        }
        units.push_back(u);
    }
    for (const std::string& u : units) {
        size_t sc = unitStart(u);
        bool vcl = isSlice(u);
        rtp_packet* p = rtp_packet_create(nullptr, 96, vcl, seq++, ts, 0x2222, u.data() + sc,
                                          static_cast<int>(u.size() - sc));
        decoder.decodePacket(p);
        rtp_packet_destroy(p);
        if (!vcl) {
            continue;
        }
        ASSERT_EQ(++outputs, decoder.pictures().size());
        if (!id) {
            // The first picture names the context; nothing was queued before the join.
            id = dec->passthrough;
            ASSERT_NE(0u, id);
            video_passthrough_encoder* pe = joinWith(id, &encoder, 1400, &flags);
            ASSERT_NE(nullptr, pe);
            pe->waits_for_key_frame = 1;
            video_passthrough_encoder_release(pe);
        } else {
            video_passthrough_encoder* pe = joinWith(id, &encoder, 1400, &flags);
            ASSERT_NE(nullptr, pe);
            videosurface* out[4];
            uint64_t times[4];
            bool reset = false;
            int n =
                video_passthrough_encoder_get_surfaces(pe, ts, encoder_time, out, 4, times, &reset);
            video_passthrough_encoder_release(pe);
            ASSERT_EQ(1, n);
            auto* table = static_cast<videosurface_rtp_packets*>(out[0]->mem);
            bool idr = (table->packets[0]->data[table->packets[0]->header_length] & 0x1f) == 7;
            if (idr || forwarded_pictures > 0) {
                sendSurface(receiver, out[0]);
                ++forwarded_pictures;
            }
            videosurface_destroy(out[0]);
        }
        // The decoder tells the far end that a passthrough consumer exists.
        EXPECT_EQ(outputs > 1 ? 0x7603u : 0x7EF7u, dec->local_flags) << "picture " << outputs;
        ts += 3000;
        encoder_time += 3000;
    }
    // The waiting encoder made the decoder record a key-frame request.
    bool requested = false;
    for (const zvtest::DecodedOutput& o : decoder.outputs) {
        requested = requested || o.error == 36;
    }
    EXPECT_TRUE(requested);
    leave(id, &encoder);
    EXPECT_EQ(8, forwarded_pictures);
    std::string yuv = receiver.finish();
    size_t picture = 176 * 144 * 3 / 2;
    ASSERT_EQ(4 * picture, yuv.size()) << receiver.log();
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(yuv.compare(i * picture, picture, reference[4 + i]) == 0) << "picture " << i;
    }
}

} // namespace
