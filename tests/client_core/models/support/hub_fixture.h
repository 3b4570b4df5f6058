// A hub over an XMPP client that is not signed in, for the tests of the model framework and the
// hub's own bookkeeping. The test thread plays the UI thread; tearDownHub() releases the
// standing models, deletes what the desktop would delete and processes DestroyedEvent, which
// deletes the hub.
#pragma once

#include "client_core/models/user_models.h"
#include "client_core/models/user_models_events.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "protocols/xmpp/xmpp_client.h"
#include "tests/client_core/models/support/fake_media.h"
#include "tests/client_core/models/support/test_desktop.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace modeltest {

inline ClientCore::Models::ModelCreateParameters
hubParameters(ClientCore::Models::ModelEventHandler* owner, ::Xmpp::ClientInterface* client)
{
    ClientCore::Models::ModelCreateParameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    parameters.eventHandler = owner;
    parameters.xmppClient = client;
    parameters.mediaFactory = &fakemodelmedia::factory();
    std::strcpy(parameters.localContactName, "Me");
    std::strcpy(parameters.clientName, "test client");
    std::strcpy(parameters.version, "1.0");
    return parameters;
}

// Processes every queued hub event; returns their type codes in order. A DestroyedEvent
// deletes the hub: *user is then cleared.
inline std::vector<int>
drainHubEvents(ClientCore::Models::UserModels** user,
               const std::function<void(ClientCore::Models::ModelEvent*)>& inspect = nullptr)
{
    std::vector<int> types;
    while (*user) {
        ClientCore::Models::UserModels* hub = *user;
        ClientCore::Models::ModelEvent* event = hub->processEvent();
        if (!event)
            break;
        types.push_back(event->getType());
        if (inspect)
            inspect(event);
        if (event->getType() == ClientCore::Models::USER_MODELS_EVENT_DESTROYED) {
            delete event; // holds no model
            *user = nullptr;
            break;
        }
        hub->deletingObject();
        delete event;
        hub->doneDeletingObject();
    }
    return types;
}

// After the hub's destroy(): deletes what the desktop would delete and processes the hub's
// events until its DestroyedEvent cleared *user, or a minute passed (2 s were too few under the
// thread checker beside other tests). Returns whether the hub went.
inline bool drainUntilHubGone(ClientCore::Models::UserModels** user)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (*user && std::chrono::steady_clock::now() < deadline) {
        deletePendingModels(*user);
        drainHubEvents(user);
        if (*user)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return *user == nullptr;
}

class HubFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        xmpptest::initialiseRuntime();
        static MemoryAllocator* allocator = MemoryAllocatorProviderBasic::Create(16);
        m_client = ::Xmpp::createClient(&m_xmppEvents, allocator, 3000);
        ClientCore::Models::ModelCreateParameters parameters = hubParameters(&m_owner, m_client);
        m_user = ClientCore::Models::createModels(&parameters);
    }
    void TearDown() override
    {
        if (m_user)
            tearDownHub();
        m_client->destroy();
    }
    // Releases the standing models and runs the desktop's side until the hub is deleted.
    void tearDownHub()
    {
        if (!m_user->allModelsDestroyed()) {
            m_user->xmppConnectionDown(::Xmpp::DISCONNECT_REASON_NONE);
            for (int i = 0; i < 100 && !m_user->allModelsDestroyed(); ++i) {
                deletePendingModels(m_user);
                drainHubEvents(&m_user);
            }
        }
        drainHubEvents(&m_user);
        discardAllModelEvents(m_user);
        m_user->destroy();
        deletePendingModels(m_user);
        std::vector<int> types = drainHubEvents(&m_user);
        ASSERT_FALSE(types.empty()) << describeLiveModels();
        EXPECT_EQ(ClientCore::Models::USER_MODELS_EVENT_DESTROYED, types.back());
        EXPECT_EQ(nullptr, m_user);
        EXPECT_EQ(0, liveModels()) << describeLiveModels();
    }

    xmpptest::EventRecorder m_xmppEvents;
    TestOwner m_owner;
    ::Xmpp::ClientInterface* m_client = nullptr;
    ClientCore::Models::UserModels* m_user = nullptr;
};

} // namespace modeltest
