// Feeds arbitrary bytes to the client's stream negotiation as if the server sent them, from the
// server's first stream header on. The first byte chooses the piece size. Whenever the client
// asks for TLS, the transport reports a good certificate and a new connection at once, so the
// stream goes on through every later step (compression, SASL, binding). The connection is then
// lost and the client destroyed.
#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/xmpp/xmpp_client.h"
#include "protocols/xmpp/xmpp_network.h"
#include "tests/protocols/xmpp/xmpp_null_transport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using xmpptest::HeapAllocator;
using xmpptest::NullTransport;

class Events : public Xmpp::CommonEventHandler
{
public:
    void connected() override {}
    void disconnected(Xmpp::DISCONNECT_REASON) override {}
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool initialised = [] {
        zv_environment_initialise_multithreading(nullptr);
        zv_timer_init();
        ZvRandom::initialise();
        return true;
    }();
    (void)initialised;
    if (size == 0)
        return 0;
    size_t piece = 1 + data[0];
    ++data;
    --size;

    HeapAllocator allocator;
    Events events;
    Xmpp::Client* client = new Xmpp::Client(&events, &allocator, 16, NullTransport::create);
    client->setClock([](void*) -> uint64_t { return 1000; }, nullptr);
    NullTransport* transport = static_cast<NullTransport*>(client->network());
    client->setJid("user@example.com");
    client->setPassword("pw");
    client->logon(true, false);
    client->notifyConnecting();
    client->notifyConnect();
    transport->drain(false);

    for (size_t at = 0; at < size; at += piece) {
        size_t n = size - at < piece ? size - at : piece;
        // A heap copy of exactly the piece, so an over-read is caught.
        char* copy = static_cast<char*>(std::malloc(n));
        std::memcpy(copy, data + at, n);
        bool keepGoing = transport->dataReceived(copy, n);
        std::free(copy);
        if (client->threadState() == Xmpp::THREAD_STATE_TLS) {
            client->notifyTlsNegotiationComplete(Ssl::HOSTNAME_VALIDATION_OK,
                                                 Ssl::CERTIFICATE_STATUS_OK);
            client->notifyConnect();
        }
        transport->drain(false);
        if (!keepGoing)
            break;
    }
    client->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    if (client->threadState() != Xmpp::THREAD_STATE_IDLE &&
        client->threadState() != Xmpp::THREAD_STATE_FAILURE)
        std::abort();
    client->destroy();
    return 0;
}
