// The meetroom list and a meetroom member list over arbitrary item content: the input is the
// body of an item on each list's node, delivered through a real stanza core over an in-memory
// transport, twice (so the second item sweeps what the first added). Nothing may fault, no entry
// may be reported that the list does not hold, and every entry added must be removed exactly
// once when the lists end.
#include "client_core/zv_control/meetroom_list.h"
#include "client_core/zv_control/meetroom_member_list.h"

#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

using namespace ClientCore::ZvControl;

class CheckingHandler : public MeetroomListEventHandler, public MeetroomMemberListEventHandler
{
public:
    void meetroomListServerChanged(const char*) override {}
    void meetroomAdded(MeetroomListEntryInterface* e) override { added(e); }
    void meetroomRemoved(MeetroomListEntryInterface* e) override { removed(e); }
    void meetroomModified(MeetroomListEntryInterface* e) override { known(e); }
    void memberAdded(MeetroomMemberListEntryInterface* e) override { added(e); }
    void memberRemoved(MeetroomMemberListEntryInterface* e) override { removed(e); }
    void memberModified(MeetroomMemberListEntryInterface* e) override { known(e); }
    void finish() { check(m_live.empty()); }

private:
    static void check(bool condition)
    {
        if (!condition)
            abort();
    }
    void added(const void* e) { check(m_live.insert(e).second); }
    void removed(const void* e) { check(m_live.erase(e) == 1); }
    void known(const void* e) { check(m_live.count(e) == 1); }
    std::set<const void*> m_live;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace xmpptest;
    initialiseRuntime();
    static TestAllocator allocator;
    static EventRecorder events;
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string event = "http://jabber.org/protocol/pubsub#event";

    TestConnection* connection = new TestConnection(&events, &allocator);
    connection->goReady();
    CheckingHandler handler;
    MeetroomList* meetrooms = createMeetroomList(&handler, connection);
    ZvGuid room = {{1}};
    MeetroomMemberList* members =
        createMeetroomMemberList(&handler, &room, connection, "ps.example.com", false);
    const std::string items[][2] = {
        {"user@example.com", "http://orvik.net/protocol/meetroom/list"},
        {"ps.example.com",
         "http://orvik.net/protocol/meetroom/01000000-0000-0000-0000-000000000000/members"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& item : items) {
            if (!connection->receive("<message from='" + item[0] + "'><event xmlns='" + event +
                                     "'><items node='" + item[1] + "'><item id='i'>" + body +
                                     "</item></items></event></message>")) {
                // What the transport does when the stream cannot be read.
                connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_PARSE_FAILED);
                connection->goReady();
            }
        }
    }
    // A requested disconnect ends the meetroom list; the member list ends with its deletion.
    connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_NONE);
    struct RemoveAll : MeetroomMemberListEnumeratorModifier
    {
        bool entry(MeetroomMemberListEntryInterface*, bool* remove) override
        {
            *remove = true;
            return false;
        }
    } removeAll;
    members->enumerateEntries(&removeAll);
    handler.finish();
    members->suspend(true);
    delete members;
    delete meetrooms;
    connection->destroy();
    return 0;
}
