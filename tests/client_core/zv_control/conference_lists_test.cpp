// The conference list, conference info, conference wall and participant list over the
// in-memory XMPP connection: the snapshot table (every row), and what the table does not show:
// the entries' getters and lookups, the "+notify" feature, the nodes each object registers on
// and in which order, info items, wall posts written in pieces, and the console listing.
#include "client_core/zv_control/conference_info.h"
#include "client_core/zv_control/conference_list.h"
#include "client_core/zv_control/conference_wall.h"
#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/participant_list.h"
#include "protocols/xmpp/service_discovery.h"
#include "protocols/zv_namespace.h"
#include "tests/client_core/zv_control/control_test_support.h"
#include "tests/client_core/zv_control/fake_conference_models.h"
#include "tests/client_core/zv_control/snapshot_cases.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <map>

namespace {

using namespace controltest;
using namespace ClientCore::ZvControl;
using Record = ZvManagementClientMessages::ConferenceListEntry;

const std::string SERVICE = "pubsub.example.com";
const std::string OWN = "user@example.com";
const std::string EVENT = "http://jabber.org/protocol/pubsub#event";
const std::string MC = "xmlns='" ZV_NAMESPACE_MANAGEMENT_CLIENT "'";
const std::string LIST_NODE = ZV_SERVER_NAMESPACE_BASE "/management/conferences";
const ZvGuid CONFERENCE = participantGuid('K');

std::string guidText(const ZvGuid& guid)
{
    char text[ZV_GUID_STRING_SIZE];
    zv_sprintf(text, sizeof(text), "%G", &guid);
    return text;
}

std::string conferenceNode(const std::string& leaf)
{
    return LIST_NODE + "/" + guidText(CONFERENCE) + "/" + leaf;
}

class ConferenceLists : public ControlFixture, public SnapshotDriver
{
protected:
    void TearDown() override
    {
        if (m_participants)
            m_participants->destroy();
        delete m_list;
        ControlFixture::TearDown();
    }

    // An item on a node, as the service (or the account, for a personal node) sends it.
    void event(const std::string& from, const std::string& node, const std::string& body)
    {
        if (!m_connection->networkConnected())
            return;
        m_connection->receive("<message from='" + from + "'><event xmlns='" + EVENT +
                              "'><items node='" + node + "'>" + body +
                              "</items></event></message>");
    }
    void item(const std::string& from, const std::string& node, const std::string& id,
              const std::string& payload)
    {
        event(from, node, "<item id='" + id + "'>" + payload + "</item>");
    }
    // The server's store: kept per node in publication order, for the past items it answers.
    void store(const std::string& node, const std::string& id, const std::string& payload)
    {
        auto& items = m_store[node];
        for (auto& held : items)
            if (held.first == id) {
                held.second = payload;
                return;
            }
        items.emplace_back(id, payload);
    }
    void unstore(const std::string& node, const std::string& id)
    {
        auto& items = m_store[node];
        for (auto it = items.begin(); it != items.end(); ++it)
            if (it->first == id) {
                items.erase(it);
                return;
            }
    }

    // SnapshotDriver.
    void publishList(const std::string& payload, bool otherCase, bool foreign) override
    {
        item(foreign     ? "other@example.com"
             : otherCase ? "USER@Example.COM"
                         : OWN,
             LIST_NODE, "current", payload);
    }
    void publishParticipant(
        const ZvManagementClientMessages::ConferenceParticipantListEntry& entry) override
    {
        const std::string payload = writtenBy([&](TextBuffer<char>* out) {
            ZvManagementClientMessages::writeConferenceParticipantListEntry(out, &entry, true);
        });
        const std::string node = conferenceNode("participantList");
        store(node, guidText(entry.m_activeGuid), payload);
        item(SERVICE, node, guidText(entry.m_activeGuid), payload);
    }
    void retractParticipant(const ZvGuid& guid) override
    {
        const std::string node = conferenceNode("participantList");
        unstore(node, guidText(guid));
        event(SERVICE, node, "<retract id='" + guidText(guid) + "'/>");
    }
    void publishExtras(EXTRAS_NODE node, const std::string& payload) override
    {
        store(conferenceNode(extrasLeaf(node)), "current", payload);
        item(SERVICE, conferenceNode(extrasLeaf(node)), "current", payload);
    }
    void connectionDown(Xmpp::DISCONNECT_REASON reason) override
    {
        m_connection->notifyDisconnect(reason);
        m_connection->goReady();
    }
    // Answers every request the client sent: item requests from the store, the rest (subscribe,
    // unsubscribe) with an empty result.
    void settle() override
    {
        for (std::vector<SentIq> iqs = sent(); !iqs.empty(); iqs = sent()) {
            for (const SentIq& iq : iqs) {
                const std::string key = "<items node='";
                size_t at = iq.m_payload.find(key);
                if (at == std::string::npos) {
                    answer(iq);
                    continue;
                }
                at += key.size();
                const std::string node = iq.m_payload.substr(at, iq.m_payload.find('\'', at) - at);
                std::string items;
                for (const auto& held : m_store[node])
                    items += "<item id='" + held.first + "'>" + held.second + "</item>";
                answer(iq, "<pubsub xmlns='http://jabber.org/protocol/pubsub'><items node='" +
                               node + "'>" + items + "</items></pubsub>");
            }
        }
    }
    ParticipantListInterface* participants() override { return m_participants; }

    void createLists()
    {
        m_list = createConferenceList(&m_models, m_connection);
        m_participants =
            createParticipantList(&m_models, &CONFERENCE, m_connection, SERVICE.c_str(), false);
        settle();
    }
    // The "+notify" features the client advertises now (its disco#info answer).
    std::string features()
    {
        sent();
        m_connection->receive("<iq type='get' id='disco1' from='example.com' "
                              "to='user@example.com/desk'><query "
                              "xmlns='http://jabber.org/protocol/disco#info'/></iq>");
        const std::string wire = m_connection->wire();
        std::string out;
        for (size_t at = wire.find("+notify"); at != std::string::npos;
             at = wire.find("+notify", at + 1)) {
            size_t start = wire.rfind('"', at) + 1;
            out += wire.substr(start, at + 7 - start) + " ";
        }
        return out;
    }
    // The nodes of the subscribe and unsubscribe requests sent since the last call, in order.
    std::string subscriptions()
    {
        std::string out;
        for (const SentIq& iq : sent()) {
            for (const char* verb : {"subscribe", "unsubscribe"}) {
                const std::string key = std::string("<") + verb + " node='";
                size_t at = iq.m_payload.find(key);
                if (at == std::string::npos)
                    continue;
                at += key.size();
                std::string node = iq.m_payload.substr(at, iq.m_payload.find('\'', at) - at);
                out += (out.empty() ? "" : " ") +
                       std::string(verb == std::string("subscribe") ? "+" : "-") +
                       node.substr(node.rfind('/') + 1);
            }
            answer(iq);
        }
        return out;
    }
    ConferenceListEntry* listed(char letter)
    {
        ZvGuid guid = configuredGuid(letter);
        return static_cast<ConferenceList*>(m_list)->lookupEntryByConfiguredGuid(&guid);
    }

    FakeConferenceModels m_models;
    ConferenceListInterface* m_list = nullptr;
    ParticipantListInterface* m_participants = nullptr;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_store;
};

TEST_F(ConferenceLists, EveryItemIsAFullSnapshot)
{
    for (const SnapshotRow& row : snapshotRows()) {
        SCOPED_TRACE(row.title);
        createLists();
        runSnapshotRow(*this, m_models, row);
        m_participants->destroy();
        m_participants = nullptr;
        delete m_list;
        m_list = nullptr;
        settle();
        m_store.clear();
        EXPECT_EQ("", m_models.take()) << "deleting the lists reports nothing";
    }
}

// An item cut off (the connection lost, or the stanza size limit reached) has applied the
// entries read so far; the next whole item still says the whole list, so a conference the cut
// item named and the whole one leaves out goes.
TEST_F(ConferenceLists, ItemCutOffLeavesTheListToTheNextWholeItem)
{
    createLists();
    const std::string cutItem = "<message from='" + OWN + "'><event xmlns='" + EVENT +
                                "'><items node='" + LIST_NODE + "'><item id='current'>" +
                                listPayload("A C") + "</item></items></event></message>";
    const size_t cut = cutItem.find("</conferenceList>");
    ASSERT_NE(std::string::npos, cut);
    for (const bool byLimit : {false, true}) {
        SCOPED_TRACE(byLimit ? "stanza limit" : "connection lost");
        publishList(listPayload(""), false, false);
        publishList(listPayload("A B"), false, false);
        if (byLimit) {
            m_connection->setMaxStanzaSize(cut);
            EXPECT_FALSE(m_connection->receive(cutItem));
        } else {
            EXPECT_TRUE(m_connection->receive(cutItem.substr(0, cut)));
        }
        m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
        m_connection->setMaxStanzaSize(Xmpp::Common::DEFAULT_MAX_STANZA_BYTES);
        m_connection->goReady();
        settle();
        publishList(listPayload("B"), false, false);
        EXPECT_EQ(nullptr, listed('A')) << m_models.take();
        EXPECT_NE(nullptr, listed('B'));
        EXPECT_EQ(nullptr, listed('C'));
        m_models.take();
    }
}

TEST_F(ConferenceLists, EntriesGiveTheirFieldsAndAreFoundByEitherGuid)
{
    createLists();
    Record a{};
    zvmsgtest::set(a.m_name, "Weekly sync");
    a.m_configuredGuid = configuredGuid('A');
    a.m_instanceGuid = instanceGuid('A');
    a.m_meetroomGuid = participantGuid('M');
    a.m_type = ZvManagementClientMessages::CONFERENCE_TYPE_CONFIGURED;
    zvmsgtest::set(a.m_pubsub, "pubsub.example.com");
    Record b{};
    zvmsgtest::set(b.m_name, "B");
    b.m_configuredGuid = configuredGuid('B');
    b.m_type = ZvManagementClientMessages::CONFERENCE_TYPE_MEETME;
    publishList(writtenBy([&](TextBuffer<char>* out) {
                    ZvManagementClientMessages::writeConferenceListEntryHeader(out, "");
                    ZvManagementClientMessages::writeConferenceListEntry(out, &a);
                    ZvManagementClientMessages::writeConferenceListEntry(out, &b);
                    ZvManagementClientMessages::writeConferenceListEntryFooter(out);
                }),
                false, false);
    EXPECT_EQ("+Weekly sync +B", m_models.take());

    ConferenceListEntry* entry = listed('A');
    ASSERT_NE(nullptr, entry);
    char text[8];
    entry->getName(text, sizeof(text));
    EXPECT_STREQ("Weekly ", text) << "cut to the caller's buffer";
    char server[64];
    entry->getPubsubServerAddress(server, sizeof(server));
    EXPECT_STREQ("pubsub.example.com", server);
    ZvGuid guid;
    ASSERT_TRUE(entry->getMeetRoomGuid(&guid));
    EXPECT_TRUE(zv_guids_equal(&guid, &a.m_meetroomGuid));
    ZvGuid instance = instanceGuid('A');
    EXPECT_EQ(entry, static_cast<ConferenceList*>(m_list)->lookupEntryByActiveGuid(&instance));

    // B has no instance, no meetroom and no pubsub server: the getters say so and leave the
    // output alone.
    ConferenceListEntry* other = listed('B');
    ASSERT_NE(nullptr, other);
    ZvGuid untouched = participantGuid('U');
    guid = untouched;
    EXPECT_FALSE(other->getInstanceGuid(&guid));
    EXPECT_FALSE(other->getMeetRoomGuid(&guid));
    EXPECT_TRUE(zv_guids_equal(&guid, &untouched));
    other->getPubsubServerAddress(server, sizeof(server));
    EXPECT_STREQ("", server);

    // A stops running and B takes over A's instance: the instance index follows.
    a.m_instanceGuid = ZvGuid{};
    b.m_instanceGuid = instanceGuid('A');
    publishList(writtenBy([&](TextBuffer<char>* out) {
                    ZvManagementClientMessages::writeConferenceListEntryHeader(out, "");
                    ZvManagementClientMessages::writeConferenceListEntry(out, &a);
                    ZvManagementClientMessages::writeConferenceListEntry(out, &b);
                    ZvManagementClientMessages::writeConferenceListEntryFooter(out);
                }),
                false, false);
    EXPECT_EQ(other, static_cast<ConferenceList*>(m_list)->lookupEntryByActiveGuid(&instance));
    EXPECT_FALSE(entry->getInstanceGuid(&guid));
    publishList(listPayload(""), false, false);
    EXPECT_EQ(nullptr, static_cast<ConferenceList*>(m_list)->lookupEntryByActiveGuid(&instance));
    EXPECT_EQ(nullptr, listed('A'));
}

TEST_F(ConferenceLists, RefusalsAreNamedInOneLine)
{
    createLists();
    m_participants->registerForSpeakerAndPresenter(true);
    settle();
    struct Case
    {
        const char* title;
        std::function<void()> step;
        const char* line;
    };
    const Case cases[] = {
        {"list entry with an all-zero configured GUID",
         [&] {
             publishList("<conferenceList " + MC +
                             "><conferenceListEntry name='Z' configuredGuid='00000000-0000-0000-"
                             "0000-000000000000' type='configured'/></conferenceList>",
                         false, false);
         },
         "Conference list entry without a configured GUID ignored"},
        {"participant without an active GUID",
         [&] {
             item(SERVICE, conferenceNode("participantList"), "x",
                  "<conferenceParticipantListEntry " + MC + " name='n' state='connected'/>");
         },
         "Participant list entry without an active GUID ignored"},
        {"speaker without a GUID",
         [&] {
             publishExtras(EXTRAS_NODE_SPEAKERS, "<conferenceActiveSpeakerList " + MC +
                                                     "><conferenceActiveSpeaker/>"
                                                     "</conferenceActiveSpeakerList>");
         },
         "Speaker, presenter or focus entry without a GUID ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string printed = zvmsgtest::captureOutput(c.step);
        EXPECT_NE(std::string::npos, printed.find(c.line)) << printed;
        EXPECT_EQ("", m_models.take());
    }
}

TEST_F(ConferenceLists, ASuspendedListStopsAskingButKeepsItsRegistration)
{
    createLists();
    EXPECT_EQ(LIST_NODE + "+notify ", features());
    m_list->suspend(true);
    EXPECT_EQ("", features());
    publishList(listPayload("A"), false, false);
    EXPECT_EQ("+A", m_models.take()) << "items that still arrive are taken";
    m_list->suspend(false);
    EXPECT_EQ(LIST_NODE + "+notify ", features());
}

TEST_F(ConferenceLists, ExtrasNodesRegisterInTheirOrder)
{
    createLists();
    EXPECT_EQ("", subscriptions());
    m_participants->registerForSpeakerAndPresenter(true);
    EXPECT_EQ("+activeSpeakers +activePresenters +focussed", subscriptions());
    m_participants->registerForSpeakerAndPresenter(true);
    EXPECT_EQ("", subscriptions()) << "registered nodes are not registered again";
    m_participants->suspend(true);
    EXPECT_EQ("-participantList -activePresenters -activeSpeakers -focussed", subscriptions());
    m_participants->suspend(true);
    EXPECT_EQ("", subscriptions());
    m_participants->suspend(false);
    EXPECT_EQ("+participantList +activeSpeakers +activePresenters +focussed", subscriptions());
    m_participants->registerForSpeakerAndPresenter(false);
    EXPECT_EQ("-activePresenters -activeSpeakers -focussed", subscriptions());
    m_participants->destroy();
    m_participants = nullptr;
    EXPECT_EQ("-participantList", subscriptions());
}

TEST_F(ConferenceLists, ParticipantEntriesGiveTheirRecord)
{
    createLists();
    struct Case
    {
        const char* attributes;
        const char* flags; // guest muted audioBlocked videoBlocked badAudio recording audioOnly
        int encrypted;
    };
    const Case cases[] = {
        {"", "-------", 0},
        {"guest='true' audioMuted='true' rxAudioRemoteMute='true'", "GMA----", 0},
        {"rxVideoRemoteMute='true' audioBad='true' recording='true' audioOnly='true'", "---VBRO",
         0},
        {"unencrypted='true'", "-------", 1},
        {"encrypted='true'", "-------", 2},
        {"encrypted='true' unencrypted='true'", "-------", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        item(SERVICE, conferenceNode("participantList"), "x",
             "<conferenceParticipantListEntry " + MC + " name='n' activeGuid='" +
                 guidText(participantGuid('p')) + "' state='connected' " + c.attributes + "/>");
        m_models.take();
        ZvGuid guid = participantGuid('p');
        ParticipantListEntry* entry =
            static_cast<ParticipantList*>(m_participants)->lookupEntryByGuid(&guid);
        ASSERT_NE(nullptr, entry);
        std::string flags;
        flags += entry->isGuest() ? "G" : "-";
        flags += entry->isMuted() ? "M" : "-";
        flags += entry->isAudioRemotelyBlocked() ? "A" : "-";
        flags += entry->isVideoRemotelyBlocked() ? "V" : "-";
        flags += entry->isBadAudio() ? "B" : "-";
        flags += entry->isRecording() ? "R" : "-";
        flags += entry->isAudioOnly() ? "O" : "-";
        EXPECT_EQ(c.flags, flags);
        EXPECT_EQ(c.encrypted, entry->isEncrypted());
    }
    ZvGuid guid = participantGuid('p');
    ParticipantListEntry* entry =
        static_cast<ParticipantList*>(m_participants)->lookupEntryByGuid(&guid);
    char text[4];
    EXPECT_TRUE(entry->getName(text, sizeof(text)));
    EXPECT_FALSE(entry->getUri(text, sizeof(text)));
    EXPECT_FALSE(entry->getJid(text, sizeof(text)));
    ParticipantList* list = static_cast<ParticipantList*>(m_participants);
    EXPECT_EQ("Todo: ParticipantList::lookupEntryByUri\n",
              zvmsgtest::captureOutput([&] { EXPECT_EQ(nullptr, list->lookupEntryByUri("n")); }));
    publishParticipant(participantOf("q"));
    m_models.take();
    list->clear();
    EXPECT_EQ("-p/3 -q/3", m_models.take());
    EXPECT_EQ(nullptr, list->lookupEntryByGuid(&guid));
}

TEST_F(ConferenceLists, ListsPrintTheirContentOnlyWithConsoleLogging)
{
    createLists();
    m_participants->registerForSpeakerAndPresenter(true);
    settle();
    EXPECT_EQ("", zvmsgtest::captureOutput([&] { publishList(listPayload("A*"), false, false); }));
    consoleLogging = true;
    const std::string conferences =
        zvmsgtest::captureOutput([&] { publishList(listPayload("A* B"), false, false); });
    publishParticipant(participantOf("a"));
    const std::string participants = zvmsgtest::captureOutput(
        [&] { publishExtras(EXTRAS_NODE_SPEAKERS, extrasPayload(EXTRAS_NODE_SPEAKERS, "a")); });
    consoleLogging = false;
    const std::string listing =
        "=== Conference list ====================\n"
        "Conference 'A'\n"
        "\tConfigured GUID " +
        guidText(configuredGuid('A')) + "\n\tInstance GUID " + guidText(instanceGuid('A')) +
        "\nConference 'B'\n"
        "\tConfigured GUID " +
        guidText(configuredGuid('B')) + "\n========================================\n";
    // Printed once when B is added and once at the end of the item.
    EXPECT_EQ(listing + listing, conferences);
    EXPECT_EQ("=== Participant list for " + guidText(CONFERENCE) + " ==================\n" +
                  guidText(participantGuid('a')) +
                  ": a (a@example.com) s Connected\n"
                  "==============================================\n",
              participants);
}

TEST_F(ConferenceLists, InfoItemsReachTheCallModel)
{
    const std::string infoOf = "<conferenceInfo " + MC +
                               " serverName='s'><conferenceInfo name='Weekly'/></conferenceInfo>";
    struct Case
    {
        const char* title;
        std::string payload;
        const char* expected;
    };
    const Case cases[] = {
        {"a whole info item", infoOf, "info Weekly"},
        {"the inner element under another name",
         "<conferenceInfo " + MC + "><other name='x'/></conferenceInfo>", ""},
        {"the outer element in another namespace",
         "<conferenceInfo xmlns='urn:x'><conferenceInfo name='x'/></conferenceInfo>", ""},
        {"a record whose date does not parse",
         "<conferenceInfo " + MC + "><conferenceInfo name='x' startTime='soon'/></conferenceInfo>",
         ""},
    };
    for (bool configured : {true, false}) {
        SCOPED_TRACE(configured ? "configured" : "instance");
        ConferenceInfoReceiverInterface* info = createConferenceInfoReceiver(
            &CONFERENCE, configured, &m_models, m_connection, SERVICE.c_str(), false);
        const std::string node =
            std::string(ZV_SERVER_NAMESPACE_BASE) +
            (configured ? "/management/configured_conferences/" : "/management/conferences/") +
            guidText(CONFERENCE) + "/info";
        EXPECT_EQ("+info", subscriptions());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.title);
            zvmsgtest::captureOutput([&] { item(SERVICE, node, "current", c.payload); });
            EXPECT_EQ(c.expected, m_models.take());
        }
        info->suspend(true);
        info->suspend(true);
        EXPECT_EQ("-info", subscriptions());
        item(SERVICE, node, "current", infoOf);
        EXPECT_EQ("", m_models.take());
        info->suspend(false);
        EXPECT_EQ("+info", subscriptions());
        deleteConferenceInfoReceiver(info);
        EXPECT_EQ("-info", subscriptions());
    }
    // Made suspended, it registers nothing until resumed.
    ConferenceInfoReceiverInterface* info = createConferenceInfoReceiver(
        &CONFERENCE, false, &m_models, m_connection, SERVICE.c_str(), true);
    EXPECT_EQ("", subscriptions());
    deleteConferenceInfoReceiver(info);
}

TEST_F(ConferenceLists, WallPostsGoOutInPiecesAndComeBackWhole)
{
    ConferenceWallInterface* wall =
        createConferenceWall(&m_models, &CONFERENCE, m_connection, SERVICE.c_str(), false);
    sent();
    const ZvGuid from = participantGuid('w');
    // Longer than one piece, with characters to escape across the piece boundaries and a
    // control byte that XML cannot carry.
    std::string text;
    for (int i = 0; text.size() < 3000; ++i)
        text += i % 7 == 0 ? "<&>\"'" : "word ";
    text += "\x01 end";
    const uint64_t before = uint64_t(time(nullptr));
    ASSERT_TRUE(wall->sendMessage(&from, text.c_str()));
    std::vector<SentIq> iqs = sent();
    ASSERT_EQ(1u, iqs.size());
    const std::string& stanza = iqs[0].m_payload;
    const std::string node = conferenceNode("messageBoard");
    EXPECT_NE(std::string::npos, stanza.find("<publish node='" + node + "'><item>")) << stanza;
    const size_t open = stanza.find("<message from=\"" + guidText(from) + "\" timestamp=\"");
    ASSERT_NE(std::string::npos, open) << stanza;
    const size_t close = stanza.find("</message>");
    ASSERT_NE(std::string::npos, close);
    const std::string message = stanza.substr(open, close + 10 - open);
    EXPECT_EQ(std::string::npos, message.find('\x01'));
    EXPECT_EQ(std::string::npos, message.find("<&>"));
    const long timestamp = std::stol(xmpptest::attributeOf(message, "timestamp"));
    EXPECT_GE(uint64_t(timestamp), before);
    EXPECT_LE(uint64_t(timestamp), before + 5);

    // The node's notification carries the post back to every wall of the conference.
    item(SERVICE, node, "post1", message);
    std::string expected = text;
    expected.erase(expected.find('\x01'), 1);
    EXPECT_EQ("post w " + expected, m_models.take());
    EXPECT_EQ("post1", m_models.lastItemId());
    EXPECT_EQ(timestamp, m_models.lastTimestamp());

    // Without a connection nothing can be sent; afterwards the wall posts again.
    m_connection->notifyDisconnect(Xmpp::DISCONNECT_REASON_CONNECTION_FAILED);
    EXPECT_FALSE(wall->sendMessage(&from, "lost"));
    m_connection->goReady();
    sent();
    EXPECT_TRUE(wall->sendMessage(&from, "back"));
    EXPECT_NE(std::string::npos, sentOne().m_payload.find(">back</message>"));

    wall->suspend(true);
    item(SERVICE, node, "post2", message);
    EXPECT_EQ("", m_models.take());
    delete wall;
}

} // namespace
