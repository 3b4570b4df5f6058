// Conference requests and conference list entries: round trips, exact wire forms, hostile
// strings, refusals, the case rules of the type words, truncated documents.
#include "protocols/zv_management_client_messages/conference_messages.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_management_client_messages/conference_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvManagementClientMessages;
using conftest::guidOf;
using conftest::guidText;
using zvmsgtest::captureOutput;
using zvmsgtest::parse;
using zvmsgtest::sameRecord;
using zvmsgtest::set;
using zvmsgtest::writeRecord;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_MANAGEMENT_CLIENT;

typedef conftest::EntrySplitter<ConferenceListEntryReader, ConferenceListEntry> ListSplitter;

std::string writeList(const char* serverName, const std::vector<ConferenceListEntry>& entries)
{
    return zvmsgtest::writeWith([&](TextBuffer<char>* out) {
        writeConferenceListEntryHeader(out, serverName);
        for (const ConferenceListEntry& entry : entries) {
            writeConferenceListEntry(out, &entry);
        }
        writeConferenceListEntryFooter(out);
    });
}

ConferenceListEntry listEntry(const char* name, CONFERENCE_TYPE type, unsigned char seed)
{
    ConferenceListEntry entry{};
    set(entry.m_name, name);
    entry.m_configuredGuid = guidOf(seed);
    entry.m_type = type;
    set(entry.m_pubsub, "pubsub.example.com");
    return entry;
}

TEST(ConferenceMessages, RequestsRoundTrip)
{
    ConferenceCreateRequest create{};
    set(create.m_parameters.m_name, "Weekly");
    create.m_parameters.m_uriRequired = true;
    ConferenceCreateRequest createInRoom = create;
    createInRoom.m_parameters.m_pointToPoint = true;
    createInRoom.m_parameters.m_meetroom = guidOf(3);
    for (const auto& record : {ConferenceCreateRequest{}, create, createInRoom}) {
        conftest::expectRoundTrip<ConferenceCreateRequestReader>(writeConferenceCreateRequest,
                                                                 record, "create");
    }
    conftest::expectRoundTrip<InstantiateConferenceRequestReader>(
        writeInstantiateConferenceRequest, InstantiateConferenceRequest{guidOf(1)}, "instantiate");
    conftest::expectRoundTrip<DeinstantiateConferenceRequestReader>(
        writeDeinstantiateConferenceRequest, DeinstantiateConferenceRequest{guidOf(2)},
        "deinstantiate");
    conftest::expectRoundTrip<ConferenceDestroyRequestReader>(
        writeConferenceDestroyRequest, ConferenceDestroyRequest{guidOf(3)}, "destroy");
    for (const char* language : {"", "en", "pt-BR"}) {
        ConferenceInviteRequest invite{guidOf(4), {}};
        set(invite.m_preferredLanguage, language);
        conftest::expectRoundTrip<ConferenceInviteRequestReader>(writeConferenceInviteRequest,
                                                                 invite, language);
    }
    for (INVITATION_TYPE type : {INVITATION_TYPE_UNKNOWN, INVITATION_TYPE_XMPP, INVITATION_TYPE_SIP,
                                 INVITATION_TYPE_PHONE, INVITATION_TYPE_EMAIL}) {
        AddConferenceParticipantRequest add{guidOf(5), {}, type};
        set(add.m_uri, "sip:bob@example.com");
        conftest::expectRoundTrip<AddConferenceParticipantRequestReader>(
            writeAddConferenceParticipantRequest, add, "add");
    }
}

TEST(ConferenceMessages, ExactWireForms)
{
    const std::string g = guidText(1);
    ConferenceInviteRequest invite{guidOf(1), {}};
    ConferenceInviteRequest inviteInGerman = invite;
    set(inviteInGerman.m_preferredLanguage, "de");
    ConferenceListEntry plain = listEntry("", CONFERENCE_TYPE_NONE, 1);
    ConferenceListEntry full = listEntry("Room", CONFERENCE_TYPE_GROUP_MEETME, 1);
    full.m_instanceGuid = guidOf(1);
    full.m_meetroomGuid = guidOf(1);
    full.m_canAddRemove = full.m_canStartEnd = full.m_canDestroy = true;
    struct Case
    {
        const char* title;
        std::string written;
        std::string expected;
    } cases[] = {
        {"instantiate", writeRecord(writeInstantiateConferenceRequest, {guidOf(1)}),
         "<instantiate xmlns=\"" + NS + "\" configuredGuid=\"" + g + "\" />"},
        {"deinstantiate", writeRecord(writeDeinstantiateConferenceRequest, {guidOf(1)}),
         "<deinstantiate xmlns=\"" + NS + "\" instanceGuid=\"" + g + "\" />"},
        {"destroy", writeRecord(writeConferenceDestroyRequest, {guidOf(1)}),
         "<conferenceDestroy xmlns=\"" + NS + "\" configuredGuid=\"" + g + "\" />"},
        {"no answer payloads",
         writeRecord(writeDeinstantiateConferenceResponse, DeinstantiateConferenceResponse{}) +
             writeRecord(writeConferenceDestroyResponse, ConferenceDestroyResponse{}),
         ""},
        {"creating", writeRecord(writeConferenceCreateResponse, {guidOf(1)}),
         "<creating xmlns=\"" + NS + "\" configuredGuid=\"" + g + "\"/>"},
        {"invite without language", writeRecord(writeConferenceInviteRequest, invite),
         "<conferenceInvite xmlns=\"" + NS + "\" configuredGuid=\"" + g + "\" />"},
        {"invite with language", writeRecord(writeConferenceInviteRequest, inviteInGerman),
         "<conferenceInvite xmlns=\"" + NS + "\" configuredGuid=\"" + g +
             "\" preferredLanguage=\"de\" />"},
        {"add with type 0",
         writeRecord(writeAddConferenceParticipantRequest,
                     {guidOf(1), "x", INVITATION_TYPE_UNKNOWN}),
         "<addConferenceParticipant xmlns=\"" + NS + "\" instanceGuid=\"" + g +
             "\" uri=\"x\" type=\"unknown\"/>"},
        {"list entry with type 0", writeList("s", {plain}),
         "<conferenceList xmlns=\"" + NS + "\" serverName=\"s\"><conferenceListEntry " +
             "configuredGuid=\"" + g + "\" type=\"\" pubsub=\"pubsub.example.com\"/>" +
             "</conferenceList>"},
        {"list entry in full", writeList("s", {full}),
         "<conferenceList xmlns=\"" + NS + "\" serverName=\"s\"><conferenceListEntry " +
             "name=\"Room\" configuredGuid=\"" + g + "\" instanceGuid=\"" + g +
             "\" type=\"groupMeetme\" canAddRemove=\"true\" canStartEnd=\"true\" " +
             "canDestroy=\"true\" pubsub=\"pubsub.example.com\"><meetroom guid=\"" + g +
             "\" /></conferenceListEntry></conferenceList>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.written, c.expected) << c.title;
    }
}

TEST(ConferenceMessages, ConferenceListRoundTrip)
{
    std::vector<ConferenceListEntry> entries;
    CONFERENCE_TYPE types[] = {CONFERENCE_TYPE_MEETME, CONFERENCE_TYPE_GROUP_MEETME,
                               CONFERENCE_TYPE_SCHEDULED, CONFERENCE_TYPE_CONFIGURED,
                               CONFERENCE_TYPE_AD_HOC};
    for (unsigned i = 0; i < 5; ++i) {
        ConferenceListEntry entry =
            listEntry(i == 0 ? "" : "Call", types[i], (unsigned char)(i + 1));
        if (i % 2 == 1) {
            entry.m_instanceGuid = guidOf(100);
            entry.m_meetroomGuid = guidOf(101);
        }
        entry.m_canAddRemove = i == 1;
        entry.m_canStartEnd = i == 2;
        entry.m_canDestroy = i >= 3;
        entries.push_back(entry);
    }
    std::string xml = writeList("conf.example.com", entries);
    ASSERT_TRUE(xmllintAccepts(xml)) << xml;
    ListSplitter list;
    ASSERT_TRUE(parse(&list, xml, 1));
    ASSERT_EQ(list.m_entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(sameRecord(list.m_entries[i], entries[i])) << "entry " << i;
    }
}

TEST(ConferenceMessages, HostileStringsSurviveEveryTextWriter)
{
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        SCOPED_TRACE(s.title);
        ConferenceCreateRequest create{};
        set(create.m_parameters.m_name, s.written);
        std::string xml = writeRecord(writeConferenceCreateRequest, create);
        ASSERT_TRUE(xmllintAccepts(xml)) << xml;
        ConferenceCreateRequestReader createReader;
        parse(&createReader, xml);
        ASSERT_TRUE(createReader.getRequest(&create));
        EXPECT_STREQ(create.m_parameters.m_name, s.readBack);

        AddConferenceParticipantRequest add{guidOf(1), {}, INVITATION_TYPE_SIP};
        set(add.m_uri, s.written);
        xml = writeRecord(writeAddConferenceParticipantRequest, add);
        ASSERT_TRUE(xmllintAccepts(xml)) << xml;
        AddConferenceParticipantRequestReader addReader;
        parse(&addReader, xml);
        ASSERT_TRUE(addReader.getRequest(&add));
        EXPECT_STREQ(add.m_uri, s.readBack);

        // The language fields hold 15 characters: the longer strings are cut before writing.
        ConferenceInviteRequest invite{guidOf(1), {}};
        set(invite.m_preferredLanguage, s.written);
        xml = writeRecord(writeConferenceInviteRequest, invite);
        ASSERT_TRUE(xmllintAccepts(xml)) << xml;
        ConferenceInviteRequestReader inviteReader;
        parse(&inviteReader, xml);
        ASSERT_TRUE(inviteReader.getRequest(&invite));
        if (std::strlen(s.written) < sizeof(invite.m_preferredLanguage)) {
            EXPECT_STREQ(invite.m_preferredLanguage, s.readBack);
        }

        ConferenceListEntry entry = listEntry(s.written, CONFERENCE_TYPE_AD_HOC, 2);
        set(entry.m_pubsub, s.written);
        xml = writeList(s.written, {entry});
        ASSERT_TRUE(xmllintAccepts(xml)) << xml;
        EXPECT_EQ(conftest::collect(xml)["conferenceList@serverName"], s.readBack);
        ListSplitter list;
        parse(&list, xml);
        ASSERT_EQ(list.m_entries.size(), 1u);
        EXPECT_STREQ(list.m_entries[0].m_name, s.readBack);
        EXPECT_STREQ(list.m_entries[0].m_pubsub, s.readBack);
    }
}

TEST(ConferenceMessages, RequestReadersRefuseBadMessages)
{
    const std::string g = guidText(1);
    using conftest::expectRequestRefusals;
    expectRequestRefusals<InstantiateConferenceRequestReader, InstantiateConferenceRequest>({
        {"missing guid", "<instantiate xmlns='" + NS + "' other='1'/>",
         "Unknown attribute other in instantiate request\n"},
        {"bad guid", "<instantiate xmlns='" + NS + "' configuredGuid='" + g + "x'/>", ""},
        {"last guid bad",
         "<instantiate xmlns='" + NS + "' configuredGuid='" + g +
             "' xmlns:p='urn:p' p:configuredGuid='nope'/>",
         ""},
        {"foreign root", "<Instantiate xmlns='" + NS + "' configuredGuid='" + g + "'/>",
         "Unexpected element when parsing InstantiateConferenceRequest\n"},
        {"namespace one character longer",
         "<instantiate xmlns='" + NS + "/' configuredGuid='" + g + "'/>",
         "Unexpected element when parsing InstantiateConferenceRequest\n"},
    });
    expectRequestRefusals<DeinstantiateConferenceRequestReader, DeinstantiateConferenceRequest>({
        {"missing guid", "<deinstantiate xmlns='" + NS + "' configuredGuid='" + g + "'/>",
         "Unknown attribute configuredGuid in deinstantiate request\n"},
        {"foreign root", "<instantiate xmlns='" + NS + "'/>",
         "Unexpected element when parsing DeinstantiateConferenceRequest\n"},
    });
    expectRequestRefusals<ConferenceDestroyRequestReader, ConferenceDestroyRequest>({
        {"missing guid", "<conferenceDestroy xmlns='" + NS + "' guid='" + g + "'/>",
         "Unknown attribute guid in destroy request\n"},
        {"foreign root", "<destroy xmlns='" + NS + "'/>",
         "Unexpected element when parsing conference destroy request\n"},
    });
    expectRequestRefusals<ConferenceInviteRequestReader, ConferenceInviteRequest>({
        {"missing guid", "<conferenceInvite xmlns='" + NS + "' preferredLanguage='en' x='y'/>",
         "Unknown attribute x in conference invite request\n"},
        {"foreign root", "<conferenceInvite configuredGuid='" + g + "'/>",
         "Unexpected element when parsing conference invite request\n"},
    });
    expectRequestRefusals<AddConferenceParticipantRequestReader, AddConferenceParticipantRequest>({
        {"bad guid", "<addConferenceParticipant xmlns='" + NS + "' instanceGuid='{" + g + "}'/>",
         ""},
        {"foreign root", "<addConferenceParticipant xmlns='urn:other'/>",
         "Unexpected element when parsing AddConferenceParticipantRequest\n"},
    });
    expectRequestRefusals<ConferenceCreateRequestReader, ConferenceCreateRequest>({
        {"element beside the parameters",
         "<conferenceCreate xmlns='" + NS + "'><conference name='a'/><extra/><more/>" +
             "</conferenceCreate>",
         "Unexpected element when parsing ConferenceCreateRequest\n"},
        {"meetroom guid that does not parse",
         "<conferenceCreate xmlns='" + NS + "'><conference name='a'><meetroom guid='x'/>" +
             "</conference></conferenceCreate>",
         "Invalid guid x in conference parameters\n"},
        {"foreign root", "<conferenceCreate/>",
         "Unexpected element when parsing ConferenceCreateRequest\n"},
    });
}

TEST(ConferenceMessages, TheLastGuidAttributeCounts)
{
    // The attribute is matched by local name, so a prefixed twin is a second occurrence.
    InstantiateConferenceRequestReader reader;
    parse(&reader, "<instantiate xmlns='" + NS + "' xmlns:p='urn:p' p:configuredGuid='bad' " +
                       "configuredGuid='" + guidText(7) + "'/>");
    InstantiateConferenceRequest read;
    ASSERT_TRUE(reader.getRequest(&read));
    EXPECT_TRUE(sameRecord(read, InstantiateConferenceRequest{guidOf(7)}));
}

TEST(ConferenceMessages, TypeWordCaseRules)
{
    struct Case
    {
        const char* title;
        std::string attributes;
        bool accepted;
        CONFERENCE_TYPE type;
        bool canAddRemove;
    } cases[] = {
        {"exact type word", "type='adHoc'", true, CONFERENCE_TYPE_AD_HOC, false},
        {"type word in other case", "type='adhoc'", false, CONFERENCE_TYPE_NONE, false},
        {"type word in capitals", "type='MEETME'", false, CONFERENCE_TYPE_NONE, false},
        {"empty type word", "type=''", false, CONFERENCE_TYPE_NONE, false},
        {"no type", "", false, CONFERENCE_TYPE_NONE, false},
        {"flag in capitals", "type='meetme' canAddRemove='TRUE'", true, CONFERENCE_TYPE_MEETME,
         true},
        {"flag in mixed case", "type='meetme' canAddRemove='True'", true, CONFERENCE_TYPE_MEETME,
         true},
        {"flag not true", "type='meetme' canAddRemove='1'", true, CONFERENCE_TYPE_MEETME, false},
    };
    for (const Case& c : cases) {
        ConferenceListEntryReader reader;
        parse(&reader, "<conferenceListEntry xmlns='" + NS + "' configuredGuid='" + guidText(1) +
                           "' " + c.attributes + "/>");
        ConferenceListEntry entry{};
        ASSERT_EQ(reader.getEntry(&entry), c.accepted) << c.title;
        if (c.accepted) {
            EXPECT_EQ(entry.m_type, c.type) << c.title;
            EXPECT_EQ(entry.m_canAddRemove, c.canAddRemove) << c.title;
        }
    }

    // Invitation type words of a participant request are matched ignoring case.
    struct TypeCase
    {
        const char* word;
        INVITATION_TYPE type;
    } typeCases[] = {{"SIP", INVITATION_TYPE_SIP},     {"Email", INVITATION_TYPE_EMAIL},
                     {"xmpp", INVITATION_TYPE_XMPP},   {"pHoNe", INVITATION_TYPE_PHONE},
                     {"fax", INVITATION_TYPE_UNKNOWN}, {"", INVITATION_TYPE_UNKNOWN}};
    for (const TypeCase& c : typeCases) {
        AddConferenceParticipantRequestReader reader;
        parse(&reader, "<addConferenceParticipant xmlns='" + NS + "' instanceGuid='" + guidText(1) +
                           "' type='" + c.word + "'/>");
        AddConferenceParticipantRequest read{};
        ASSERT_TRUE(reader.getRequest(&read)) << c.word;
        EXPECT_EQ(read.m_type, c.type) << c.word;
    }
}

TEST(ConferenceMessages, ListEntryRefusals)
{
    const std::string open = "<conferenceListEntry xmlns='" + NS + "' configuredGuid='" +
                             guidText(1) + "' type='meetme' pubsub='p'";
    conftest::expectRefusals<ConferenceListEntryReader, ConferenceListEntry>(
        {
            {"meetroom child without a guid", open + "><meetroom/></conferenceListEntry>", ""},
            {"meetroom guid that does not parse",
             open + "><meetroom guid='x' other='1'/></conferenceListEntry>", ""},
            {"other child", open + "><room guid='" + guidText(2) + "'/></conferenceListEntry>",
             "Unexpected element when parsing ConferenceListEntry\n"},
            {"missing configured guid",
             "<conferenceListEntry xmlns='" + NS + "' type='meetme' size='3'/>",
             "Unknown attribute size in conference list entry\n"},
            {"foreign root", "<conferenceEntry xmlns='" + NS + "'/>",
             "Unexpected element when parsing ConferenceListEntry\n"},
            {"cut inside the entry", open + "><meetroom guid='" + guidText(2) + "'/>", ""},
        },
        [](const ConferenceListEntryReader& reader, ConferenceListEntry* entry) {
            return reader.getEntry(entry);
        });

    // A meetroom child in any namespace is read.
    ConferenceListEntryReader reader;
    parse(&reader,
          open + "><meetroom xmlns='urn:x' guid='" + guidText(2) + "'/></conferenceListEntry>");
    ConferenceListEntry entry{};
    ASSERT_TRUE(reader.getEntry(&entry));
    ZvGuid meetroom = guidOf(2);
    EXPECT_TRUE(zv_guids_equal(&entry.m_meetroomGuid, &meetroom));

    // An entry written with type 0 is refused when read back.
    ListSplitter list;
    parse(&list, writeList("s", {listEntry("x", CONFERENCE_TYPE_NONE, 1)}));
    EXPECT_EQ(list.m_accepted, std::vector<bool>{false});
}

TEST(ConferenceMessages, TextsAreCutAtCapacityLessOne)
{
    AddConferenceParticipantRequestReader reader;
    parse(&reader, "<addConferenceParticipant xmlns='" + NS + "' instanceGuid='" + guidText(1) +
                       "' uri='" + std::string(300, 'u') + "'/>");
    AddConferenceParticipantRequest add;
    ASSERT_TRUE(reader.getRequest(&add));
    EXPECT_EQ(std::string(add.m_uri), std::string(255, 'u'));

    ConferenceInviteRequestReader inviteReader;
    parse(&inviteReader, "<conferenceInvite xmlns='" + NS + "' configuredGuid='" + guidText(1) +
                             "' preferredLanguage='abcdefghijklmnopq'/>");
    ConferenceInviteRequest invite;
    ASSERT_TRUE(inviteReader.getRequest(&invite));
    EXPECT_STREQ(invite.m_preferredLanguage, "abcdefghijklmno");
}

TEST(ConferenceMessages, TruncatedDocumentsYieldNothing)
{
    ConferenceListEntry entry = listEntry("Room", CONFERENCE_TYPE_CONFIGURED, 4);
    entry.m_meetroomGuid = guidOf(5);
    std::string xml =
        zvmsgtest::writeWith([&](TextBuffer<char>* out) { writeConferenceListEntry(out, &entry); });
    // The entry element is written without its own namespace: read it inside one.
    xml.insert(std::string("<conferenceListEntry").size(), " xmlns=\"" + NS + "\"");
    captureOutput([&] {
        zvmsgtest::sweepPrefixes<ConferenceListEntryReader>(
            xml, [] { return new ConferenceListEntryReader(); },
            [](ConferenceListEntryReader* reader, size_t length) {
                ConferenceListEntry read{};
                EXPECT_FALSE(reader->getEntry(&read)) << "prefix " << length;
            });
        ConferenceCreateRequest create{};
        create.m_parameters.m_meetroom = guidOf(6);
        zvmsgtest::sweepPrefixes<ConferenceCreateRequestReader>(
            writeRecord(writeConferenceCreateRequest, create),
            [] { return new ConferenceCreateRequestReader(); },
            [](ConferenceCreateRequestReader* reader, size_t length) {
                ConferenceCreateRequest read{};
                EXPECT_FALSE(reader->getRequest(&read)) << "prefix " << length;
            });
    });
    ConferenceListEntryReader whole;
    parse(&whole, xml);
    ConferenceListEntry read{};
    ASSERT_TRUE(whole.getEntry(&read));
    EXPECT_TRUE(sameRecord(read, entry));
}

} // namespace
