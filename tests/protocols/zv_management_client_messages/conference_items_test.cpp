// The items of a running conference's nodes: participant entries through the participant list
// receiver (round trips, reading rules, many participants, retractions, cut items), message
// board items through the wall receiver, and the speaker, presenter and focus lists.
#include "protocols/zv_management_client_messages/conference_item_receivers.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_management_client_messages/conference_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvManagementClientMessages;
using conftest::guidOf;
using conftest::guidText;
using zvmsgtest::captureOutput;
using zvmsgtest::sameRecord;
using zvmsgtest::set;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_MANAGEMENT_CLIENT;
const ZvGuid CONFERENCE = conftest::guidOf(9);

// Feeds one item to a receiver as the publish-subscribe service does: itemReceived, the item's
// content, its end.
void feedItem(Xmpp::PubSubReceiverHandler* receiver, const std::string& itemId,
              const std::string& content, size_t pieceSize = 0)
{
    receiver->itemReceived(nullptr, "pubsub.example.com", 18, itemId.c_str(), itemId.size());
    if (content.empty()) {
        receiver->payloadComplete();
    } else {
        EXPECT_TRUE(zvmsgtest::parse(receiver, content, pieceSize)) << content;
    }
}

// Constructed suspended, so it never registers: the tests hand it items directly.
class Participants : public ConferenceParticipantListReceiver
{
public:
    Participants() : ConferenceParticipantListReceiver(&CONFERENCE, nullptr, "pubsub", true) {}
    void participantAdded(const ConferenceParticipantListEntry* entry) override
    {
        m_added.push_back(*entry);
    }
    void participantRemoved(const ZvGuid* activeGuid) override { m_removed.push_back(*activeGuid); }
    void allParticipantsReceived() override { ++m_allReceived; }

    std::vector<ConferenceParticipantListEntry> m_added;
    std::vector<ZvGuid> m_removed;
    int m_allReceived = 0;
};

class Wall : public ConferenceWallReceiver
{
public:
    Wall() : ConferenceWallReceiver(&CONFERENCE, nullptr, "pubsub", true) {}
    void messageStarted(const ZvGuid* from, const char* itemId, long timestamp) override
    {
        m_events.push_back("start " + std::string(zv_guid_null(from) ? "0" : "guid") + " " +
                           itemId + " " + std::to_string(timestamp));
        m_from = *from;
    }
    void messageData(const char* text, unsigned long length) override
    {
        m_events.push_back("data " + std::string(text, length));
    }
    void messageEnd() override { m_events.push_back("end"); }

    // The events so far with adjacent data joined.
    std::string take()
    {
        std::string all;
        std::string data;
        for (const std::string& e : m_events) {
            if (e.compare(0, 5, "data ") == 0) {
                data += e.substr(5);
                continue;
            }
            if (!data.empty()) {
                all += (all.empty() ? "" : " | ") + ("data " + data);
                data.clear();
            }
            all += (all.empty() ? "" : " | ") + e;
        }
        if (!data.empty()) {
            all += (all.empty() ? "" : " | ") + ("data " + data);
        }
        m_events.clear();
        return all;
    }

    std::vector<std::string> m_events;
    ZvGuid m_from{};
};

ConferenceParticipantListEntry participant(const char* name, PARTICIPANT_STATE state,
                                           unsigned char seed)
{
    ConferenceParticipantListEntry entry;
    set(entry.m_name, name);
    set(entry.m_uri, "sip:someone@example.com");
    entry.m_activeGuid = guidOf(seed);
    entry.m_state = state;
    return entry;
}

// Field by field: the record's constructor leaves its padding as it was.
bool sameEntry(const ConferenceParticipantListEntry& a, const ConferenceParticipantListEntry& b)
{
    return std::strcmp(a.m_name, b.m_name) == 0 && std::strcmp(a.m_uri, b.m_uri) == 0 &&
           std::strcmp(a.m_jid, b.m_jid) == 0 && a.m_guest == b.m_guest &&
           zv_guids_equal(&a.m_activeGuid, &b.m_activeGuid) && a.m_state == b.m_state &&
           a.m_audioOnly == b.m_audioOnly && a.m_audioMuted == b.m_audioMuted &&
           a.m_audioBad == b.m_audioBad && a.m_unencrypted == b.m_unencrypted &&
           a.m_encrypted == b.m_encrypted && a.m_rxAudioRemoteMute == b.m_rxAudioRemoteMute &&
           a.m_rxVideoRemoteMute == b.m_rxVideoRemoteMute && a.m_recording == b.m_recording;
}

std::string writeEntry(const ConferenceParticipantListEntry& entry, bool withNamespace = true)
{
    return zvmsgtest::writeWith([&](TextBuffer<char>* out) {
        writeConferenceParticipantListEntry(out, &entry, withNamespace);
    });
}

TEST(ConferenceItems, NodeNames)
{
    char node[256];
    ZvGuid guid = guidOf(1);
    conferenceNodeName(node, sizeof(node), &guid, CONFERENCE_NODE_PARTICIPANT_LIST);
    EXPECT_EQ(std::string(node), std::string(ZV_SERVER_NAMESPACE_BASE) +
                                     "/management/conferences/" + guidText(1) + "/participantList");
    conferenceNodeName(node, 20, &guid, CONFERENCE_NODE_FOCUSSED);
    EXPECT_EQ(std::string(node).size(), 19u) << "cut to fit, terminated";
}

TEST(ConferenceItems, ParticipantEntriesRoundTrip)
{
    ConferenceParticipantListEntry everything = participant("Ann", PARTICIPANT_STATE_ON_HOLD, 2);
    set(everything.m_jid, "ann@example.com/desk");
    everything.m_guest = everything.m_audioOnly = everything.m_audioMuted = true;
    everything.m_audioBad = everything.m_unencrypted = everything.m_encrypted = true;
    everything.m_rxAudioRemoteMute = everything.m_rxVideoRemoteMute = true;
    everything.m_recording = true;
    ConferenceParticipantListEntry bare;
    bare.m_state = PARTICIPANT_STATE_INITIAL;
    std::vector<ConferenceParticipantListEntry> entries = {
        bare,
        participant("Bob", PARTICIPANT_STATE_RINGING, 3),
        participant("", PARTICIPANT_STATE_CONNECTED, 4),
        everything,
    };
    for (const ConferenceParticipantListEntry& entry : entries) {
        std::string xml = writeEntry(entry);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        for (size_t pieceSize : {size_t(0), size_t(1)}) {
            Participants list;
            std::string printed = captureOutput(
                [&] { feedItem(&list, guidText(entry.m_activeGuid.bytes[0]), xml, pieceSize); });
            EXPECT_EQ(printed, "") << xml;
            ASSERT_EQ(list.m_added.size(), 1u) << xml;
            EXPECT_TRUE(sameEntry(list.m_added[0], entry)) << xml;
        }
    }
    EXPECT_EQ(writeEntry(everything, false),
              "<conferenceParticipantListEntry name=\"Ann\" uri=\"sip:someone@example.com\" "
              "jid=\"ann@example.com/desk\" guest=\"true\" activeGuid=\"" +
                  guidText(2) +
                  "\" state=\"onHold\" audioOnly=\"true\" audioBad=\"true\" audioMuted=\"true\" "
                  "encrypted=\"true\" unencrypted=\"true\" rxAudioRemoteMute=\"true\" "
                  "rxVideoRemoteMute=\"true\" recording=\"true\"/>");
    EXPECT_EQ(writeEntry(ConferenceParticipantListEntry(), true),
              "<conferenceParticipantListEntry xmlns=\"" + NS +
                  "\" uri=\"\" activeGuid=\"00000000-0000-0000-0000-000000000000\" "
                  "state=\"unknown\"/>");
}

TEST(ConferenceItems, UnknownStateIsWrittenAsUnknown)
{
    ConferenceParticipantListEntry entry = participant("A", PARTICIPANT_STATE(7), 1);
    std::string xml;
    EXPECT_EQ(captureOutput([&] { xml = writeEntry(entry); }), "Unknown participant state 7\n");
    EXPECT_NE(xml.find(" state=\"unknown\""), std::string::npos) << xml;
    // "unknown" is never read back as a state: the entry arrives with state 0.
    Participants list;
    EXPECT_EQ(captureOutput([&] { feedItem(&list, "i", xml); }),
              "Unknown attribute value unknown for state in conference participant list entry\n");
    ASSERT_EQ(list.m_added.size(), 1u);
    EXPECT_EQ(list.m_added[0].m_state, PARTICIPANT_STATE_NONE);
}

TEST(ConferenceItems, ParticipantEntryReadingRules)
{
    struct Case
    {
        const char* title;
        std::string attributes;
        std::string printed;
        std::function<bool(const ConferenceParticipantListEntry&)> check;
    } cases[] = {
        {"state word in other case", "state='Connected'",
         "Unknown attribute value Connected for state in conference participant list entry\n",
         [](const ConferenceParticipantListEntry& e) { return e.m_state == 0; }},
        {"audioMuted neither true nor false", "audioMuted='yes'",
         "expecting attribute value true / false for audio_muted but got yes\n",
         [](const ConferenceParticipantListEntry& e) { return !e.m_audioMuted; }},
        {"a later bad value leaves the flag as it was",
         "recording='true' xmlns:p='urn:p' p:recording='TRUE'",
         "expecting attribute value true / false for recording but got TRUE\n",
         [](const ConferenceParticipantListEntry& e) { return e.m_recording; }},
        {"explicit false", "encrypted='true' xmlns:p='urn:p' p:encrypted='false'", "",
         [](const ConferenceParticipantListEntry& e) { return !e.m_encrypted; }},
        {"guest and audioOnly only for exactly true", "guest='TRUE' audioOnly='1'", "",
         [](const ConferenceParticipantListEntry& e) { return !e.m_guest && !e.m_audioOnly; }},
        {"unknown attribute", "colour='red' rxVideoRemoteMute='true'",
         "Unknown attribute colour in conference participant list entry\n",
         [](const ConferenceParticipantListEntry& e) { return e.m_rxVideoRemoteMute; }},
        {"active guid that does not parse", "activeGuid='nope'", "",
         [](const ConferenceParticipantListEntry& e) { return zv_guid_null(&e.m_activeGuid); }},
        {"texts cut at capacity less one",
         "name='" + std::string(300, 'n') + "' jid='" + std::string(300, 'j') + "'", "",
         [](const ConferenceParticipantListEntry& e) {
             return std::strlen(e.m_name) == 255 && std::strlen(e.m_jid) == 256;
         }},
    };
    for (const Case& c : cases) {
        Participants list;
        std::string printed = captureOutput([&] {
            feedItem(&list, "i",
                     "<conferenceParticipantListEntry xmlns='urn:any' " + c.attributes + "/>");
        });
        EXPECT_EQ(printed, c.printed) << c.title;
        ASSERT_EQ(list.m_added.size(), 1u) << c.title << ": delivered all the same";
        EXPECT_TRUE(c.check(list.m_added[0])) << c.title;
    }
    Participants list;
    EXPECT_EQ(captureOutput([&] {
                  feedItem(&list, "i",
                           "<conferenceParticipantListEntry uri='u'><extra/>"
                           "</conferenceParticipantListEntry>");
              }),
              "Unexpected element extra when parsing ConferenceParticipantListEntry\n");
    EXPECT_EQ(list.m_added.size(), 1u);
}

TEST(ConferenceItems, AnItemWithManyParticipantsIsReadWhole)
{
    std::string item = "<participants xmlns='" + NS + "'>";
    std::vector<ConferenceParticipantListEntry> written;
    for (unsigned i = 0; i < 500; ++i) {
        written.push_back(participant(("P" + std::to_string(i)).c_str(),
                                      PARTICIPANT_STATE(1 + i % 4), (unsigned char)i));
        item += writeEntry(written.back(), false);
    }
    item += "</participants>";
    Participants list;
    std::string printed = captureOutput([&] { feedItem(&list, "all", item, 4096); });
    EXPECT_EQ(printed,
              "Unexpected element participants when parsing ConferenceParticipantListEntry\n");
    ASSERT_EQ(list.m_added.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_TRUE(sameEntry(list.m_added[i], written[i])) << "entry " << i;
    }

    // The past items of a large conference, one per participant, then the end of the answer.
    Participants past;
    for (unsigned i = 0; i < 300; ++i) {
        feedItem(&past, guidText((unsigned char)i), writeEntry(written[i]));
    }
    past.itemRequestComplete();
    EXPECT_EQ(past.m_added.size(), 300u);
    EXPECT_EQ(past.m_allReceived, 1);

    // An item beyond the bound is refused whole, not cut.
    std::string flood;
    for (unsigned i = 0; i <= ConferenceParticipantListReceiver::MAX_ENTRIES_PER_ITEM; ++i) {
        flood += "<conferenceParticipantListEntry uri='u'/>";
    }
    Participants flooded;
    EXPECT_EQ(captureOutput([&] { feedItem(&flooded, "x", "<p>" + flood + "</p>"); }),
              "Unexpected element p when parsing ConferenceParticipantListEntry\n"
              "participant list item with more than 1024 entries refused\n");
    EXPECT_TRUE(flooded.m_added.empty());
    feedItem(&flooded, "y", writeEntry(written[0]));
    EXPECT_EQ(flooded.m_added.size(), 1u) << "the next item is read again";
}

TEST(ConferenceItems, RetractionsAndCutItems)
{
    Participants list;
    list.retractReceived(nullptr, guidText(4).c_str(), 36);
    list.retractReceived(nullptr, "not-a-guid", 10);
    list.retractReceived(nullptr, guidText(4).c_str(), 35);
    ASSERT_EQ(list.m_removed.size(), 1u);
    EXPECT_TRUE(sameRecord(list.m_removed[0], guidOf(4)));

    // An aborted item delivers nothing; an end without an item, or an item without an entry,
    // is reported and delivers nothing (and never stops the program).
    list.itemReceived(nullptr, "", 0, "i", 1);
    std::string entry = writeEntry(participant("A", PARTICIPANT_STATE_CONNECTED, 1));
    Xml::XmlParser parser;
    parser.setClient(&list);
    parser.parse(entry.data(), entry.size(), false, nullptr, nullptr);
    list.payloadAborted();
    EXPECT_EQ(captureOutput([&] { list.payloadComplete(); }),
              "participant list: item ended before it started\n");
    EXPECT_EQ(captureOutput([&] { feedItem(&list, "i", ""); }),
              "participant list: item without a conferenceParticipantListEntry ignored\n");
    EXPECT_TRUE(list.m_added.empty());
}

TEST(ConferenceItems, HostileStringsInParticipantEntries)
{
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        ConferenceParticipantListEntry entry = participant(s.written, PARTICIPANT_STATE_RINGING, 1);
        set(entry.m_uri, s.written);
        set(entry.m_jid, s.written);
        std::string xml = writeEntry(entry);
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        Participants list;
        feedItem(&list, "i", xml);
        ASSERT_EQ(list.m_added.size(), 1u);
        EXPECT_STREQ(list.m_added[0].m_name, s.readBack) << s.title;
        EXPECT_STREQ(list.m_added[0].m_uri, s.readBack) << s.title;
        EXPECT_STREQ(list.m_added[0].m_jid, s.readBack) << s.title;

        std::string header = zvmsgtest::writeWith([&](TextBuffer<char>* out) {
            writeConferenceActiveSpeakerListHeader(out, s.written);
            writeConferenceActiveSpeakerListFooter(out);
        });
        ASSERT_TRUE(xmllintAccepts(header)) << s.title << ": " << header;
        EXPECT_EQ(conftest::collect(header)["conferenceActiveSpeakerList@serverName"], s.readBack);
    }
}

TEST(ConferenceItems, WallMessages)
{
    struct Case
    {
        const char* title;
        std::string itemId;
        std::string content;
        std::string events;
        std::string printed;
    } cases[] = {
        {"message in pieces", "m1",
         "<message xmlns='urn:any' from='" + guidText(3) +
             "' timestamp='1700000000' other='x'>Hello &amp; <b>welcome</b></message>",
         "start guid m1 1700000000 | data Hello & welcome | end", ""},
        {"no sender, no time", "m2", "<message>hi</message>", "start 0 m2 0 | data hi | end", ""},
        {"bad sender and time", "m3", "<message from='x' timestamp='soon'/>", "start 0 m3 0 | end",
         ""},
        {"long item id cut at 127", std::string(200, 'i'), "<message/>",
         "start 0 " + std::string(127, 'i') + " 0 | end", ""},
        {"text outside the message is not passed", "m4",
         "<wrap>before<message>in</message>after</wrap>", "start 0 m4 0 | data in | end", ""},
        {"item without a message", "m5", "<note>text</note>", "",
         "message board: item without a message ignored\n"},
    };
    for (const Case& c : cases) {
        Wall wall;
        std::string printed = captureOutput([&] { feedItem(&wall, c.itemId, c.content, 3); });
        EXPECT_EQ(wall.take(), c.events) << c.title;
        EXPECT_EQ(printed, c.printed) << c.title;
    }
    Wall wall;
    feedItem(&wall, "m", "<message from='" + guidText(3) + "'/>");
    EXPECT_TRUE(sameRecord(wall.m_from, guidOf(3)));
    wall.take();
    EXPECT_EQ(captureOutput([&] { wall.payloadComplete(); }),
              "message board: item ended outside its message\n");
    EXPECT_EQ(wall.take(), "");
}

template <typename Reader, typename Record>
void expectGuidListRoundTrip(void (*header)(TextBuffer<char>*, const char*),
                             void (*entry)(TextBuffer<char>*, const Record*),
                             void (*footer)(TextBuffer<char>*), const std::string& entryElement)
{
    std::vector<Record> records(3);
    records[0].m_guid = guidOf(1);
    records[2].m_guid = guidOf(2); // records[1] is all zero: not written
    std::string xml = zvmsgtest::writeWith([&](TextBuffer<char>* out) {
        header(out, "conf.example.com");
        for (const Record& record : records) {
            entry(out, &record);
        }
        footer(out);
    });
    EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    EXPECT_NE(xml.find("<" + entryElement + "\""), std::string::npos) << xml;
    conftest::EntrySplitter<Reader, Record> list;
    std::string printed = captureOutput([&] { zvmsgtest::parse(&list, xml, 1); });
    EXPECT_EQ(printed, "") << xml;
    ASSERT_EQ(list.m_entries.size(), 2u) << xml;
    EXPECT_TRUE(sameRecord(list.m_entries[0].m_guid, records[0].m_guid));
    EXPECT_TRUE(sameRecord(list.m_entries[1].m_guid, records[2].m_guid));
}

TEST(ConferenceItems, SpeakerPresenterAndFocusListsRoundTrip)
{
    expectGuidListRoundTrip<ConferenceActiveSpeakerReader, ConferenceActiveSpeaker>(
        writeConferenceActiveSpeakerListHeader, writeConferenceActiveSpeakerListEntry,
        writeConferenceActiveSpeakerListFooter, "conferenceActiveSpeaker activeSpeakerGuid=");
    expectGuidListRoundTrip<ConferenceActivePresenterReader, ConferenceActivePresenter>(
        writeConferenceActivePresenterListHeader, writeConferenceActivePresenterListEntry,
        writeConferenceActivePresenterListFooter, "conferenceActivePresenter activePresenterGuid=");
    expectGuidListRoundTrip<ConferenceFocussedParticipantReader, ConferenceFocussedParticipant>(
        writeConferenceFocussedParticipantListHeader, writeConferenceFocussedParticipantListEntry,
        writeConferenceFocussedParticipantListFooter, "participant guid=");
    EXPECT_EQ(zvmsgtest::writeWith([](TextBuffer<char>* out) {
                  writeConferenceFocussedParticipantListHeader(out, "s");
                  ConferenceFocussedParticipant focus;
                  focus.m_guid = guidOf(1);
                  writeConferenceFocussedParticipantListEntry(out, &focus);
                  writeConferenceFocussedParticipantListFooter(out);
              }),
              "<conferenceFocussedParticipantList xmlns=\"" + NS + "\" serverName=\"s\">" +
                  "<participant guid=\"" + guidText(1) +
                  "\"/></conferenceFocussedParticipantList>");
}

TEST(ConferenceItems, GuidEntryReadingRules)
{
    struct Case
    {
        const char* title;
        std::string xml;
        bool accepted;
        bool guidRead;
        std::string printed;
    } cases[] = {
        {"no guid: accepted, all zero", "<conferenceActiveSpeaker xmlns='" + NS + "'/>", true,
         false, ""},
        {"bad guid: accepted, all zero",
         "<conferenceActiveSpeaker xmlns='" + NS + "' activeSpeakerGuid='x' size='2'/>", true,
         false, "Unknown attribute size in conference active speaker list entry\n"},
        {"child element refuses",
         "<conferenceActiveSpeaker xmlns='" + NS + "' activeSpeakerGuid='" + guidText(1) +
             "'><x/></conferenceActiveSpeaker>",
         false, false, "Unexpected element when parsing ConferenceActiveSpeaker\n"},
        {"other namespace refuses",
         "<conferenceActiveSpeaker activeSpeakerGuid='" + guidText(1) + "'/>", false, false,
         "Unexpected element when parsing ConferenceActiveSpeaker\n"},
        {"guid read",
         "<conferenceActiveSpeaker xmlns='" + NS + "' activeSpeakerGuid='" + guidText(1) + "'/>",
         true, true, ""},
        {"nothing read", "", false, false, ""},
    };
    for (const Case& c : cases) {
        ConferenceActiveSpeakerReader reader;
        std::string printed = captureOutput([&] { zvmsgtest::parse(&reader, c.xml); });
        EXPECT_EQ(printed, c.printed) << c.title;
        ConferenceActiveSpeaker entry;
        entry.m_guid = guidOf(7);
        ASSERT_EQ(reader.getEntry(&entry), c.accepted) << c.title;
        if (c.accepted) {
            EXPECT_EQ(!zv_guid_null(&entry.m_guid), c.guidRead) << c.title;
        }
    }
    ConferenceFocussedParticipantReader focus;
    EXPECT_EQ(captureOutput([&] {
                  zvmsgtest::parse(&focus, "<participant xmlns='" + NS + "' activeGuid='x'/>");
              }),
              "Unknown attribute activeGuid in conference focussed participant list entry\n");
    ConferenceActivePresenterReader presenter;
    EXPECT_EQ(captureOutput([&] { zvmsgtest::parse(&presenter, "<conferenceActiveSpeaker/>"); }),
              "Unexpected element when parsing ConferenceActivePresenter\n");
}

} // namespace
