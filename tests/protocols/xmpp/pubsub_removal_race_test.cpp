// A registration removed on one thread while the answer to its past-items request ends on the
// receive thread: whichever side finishes last frees it, exactly once (the sanitizers check the
// memory and the shared count).
// test-labels: threads
#include "protocols/xmpp/pubsub.h"
#include "xmpp_test_harness.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using namespace xmpptest;

class QuietHandler : public Xmpp::PubSubReceiverHandler
{
public:
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int) override
    {
    }
    void payloadComplete() override {}
    void payloadAborted() override {}
    void itemReceived(Xmpp::PubSubReceiverRegistrationInterface*, const char*, unsigned long,
                      const char*, unsigned long) override
    {
    }
};

TEST(PubSubRemovalRace, AnswerAndRemovalOnTwoThreadsFreeTheRegistrationOnce)
{
    initialiseRuntime();
    TestAllocator allocator;
    EventRecorder events;
    auto* connection = new TestConnection(&events, &allocator);
    connection->goReady();
    QuietHandler handler;
    for (int round = 0; round < 200; ++round) {
        Xmpp::PubSubReceiverRegistrationInterface* registration = connection->addPubSubReceiveImpl(
            &handler, "news", "pubsub.example.com", 5, __FILE__, __LINE__);
        ASSERT_NE(nullptr, registration);
        std::string sent = connection->wire();
        size_t itemsAt = sent.find("<items node='news' max_items='5'/>");
        ASSERT_NE(std::string::npos, itemsAt) << sent;
        std::string id = attributeOf(sent.substr(sent.rfind("<iq", itemsAt)), "id");
        std::thread receiver([&] {
            connection->receive("<iq type='result' from='pubsub.example.com' id='" + id +
                                "'><pubsub xmlns='http://jabber.org/protocol/pubsub'>"
                                "<items node='news'><item id='1'><entry xmlns='urn:e'/></item>"
                                "</items></pubsub></iq>");
        });
        connection->removePubSubReceive(registration, false);
        receiver.join();
    }
    connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    connection->destroy();
}

} // namespace
