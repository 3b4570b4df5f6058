// A hub of the user models for the benchmarks: made once per program over an XMPP client that
// is not signed in, on the models' test desktop and media fake; never destroyed.
#pragma once

#include "client_core/models/user_models.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/xmpp/xmpp_client.h"
#include "tests/client_core/models/support/fake_media.h"
#include "tests/client_core/models/support/test_desktop.h"

#include <cstring>

namespace benchhub {

class NoEvents : public ::Xmpp::CommonEventHandler
{
public:
    void connected() override {}
    void disconnected(::Xmpp::DISCONNECT_REASON) override {}
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}
};

struct ModelHub
{
    ModelHub()
    {
        MemoryAllocator* allocator = MemoryAllocatorProviderBasic::Create(16);
        zv_environment_initialise_multithreading(allocator);
        zv_timer_init();
        ZvRandom::initialise();
        client = ::Xmpp::createClient(&xmppEvents, allocator, 3000);
        ClientCore::Models::ModelCreateParameters parameters;
        std::memset(&parameters, 0, sizeof(parameters));
        parameters.eventHandler = &owner;
        parameters.xmppClient = client;
        parameters.mediaFactory = &fakemodelmedia::factory();
        user = ClientCore::Models::createModels(&parameters);
    }
    NoEvents xmppEvents;
    modeltest::TestOwner owner;
    ::Xmpp::ClientInterface* client;
    ClientCore::Models::UserModels* user;
};

} // namespace benchhub
