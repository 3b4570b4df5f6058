// A call fed from two threads at once, as the device list's receive thread and the media-sessions
// thread feed it, while the test thread plays the UI thread and takes every event off.
// test-labels: threads
#include "client_core/models/call.h"
#include "client_core/models/media_stream.h"
#include "tests/client_core/models/support/hub_fixture.h"
#include "tests/client_core/models/support/server_object_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace ClientCore::Models;
using modeltest::guidOf;
using modeltest::HubLock;

class CallThreads : public modeltest::HubFixture
{
};

TEST_F(CallThreads, DeviceListAndMediaSessionThreadsWhileTheUiDrains)
{
    const ZvGuid sinkGuid = guidOf(0xB2);
    modeltest::FakeDeviceEntry sinkEntry;
    sinkEntry.m_active = sinkGuid;
    Call* call;
    Call* sink;
    {
        HubLock lock(m_user);
        const Call::CreateAttributes none = {nullptr, nullptr, nullptr};
        call = createCall(m_user, {this, __FILE__, __LINE__}, &none);
        sink = createCall(m_user, {this, __FILE__, __LINE__}, &none);
        sink->updateDeviceList(&sinkEntry, false);
    }

    const int rounds = 201;
    std::atomic<int> finished{0};
    std::thread deviceList([&] {
        modeltest::FakeDeviceEntry entry;
        entry.m_active = guidOf(0xA1);
        entry.m_instance = guidOf(0x11);
        entry.m_name = "Threads";
        entry.m_media = {{guidOf(0x21), true}, {guidOf(0x22), false}};
        entry.connect(guidOf(0x71), sinkGuid, false);
        for (int i = 0; i < rounds; ++i) {
            entry.m_connections[0].m_parameters.m_presentation = (i % 3) == 0;
            HubLock lock(m_user);
            if (i % 10 == 9)
                call->removeDeviceList(&entry);
            else
                call->updateDeviceList(&entry, i > 0);
        }
        ++finished;
    });
    std::thread mediaSessions([&] {
        for (int i = 0; i < rounds; ++i) {
            ZvMediaMessagesV2::StreamAdvertisement advert;
            std::memset(&advert, 0, sizeof(advert));
            advert.m_call = guidOf(0xA1);
            advert.m_count = 1 + i % 4;
            for (uint32_t s = 0; s < advert.m_count; ++s) {
                advert.m_streams[s].m_streamGuid = guidOf(static_cast<unsigned char>(0x40 + s));
                advert.m_streams[s].m_video = true;
            }
            call->serverAdvertisedStreams(advert);
            call->serverRequestedBackchannelStreams(guidOf(0x40), i % 2 == 0, false);
            if (i % 50 == 0)
                call->sessionConnected();
        }
        ++finished;
    });

    int taken = 0;
    while (finished < 2) {
        taken += static_cast<int>(modeltest::drainObject(call).size());
        modeltest::drainHubEvents(&m_user);
        modeltest::deletePendingModels(m_user);
    }
    deviceList.join();
    mediaSessions.join();
    taken += static_cast<int>(modeltest::drainObject(call).size());
    modeltest::drainHubEvents(&m_user);
    EXPECT_GT(taken, rounds);
    EXPECT_EQ(Call::CALL_STATE_INVITED, call->getCallState());
    EXPECT_TRUE(call->isContributing(sink, nullptr));

    modeltest::drainObject(sink);
    for (Call* c : {call, sink}) {
        HubLock lock(m_user);
        c->signalRelease(this, __FILE__, __LINE__);
    }
    modeltest::drainHubEvents(&m_user);
    modeltest::deletePendingModels(m_user);
}

} // namespace
