// The process-wide clean-up thread times out requests on the real clock, and reports the time-out
// on its own thread.
// test-labels: threads
#include "xmpp_test_harness.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace xmpptest;

TEST(XmppCleanupThread, TimesOutRequestsOnTheRealClock)
{
    initialiseRuntime();
    TestAllocator allocator;
    EventRecorder events;
    auto* connection = new TestConnection(&events, &allocator, 8, true);
    connection->goReady();
    connection->setIqTimeout(200);
    RecordingHandler handler;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        connection->sendIq("svc", 3, "t", 1, Xmpp::IQ_TYPE_GET, nullptr, 0, &handler, nullptr));
    connection->wire();
    while (handler.m_gotResponse == 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(handler.m_gotResponse, 1);
    EXPECT_EQ(handler.condition(), Xmpp::ERROR_CONDITION_NO_RESPONSE);
    // The deadline passes after 200 ms; the once-a-second tick notices it within a second more.
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LE(waited, std::chrono::milliseconds(2500));
    connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    connection->destroy();
}

} // namespace
