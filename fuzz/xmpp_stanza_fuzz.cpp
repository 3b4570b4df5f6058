// Feeds arbitrary bytes to a ready XMPP connection as if the server sent them: first byte bit 0
// switches zlib stream compression on (the rest is then inflated first), bit 7 closes this side's
// stream halfway through (the rest is only looked through for the server's closing tag), the
// other bits choose the piece size. Requests are outstanding (one to "svc", one to the own account)
// and handlers are registered, so answers, errors, incoming requests, pings and disco queries all
// run. The connection is then lost and destroyed; every outstanding request must have ended exactly
// once.
#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class CountingHandler : public Xmpp::IqResponseHandler
{
public:
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int) override
    {
    }
    void gotResponse() override { ++count; }
    int count = 0;
};

class AnyRequestHandler : public Xmpp::IqRequestHandler
{
public:
    void requestReceived() override {}
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int) override
    {
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    xmpptest::initialiseRuntime();
    if (size == 0)
        return 0;
    bool compressed = data[0] & 1;
    bool closeHalfway = data[0] & 0x80;
    size_t piece = 1 + ((data[0] >> 1) & 0x3f);
    ++data;
    --size;

    xmpptest::TestAllocator allocator;
    xmpptest::EventRecorder events;
    // A small stanza pool, so that pool exhaustion is reached as well.
    xmpptest::TestConnection* connection = new xmpptest::TestConnection(&events, &allocator, 16);
    xmpptest::MemoryTransport* transport = connection->transport();
    connection->serviceDiscovery()->addIdentity("client", "pc", "Fuzz");
    AnyRequestHandler requests;
    Xmpp::IqHandlerRegistration* registration =
        XMPP_REGISTER_IQ_HANDLER(connection, &requests, "urn:fuzz");
    connection->goReady();
    CountingHandler toService, toAccount;
    connection->sendIq("svc", 3, "fz1", 3, Xmpp::IQ_TYPE_GET, nullptr, 0, &toService, nullptr);
    connection->sendIq("fz2", 3, Xmpp::IQ_TYPE_SET, "<q xmlns='urn:fuzz'/>", 21, &toAccount,
                       nullptr);
    transport->wire();
    if (compressed)
        transport->startZlib();

    bool closed = false;
    for (size_t at = 0; at < size; at += piece) {
        if (closeHalfway && !closed && at >= size / 2) {
            connection->closeStream();
            closed = true;
        }
        size_t n = size - at < piece ? size - at : piece;
        // A heap copy of exactly the piece, so an over-read is caught.
        char* copy = static_cast<char*>(std::malloc(n));
        std::memcpy(copy, data + at, n);
        bool keepGoing = transport->dataReceived(copy, n);
        std::free(copy);
        transport->wire();
        if (!keepGoing)
            break;
    }
    connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    if (toService.count != 1 || toAccount.count != 1)
        std::abort();
    connection->deregisterIqHandler(registration);
    connection->destroy();
    return 0;
}
