// Feeds arbitrary bytes to the client's stream negotiation as if the server sent them, from the
// server's first stream header on. The first byte chooses the piece size. Whenever the client
// asks for TLS, the transport reports a good certificate and a new connection at once, so the
// stream goes on through every later step (compression, SASL, binding). The connection is then
// lost and the client destroyed.
#include "protocols/xmpp/xmpp_client.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xmpptest::initialiseRuntime();
    if (size == 0)
        return 0;
    size_t piece = 1 + data[0];
    ++data;
    --size;

    xmpptest::TestAllocator allocator;
    xmpptest::EventRecorder events;
    Xmpp::Client* client =
        new Xmpp::Client(&events, &allocator, 16, xmpptest::MemoryTransport::create);
    client->setClock([](void*) -> uint64_t { return 1000; }, nullptr);
    auto* transport = static_cast<xmpptest::MemoryTransport*>(client->network());
    client->setJid("user@example.com");
    client->setPassword("pw");
    client->logon(true, false);
    client->notifyConnecting();
    client->notifyConnect();
    transport->wire(false);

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
        transport->wire(false);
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
