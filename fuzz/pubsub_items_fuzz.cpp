// Publish-subscribe item readers over arbitrary bytes: the input is parsed both as the body of
// an event message and as the payload of an items result, each delivered to registered
// handlers through a real stanza core over an in-memory transport. Nothing may fault, and every
// item a handler sees must be closed (completed or aborted) exactly once.
#if __has_include("protocols/xmpp/xmpp_common.h")
// Built once the stanza core is part of the build; until then the target replays nothing.
#include "protocols/xmpp/pubsub_service.h"

#include "common/zv_environment/zv_mutex.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class CountingHandler : public Xmpp::PubSubReceiverHandler
{
public:
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int) override
    {
        check(m_open);
    }
    void bodyData(const char*, unsigned long) override { check(m_open); }
    void payloadComplete() override { close(); }
    void payloadAborted() override { close(); }
    void itemReceived(Xmpp::PubSubReceiverRegistrationInterface*, const char*, unsigned long,
                      const char* id, unsigned long idLength) override
    {
        check(!m_open && (id != nullptr || idLength == 0));
        m_open = true;
    }
    void finish() { check(!m_open); }

private:
    static void check(bool condition)
    {
        if (!condition)
            abort();
    }
    void close()
    {
        check(m_open);
        m_open = false;
    }
    bool m_open = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace xmpptest;
    initialiseRuntime();
    static TestAllocator allocator;
    static EventRecorder events;
    const std::string body(reinterpret_cast<const char*>(data), size);

    TestConnection* connection = new TestConnection(&events, &allocator);
    connection->goReady();
    ZvMutex* handlerMutex = zv_mutex_create("m_handlerMutex", __FILE__, __LINE__);
    ZvMutex* currentMutex = zv_mutex_create("m_currentMutex", __FILE__, __LINE__);
    {
        Xmpp::PubSubService service(connection, &allocator, handlerMutex, currentMutex);
        service.connectionUp();
        CountingHandler handler;
        auto* registration =
            service.addPubSubReceiveImpl(&handler, "n", "ps.example.com", 5, __FILE__, __LINE__);
        std::string sent = connection->wire();
        size_t at = sent.find("<items");
        std::string id = attributeOf(sent.substr(sent.rfind("<iq", at)), "id");

        // As an items result.
        if (!connection->receive("<iq type='result' from='ps.example.com' id='" + id +
                                 "'><pubsub xmlns='http://jabber.org/protocol/pubsub'>" + body +
                                 "</pubsub></iq>")) {
            // What the transport does when the stream cannot be read.
            connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_PARSE_FAILED);
            service.connectionDown(Xmpp::DISCONNECT_REASON_PARSE_FAILED);
        }
        // As an event (the stanza core hands the message's children to the event parser).
        service.beginMessage("ps.example.com", 14);
        Xml::XmlParser parser;
        parser.setClient(service.eventParser());
        int error = 0;
        unsigned long offset = 0;
        const std::string event =
            "<event xmlns='http://jabber.org/protocol/pubsub#event'>" + body + "</event>";
        if (!parser.parse(event.data(), event.size(), true, &error, &offset))
            service.eventParser()->payloadAborted();

        service.removePubSubReceive(registration, false);
        if (connection->networkConnected())
            connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        service.connectionDown(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        handler.finish();
    }
    connection->destroy();
    zv_mutex_destroy(handlerMutex, __FILE__, __LINE__);
    zv_mutex_destroy(currentMutex, __FILE__, __LINE__);
    return 0;
}

#else

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t)
{
    return 0;
}

#endif
