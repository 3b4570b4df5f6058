// The SIP endpoint list and the resource actions over the in-memory XMPP connection: items of the
// resources node handed to the real stanza core, and the IQs the actions send answered by hand.
#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/resource_actions.h"
#include "client_core/zv_control/sip_endpoint_list.h"
#include "common/xml/xml_parser.h"
#include "tests/client_core/zv_control/control_test_support.h"
#include "tests/client_core/zv_control/fake_sip_endpoint_models.h"
#include "tests/protocols/zv_messages_common/receiver_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace ClientCore::ZvControl;
using controltest::EventLines;

const std::string BASE = ZV_SERVER_NAMESPACE_BASE;
const std::string NODE = BASE + "/management/resources";
const std::string MC = BASE + "/management_client";

const char* const GUID_A = "0000000a-0000-4000-8000-00000000000a";
const char* const GUID_B = "0000000b-0000-4000-8000-00000000000b";
const char* const GUID_C = "0000000c-0000-4000-8000-00000000000c";
const char* const NULL_GUID = "00000000-0000-0000-0000-000000000000";
const char* const ACTIVE_1 = "aaaaaaaa-0000-4000-8000-000000000001";
const char* const ACTIVE_2 = "aaaaaaaa-0000-4000-8000-000000000002";
const char* const ACTIVE_3 = "aaaaaaaa-0000-4000-8000-000000000003";

ZvGuid guidOf(const char* text)
{
    ZvGuid guid;
    EXPECT_TRUE(zv_guid_from_string(&guid, text)) << text;
    return guid;
}

std::string activeElements(const std::vector<const char*>& active)
{
    std::string out;
    for (const char* guid : active)
        out += std::string("<active guid='") + guid + "'/>";
    return out;
}

std::string sipEntry(const char* guid, const char* uri, int lastUsed,
                     const std::vector<const char*>& active = {})
{
    return std::string("<resourceListEntry configuredGuid='") + guid + "' type='sip' lastUsed='" +
           std::to_string(lastUsed) + "'>" + activeElements(active) + "<sip uri='" + uri +
           "' numScreens='2'/></resourceListEntry>";
}

std::string rdpEntry(const char* guid, const char* host, int lastUsed,
                     const std::vector<const char*>& active = {})
{
    return std::string("<resourceListEntry configuredGuid='") + guid + "' type='rdp' lastUsed='" +
           std::to_string(lastUsed) + "'>" + activeElements(active) + "<rdp hostname='" + host +
           "' username='ann' password='pw'/></resourceListEntry>";
}

std::string list(const std::string& entries, const std::string& server = "mgmt.example.com")
{
    return "<resourceList xmlns='" + MC + "' serverName='" + server + "'>" + entries +
           "</resourceList>";
}

class SipEndpointListTest : public controltest::ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        consoleLogging = false;
        m_list = createResourceList(&m_models, m_connection);
        m_connection->wire();
    }
    void TearDown() override
    {
        delete m_list;
        consoleLogging = false;
        ControlFixture::TearDown();
    }
    void deliver(const std::string& payload, const std::string& from = "user@example.com")
    {
        ASSERT_TRUE(m_connection->receive(
            zvmsgtest::itemsMessage(from, NODE, "<item id='current'>" + payload + "</item>")));
    }

    EventLines m_log;
    controltest::FakeSipEndpointModels m_models{&m_log};
    SipEndpointList* m_list = nullptr;
};

TEST_F(SipEndpointListTest, ItemsAreFullSnapshots)
{
    struct Case
    {
        const char* title;
        std::string payload;
        const char* expected;
    };
    const Case cases[] = {
        {"first item: a SIP endpoint and a remote-desktop target",
         list(sipEntry(GUID_A, "sip:a@x", 5) + rdpEntry(GUID_B, "b.example", 6)),
         "server mgmt.example.com; added sip:sip:a@x a0 t5; added rdp:b.example/ann a0 t6"},
        {"the same item again adds nothing",
         list(sipEntry(GUID_A, "sip:a@x", 5) + rdpEntry(GUID_B, "b.example", 6)),
         "modified sip:sip:a@x a0 t5; modified rdp:b.example/ann a0 t6"},
        {"an entry no longer there is removed at the end of the item",
         list(sipEntry(GUID_A, "sip:a2@x", 9, {ACTIVE_1, ACTIVE_2})),
         "modified sip:sip:a2@x a2 t9; removed rdp:b.example/ann a0 t6"},
        {"a resource may change its kind", list(rdpEntry(GUID_A, "a.example", 10, {ACTIVE_3})),
         "modified rdp:a.example/ann a1 t10"},
        {"an entry without configured GUID is new in every item",
         list(rdpEntry(GUID_A, "a.example", 10) + sipEntry(NULL_GUID, "sip:n@x", 1)),
         "modified rdp:a.example/ann a0 t10; added sip:sip:n@x a0 t1"},
        {"... and the one of the item before goes",
         list(rdpEntry(GUID_A, "a.example", 10) + sipEntry(NULL_GUID, "sip:n@x", 2)),
         "modified rdp:a.example/ann a0 t10; added sip:sip:n@x a0 t2; "
         "removed sip:sip:n@x a0 t1"},
        {"a malformed entry is dropped, so the resource is removed",
         list("<resourceListEntry configuredGuid='" + std::string(GUID_A) +
              "' type='fax' lastUsed='1'/>" + sipEntry(GUID_C, "sip:c@x", 0)),
         "added sip:sip:c@x a0 t0; removed rdp:a.example/ann a0 t10; removed sip:sip:n@x a0 t2"},
        {"elements the list does not know are skipped, with what they hold",
         list("<note><resourceListEntry configuredGuid='" + std::string(GUID_B) +
              "' type='sip' lastUsed='1'><sip uri='sip:hidden@x'/></resourceListEntry></note>" +
              sipEntry(GUID_C, "sip:c@x", 3)),
         "modified sip:sip:c@x a0 t3"},
        {"a new server name is reported", list(sipEntry(GUID_C, "sip:c@x", 3), "mgmt2.example"),
         "server mgmt2.example; modified sip:sip:c@x a0 t3"},
        {"an item that holds no resource list changes nothing", "<userProfile xmlns='" + MC + "'/>",
         ""},
        {"a resource list in another namespace is not one",
         "<resourceList xmlns='urn:other'>" + sipEntry(GUID_A, "sip:a@x", 1) + "</resourceList>",
         ""},
        {"an empty list empties the list", list("", "mgmt2.example"), "removed sip:sip:c@x a0 t3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        zvmsgtest::captureOutput([&] { deliver(c.payload); });
        EXPECT_EQ(c.expected, m_log.take());
    }
}

TEST_F(SipEndpointListTest, LookupsNeverReturnAnOldEntry)
{
    const ZvGuid a = guidOf(GUID_A), b = guidOf(GUID_B);
    const ZvGuid active1 = guidOf(ACTIVE_1), active2 = guidOf(ACTIVE_2), active3 = guidOf(ACTIVE_3);
    deliver(list(sipEntry(GUID_A, "sip:a@x", 1, {ACTIVE_1, ACTIVE_2}) +
                 rdpEntry(GUID_B, "b.example", 2)));
    SipEndpointListEntryInterface* entryA = m_list->lookupEntryByConfiguredGuid(&a);
    ASSERT_NE(nullptr, entryA);
    EXPECT_EQ("sip:sip:a@x a2 t1", controltest::describeResource(entryA));
    EXPECT_EQ(entryA, m_list->lookupEntryByActiveGuid(&active1));
    EXPECT_EQ(entryA, m_list->lookupEntryByActiveGuid(&active2));
    EXPECT_EQ(nullptr, m_list->lookupEntryByActiveGuid(&a));
    ZvGuid copied;
    ASSERT_TRUE(entryA->getConfiguredGuid(&copied));
    EXPECT_TRUE(zv_guids_equal(&a, &copied));
    ZvManagementClientMessages::SipConnectionParameters sip;
    ASSERT_TRUE(entryA->getSipParameters(&sip));
    EXPECT_EQ(2u, sip.m_numScreens);
    m_list->releaseEntry(entryA);

    // The active GUIDs follow the item: a GUID taken away no longer finds the entry.
    deliver(list(sipEntry(GUID_A, "sip:a@x", 1, {ACTIVE_3}) + rdpEntry(GUID_B, "b.example", 2)));
    EXPECT_EQ(entryA, m_list->lookupEntryByConfiguredGuid(&a)) << "modified in place";
    EXPECT_EQ(nullptr, m_list->lookupEntryByActiveGuid(&active1));
    EXPECT_EQ(entryA, m_list->lookupEntryByActiveGuid(&active3));
    std::vector<ZvGuid> active{active1};
    EXPECT_EQ(1u, entryA->getActiveGuids(&active)) << "appended";
    ASSERT_EQ(2u, active.size());
    EXPECT_TRUE(zv_guids_equal(&active3, &active[1]));

    // A removed entry is found by neither of its GUIDs.
    deliver(list(rdpEntry(GUID_B, "b.example", 2)));
    EXPECT_EQ(nullptr, m_list->lookupEntryByConfiguredGuid(&a));
    EXPECT_EQ(nullptr, m_list->lookupEntryByActiveGuid(&active3));
    SipEndpointListEntryInterface* entryB = m_list->lookupEntryByConfiguredGuid(&b);
    ASSERT_NE(nullptr, entryB);
    EXPECT_FALSE(entryB->getSipParameters(&sip));
    ZvManagementClientMessages::RdpConnectionParameters rdp;
    ASSERT_TRUE(entryB->getRdpParameters(&rdp));
    EXPECT_STREQ("pw", rdp.m_password);

    // A resource without configured GUID says so.
    deliver(list(sipEntry(NULL_GUID, "sip:n@x", 1)));
    struct Collect : SipEndpointListEnumeratorModifier
    {
        bool modify(SipEndpointListEntry* entry, bool* remove) override
        {
            m_entries.push_back(entry);
            return false;
        }
        std::vector<SipEndpointListEntry*> m_entries;
    } collect;
    m_list->enumerateEntries(&collect);
    ASSERT_EQ(1u, collect.m_entries.size());
    EXPECT_FALSE(collect.m_entries[0]->getConfiguredGuid(&copied));
    const ZvGuid null = guidOf(NULL_GUID);
    EXPECT_EQ(nullptr, m_list->lookupEntryByConfiguredGuid(&null));
}

TEST_F(SipEndpointListTest, EnumerationModifiesAndRemoves)
{
    deliver(list(sipEntry(GUID_A, "sip:a@x", 1) + sipEntry(GUID_B, "sip:b@x", 2) +
                 sipEntry(GUID_C, "sip:c@x", 3)));
    m_log.take();
    // Changes A, removes B, leaves C alone.
    struct Modifier : SipEndpointListEnumeratorModifier
    {
        bool modify(SipEndpointListEntry* entry, bool* remove) override
        {
            EXPECT_FALSE(*remove);
            if (entry->m_lastUsed == 1) {
                entry->m_lastUsed = 100;
                return true;
            }
            *remove = entry->m_lastUsed == 2;
            return false;
        }
    } modifier;
    m_list->enumerateEntries(&modifier);
    EXPECT_EQ("modified sip:sip:a@x a0 t100; removed sip:sip:b@x a0 t2", m_log.take());
    const ZvGuid b = guidOf(GUID_B);
    EXPECT_EQ(nullptr, m_list->lookupEntryByConfiguredGuid(&b));
}

TEST_F(SipEndpointListTest, ItemsFromOtherPublishersAreIgnored)
{
    deliver(list(sipEntry(GUID_A, "sip:a@x", 1)));
    m_log.take();
    // The stack itself drops another account's event for a personal node; the list's own check
    // is driven directly.
    ZvSipEndpointListReceiver receiver(m_list, m_connection);
    receiver.stop(); // driven by hand only
    struct Case
    {
        const char* from;
        bool taken;
    };
    const Case cases[] = {
        {"mallory@example.com", false},
        {"user@example.com.evil", false},
        {"user@example.co", false},
        {"user@example.com/desk", false}, // a full JID is not the account's own node
        {"USER@Example.COM", true},
        {"", true}, // no "from": the account itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        const std::string payload = list(sipEntry(GUID_B, "sip:b@x", 2), "other.example");
        const std::string printed = zvmsgtest::captureOutput([&] {
            receiver.itemReceived(nullptr, c.from, std::strlen(c.from), "current", 7);
            Xml::XmlParser parser;
            parser.setClient(&receiver);
            ASSERT_TRUE(parser.parse(payload.data(), payload.size(), true, nullptr, nullptr));
        });
        if (c.taken) {
            EXPECT_EQ("", printed);
            EXPECT_EQ("server other.example; added sip:sip:b@x a0 t2; removed sip:sip:a@x a0 t1",
                      m_log.take());
            deliver(list(sipEntry(GUID_A, "sip:a@x", 1)));
            m_log.take();
        } else {
            EXPECT_EQ(std::string("Received ") + c.from +
                          "'s resource list; todo: make sure this doesn't happen\n",
                      printed);
            EXPECT_EQ("", m_log.take());
        }
    }
}

TEST_F(SipEndpointListTest, SuspendWithdrawsTheNotifyFeature)
{
    auto features = [&] {
        m_connection->receive("<iq type='get' id='d1' from='example.com' "
                              "to='user@example.com/desk'><query "
                              "xmlns='http://jabber.org/protocol/disco#info'/></iq>");
        return m_connection->wire();
    };
    const std::string notify = NODE + "+notify";
    EXPECT_NE(std::string::npos, features().find(notify));
    m_list->suspend(true);
    EXPECT_EQ(std::string::npos, features().find(notify));
    m_list->suspend(false);
    EXPECT_NE(std::string::npos, features().find(notify));
}

TEST_F(SipEndpointListTest, DisconnectionsKeepOrEmptyTheList)
{
    deliver(list(sipEntry(GUID_A, "sip:a@x", 1) + rdpEntry(GUID_B, "b.example", 2)));
    EXPECT_EQ("server mgmt.example.com; added sip:sip:a@x a0 t1; added rdp:b.example/ann a0 t2",
              m_log.take());

    // A lost connection keeps the entries and forgets the server name.
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_EQ("", m_log.take());
    EXPECT_STREQ("", m_list->currentServerName());
    const ZvGuid a = guidOf(GUID_A);
    EXPECT_NE(nullptr, m_list->lookupEntryByConfiguredGuid(&a));
    m_connection->goReady();
    deliver(list(sipEntry(GUID_A, "sip:a@x", 1) + rdpEntry(GUID_B, "b.example", 2)));
    EXPECT_EQ("server mgmt.example.com; modified sip:sip:a@x a0 t1; "
              "modified rdp:b.example/ann a0 t2",
              m_log.take());

    // The session ended by the client empties the list, each removal reported.
    consoleLogging = true;
    const std::string printed = zvmsgtest::captureOutput(
        [&] { m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_NONE); });
    EXPECT_EQ("removed sip:sip:a@x a0 t1; removed rdp:b.example/ann a0 t2", m_log.take());
    EXPECT_EQ(nullptr, m_list->lookupEntryByConfiguredGuid(&a));
    // (The stack's own line about the dropped session comes first.)
    EXPECT_NE(std::string::npos, printed.find("=== SipEndpoint list ======================\n"
                                              "========================================\n"))
        << printed;
}

TEST_F(SipEndpointListTest, PrintsTheListOnlyWithConsoleLogging)
{
    std::string printed =
        zvmsgtest::captureOutput([&] { deliver(list(sipEntry(GUID_A, "sip:a@x", 1))); });
    EXPECT_EQ("", printed);
    consoleLogging = true;
    printed = zvmsgtest::captureOutput(
        [&] { deliver(list(sipEntry(GUID_A, "sip:a@x", 1) + sipEntry(NULL_GUID, "sip:n@x", 1))); });
    EXPECT_EQ(std::string("=== SipEndpoint list ======================\n"
                          "SipEndpoint\n"
                          "\tConfigured GUID ") +
                  GUID_A +
                  "\n"
                  "SipEndpoint\n"
                  "========================================\n",
              printed);
}

class ResourceActionsTest : public controltest::ControlFixture
{
protected:
    EventLines m_log;
    controltest::FakeActivateHandler m_activated{&m_log};
    controltest::FakeDeactivateHandler m_deactivated{&m_log};
};

TEST_F(ResourceActionsTest, ActivationsAndTheirAnswers)
{
    const ZvGuid a = guidOf(GUID_A), active = guidOf(ACTIVE_1);
    const std::string activating =
        "<activating xmlns='" + MC + "' activeGuid='" + std::string(ACTIVE_1) + "'/>";
    struct Case
    {
        const char* title;
        bool activate;       // else deactivate
        bool handler;        // else null
        int answer;          // 0 result, 1 error item-not-found, 2 time-out
        std::string payload; // of a result
        const char* events;
        const char* printed;
    };
    const Case cases[] = {
        {"activated", true, true, 0, activating, "activated aaaaaaaa-0000-4000-8000-000000000001",
         "Activate resource succeeded with GUID aaaaaaaa-0000-4000-8000-000000000001\n"},
        {"activated without a handler", true, false, 0, activating, "",
         "Activate resource succeeded with GUID aaaaaaaa-0000-4000-8000-000000000001\n"},
        {"activation refused", true, true, 1, "", "activate failed 9",
         "Activate resource failed\n"},
        {"activation refused without a handler", true, false, 1, "", "",
         "Activate resource failed\n"},
        {"an answer without the active GUID", true, true, 0, "", "activate failed 2",
         "Activate resource failed\n"},
        {"activation timed out", true, true, 2, "", "activate failed 1",
         "Activate resource failed\n"},
        {"deactivated", false, true, 0, "", "deactivated", "Deactivate resource succeeded\n"},
        {"deactivated without a handler", false, false, 0, "", "",
         "Deactivate resource succeeded\n"},
        {"deactivation refused", false, true, 1, "", "deactivate failed 9",
         "Deactivate resource failed\n"},
        {"deactivation timed out", false, false, 2, "", "", "Deactivate resource failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(c.activate ? activateResource(&a, c.handler ? &m_activated : nullptr,
                                                  m_connection, "mgmt.example.com")
                               : deactivateResource(&active, c.handler ? &m_deactivated : nullptr,
                                                    m_connection, "mgmt.example.com"));
        const controltest::SentIq iq = sentOne();
        EXPECT_EQ("mgmt.example.com", iq.m_to);
        EXPECT_EQ("set", iq.m_type);
        EXPECT_TRUE(c.activate ? iq.has("<activate xmlns=\"" + MC + "\" configuredGuid=\"" +
                                        std::string(GUID_A) + "\"/>")
                               : iq.has("<deactivate xmlns=\"" + MC + "\" activeGuid=\"" +
                                        std::string(ACTIVE_1) + "\"/>"))
            << iq.m_payload;
        const std::string printed = zvmsgtest::captureOutput([&] {
            if (c.answer == 0)
                answer(iq, c.payload);
            else if (c.answer == 1)
                answerError(iq, "item-not-found");
            else
                timeOut();
        });
        EXPECT_EQ(c.printed, printed);
        EXPECT_EQ(c.events, m_log.take());
    }
}

TEST_F(ResourceActionsTest, CallActionsSendAndForget)
{
    const ZvGuid c = guidOf(GUID_C);
    const std::string CONTROL = BASE + "/control";
    struct Case
    {
        const char* title;
        bool (*send)(const ZvGuid*, Xmpp::CommonInterface*, const char*);
        const char* element;
    };
    const Case cases[] = {
        {"cancel", cancelResource, "resourceCancel"},
        {"ignore", ignoreResource, "resourceIgnore"},
        {"ringing", sendResourceRinging, "resourceRinging"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        ASSERT_TRUE(k.send(&c, m_connection, "mix1.example.com"));
        const controltest::SentIq iq = sentOne();
        EXPECT_EQ("mix1.example.com", iq.m_to);
        EXPECT_EQ("set", iq.m_type);
        EXPECT_TRUE(iq.has(std::string("<") + k.element + " xmlns=\"" + CONTROL + "\" guid=\"" +
                           GUID_C + "\"/>"))
            << iq.m_payload;
        // Answers, good or bad, are not read.
        const std::string printed = zvmsgtest::captureOutput([&] {
            answerError(iq, "forbidden");
            timeOut();
        });
        EXPECT_EQ("", printed);
    }

    // Nothing goes out without a connection; nothing is left behind either.
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    for (const Case& k : cases)
        EXPECT_FALSE(k.send(&c, m_connection, "mix1.example.com")) << k.title;
    EXPECT_FALSE(activateResource(&c, &m_activated, m_connection, "mgmt.example.com"));
    EXPECT_FALSE(deactivateResource(&c, &m_deactivated, m_connection, "mgmt.example.com"));
    EXPECT_EQ("", m_log.take());
}

} // namespace
