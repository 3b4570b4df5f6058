// The recent-calls receiver over arbitrary bytes: the input is the content of one item on the
// user's recent-calls node, published by the user's own account and delivered through a real
// stanza core over an in-memory transport, then the same again cut in the middle by a lost
// connection. Nothing may fault, and every call handed to the models must be whole (terminated
// texts, at most ten participants).
#include "client_core/zv_control/recent_list.h"

#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <size_t N> void checkTerminated(const char (&text)[N])
{
    if (memchr(text, '\0', N) == nullptr)
        abort();
}

class CheckingModels : public ClientCore::ZvControl::RecentListEventHandler
{
public:
    void recentAdded(const char* itemId,
                     const ZvManagementClientMessages::RecentInvitationListEntry* e) override
    {
        if (itemId == nullptr || e->m_participantCount > e->MAX_PARTICIPANTS)
            abort();
        checkTerminated(e->m_inviterUri);
        checkTerminated(e->m_inviterName);
        checkTerminated(e->m_name);
        checkTerminated(e->m_conferenceUri);
        for (unsigned i = 0; i < e->m_participantCount; ++i) {
            checkTerminated(e->m_participants[i].m_uri);
            checkTerminated(e->m_participants[i].m_name);
        }
    }
};

const std::string NODE = "http://orvik.net/protocol/management/recent_calls";

std::string item(const std::string& id, const std::string& content)
{
    return "<message from='user@example.com'><event "
           "xmlns='http://jabber.org/protocol/pubsub#event'><items node='" +
           NODE + "'><item id='" + id + "'>" + content + "</item></items></event></message>";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace xmpptest;
    initialiseRuntime();
    static TestAllocator allocator;
    static EventRecorder events;
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::string known = "<recent xmlns='http://orvik.net/protocol/management_client' "
                              "accepted='false' direction='incoming' numParticipants='1'/>";

    CheckingModels models;
    TestConnection* connection = new TestConnection(&events, &allocator);
    connection->goReady();
    ClientCore::ZvControl::RecentListInterface* list =
        ClientCore::ZvControl::createRecentList(&models, connection);
    // A whole item; a stream that cannot be read ends the connection, as the transport does.
    if (connection->receive(item("fuzz", content))) {
        connection->receive(item("next", known));
        // The same content cut off by a lost connection.
        const std::string whole = item("cut", content);
        connection->receive(whole.substr(0, whole.size() / 2));
    }
    if (connection->networkConnected())
        connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    list->suspend(true);
    delete list;
    connection->destroy();
    return 0;
}
