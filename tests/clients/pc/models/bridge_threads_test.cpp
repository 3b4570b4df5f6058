// test-labels: threads
// Core events queued on three threads at once reach the handler's signals on the UI thread in
// the order in which they were queued: the order is recorded under the events mutex as each event
// is queued, while the test's main thread runs the Qt event loop.
#include "desktop_fixture.h"

#include "clients/pc/models/model_event_handler.h"

#include "client_core/models/user_models_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ClientCore::Models;
namespace Pc = PcClient::Models;

// Six kinds of event, each with a signal that tells them apart.
ModelEvent* eventOfKind(int kind)
{
    switch (kind) {
    case 0:
        return new AudioEchoStatusChangedEvent(false);
    case 1:
        return new AudioEchoStatusChangedEvent(true);
    case 2:
        return new AudioMuteChangedEvent(MUTE_STATE_UNMUTED);
    case 3:
        return new AudioMuteChangedEvent(MUTE_STATE_MUTED);
    case 4:
        return new VideoMuteChangedEvent(MUTE_STATE_UNMUTED);
    default:
        return new VideoMuteChangedEvent(MUTE_STATE_MUTED);
    }
}

TEST(BridgeThreads, EventsQueuedOnThreeThreadsAreSignalledInQueueOrder)
{
    desktoptest::initDesktop();
    Pc::ModelEventHandler* handler = Pc::getEventHandler();
    std::vector<int> signalled; // UI thread only
    QObject::connect(handler, &Pc::ModelEventHandler::signalAudioEchoStatusChanged,
                     [&](bool echo) { signalled.push_back(echo ? 1 : 0); });
    QObject::connect(handler, &Pc::ModelEventHandler::signalAudioMuteChanged,
                     [&](MUTE_STATE m) { signalled.push_back(m == MUTE_STATE_MUTED ? 3 : 2); });
    QObject::connect(handler, &Pc::ModelEventHandler::signalVideoMuteChanged,
                     [&](MUTE_STATE m) { signalled.push_back(m == MUTE_STATE_MUTED ? 5 : 4); });

    const int perThread = 400;
    std::vector<int> queued; // guarded by the events mutex
    std::atomic<int> running{3};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            unsigned seed = 17u * unsigned(t + 1);
            for (int i = 0; i < perThread; ++i) {
                seed = seed * 1103515245u + 12345u;
                const int kind = int((seed >> 16) % 6);
                desktoptest::queueHubEvent(eventOfKind(kind), [&] { queued.push_back(kind); });
            }
            --running;
        });
    }
    const bool all = desktoptest::runUntil(
        [&] { return running == 0 && signalled.size() == size_t(3 * perThread); });
    for (std::thread& thread : threads)
        thread.join();
    desktoptest::deliverPosted();
    ASSERT_TRUE(all) << signalled.size() << " of " << 3 * perThread;
    EXPECT_EQ(queued, signalled);
    handler->disconnect();
}

} // namespace
