// Feeds arbitrary bytes to a ready XMPP connection as if the server sent them: first byte bit 0
// switches zlib stream compression on (the rest is then inflated first), the other bits choose
// the piece size. Requests are outstanding (one to "svc", one to the own account) and handlers
// are registered, so answers, errors, incoming requests, pings and disco queries all run. The
// connection is then lost and destroyed; every outstanding request must have ended exactly once.
#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/xmpp/xmpp_common.h"
#include "protocols/xmpp/xmpp_network.h"
#include "tests/protocols/xmpp/xmpp_null_transport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using xmpptest::HeapAllocator;
using xmpptest::NullTransport;

class FuzzConnection : public Xmpp::Common
{
public:
    FuzzConnection(Xmpp::CommonEventHandler* handler, MemoryAllocator* allocator)
        : Common(handler, allocator, 16, NullTransport::create)
    {
        setClock(clock, nullptr);
    }
    unsigned long getBareJid(char* out, unsigned long size) const override
    {
        return copy(out, size, "user@example.com");
    }
    unsigned long getFullJid(char* out, unsigned long size) const override
    {
        return copy(out, size, "user@example.com/r");
    }
    unsigned long getServerName(char* out, unsigned long size) const override
    {
        return copy(out, size, "example.com");
    }

protected:
    void tcpConnected() override {}
    void tcpDisconnected() override {}
    void handshakeElementStart(const char*, unsigned long, const char*, unsigned long,
                               const ElementAttribute*, unsigned int) override
    {
    }

private:
    static uint64_t clock(void*) { return 1000; }
    static unsigned long copy(char* out, unsigned long size, const char* text)
    {
        unsigned long length = std::strlen(text);
        if (length >= size)
            return 0;
        std::memcpy(out, text, length + 1);
        return length;
    }
};

class Events : public Xmpp::CommonEventHandler
{
public:
    void connected() override {}
    void disconnected(Xmpp::DISCONNECT_REASON) override {}
    void badCertificate(Ssl::hostnameValidationResult, Ssl::certificateStatus) override {}
};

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
    static bool initialised = [] {
        zv_environment_initialise_multithreading(nullptr);
        zv_timer_init();
        ZvRandom::initialise();
        return true;
    }();
    (void)initialised;
    if (size == 0)
        return 0;
    bool compressed = data[0] & 1;
    size_t piece = 1 + (data[0] >> 1);
    ++data;
    --size;

    HeapAllocator allocator;
    Events events;
    FuzzConnection* connection = new FuzzConnection(&events, &allocator);
    NullTransport* transport = static_cast<NullTransport*>(connection->network());
    connection->serviceDiscovery()->addIdentity("client", "pc", "Fuzz");
    AnyRequestHandler requests;
    Xmpp::IqHandlerRegistration* registration =
        XMPP_REGISTER_IQ_HANDLER(connection, &requests, "urn:fuzz");
    connection->notifyConnecting();
    connection->notifyConnect();
    static const char header[] = "<stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
                                 "xmlns='jabber:client'>";
    transport->dataReceived(header, sizeof(header) - 1);
    connection->handshakeComplete();
    CountingHandler toService, toAccount;
    connection->sendIq("svc", 3, "fz1", 3, Xmpp::IQ_TYPE_GET, nullptr, 0, &toService, nullptr);
    connection->sendIq("fz2", 3, Xmpp::IQ_TYPE_SET, "<q xmlns='urn:fuzz'/>", 21, &toAccount,
                       nullptr);
    transport->drain();
    if (compressed)
        transport->startZlib();

    for (size_t at = 0; at < size; at += piece) {
        size_t n = size - at < piece ? size - at : piece;
        // A heap copy of exactly the piece, so an over-read is caught.
        char* copy = static_cast<char*>(std::malloc(n));
        std::memcpy(copy, data + at, n);
        bool keepGoing = transport->dataReceived(copy, n);
        std::free(copy);
        transport->drain();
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
