// The SIP endpoint list over arbitrary item payloads: the input is delivered twice as the item
// of the resources node through a real stanza core over an in-memory transport, then the session
// ends. Every report must name a live entry (added once, removed once), the lookups must only
// ever find live entries, and the end of the session must leave none.
#include "client_core/zv_control/sip_endpoint_list.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/xmpp/xmpp_test_harness.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

using namespace ClientCore::ZvControl;

void check(bool condition)
{
    if (!condition)
        abort();
}

class LiveEntries : public SipEndpointListEventHandler
{
public:
    void resourceListServerChanged(const char* serverName) override
    {
        check(serverName != nullptr);
    }
    void resourceAdded(SipEndpointListEntryInterface* entry) override
    {
        check(m_live.insert(entry).second);
    }
    void resourceRemoved(SipEndpointListEntryInterface* entry) override
    {
        check(m_live.erase(entry) == 1);
    }
    void resourceModified(SipEndpointListEntryInterface* entry) override
    {
        check(m_live.count(entry) == 1);
    }
    std::set<SipEndpointListEntryInterface*> m_live;
};

// Every entry the list holds is live and unmarked, and its GUIDs lead to live entries.
class Audit : public SipEndpointListEnumeratorModifier
{
public:
    Audit(SipEndpointList* list, const LiveEntries* live) : m_list(list), m_live(live) {}
    bool modify(SipEndpointListEntry* entry, bool* remove) override
    {
        check(m_live->m_live.count(entry) == 1 && !entry->m_seen);
        ZvGuid guid;
        // Items hold one resource per configured GUID; an active GUID that two resources
        // share leads to one of them, or, once that one went, to none.
        if (entry->getConfiguredGuid(&guid))
            check(m_list->lookupEntryByConfiguredGuid(&guid) == entry);
        for (uint32_t i = 0; i < entry->m_activeGuidCount; ++i) {
            SipEndpointListEntryInterface* found =
                m_list->lookupEntryByActiveGuid(&entry->m_activeGuids[i]);
            check(!found || m_live->m_live.count(found) == 1);
        }
        ++m_count;
        return false;
    }
    size_t m_count = 0;

private:
    SipEndpointList* m_list;
    const LiveEntries* m_live;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace xmpptest;
    initialiseRuntime();
    static TestAllocator allocator;
    static EventRecorder events;
    const std::string item =
        "<message from='user@example.com'><event "
        "xmlns='http://jabber.org/protocol/pubsub#event'><items node='" ZV_SERVER_NAMESPACE_BASE
        "/management/resources'><item id='current'>" +
        std::string(reinterpret_cast<const char*>(data), size) +
        "</item></items></event></message>";

    TestConnection* connection = new TestConnection(&events, &allocator);
    connection->goReady();
    LiveEntries live;
    SipEndpointList* list = createResourceList(&live, connection);
    for (int round = 0; round < 2; ++round) {
        if (!connection->receive(item)) {
            // What the transport does when the stream cannot be read.
            connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_PARSE_FAILED);
            connection->goReady();
        }
        Audit audit(list, &live);
        list->enumerateEntries(&audit);
        check(audit.m_count == live.m_live.size());
    }
    connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_NONE);
    check(live.m_live.empty());
    delete list;
    connection->destroy();
    return 0;
}
