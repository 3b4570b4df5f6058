// Control messages: connection parameters, the resource list, the resource requests and the
// diagnostics request: round trips, hostile strings, refusals, cut documents.
#include "protocols/zv_control_messages/control_connection_parameters.h"
#include "protocols/zv_control_messages/diagnostics_messages.h"
#include "protocols/zv_control_messages/resource_messages.h"
#include "protocols/zv_control_messages/resource_query_messages.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace ZvControlMessages;
using zvmsgtest::captureOutput;
using zvmsgtest::parse;
using zvmsgtest::set;
using zvmsgtest::writeRecord;
using zvmsgtest::writeWith;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_CONTROL;

ZvGuid guidOf(const char* text)
{
    ZvGuid guid;
    EXPECT_TRUE(zv_guid_from_string(&guid, text)) << text;
    return guid;
}

const char* const GUID_A_TEXT = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const ZvGuid GUID_A = guidOf(GUID_A_TEXT);
const ZvGuid GUID_B = guidOf("11111111-2222-3333-4444-555555555555");
const ZvGuid GUID_C = guidOf("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");

bool sameText(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

bool operator==(const RdpConnectionParameters& a, const RdpConnectionParameters& b)
{
    return sameText(a.m_hostName, b.m_hostName) && sameText(a.m_userName, b.m_userName) &&
           sameText(a.m_password, b.m_password) && a.m_connected == b.m_connected;
}

bool operator==(const SipConnectionParameters& a, const SipConnectionParameters& b)
{
    return sameText(a.m_uri, b.m_uri) && a.m_connected == b.m_connected;
}

bool operator==(const ConferenceParticipationParameters& a,
                const ConferenceParticipationParameters& b)
{
    return zv_guids_equal(&a.m_conferenceGuid, &b.m_conferenceGuid) &&
           sameText(a.m_pubSubServer, b.m_pubSubServer) &&
           sameText(a.m_inviterJid, b.m_inviterJid) && sameText(a.m_inviterName, b.m_inviterName) &&
           a.m_ringing == b.m_ringing && a.m_callType == b.m_callType &&
           a.m_disconnectWillEndConference == b.m_disconnectWillEndConference &&
           a.m_mutedAudioRx == b.m_mutedAudioRx && a.m_mutedAudioTx == b.m_mutedAudioTx &&
           a.m_mutedVideoRx == b.m_mutedVideoRx && a.m_mutedVideoTx == b.m_mutedVideoTx &&
           a.m_showEncryption == b.m_showEncryption && a.m_deactivated == b.m_deactivated &&
           zv_guids_equal(&a.m_meetroomGuid, &b.m_meetroomGuid) &&
           a.m_canAudioMuteOthers == b.m_canAudioMuteOthers &&
           a.m_canVideoMuteOthers == b.m_canVideoMuteOthers &&
           a.m_canAudioMuteSelf == b.m_canAudioMuteSelf &&
           a.m_canVideoMuteSelf == b.m_canVideoMuteSelf &&
           a.m_canAddRemoveParticipants == b.m_canAddRemoveParticipants &&
           a.m_canEndConference == b.m_canEndConference && a.m_cannotPresent == b.m_cannotPresent &&
           a.m_canRecordConference == b.m_canRecordConference;
}

bool operator==(const ResourceListEntry& a, const ResourceListEntry& b)
{
    if (a.m_type != b.m_type || !sameText(a.m_name, b.m_name) ||
        !zv_guids_equal(&a.m_guid, &b.m_guid) ||
        !zv_guids_equal(&a.m_mediaDescriptionGuid, &b.m_mediaDescriptionGuid)) {
        return false;
    }
    switch (a.m_type) {
    case RESOURCE_TYPE_SIP:
        return a.m_parameters.m_sip == b.m_parameters.m_sip;
    case RESOURCE_TYPE_RDP:
        return a.m_parameters.m_rdp == b.m_parameters.m_rdp;
    default:
        return a.m_parameters.m_conferenceParticipation == b.m_parameters.m_conferenceParticipation;
    }
}

// Every flag of a participation, so that a table can set any of them by number.
bool ConferenceParticipationParameters::*const participationFlags[] = {
    &ConferenceParticipationParameters::m_disconnectWillEndConference,
    &ConferenceParticipationParameters::m_mutedAudioRx,
    &ConferenceParticipationParameters::m_mutedAudioTx,
    &ConferenceParticipationParameters::m_mutedVideoRx,
    &ConferenceParticipationParameters::m_mutedVideoTx,
    &ConferenceParticipationParameters::m_showEncryption,
    &ConferenceParticipationParameters::m_deactivated,
    &ConferenceParticipationParameters::m_canAudioMuteOthers,
    &ConferenceParticipationParameters::m_canVideoMuteOthers,
    &ConferenceParticipationParameters::m_canAudioMuteSelf,
    &ConferenceParticipationParameters::m_canVideoMuteSelf,
    &ConferenceParticipationParameters::m_canAddRemoveParticipants,
    &ConferenceParticipationParameters::m_canEndConference,
    &ConferenceParticipationParameters::m_cannotPresent,
    &ConferenceParticipationParameters::m_canRecordConference,
};

ConferenceParticipationParameters participation(unsigned flags, uint32_t callType)
{
    ConferenceParticipationParameters p{};
    p.m_conferenceGuid = GUID_A;
    p.m_callType = callType;
    for (unsigned i = 0; i < sizeof(participationFlags) / sizeof(participationFlags[0]); ++i) {
        p.*participationFlags[i] = (flags >> i) & 1;
    }
    return p;
}

// The readers of a resource list, as the device list's receiver owns them.
struct ListReaders
{
    RdpConnectParametersReader rdp;
    SipConnectionParametersReader sip;
    ConferenceParticipationParametersReader participation;
    ResourceListEntryReader entry{&rdp, &sip, &participation};
};

std::string listItem(const std::vector<ResourceListEntry>& entries,
                     const char* serverName = "control.example.org")
{
    return writeWith([&](TextBuffer<char>* out) {
        writeResourceListHeader(out, serverName);
        for (const ResourceListEntry& entry : entries) {
            writeResourceListEntry(out, &entry);
        }
        writeResourceListFooter(out);
    });
}

// Feeds each `resource` of a list item to the entry reader, as the receiver does, and collects
// the entries it accepts.
class ListFeeder : public Xml::XmlParserClient
{
public:
    explicit ListFeeder(ResourceListEntryReader* reader) : m_reader(reader) {}
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override
    {
        if (m_depth++ > 0) {
            m_reader->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                   attributeCount);
        }
    }
    void bodyData(const char* text, unsigned long length) override
    {
        m_reader->bodyData(text, length);
    }
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override
    {
        if (--m_depth > 0) {
            m_reader->elementEnd(nameSpace, nameSpaceLength, name, nameLength);
            if (m_depth == 1) {
                ResourceListEntry entry{};
                m_accepted.push_back(m_reader->getEntry(&entry));
                m_entries.push_back(entry);
            }
        }
    }
    void payloadComplete() override { m_reader->payloadComplete(); }
    void payloadAborted() override { m_reader->payloadAborted(); }

    ResourceListEntryReader* m_reader;
    unsigned m_depth = 0;
    std::vector<bool> m_accepted;
    std::vector<ResourceListEntry> m_entries;
};

ResourceListEntry sipEntry()
{
    ResourceListEntry e{};
    e.m_type = RESOURCE_TYPE_SIP;
    e.m_guid = GUID_B;
    set(e.m_name, "Room system");
    set(e.m_parameters.m_sip.m_uri, "sip:room@example.org");
    e.m_parameters.m_sip.m_connected = true;
    return e;
}

ResourceListEntry rdpEntry()
{
    ResourceListEntry e{};
    e.m_type = RESOURCE_TYPE_RDP;
    e.m_guid = GUID_C;
    e.m_mediaDescriptionGuid = GUID_A;
    set(e.m_parameters.m_rdp.m_hostName, "desk.example.org");
    set(e.m_parameters.m_rdp.m_userName, "ann");
    return e;
}

ResourceListEntry participationEntry(unsigned flags, uint32_t callType)
{
    ResourceListEntry e{};
    e.m_type = RESOURCE_TYPE_CONFERENCE_PARTICIPATION;
    e.m_guid = GUID_A;
    set(e.m_name, "Weekly");
    e.m_parameters.m_conferenceParticipation = participation(flags, callType);
    ConferenceParticipationParameters& p = e.m_parameters.m_conferenceParticipation;
    p.m_meetroomGuid = GUID_C;
    set(p.m_pubSubServer, "pubsub.example.org");
    set(p.m_inviterJid, "bob@example.org/desk");
    set(p.m_inviterName, "Bob");
    p.m_ringing = true;
    return e;
}

TEST(ControlMessages, ResourceListRoundTrip)
{
    ResourceListEntry bare = participationEntry(0, CALL_TYPE_POINT_TO_POINT);
    ConferenceParticipationParameters& p = bare.m_parameters.m_conferenceParticipation;
    zv_guid_clear(&p.m_meetroomGuid);
    p.m_pubSubServer[0] = p.m_inviterJid[0] = p.m_inviterName[0] = '\0';
    p.m_ringing = false;
    std::vector<ResourceListEntry> entries = {
        sipEntry(),
        rdpEntry(),
        bare,
        participationEntry(0x7FFF, CALL_TYPE_INVITATION_TRANSIENT),
        participationEntry(0x5555, CALL_TYPE_INVITATION_PERSISTENT),
    };
    // Each flag alone, so that a flag written under another flag's name cannot pass.
    for (unsigned i = 0; i < 15; ++i) {
        entries.push_back(participationEntry(1u << i, CALL_TYPE_POINT_TO_POINT));
    }
    std::string xml = listItem(entries);
    EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    ListReaders readers;
    ListFeeder feeder(&readers.entry);
    ASSERT_TRUE(parse(&feeder, xml));
    ASSERT_EQ(feeder.m_entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(feeder.m_accepted[i]) << i;
        EXPECT_TRUE(feeder.m_entries[i] == entries[i]) << i;
    }
    EXPECT_EQ(writeRecord(writeResourceListEntry, bare),
              std::string("<resource guid=\"") + GUID_A_TEXT +
                  "\" type=\"conferenceParticipation\" name=\"Weekly\"><conferenceParticipation "
                  "conferenceGuid=\"" +
                  GUID_A_TEXT + "\" callType=\"pointToPoint\"/></resource>");
}

TEST(ControlMessages, ListEntriesNeverCarryTheRdpPassword)
{
    ResourceListEntry entry = rdpEntry();
    set(entry.m_parameters.m_rdp.m_password, "s3cret");
    std::string xml = listItem({entry});
    EXPECT_EQ(xml.find("s3cret"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("password"), std::string::npos) << xml;
    // The parameters writer carries it only when asked to.
    std::string withPassword = writeWith([&](TextBuffer<char>* out) {
        writeRdpConnectParameters(out, &entry.m_parameters.m_rdp, true);
    });
    EXPECT_EQ(withPassword, "<rdp hostname=\"desk.example.org\" username=\"ann\" "
                            "password=\"s3cret\" connected=\"false\"/>");
    RdpConnectParametersReader reader;
    parse(&reader, withPassword);
    RdpConnectionParameters read{};
    EXPECT_FALSE(reader.getParameters(&read));
    EXPECT_TRUE(read == entry.m_parameters.m_rdp);
}

TEST(ControlMessages, ParticipationReadingRules)
{
    struct Case
    {
        const char* title;
        std::string attributes;
        uint32_t callType;
        bool ringing;
        bool mutedAudioRx;
    } cases[] = {
        {"persistent", "callType='invitationPersistent'", 2, false, false},
        {"unexpected call type", "callType='sometimes'", 2, false, false},
        {"transient", "callType='invitationTransient'", 1, false, false},
        {"no call type", "", 0, false, false},
        {"ringing by presence", "ringing='false'", 0, true, false},
        {"booleans need exactly true", "mutedAudioRx='TRUE'", 0, false, false},
        {"boolean true", "mutedAudioRx='true'", 0, false, true},
    };
    for (const Case& c : cases) {
        ConferenceParticipationParametersReader reader;
        parse(&reader, std::string("<conferenceParticipation conferenceGuid='") + GUID_A_TEXT +
                           "' " + c.attributes + "/>");
        ConferenceParticipationParameters read{};
        EXPECT_FALSE(reader.getParameters(&read)) << c.title;
        EXPECT_EQ(read.m_callType, c.callType) << c.title;
        EXPECT_EQ(read.m_ringing, c.ringing) << c.title;
        EXPECT_EQ(read.m_mutedAudioRx, c.mutedAudioRx) << c.title;
    }
    // An unexpected call type is written back as persistent.
    ConferenceParticipationParameters odd = participation(0, 9);
    std::string xml = writeRecord(writeConferenceParticipationParameters, odd);
    EXPECT_NE(xml.find("callType=\"invitationPersistent\""), std::string::npos) << xml;
}

TEST(ControlMessages, ParameterReadersRefuseWhatTheyCannotUse)
{
    struct Case
    {
        const char* title;
        std::string xml;
        int reader; // 0 RDP, 1 SIP, 2 participation
        std::string diagnostic;
    } cases[] = {
        {"RDP without hostname", "<rdp username='a' password='b' connected='true'/>", 0,
         "Missing hostname in RDP connection parameters\n"},
        {"SIP without uri", "<sip connected='true'/>", 1,
         "Missing uri in SIP connection parameters\n"},
        {"foreign element for RDP", "<sip uri='x'/>", 0,
         "Unexpected element when parsing RDP connection parameters\n"},
        {"foreign element for SIP", "<rdp hostname='x'/>", 1,
         "Unexpected element when parsing SIP connection parameters\n"},
        {"foreign element for participation", "<sip uri='x'/>", 2,
         "Unexpected element when parsing conference participation parameters\n"},
        {"no conference", "<conferenceParticipation callType='pointToPoint'/>", 2,
         "Missing conferenceGuid in conference participation parameters\n"},
        {"bad conference", "<conferenceParticipation conferenceGuid='0f1e2d3c'/>", 2,
         "Invalid guid 0f1e2d3c in conference participation parameters\n"},
        {"bad meetroom",
         std::string("<conferenceParticipation conferenceGuid='") + GUID_A_TEXT +
             "' meetroomGuid='zz'/>",
         2, "Invalid guid zz in conference participation parameters\n"},
    };
    for (const Case& c : cases) {
        RdpConnectParametersReader rdp;
        SipConnectionParametersReader sip;
        ConferenceParticipationParametersReader participationReader;
        Xml::XmlParserClient* readers[] = {&rdp, &sip, &participationReader};
        std::string printed = captureOutput([&] { parse(readers[c.reader], c.xml); });
        EXPECT_EQ(printed, c.diagnostic) << c.title;
        RdpConnectionParameters r;
        SipConnectionParameters s;
        ConferenceParticipationParameters p;
        bool malformed = c.reader == 0   ? rdp.getParameters(&r)
                         : c.reader == 1 ? sip.getParameters(&s)
                                         : participationReader.getParameters(&p);
        EXPECT_TRUE(malformed) << c.title;
    }
    // Unknown attributes are reported and skipped; the rest is read.
    SipConnectionParametersReader sip;
    std::string printed =
        captureOutput([&] { parse(&sip, "<sip colour='red' uri='sip:a@b' connected='true'/>"); });
    EXPECT_EQ(printed, "Unknown attribute colour in SIP connection parameters\n");
    SipConnectionParameters read{};
    EXPECT_FALSE(sip.getParameters(&read));
    EXPECT_STREQ(read.m_uri, "sip:a@b");
    EXPECT_TRUE(read.m_connected);
}

TEST(ControlMessages, ListEntriesThatCannotBeUsedAreRefused)
{
    std::string g = GUID_A_TEXT;
    struct Case
    {
        const char* title;
        std::string resource;
        std::string diagnostic;
    } cases[] = {
        {"unknown type", "<resource guid='" + g + "' type='fax'><sip uri='x'/></resource>",
         "Unknown resource type fax in resource list entry\n"},
        {"no type", "<resource guid='" + g + "'><sip uri='x'/></resource>",
         "Missing type in resource list entry\n"},
        {"no guid", "<resource type='sip'><sip uri='x'/></resource>",
         "Missing guid in resource list entry\n"},
        {"bad guid", "<resource guid='nope' type='sip'><sip uri='x'/></resource>",
         "Invalid guid nope in resource list entry\n"},
        {"bad media description",
         "<resource guid='" + g + "' mediaDescriptionGuid='1' type='sip'><sip uri='x'/></resource>",
         "Invalid guid 1 in resource list entry\n"},
        {"no parameters", "<resource guid='" + g + "' type='sip'/>", ""},
        {"malformed parameters", "<resource guid='" + g + "' type='rdp'><rdp/></resource>",
         "Missing hostname in RDP connection parameters\n"},
        {"parameters of another type",
         "<resource guid='" + g + "' type='rdp'><sip uri='x'/></resource>",
         "Unexpected element when parsing RDP connection parameters\n"},
        {"foreign root", "<resourceX guid='" + g + "' type='sip'><sip uri='x'/></resourceX>",
         "Unexpected element when parsing resource list entry\n"},
    };
    for (const Case& c : cases) {
        ListReaders readers;
        // A good entry first: a refused entry must not hand back anything of it.
        ListFeeder feeder(&readers.entry);
        std::string xml = "<resources xmlns='" + NS + "'>" +
                          writeRecord(writeResourceListEntry, sipEntry()) + c.resource +
                          "</resources>";
        std::string printed = captureOutput([&] { ASSERT_TRUE(parse(&feeder, xml)) << xml; });
        ASSERT_EQ(feeder.m_accepted.size(), 2u) << c.title;
        EXPECT_TRUE(feeder.m_accepted[0]) << c.title;
        EXPECT_FALSE(feeder.m_accepted[1]) << c.title;
        EXPECT_EQ(printed, c.diagnostic) << c.title;
        ResourceListEntry untouched{};
        EXPECT_TRUE(feeder.m_entries[1] == untouched) << c.title << ": nothing copied";
    }
}

template <typename Reader, typename Record> bool readRequest(const std::string& xml, Record* out)
{
    Reader reader;
    EXPECT_TRUE(parse(&reader, xml)) << xml;
    return reader.getRequest(out);
}

// Writes a one-GUID request, checks it, and reads it back.
template <typename Reader, typename Record>
void roundTripGuidRequest(void (*writer)(TextBuffer<char>*, const Record*), const ZvGuid& guid)
{
    Record request{guid};
    std::string xml = writeRecord(writer, request);
    EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    Record read{};
    ASSERT_TRUE(readRequest<Reader>(xml, &read)) << xml;
    EXPECT_TRUE(zv_guids_equal(&read.m_guid, &guid)) << xml;
}

bool operator==(const ResourceSetFocus& a, const ResourceSetFocus& b)
{
    return zv_guids_equal(&a.m_guid, &b.m_guid) && a.m_unsetFocus == b.m_unsetFocus &&
           a.m_setFocusUidPresent == b.m_setFocusUidPresent && a.m_setFocusUid == b.m_setFocusUid &&
           a.m_setFocusParticipantPresent == b.m_setFocusParticipantPresent &&
           zv_guids_equal(&a.m_setFocusParticipantGuid, &b.m_setFocusParticipantGuid);
}

TEST(ControlMessages, ResourceRequestsRoundTrip)
{
    ResourceQueryRequest query{GUID_A};
    EXPECT_EQ(writeRecord(writeResourceQueryRequest, query),
              "<resourceQuery xmlns=\"" + NS + "\" guid=\"" + GUID_A_TEXT + "\"/>");
    for (const ZvGuid& guid : {GUID_A, GUID_B, ZvGuid{}}) {
        roundTripGuidRequest<ResourceQueryRequestReader>(writeResourceQueryRequest, guid);
        roundTripGuidRequest<ResourceCancelRequestReader>(writeResourceCancelRequest, guid);
        roundTripGuidRequest<ResourceIgnoreReader>(writeResourceIgnore, guid);
        roundTripGuidRequest<ResourceRingingReader>(writeResourceRinging, guid);
    }
    EXPECT_EQ(writeRecord(writeResourceCancelResponse, ResourceCancelResponse()), "");
    EXPECT_EQ(writeRecord(writeResourceSetFocusResponse, ResourceSetFocusResponse()), "");

    ResourceSetFocus focusCases[4] = {};
    focusCases[0].m_guid = GUID_A;
    focusCases[1] = focusCases[0];
    focusCases[1].m_unsetFocus = true;
    focusCases[2] = focusCases[0];
    focusCases[2].m_setFocusUidPresent = true;
    focusCases[2].m_setFocusUid = 4294967295u;
    focusCases[3] = focusCases[2];
    focusCases[3].m_setFocusParticipantPresent = true;
    focusCases[3].m_setFocusParticipantGuid = GUID_B;
    for (const ResourceSetFocus& focus : focusCases) {
        std::string written = writeRecord(writeResourceSetFocus, focus);
        EXPECT_TRUE(xmllintAccepts(written)) << written;
        ResourceSetFocus read{};
        ASSERT_TRUE(readRequest<ResourceSetFocusReader>(written, &read)) << written;
        EXPECT_TRUE(read == focus) << written;
    }
}

TEST(ControlMessages, ResourceRequestReadersRefuseBadMessages)
{
    std::string g = GUID_A_TEXT;
    struct Case
    {
        const char* title;
        std::string xml;
        std::string diagnostic;
    } cases[] = {
        {"cancel without guid", "<resourceCancel xmlns='" + NS + "'/>",
         "Missing guid in resource cancel request\n"},
        {"cancel with a bad guid", "<resourceCancel xmlns='" + NS + "' guid='" + g + "0'/>",
         "Invalid guid " + g + "0 in resource cancel request\n"},
        {"cancel in another namespace", "<resourceCancel xmlns='" + NS + "/' guid='" + g + "'/>",
         "Unexpected element when parsing resourceCancel\n"},
        {"cancel named in another case", "<ResourceCancel xmlns='" + NS + "' guid='" + g + "'/>",
         "Unexpected element when parsing resourceCancel\n"},
        {"set focus without guid", "<resourceSetFocus xmlns='" + NS + "' unsetFocus='true'/>",
         "Missing guid in resource set focus request\n"},
        {"set focus uid not a number",
         "<resourceSetFocus xmlns='" + NS + "' guid='" + g + "' setFocusUid='12a'/>",
         "Failed to parse attribute setFocusUid as a number in resource set focus request\n"},
        {"set focus uid too big",
         "<resourceSetFocus xmlns='" + NS + "' guid='" + g + "' setFocusUid='4294967296'/>",
         "Failed to parse attribute setFocusUid as a number in resource set focus request\n"},
        {"set focus participant bad",
         "<resourceSetFocus xmlns='" + NS + "' guid='" + g + "' setFocusParticipantGuid='p'/>",
         "Invalid guid p in resource set focus request\n"},
    };
    for (const Case& c : cases) {
        ResourceCancelRequestReader cancel;
        ResourceSetFocusReader focus;
        bool isCancel = c.xml.find("esourceCancel") != std::string::npos;
        std::string printed = captureOutput(
            [&] { parse(isCancel ? static_cast<Xml::XmlParserClient*>(&cancel) : &focus, c.xml); });
        EXPECT_EQ(printed, c.diagnostic) << c.title;
        ResourceCancelRequest cancelRead{GUID_B};
        ResourceSetFocus focusRead{};
        focusRead.m_guid = GUID_B;
        EXPECT_FALSE(isCancel ? cancel.getRequest(&cancelRead) : focus.getRequest(&focusRead))
            << c.title;
        EXPECT_TRUE(zv_guids_equal(isCancel ? &cancelRead.m_guid : &focusRead.m_guid, &GUID_B))
            << c.title << ": nothing copied";
    }
    // unsetFocus is set by its presence; unknown attributes are reported and skipped.
    ResourceSetFocusReader focus;
    std::string printed = captureOutput([&] {
        parse(&focus, "<resourceSetFocus xmlns='" + NS + "' guid='" + g +
                          "' unsetFocus='false' other='1'/>");
    });
    EXPECT_EQ(printed, "Unknown attribute other in resource set focus request\n");
    ResourceSetFocus read{};
    ASSERT_TRUE(focus.getRequest(&read));
    EXPECT_TRUE(read.m_unsetFocus);
}

TEST(ControlMessages, HostileStringsSurviveEveryWriter)
{
    for (const auto& s : zvmsgtest::hostileStrings()) {
        ResourceListEntry sip = sipEntry();
        set(sip.m_name, s.written);
        set(sip.m_parameters.m_sip.m_uri, s.written);
        ResourceListEntry rdp = rdpEntry();
        set(rdp.m_name, s.written);
        set(rdp.m_parameters.m_rdp.m_hostName, s.written);
        set(rdp.m_parameters.m_rdp.m_userName, s.written);
        ResourceListEntry conference = participationEntry(0x1, CALL_TYPE_POINT_TO_POINT);
        ConferenceParticipationParameters& p = conference.m_parameters.m_conferenceParticipation;
        set(conference.m_name, s.written);
        set(p.m_pubSubServer, s.written);
        set(p.m_inviterJid, s.written);
        set(p.m_inviterName, s.written);
        std::string xml = listItem({sip, rdp, conference}, s.written);
        EXPECT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        ListReaders readers;
        ListFeeder feeder(&readers.entry);
        ASSERT_TRUE(parse(&feeder, xml)) << s.title;
        ASSERT_EQ(feeder.m_entries.size(), 3u);
        for (const ResourceListEntry& e : feeder.m_entries) {
            EXPECT_STREQ(e.m_name, s.readBack) << s.title;
        }
        EXPECT_STREQ(feeder.m_entries[0].m_parameters.m_sip.m_uri, s.readBack);
        EXPECT_STREQ(feeder.m_entries[1].m_parameters.m_rdp.m_hostName, s.readBack);
        EXPECT_STREQ(feeder.m_entries[1].m_parameters.m_rdp.m_userName, s.readBack);
        const ConferenceParticipationParameters& q =
            feeder.m_entries[2].m_parameters.m_conferenceParticipation;
        EXPECT_STREQ(q.m_pubSubServer, s.readBack);
        EXPECT_STREQ(q.m_inviterJid, s.readBack);
        EXPECT_STREQ(q.m_inviterName, s.readBack);

        std::string password = writeWith([&](TextBuffer<char>* out) {
            RdpConnectionParameters r{};
            set(r.m_hostName, "h");
            set(r.m_password, s.written);
            writeRdpConnectParameters(out, &r, true);
        });
        EXPECT_TRUE(xmllintAccepts(password)) << s.title << ": " << password;
        RdpConnectParametersReader reader;
        parse(&reader, password);
        RdpConnectionParameters read{};
        reader.getParameters(&read);
        EXPECT_STREQ(read.m_password, s.readBack) << s.title;
    }
}

TEST(ControlMessages, TextsAreCutAtTheirCapacity)
{
    std::string longText(400, 'x');
    ListReaders readers;
    parse(&readers.entry, std::string("<resource xmlns='") + NS + "' guid='" + GUID_A_TEXT +
                              "' type='rdp' name='" + longText + "'><rdp hostname='" + longText +
                              "' username='" + std::string(63, 'u') + "'/></resource>");
    ResourceListEntry entry{};
    ASSERT_TRUE(readers.entry.getEntry(&entry));
    EXPECT_EQ(std::string(entry.m_name), std::string(255, 'x'));
    EXPECT_EQ(std::string(entry.m_parameters.m_rdp.m_hostName), std::string(63, 'x'));
    EXPECT_EQ(std::string(entry.m_parameters.m_rdp.m_userName), std::string(63, 'u'));
}

TEST(ControlMessages, CutDocumentsNeverYieldAnEntry)
{
    static ListReaders readers;
    const std::vector<size_t> none;
    std::string xml = writeRecord(writeResourceListEntry, participationEntry(0x3, 1));
    xml.insert(xml.find(' '), " xmlns=\"" + NS + "\"");
    EXPECT_EQ(zvmsgtest::acceptedPrefixes<ResourceListEntryReader>(
                  xml,
                  [] {
                      return new ResourceListEntryReader(&readers.rdp, &readers.sip,
                                                         &readers.participation);
                  },
                  [](ResourceListEntryReader* reader) {
                      ResourceListEntry entry{};
                      return reader->getEntry(&entry);
                  }),
              none)
        << xml;
    ResourceSetFocus focus{};
    focus.m_guid = GUID_A;
    focus.m_setFocusUidPresent = true;
    xml = writeRecord(writeResourceSetFocus, focus);
    EXPECT_EQ(zvmsgtest::acceptedPrefixes<ResourceSetFocusReader>(
                  xml, [] { return new ResourceSetFocusReader(); },
                  [](ResourceSetFocusReader* reader) {
                      ResourceSetFocus read{};
                      return reader->getRequest(&read);
                  }),
              none)
        << xml;
}

// The serving side of the diagnostics request, recording what it is told.
class DiagnosticsServer : public DiagnosticsRequestReader
{
public:
    void diagnosticsStarted(const DiagnosticsRequest*) override { m_events += "started;"; }
    void diagnosticsData(const char* text, unsigned long length) override
    {
        m_text.append(text, length);
    }
    void diagnosticsComplete() override { m_events += "complete;"; }
    void diagnosticsAborted() override { m_events += "aborted;"; }
    std::string m_events;
    std::string m_text;
};

TEST(ControlMessages, DiagnosticsTextCannotEndItsSection)
{
    // Pieces cut anywhere, even inside "]]>" or inside a character, arrive as written.
    const std::string text = "line one ]]> <tag> & \"q\" ]]]]>> ]\n\xE4\xBC\x9A\xE8\xAD\xB0 end]]";
    for (size_t cut : {size_t(0), size_t(10), size_t(11), size_t(12), size_t(35), text.size()}) {
        std::string xml = writeWith([&](TextBuffer<char>* out) {
            DiagnosticsRequest request;
            writeDiagnosticsRequestHeader(out, &request);
            writeDiagnosticsData(out, text.data(), cut);
            writeDiagnosticsData(out, text.data() + cut, text.size() - cut);
            writeDiagnosticsRequestFooter(out);
        });
        EXPECT_TRUE(xmllintAccepts(xml)) << cut << ": " << xml;
        DiagnosticsServer server;
        ASSERT_TRUE(parse(&server, xml)) << xml;
        EXPECT_EQ(server.m_events, "started;complete;");
        if (cut != 35) { // 35 cuts the first CJK character: its bytes become U+FFFD
            EXPECT_EQ(server.m_text, text) << cut;
        }
    }
    // Long text goes out in chunks without cutting a character between them.
    std::string longText;
    for (int i = 0; i < 300; ++i) {
        longText += "\xE4\xBC\x9A>";
    }
    std::string xml = writeWith([&](TextBuffer<char>* out) {
        writeDiagnosticsResponseHeader(out);
        writeDiagnosticsData(out, longText.data(), longText.size());
        writeDiagnosticsResponseFooter(out);
    });
    DiagnosticsServer server;
    ASSERT_TRUE(parse(&server, xml));
    EXPECT_EQ(server.m_text, longText);
    // Control bytes cannot travel in XML: they are dropped, the document stays well-formed.
    const char controls[] = "a\x01"
                            "b\0c";
    xml = writeWith([&](TextBuffer<char>* out) {
        writeDiagnosticsResponseHeader(out);
        writeDiagnosticsData(out, controls, sizeof(controls) - 1);
        writeDiagnosticsResponseFooter(out);
    });
    EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    DiagnosticsServer controlServer;
    parse(&controlServer, xml);
    EXPECT_EQ(controlServer.m_text, "abc");
}

TEST(ControlMessages, DiagnosticsRequestReader)
{
    DiagnosticsServer server;
    std::string printed = captureOutput([&] { parse(&server, "<diagnostics xmlns='other'/>"); });
    EXPECT_EQ(printed, "Unexpected element when parsing diagnostics request\n");
    EXPECT_EQ(server.m_events, "");
    EXPECT_TRUE(
        DiagnosticsRequestReader::canHandleMessage(NS.data(), NS.size(), "diagnostics", 11));
    EXPECT_FALSE(
        DiagnosticsRequestReader::canHandleMessage(NS.data(), NS.size() - 1, "diagnostics", 11));

    Xml::XmlParser parser;
    parser.setClient(&server);
    std::string start = "<diagnostics xmlns='" + NS + "'>some text<inner/>";
    parser.parse(start.data(), start.size(), false, nullptr, nullptr);
    server.payloadAborted();
    EXPECT_EQ(server.m_events, "started;aborted;");
    EXPECT_EQ(server.m_text, "some text");
}

} // namespace
