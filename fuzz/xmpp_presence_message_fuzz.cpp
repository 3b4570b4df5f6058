// Presence and message readers over arbitrary bytes: the input is received as the children of
// a presence and as the children of a message (with a publish-subscribe registration, so the
// event reader sees it too) by a real stanza core over an in-memory transport, and it is run
// through the wire-log scrubber whole and cut in two. Nothing may fault; texts handed over stay
// within their limits; the scrubber gives the same output however the input is cut.
#include "protocols/xmpp/pubsub.h"
#include "protocols/xmpp/wire_log_scrubber.h"
#include "protocols/xmpp/xmpp_presence.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

class Receiver : public Xmpp::PresenceEventHandler,
                 public Xmpp::MessageEventHandler,
                 public Xmpp::PubSubReceiverHandler
{
public:
    void subscriptionRequest(const char* from, unsigned long fromLength, const char* id,
                             unsigned long idLength) override
    {
        check(std::strlen(from) == fromLength && fromLength < 322 && idLength < 64);
    }
    void presenceReceived(const char* jid, unsigned long jidLength, const char* resource,
                          unsigned long resourceLength, const Xmpp::PresenceData* presence,
                          const Xmpp::CapsData* caps) override
    {
        check(jidLength < 322 && (resource != nullptr || resourceLength == 0));
        check(presence->state <= Xmpp::PRESENCE_STATE_CHAT && std::strlen(presence->status) < 256);
        check(std::strlen(caps->node) < 128 && std::strlen(caps->ver) < 64);
        (void)jid;
    }
    void messageReceived(const char*, unsigned long fromLength, const char*, unsigned long,
                         const char*, unsigned long, Xmpp::CHAT_TYPE, char* body,
                         unsigned long bodyLength, char* subject, unsigned long subjectLength,
                         const char*, unsigned long threadLength, long) override
    {
        check(fromLength < 322 && body && bodyLength <= 131072 && subjectLength <= 1024 &&
              threadLength < 128);
        std::free(body);
        std::free(subject);
    }
    void chatStateReceived(const char*, unsigned long, Xmpp::CHAT_STATE state) override
    {
        check(state >= Xmpp::CHAT_STATE_ACTIVE && state <= Xmpp::CHAT_STATE_PAUSED);
    }

    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int) override
    {
        check(m_open);
    }
    void bodyData(const char*, unsigned long) override { check(m_open); }
    void payloadComplete() override { close(); }
    void payloadAborted() override { close(); }
    void itemReceived(Xmpp::PubSubReceiverRegistrationInterface*, const char*, unsigned long,
                      const char*, unsigned long) override
    {
        check(!m_open);
        m_open = true;
    }
    void finish() { check(!m_open); }

private:
    void close()
    {
        check(m_open);
        m_open = false;
    }
    bool m_open = false;
};

void receive(xmpptest::TestConnection* connection, const std::string& text)
{
    if (!connection->receive(text)) {
        // What the transport does when the stream cannot be read.
        connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_PARSE_FAILED);
        connection->goReady();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace xmpptest;
    initialiseRuntime();
    static TestAllocator allocator;
    static EventRecorder events;
    const std::string input(reinterpret_cast<const char*>(data), size);

    Xmpp::WireLogScrubber whole;
    Xmpp::WireLogScrubber parts;
    std::string wholeOut;
    std::string partsOut;
    whole.scrub(input.data(), input.size(), &wholeOut);
    parts.scrub(input.data(), input.size() / 2, &partsOut);
    parts.scrub(input.data() + input.size() / 2, input.size() - input.size() / 2, &partsOut);
    check(wholeOut == partsOut);

    TestConnection* connection = new TestConnection(&events, &allocator);
    connection->goReady();
    Receiver receiver;
    connection->enablePresence(&receiver);
    connection->enableMessaging(&receiver);
    Xmpp::PubSubReceiverRegistrationInterface* registration =
        connection->addPubSubReceiveImpl(&receiver, "n", "ps.example.com", 0, __FILE__, __LINE__);
    receive(connection, "<presence from='a@x.com/r' type='subscribe'>" + input + "</presence>");
    receive(connection, "<message from='ps.example.com' type='chat'>" + input + "</message>");
    connection->wire();
    if (connection->networkConnected())
        connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    connection->removePubSubReceive(registration, false);
    receiver.finish();
    connection->destroy();
    return 0;
}
