#include "media/audio/include/audio_connection.h"

#include "media/audio/audioframe/audioframe.h"
#include "media/audio/resampler/zv_resampler.h"
#include "tests/media/audio/audio_sink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Producer
{
    audio_output ao;
    int requests = 0;
};

// Every notice, with what each end saw of the connection at that moment.
struct NoticeLog
{
    audio_output* ao;
    audio_input* ai;
    std::vector<std::string> lines;
};

void logNotice(NoticeLog* log, const char* end, bool connected, bool done)
{
    bool linked = audio_output_connected_to(log->ao) != nullptr &&
                  audio_input_connected_to(log->ai) != nullptr;
    log->lines.push_back(std::string(end) + (connected ? " connect" : " disconnect") +
                         (done ? " done" : " begin") + (linked ? " linked" : " apart"));
}

TEST(AudioConnection, NoticesComeInputFirstAroundTheLink)
{
    Producer producer;
    audio_output_init(&producer.ao, &producer);
    producer.ao.request = [](void* owner, int) { static_cast<Producer*>(owner)->requests++; };
    zvtest::AudioSink sink;
    NoticeLog log{&producer.ao, &sink.ai, {}};
    sink.ai.notice_argument = &log;
    sink.ai.notice = [](void* a, bool c, bool d) {
        logNotice(static_cast<NoticeLog*>(a), "in", c, d);
    };
    producer.ao.notice_argument = &log;
    producer.ao.notice = [](void* a, bool c, bool d) {
        logNotice(static_cast<NoticeLog*>(a), "out", c, d);
    };

    audio_connect(&producer.ao, &sink.ai);
    EXPECT_EQ(&sink.ai, audio_output_connected_to(&producer.ao));
    EXPECT_EQ(&producer.ao, audio_input_connected_to(&sink.ai));
    // The producer calls its consumer through the copies in its own output.
    EXPECT_EQ(&sink, producer.ao.consumer_owner);
    EXPECT_EQ(100.0f, producer.ao.get_space_left_ms(producer.ao.consumer_owner));
    audioframe* frame = audioframe_create_zero_frame(nullptr, AS_S16, 10, 8000);
    EXPECT_TRUE(producer.ao.add_frame(producer.ao.consumer_owner, frame));
    EXPECT_EQ(1, sink.frames);
    EXPECT_EQ(sink.ai.status, producer.ao.status);
    EXPECT_EQ(sink.ai.lipsync, producer.ao.lipsync);
    EXPECT_EQ(sink.ai.event, producer.ao.event);
    // The consumer asks its producer through the input.
    sink.ai.request(sink.ai.producer_owner, 2);
    EXPECT_EQ(1, producer.requests);

    audio_disconnect(&producer.ao);
    EXPECT_EQ(nullptr, audio_output_connected_to(&producer.ao));
    EXPECT_EQ(nullptr, audio_input_connected_to(&sink.ai));
    EXPECT_EQ(nullptr, producer.ao.add_frame);
    EXPECT_EQ(nullptr, producer.ao.consumer_owner);
    EXPECT_EQ(nullptr, sink.ai.request);
    EXPECT_EQ(nullptr, sink.ai.producer_owner);
    // The consumer keeps its own callbacks for the next connection.
    EXPECT_NE(nullptr, sink.ai.add_frame);

    const std::vector<std::string> expected = {
        "in connect begin apart",   "out connect begin apart",    "in connect done linked",
        "out connect done linked",  "in disconnect begin linked", "out disconnect begin linked",
        "in disconnect done apart", "out disconnect done apart",
    };
    EXPECT_EQ(expected, log.lines);
    // Ends without notices connect as well, and may connect again.
    sink.ai.notice = nullptr;
    producer.ao.notice = nullptr;
    audio_connect(&producer.ao, &sink.ai);
    audio_disconnect(&producer.ao);
    EXPECT_EQ(8u, log.lines.size());
    audio_output_destroy(&producer.ao);
    audioframe_destroy(frame);
}

TEST(AudioConnection, ResamplerWithoutConsumerRefusesEverything)
{
    resampler* r = resampler_create(nullptr, 16000, "no consumer");
    zvtest::AudioSink sink;
    audio_connect(resampler_get_output(r), &sink.ai);
    audio_disconnect(resampler_get_output(r));
    audio_input* in = resampler_get_input(r);
    EXPECT_EQ(0.0f, in->get_space_left_ms(in->owner));
    audioframe* frame = audioframe_create_zero_frame(nullptr, AS_S16, 480, 48000);
    EXPECT_FALSE(in->add_frame(in->owner, frame));
    audio_connection_lipsync_data lipsync = {};
    EXPECT_FALSE(in->lipsync(in->owner, &lipsync));
    audio_connection_status status = {1, 1, 2, 3};
    in->status(in->owner, &status);
    EXPECT_EQ(0, status.valid);
    EXPECT_EQ(0u, status.desired_sample_rate);
    EXPECT_EQ(0, sink.frames);
    audioframe_destroy(frame);
    resampler_destroy(r);
}

void stdoutToStderr()
{
    std::fflush(stdout);
    dup2(2, 1);
}

typedef testing::Test AudioConnectionDeathTest;

TEST_F(AudioConnectionDeathTest, MisuseEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            audio_output ao;
            audio_output_init(&ao, nullptr);
            zvtest::AudioSink first;
            zvtest::AudioSink second;
            audio_connect(&ao, &first.ai);
            audio_connect(&ao, &second.ai);
        },
        "ao->connected_to==0");
    EXPECT_DEATH(
        {
            audio_output ao;
            audio_output other;
            audio_output_init(&ao, nullptr);
            audio_output_init(&other, nullptr);
            zvtest::AudioSink sink;
            audio_connect(&ao, &sink.ai);
            // The input now points elsewhere than the output being disconnected.
            sink.ai.connected_to = &other;
            audio_disconnect(&ao);
        },
        "ai->connected_to==ao");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            audio_output ao;
            audio_output_init(&ao, nullptr);
            zvtest::AudioSink sink;
            sink.ai.marker ^= 1;
            audio_connect(&ao, &sink.ai);
        },
        "zv_media_assert .*media marker check failed \\[none; is ");
    EXPECT_DEATH(
        {
            resampler* r = resampler_create(nullptr, 16000, "joined");
            zvtest::AudioSink sink;
            audio_connect(resampler_get_output(r), &sink.ai);
            resampler_destroy(r);
        },
        "ao->connected_to==0");
    EXPECT_DEATH(
        {
            stdoutToStderr();
            audio_output ao;
            audio_output_init(&ao, nullptr);
            audio_output_destroy(&ao);
            audio_output_destroy(&ao);
        },
        "zv_media_assert .*media marker check failed \\[none; is deadbeef");
}

} // namespace
