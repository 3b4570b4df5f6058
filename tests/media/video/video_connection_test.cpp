#include "media/video/video_connection/video_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct ConnectionEvents
{
    std::vector<std::string> seen;
};

struct ConnectionEnd
{
    ConnectionEvents* events;
    const char* name;
};

void connection_test_notify(void* context, int connected, int phase)
{
    auto* end = static_cast<ConnectionEnd*>(context);
    end->events->seen.push_back(std::string(end->name) + " " + std::to_string(connected) + " " +
                                std::to_string(phase));
}

int connection_test_push(void* context, videosurface*)
{
    return *static_cast<int*>(context);
}

} // namespace

// The media assertion prints its reason on standard output; death tests read standard error.
#define EXPECT_MEDIA_DEATH(statement, reason)                                                      \
    EXPECT_DEATH(                                                                                  \
        {                                                                                          \
            dup2(2, 1);                                                                            \
            statement;                                                                             \
        },                                                                                         \
        reason)

TEST(VideoConnection, ConnectAndDisconnectNotifyInputThenOutputAroundTheChange)
{
    ConnectionEvents events;
    ConnectionEnd consumer{&events, "in"};
    ConnectionEnd producer{&events, "out"};
    int queue_length = 5;
    video_input input;
    video_output output;
    video_input_init(&input);
    video_output_init(&output);
    input.consumer_context = &queue_length;
    input.push = connection_test_push;
    input.notify = connection_test_notify;
    input.notify_context = &consumer;
    output.notify = connection_test_notify;
    output.notify_context = &producer;

    video_connect(&output, &input);
    EXPECT_EQ(output.connected_to, &input);
    EXPECT_EQ(input.connected_to, &output);
    ASSERT_NE(output.push, nullptr);
    EXPECT_EQ(output.push(output.consumer_context, nullptr), 5);
    EXPECT_EQ(output.connect_counter, 1);
    EXPECT_EQ(input.change_counter, 1);

    video_disconnect(&output);
    EXPECT_EQ(output.connected_to, nullptr);
    EXPECT_EQ(input.connected_to, nullptr);
    EXPECT_EQ(output.disconnect_counter, 1);
    EXPECT_EQ(input.change_counter, 2);
    std::vector<std::string> expected = {"in 1 0", "out 1 0", "in 1 1", "out 1 1",
                                         "in 0 0", "out 0 0", "in 0 1", "out 0 1"};
    EXPECT_EQ(events.seen, expected);

    video_input_destroy(&input);
    video_output_destroy(&output);
    EXPECT_EQ(input.marker, 0xdeadbeefu);
}

TEST(VideoConnectionDeathTest, MisuseStopsTheProcess)
{
    video_input input;
    video_input other;
    video_output output;
    video_input_init(&input);
    video_input_init(&other);
    video_output_init(&output);
    video_connect(&output, &input);
    EXPECT_MEDIA_DEATH(video_connect(&output, &other), "o->connected_to==0");
    EXPECT_MEDIA_DEATH(video_input_destroy(&input), "i->connected_to==0");
    video_disconnect(&output);
    EXPECT_MEDIA_DEATH(video_disconnect(&output), "o->connected_to!=0");
    output.marker ^= 1;
    EXPECT_MEDIA_DEATH(video_connect(&output, &other), "media marker check failed");
}
