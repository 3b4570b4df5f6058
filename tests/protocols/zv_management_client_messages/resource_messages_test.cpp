// Configured resources, media connections between resources and their parameters, participant
// removal and the TURN request: round trips, hostile strings, refusals, cut documents.
#include "protocols/zv_management_client_messages/configured_resource_messages.h"
#include "protocols/zv_management_client_messages/resource_connection_messages.h"
#include "protocols/zv_management_client_messages/resource_connection_parameters.h"
#include "protocols/zv_management_client_messages/turn_server_messages.h"
#include "protocols/zv_media_messages/media_stream_layout.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace ZvManagementClientMessages;
using zvmsgtest::captureOutput;
using zvmsgtest::parse;
using zvmsgtest::set;
using zvmsgtest::writeRecord;
using zvmsgtest::writeWith;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_MANAGEMENT_CLIENT;
const std::string G1 = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
const std::string G2 = "11111111-2222-3333-4444-555555555555";
const std::string G3 = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

ZvGuid guidOf(const std::string& text)
{
    ZvGuid guid;
    EXPECT_TRUE(zv_guid_from_string(&guid, text.c_str())) << text;
    return guid;
}

bool same(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

bool operator==(const ResourceConnectionParameters& a, const ResourceConnectionParameters& b)
{
    return a.m_layout == b.m_layout && a.m_mainVideo == b.m_mainVideo &&
           a.m_presentation == b.m_presentation && a.m_audioMute == b.m_audioMute &&
           a.m_videoMute == b.m_videoMute && a.m_alwaysCombineStreams == b.m_alwaysCombineStreams;
}

bool sameParameters(uint32_t type, const ResourceParameters& a, const ResourceParameters& b)
{
    if (type == RESOURCE_TYPE_SIP) {
        return same(a.m_sip.m_uri, b.m_sip.m_uri) && a.m_sip.m_numScreens == b.m_sip.m_numScreens;
    }
    return same(a.m_rdp.m_hostName, b.m_rdp.m_hostName) &&
           same(a.m_rdp.m_userName, b.m_rdp.m_userName) &&
           same(a.m_rdp.m_password, b.m_rdp.m_password);
}

bool operator==(const ResourceListEntry& a, const ResourceListEntry& b)
{
    if (!same(a.m_name, b.m_name) || !zv_guids_equal(&a.m_configuredGuid, &b.m_configuredGuid) ||
        a.m_activeGuidCount != b.m_activeGuidCount || a.m_type != b.m_type ||
        a.m_lastUsed != b.m_lastUsed || !sameParameters(a.m_type, a.m_parameters, b.m_parameters)) {
        return false;
    }
    for (uint32_t i = 0; i < a.m_activeGuidCount; ++i) {
        if (!zv_guids_equal(&a.m_activeGuids[i], &b.m_activeGuids[i])) {
            return false;
        }
    }
    return true;
}

ResourceConnectionParameters connectionParameters(int32_t layout, unsigned flags)
{
    ResourceConnectionParameters p{};
    p.m_layout = layout;
    p.m_mainVideo = flags & 1;
    p.m_presentation = flags & 2;
    p.m_audioMute = flags & 4;
    p.m_videoMute = flags & 8;
    p.m_alwaysCombineStreams = flags & 16;
    return p;
}

ResourceConnectionParameters readConnectionParameters(const std::string& xml)
{
    ResourceConnectionParameters read = connectionParameters(9, 31);
    ResourceConnectionParametersParser parser;
    bool malformed = false;
    parser.setParameters(&read, &malformed);
    EXPECT_TRUE(parse(&parser, xml)) << xml;
    EXPECT_FALSE(malformed);
    return read;
}

TEST(ResourceMessages, ConnectionParametersWithEveryLayout)
{
    struct Case
    {
        int32_t layout;
        const char* name; // as written; null when no layout attribute is written
    } cases[] = {
        {0, nullptr},    {1, "All equal"}, {2, "Speaker only"},
        {3, "Overlaid"}, {4, "Stacked"},   {5, "Presentation"},
        {6, "Combined"}, {7, ""},          {-1, ""},
    };
    for (const Case& c : cases) {
        for (unsigned flags : {1u, 31u, 0x15u, 0x0Bu}) {
            ResourceConnectionParameters p = connectionParameters(c.layout, flags);
            std::string xml = writeRecord(writeResourceConnectionParameters, p);
            if (flags == 31) { // the other flag sets only change "true" to "false"
                EXPECT_TRUE(xmllintAccepts(xml)) << xml;
            }
            std::string attribute = c.name ? std::string(" layout=\"") + c.name + "\"" : "";
            EXPECT_EQ(xml, std::string("<connectionParameters><video mute=\"") +
                               (flags & 8 ? "true" : "false") + "\" main=\"true\"" + attribute +
                               " presentation=\"" + (flags & 2 ? "true" : "false") +
                               "\" alwaysCombineStreams=\"" + (flags & 16 ? "true" : "false") +
                               "\"/><audio mute=\"" + (flags & 4 ? "true" : "false") +
                               "\"/></connectionParameters>");
            // Names outside the table read back as no layout.
            ResourceConnectionParameters expected = p;
            expected.m_layout = c.layout >= 0 && c.layout <= 6 ? c.layout : 0;
            EXPECT_TRUE(readConnectionParameters(xml) == expected) << xml;
        }
    }
    // Without main video the layout is not written.
    ResourceConnectionParameters notMain = connectionParameters(4, 0);
    std::string xml = writeRecord(writeResourceConnectionParameters, notMain);
    EXPECT_EQ(xml.find("layout"), std::string::npos) << xml;
    EXPECT_TRUE(readConnectionParameters(xml) == connectionParameters(0, 0));
}

TEST(ResourceMessages, ConnectionParametersReadingRules)
{
    std::string printed;
    ResourceConnectionParameters read;
    printed = captureOutput([&] {
        read = readConnectionParameters(
            "<connectionParameters><video main='TRUE' mute='True' layout='combined' "
            "presentation='yes' alwaysCombineStreams='tRuE'/><audio mute='TRUE'/><extra/>"
            "</connectionParameters>");
    });
    EXPECT_TRUE(read.m_mainVideo);
    EXPECT_TRUE(read.m_videoMute);
    EXPECT_EQ(read.m_layout, 0) << "layout names are case-sensitive";
    EXPECT_FALSE(read.m_presentation);
    EXPECT_TRUE(read.m_alwaysCombineStreams);
    EXPECT_TRUE(read.m_audioMute);
    EXPECT_EQ(printed, "ResourceConnectionParametersParser: failed to handle element extra\n");
    EXPECT_TRUE(ResourceConnectionParametersParser::canHandleElement("connectionParameters", 20));
    EXPECT_FALSE(ResourceConnectionParametersParser::canHandleElement("connectionParameter", 19));
}

// The readers a receiver or server side owns for the parameterised requests.
struct ParameterReaders
{
    SipConnectionParametersReader sip;
    RdpConnectParametersReader rdp;
    ResourceConnectionParametersParser connection;
};

ResourceCreateRequest createRequest(uint32_t type, const char* name)
{
    ResourceCreateRequest r{};
    r.m_type = type;
    set(r.m_name, name);
    if (type == RESOURCE_TYPE_SIP) {
        set(r.m_parameters.m_sip.m_uri, "sip:room@example.org");
        r.m_parameters.m_sip.m_numScreens = 3;
    } else {
        set(r.m_parameters.m_rdp.m_hostName, "desk.example.org");
        set(r.m_parameters.m_rdp.m_userName, "ann");
        set(r.m_parameters.m_rdp.m_password, "pw");
    }
    return r;
}

TEST(ResourceMessages, ResourceRequestsRoundTrip)
{
    ParameterReaders readers;
    for (uint32_t type : {0u, 1u}) {
        for (const char* name : {"", "Room"}) {
            ResourceCreateRequest create = createRequest(type, name);
            std::string xml = writeRecord(writeResourceCreateRequest, create);
            EXPECT_TRUE(xmllintAccepts(xml)) << xml;
            ResourceCreateRequestReader createReader(&readers.rdp, &readers.sip);
            ASSERT_TRUE(parse(&createReader, xml));
            ResourceCreateRequest createRead{};
            ASSERT_TRUE(createReader.getRequest(&createRead)) << xml;
            EXPECT_EQ(createRead.m_type, type);
            EXPECT_STREQ(createRead.m_name, name);
            EXPECT_TRUE(sameParameters(type, createRead.m_parameters, create.m_parameters)) << xml;

            ResourceModifyRequest modify{};
            modify.m_configuredGuid = guidOf(G2);
            modify.m_type = type;
            set(modify.m_name, name);
            modify.m_parameters = create.m_parameters;
            xml = writeRecord(writeResourceModifyRequest, modify);
            EXPECT_TRUE(xmllintAccepts(xml)) << xml;
            ResourceModifyRequestReader modifyReader(&readers.rdp, &readers.sip);
            ASSERT_TRUE(parse(&modifyReader, xml));
            ResourceModifyRequest modifyRead{};
            ASSERT_TRUE(modifyReader.getRequest(&modifyRead)) << xml;
            EXPECT_TRUE(zv_guids_equal(&modifyRead.m_configuredGuid, &modify.m_configuredGuid));
            EXPECT_EQ(modifyRead.m_type, type);
            EXPECT_STREQ(modifyRead.m_name, name);
            EXPECT_TRUE(sameParameters(type, modifyRead.m_parameters, modify.m_parameters)) << xml;
        }
    }
    // A type outside the two writes an empty type and no parameters.
    ResourceCreateRequest odd = createRequest(5, "x");
    EXPECT_EQ(writeRecord(writeResourceCreateRequest, odd),
              "<resourceCreate xmlns=\"" + NS + "\" type=\"\" name=\"x\"/>");

    // The one-GUID requests and answers.
    ZvGuid g = guidOf(G1);
    struct GuidCase
    {
        std::string xml;
        std::string expected;
    } guidCases[] = {
        {writeRecord(writeResourceDestroyRequest, ResourceDestroyRequest{g}),
         "<resourceDestroy xmlns=\"" + NS + "\" configuredGuid=\"" + G1 + "\"/>"},
        {writeRecord(writeActivateResourceRequest, ActivateResourceRequest{g}),
         "<activate xmlns=\"" + NS + "\" configuredGuid=\"" + G1 + "\"/>"},
        {writeRecord(writeDeactivateResourceRequest, DeactivateResourceRequest{g}),
         "<deactivate xmlns=\"" + NS + "\" activeGuid=\"" + G1 + "\"/>"},
        {writeRecord(writeResourceConnectionDestroyRequest, ResourceConnectionDestroyRequest{g}),
         "<connectionDestroy xmlns=\"" + NS + "\" guid=\"" + G1 + "\"/>"},
        {writeRecord(writeRemoveConferenceParticipantRequest,
                     RemoveConferenceParticipantRequest{g}),
         "<removeConferenceParticipant xmlns=\"" + NS + "\" participationGuid=\"" + G1 + "\"/>"},
        {writeRecord(writeTurnServerRequest, TurnServerRequest{}),
         "<turnServerRequest xmlns=\"" + NS + "\"/>"},
    };
    for (const GuidCase& c : guidCases) {
        EXPECT_EQ(c.xml, c.expected);
    }
    ResourceDestroyRequest destroy{};
    ResourceDestroyRequestReader destroyReader;
    parse(&destroyReader, guidCases[0].xml);
    ASSERT_TRUE(destroyReader.getRequest(&destroy));
    EXPECT_TRUE(zv_guids_equal(&destroy.m_configuredGuid, &g));
    ActivateResourceRequest activate{};
    ActivateResourceRequestReader activateReader;
    parse(&activateReader, guidCases[1].xml);
    ASSERT_TRUE(activateReader.getRequest(&activate));
    EXPECT_TRUE(zv_guids_equal(&activate.m_configuredGuid, &g));
    DeactivateResourceRequest deactivate{};
    DeactivateResourceRequestReader deactivateReader;
    parse(&deactivateReader, guidCases[2].xml);
    ASSERT_TRUE(deactivateReader.getRequest(&deactivate));
    EXPECT_TRUE(zv_guids_equal(&deactivate.m_activeGuid, &g));
    ResourceConnectionDestroyRequest connectionDestroy{};
    ResourceConnectionDestroyRequestReader connectionDestroyReader;
    parse(&connectionDestroyReader, guidCases[3].xml);
    ASSERT_TRUE(connectionDestroyReader.getRequest(&connectionDestroy));
    EXPECT_TRUE(zv_guids_equal(&connectionDestroy.m_connectionGuid, &g));
    RemoveConferenceParticipantRequest remove{};
    RemoveConferenceParticipantRequestReader removeReader;
    parse(&removeReader, guidCases[4].xml);
    ASSERT_TRUE(removeReader.getRequest(&remove));
    EXPECT_TRUE(zv_guids_equal(&remove.m_participationGuid, &g));
    TurnServerRequest turn{};
    TurnServerRequestReader turnReader;
    parse(&turnReader, guidCases[5].xml);
    EXPECT_TRUE(turnReader.getRequest(&turn));
}

TEST(ResourceMessages, ConnectionRequestsRoundTrip)
{
    ParameterReaders readers;
    for (unsigned flags : {0u, 1u, 31u, 0x1Au}) {
        ResourceConnectionCreateRequest create{guidOf(G1), guidOf(G2),
                                               connectionParameters(int32_t(flags % 7), flags)};
        if (!create.m_parameters.m_mainVideo) {
            create.m_parameters.m_layout = 0;
        }
        std::string xml = writeRecord(writeResourceConnectionCreateRequest, create);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        ResourceConnectionCreateRequestReader createReader(&readers.connection);
        parse(&createReader, xml);
        ResourceConnectionCreateRequest createRead{};
        ASSERT_TRUE(createReader.getRequest(&createRead)) << xml;
        EXPECT_TRUE(zv_guids_equal(&createRead.m_sourceGuid, &create.m_sourceGuid));
        EXPECT_TRUE(zv_guids_equal(&createRead.m_sinkGuid, &create.m_sinkGuid));
        EXPECT_TRUE(createRead.m_parameters == create.m_parameters) << xml;

        ResourceConnectionConfigureRequest configure{guidOf(G3), create.m_parameters};
        xml = writeRecord(writeResourceConnectionConfigureRequest, configure);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        ResourceConnectionConfigureRequestReader configureReader(&readers.connection);
        parse(&configureReader, xml);
        ResourceConnectionConfigureRequest configureRead{};
        ASSERT_TRUE(configureReader.getRequest(&configureRead)) << xml;
        EXPECT_TRUE(zv_guids_equal(&configureRead.m_connectionGuid, &configure.m_connectionGuid));
        EXPECT_TRUE(configureRead.m_parameters == configure.m_parameters) << xml;
    }
}

// Feeds each entry element of a list item to an entry reader, as the receivers do, and
// collects what it accepts.
template <typename Reader, typename Entry> class ListFeeder : public Xml::XmlParserClient
{
public:
    explicit ListFeeder(Reader* reader) : m_reader(reader) {}
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override
    {
        if (m_depth++ > 0) {
            m_reader->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                   attributeCount);
        }
    }
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override
    {
        if (--m_depth > 0) {
            m_reader->elementEnd(nameSpace, nameSpaceLength, name, nameLength);
            if (m_depth == 1) {
                Entry entry{};
                m_accepted.push_back(m_reader->getEntry(&entry));
                m_entries.push_back(entry);
            }
        }
    }
    void payloadComplete() override { m_reader->payloadComplete(); }
    void payloadAborted() override { m_reader->payloadAborted(); }

    Reader* m_reader;
    unsigned m_depth = 0;
    std::vector<bool> m_accepted;
    std::vector<Entry> m_entries;
};

ResourceListEntry listEntry(uint32_t type, uint32_t actives, int64_t lastUsed)
{
    ResourceListEntry e{};
    set(e.m_name, type == RESOURCE_TYPE_SIP ? "Room system" : "");
    e.m_configuredGuid = guidOf(G1);
    e.m_type = type;
    e.m_lastUsed = lastUsed;
    e.m_activeGuidCount = actives;
    for (uint32_t i = 0; i < actives; ++i) {
        e.m_activeGuids[i] = guidOf(G2);
        e.m_activeGuids[i].bytes[15] = static_cast<unsigned char>(i + 1);
    }
    e.m_parameters = createRequest(type, "").m_parameters;
    return e;
}

std::string resourceList(const std::vector<ResourceListEntry>& entries, const char* server = "s")
{
    return writeWith([&](TextBuffer<char>* out) {
        writeResourceListEntryHeader(out, server);
        for (const ResourceListEntry& e : entries) {
            writeResourceListEntry(out, &e);
        }
        writeResourceListEntryFooter(out);
    });
}

TEST(ResourceMessages, ResourceListRoundTrip)
{
    std::vector<ResourceListEntry> entries = {
        listEntry(RESOURCE_TYPE_SIP, 0, 0),
        listEntry(RESOURCE_TYPE_RDP, 1, -1),
        listEntry(RESOURCE_TYPE_SIP, ResourceListEntry::MAX_ACTIVE_GUIDS, INT64_MAX),
        listEntry(RESOURCE_TYPE_RDP, 3, INT64_MIN),
    };
    std::string xml = resourceList(entries);
    EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    // The list is the user's own: RDP entries carry their password.
    EXPECT_NE(xml.find("password=\"pw\""), std::string::npos);
    ParameterReaders readers;
    ResourceListEntryReader reader(&readers.sip, &readers.rdp);
    ListFeeder<ResourceListEntryReader, ResourceListEntry> feeder(&reader);
    ASSERT_TRUE(parse(&feeder, xml));
    ASSERT_EQ(feeder.m_entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(feeder.m_accepted[i]) << i;
        EXPECT_TRUE(feeder.m_entries[i] == entries[i]) << i;
    }
    // Null active GUIDs and a count beyond the array are not written.
    ResourceListEntry sparse = listEntry(RESOURCE_TYPE_SIP, 2, 5);
    zv_guid_clear(&sparse.m_activeGuids[0]);
    std::string written = writeRecord(writeResourceListEntry, sparse);
    EXPECT_EQ(written.find("<active"), written.rfind("<active")) << written;
    ResourceListEntry huge = listEntry(RESOURCE_TYPE_SIP, 40, 5);
    huge.m_activeGuidCount = 1000;
    written = writeRecord(writeResourceListEntry, huge);
    size_t actives = 0;
    for (size_t at = written.find("<active"); at != std::string::npos;
         at = written.find("<active", at + 1)) {
        ++actives;
    }
    EXPECT_EQ(actives, 40u);
}

TEST(ResourceMessages, ConnectionListRoundTrip)
{
    std::vector<ConnectionListEntry> entries;
    for (unsigned flags : {0u, 31u, 9u}) {
        ConnectionListEntry e{guidOf(G1), guidOf(G2), guidOf(G3),
                              connectionParameters(flags & 1 ? 6 : 0, flags)};
        entries.push_back(e);
    }
    std::string xml = writeWith([&](TextBuffer<char>* out) {
        writeConnectionListEntryHeader(out, "connections.example.org");
        for (const ConnectionListEntry& e : entries) {
            writeConnectionListEntry(out, &e);
        }
        writeConnectionListEntryFooter(out);
    });
    EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    ConnectionListEntryReader reader;
    ListFeeder<ConnectionListEntryReader, ConnectionListEntry> feeder(&reader);
    ASSERT_TRUE(parse(&feeder, xml));
    ASSERT_EQ(feeder.m_entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(feeder.m_accepted[i]) << i;
        const ConnectionListEntry& a = feeder.m_entries[i];
        EXPECT_TRUE(zv_guids_equal(&a.m_connectionGuid, &entries[i].m_connectionGuid));
        EXPECT_TRUE(zv_guids_equal(&a.m_sourceActiveGuid, &entries[i].m_sourceActiveGuid));
        EXPECT_TRUE(zv_guids_equal(&a.m_sinkActiveGuid, &entries[i].m_sinkActiveGuid));
        EXPECT_TRUE(a.m_parameters == entries[i].m_parameters) << i;
    }
    ConnectionListEntry entry = entries[0];
    entry.reset();
    EXPECT_TRUE(zv_guid_null(&entry.m_connectionGuid) && zv_guid_null(&entry.m_sinkActiveGuid) &&
                zv_guid_null(&entry.m_sourceActiveGuid));
}

// A request or entry reader fed one document: what it printed and whether it accepted.
struct Verdict
{
    bool accepted;
    std::string printed;
};

template <typename Reader, typename Record, typename... Args>
Verdict readWith(const std::string& xml, Args... args)
{
    Reader reader(args...);
    Verdict verdict;
    Record record{};
    verdict.printed = captureOutput([&] { parse(&reader, xml); });
    if constexpr (std::is_same<Record, ResourceListEntry>::value ||
                  std::is_same<Record, ConnectionListEntry>::value) {
        verdict.accepted = reader.getEntry(&record);
    } else {
        verdict.accepted = reader.getRequest(&record);
    }
    return verdict;
}

TEST(ResourceMessages, ReadersRefuseBadMessages)
{
    ParameterReaders r;
    std::string ns = " xmlns='" + NS + "'";
    std::string sip = "<sip uri='sip:a@b'/>";
    std::string params = "<connectionParameters><video main='true'/></connectionParameters>";
    struct Case
    {
        const char* title;
        std::function<Verdict()> read;
        std::string diagnostic;
    } cases[] = {
        {"create: unknown type",
         [&] {
             return readWith<ResourceCreateRequestReader, ResourceCreateRequest>(
                 "<resourceCreate" + ns + " type='fax'>" + sip + "</resourceCreate>", &r.rdp,
                 &r.sip);
         },
         "Unknown resource type fax in resource create request\n"},
        {"create: no type",
         [&] {
             return readWith<ResourceCreateRequestReader, ResourceCreateRequest>(
                 "<resourceCreate" + ns + ">" + sip + "</resourceCreate>", &r.rdp, &r.sip);
         },
         "Missing type in resource create request\n"},
        {"create: no parameters",
         [&] {
             return readWith<ResourceCreateRequestReader, ResourceCreateRequest>(
                 "<resourceCreate" + ns + " type='sip'/>", &r.rdp, &r.sip);
         },
         ""},
        {"create: SIP without uri",
         [&] {
             return readWith<ResourceCreateRequestReader, ResourceCreateRequest>(
                 "<resourceCreate" + ns + " type='sip'><sip numScreens='2'/></resourceCreate>",
                 &r.rdp, &r.sip);
         },
         "Missing uri in SIP connection parameters\n"},
        {"create: RDP without hostname",
         [&] {
             return readWith<ResourceCreateRequestReader, ResourceCreateRequest>(
                 "<resourceCreate" + ns + " type='rdp'><rdp username='u'/></resourceCreate>",
                 &r.rdp, &r.sip);
         },
         "Missing hostname in RDP connection parameters\n"},
        {"modify: no guid",
         [&] {
             return readWith<ResourceModifyRequestReader, ResourceModifyRequest>(
                 "<resourceModify" + ns + " type='sip'>" + sip + "</resourceModify>", &r.rdp,
                 &r.sip);
         },
         "Missing guid in resource modify request\n"},
        {"modify: bad guid",
         [&] {
             return readWith<ResourceModifyRequestReader, ResourceModifyRequest>(
                 "<resourceModify" + ns + " guid='g' type='sip'>" + sip + "</resourceModify>",
                 &r.rdp, &r.sip);
         },
         "Invalid guid g in resource modify request\n"},
        {"destroy: no guid",
         [&] {
             return readWith<ResourceDestroyRequestReader, ResourceDestroyRequest>(
                 "<resourceDestroy" + ns + "/>");
         },
         "Missing configuredGuid in resource destroy request\n"},
        {"activate: bad guid",
         [&] {
             return readWith<ActivateResourceRequestReader, ActivateResourceRequest>(
                 "<activate" + ns + " configuredGuid='" + G1 + "x' other='1'/>");
         },
         "Invalid guid " + G1 +
             "x in activate request\nUnknown attribute other in activate "
             "request\n"},
        {"activate: foreign root",
         [&] {
             return readWith<ActivateResourceRequestReader, ActivateResourceRequest>(
                 "<activate xmlns='" + NS + "x' configuredGuid='" + G1 + "'/>");
         },
         "Unexpected element when parsing ActivateResourceRequest\n"},
        {"deactivate: no guid",
         [&] {
             return readWith<DeactivateResourceRequestReader, DeactivateResourceRequest>(
                 "<deactivate" + ns + " guid='" + G1 + "'/>");
         },
         "Unknown attribute guid in deinstantiate request\nMissing activeGuid in deinstantiate "
         "request\n"},
        {"remove participant: bad guid",
         [&] {
             return readWith<RemoveConferenceParticipantRequestReader,
                             RemoveConferenceParticipantRequest>("<removeConferenceParticipant" +
                                                                 ns + " participationGuid=''/>");
         },
         "Invalid guid  in remove conference participant request\n"},
        {"remove participant: foreign root",
         [&] {
             return readWith<RemoveConferenceParticipantRequestReader,
                             RemoveConferenceParticipantRequest>(
                 "<removeParticipant" + ns + " participationGuid='" + G1 + "'/>");
         },
         "Unexpected element when parsing RemoveConferenceParticipantRequest\n"},
        {"connection destroy: no guid",
         [&] {
             return readWith<ResourceConnectionDestroyRequestReader,
                             ResourceConnectionDestroyRequest>("<connectionDestroy" + ns + "/>");
         },
         "Missing guid in resource connection destroy request\n"},
        {"connection create: sink missing",
         [&] {
             return readWith<ResourceConnectionCreateRequestReader,
                             ResourceConnectionCreateRequest>("<connectionCreate" + ns +
                                                                  " sourceGuid='" + G1 + "'>" +
                                                                  params + "</connectionCreate>",
                                                              &r.connection);
         },
         "Missing sinkGuid in resource connection create request\n"},
        {"connection configure: bad guid",
         [&] {
             return readWith<ResourceConnectionConfigureRequestReader,
                             ResourceConnectionConfigureRequest>(
                 "<resourceConnectionConfigure" + ns + " connectionGuid='1-2'>" + params +
                     "</resourceConnectionConfigure>",
                 &r.connection);
         },
         "Invalid guid 1-2 in resource connection configure request\n"},
        {"resource list: unknown type",
         [&] {
             return readWith<ResourceListEntryReader, ResourceListEntry>(
                 "<resourceListEntry" + ns + " configuredGuid='" + G1 + "' type='fax'/>", &r.sip,
                 &r.rdp);
         },
         "Missing or unknown type in ResourceListEntry\n"},
        {"resource list: no configured guid",
         [&] {
             return readWith<ResourceListEntryReader, ResourceListEntry>(
                 "<resourceListEntry" + ns + " type='sip'>" + sip + "</resourceListEntry>", &r.sip,
                 &r.rdp);
         },
         "Missing or invalid configuredGuid in ResourceListEntry\n"},
        {"resource list: lastUsed not a number",
         [&] {
             return readWith<ResourceListEntryReader, ResourceListEntry>(
                 "<resourceListEntry" + ns + " configuredGuid='" + G1 +
                     "' type='sip' lastUsed='yesterday'>" + sip + "</resourceListEntry>",
                 &r.sip, &r.rdp);
         },
         "Failed to parse attribute lastUsed as a time in ResourceListEntry\n"},
        {"resource list: active with only a bad guid",
         [&] {
             return readWith<ResourceListEntryReader, ResourceListEntry>(
                 "<resourceListEntry" + ns + " configuredGuid='" + G1 +
                     "' type='sip'><active guid='nope'/>" + sip + "</resourceListEntry>",
                 &r.sip, &r.rdp);
         },
         "No valid guid in active element of ResourceListEntry\n"},
        {"resource list: unexpected element",
         [&] {
             return readWith<ResourceListEntryReader, ResourceListEntry>(
                 "<resourceListEntry" + ns + " configuredGuid='" + G1 + "' type='rdp'>" + sip +
                     "</resourceListEntry>",
                 &r.sip, &r.rdp);
         },
         "Unexpected element when parsing ResourceListEntry\n"},
        {"connection list: bad guid stops reading",
         [&] {
             return readWith<ConnectionListEntryReader, ConnectionListEntry>(
                 "<connection" + ns + " guid='" + G1 + "' sourceActiveGuid='x' sinkActiveGuid='" +
                 G2 + "'>" + params + "</connection>");
         },
         "Invalid guid x in connection list\n"},
        {"connection list: unexpected element",
         [&] {
             return readWith<ConnectionListEntryReader, ConnectionListEntry>(
                 "<connection" + ns + " guid='" + G1 + "' sourceActiveGuid='" + G2 +
                 "' sinkActiveGuid='" + G3 + "'><video/>" + params + "</connection>");
         },
         "Unexpected element when parsing connection list\n"},
    };
    for (const Case& c : cases) {
        Verdict verdict = c.read();
        EXPECT_FALSE(verdict.accepted) << c.title;
        EXPECT_EQ(verdict.printed, c.diagnostic) << c.title;
    }
}

TEST(ResourceMessages, ReadingRules)
{
    ParameterReaders r;
    // numScreens that is not a number keeps 1; a missing one is 1 as well.
    for (const char* screens : {" numScreens='two'", ""}) {
        SipConnectionParametersReader reader;
        parse(&reader, std::string("<sip uri='sip:a@b'") + screens + "/>");
        SipConnectionParameters read{};
        EXPECT_FALSE(reader.getParameters(&read));
        EXPECT_EQ(read.m_numScreens, 1u);
    }
    // Create and modify keep the parameters' diagnostics for unknown attributes and still read.
    std::string printed;
    ResourceCreateRequestReader create(&r.rdp, &r.sip);
    printed = captureOutput([&] {
        parse(&create, "<resourceCreate xmlns='" + NS +
                           "' type='rdp' name='n'><rdp hostname='h' domain='d'/></resourceCreate>");
    });
    EXPECT_EQ(printed, "Unknown attribute domain in RDP connection parameters\n");
    ResourceCreateRequest request{};
    ASSERT_TRUE(create.getRequest(&request));
    EXPECT_STREQ(request.m_parameters.m_rdp.m_hostName, "h");

    // A list entry takes parameters as they come; unknown attributes of the entry are skipped.
    ResourceListEntryReader list(&r.sip, &r.rdp);
    captureOutput([&] {
        parse(&list, "<resourceListEntry xmlns='" + NS + "' configuredGuid='" + G1 +
                         "' type='sip' colour='blue'><active guid='" + G2 +
                         "' guid2='x'/>"
                         "<sip numScreens='4'/></resourceListEntry>");
    });
    ResourceListEntry entry{};
    ASSERT_TRUE(list.getEntry(&entry));
    EXPECT_EQ(entry.m_activeGuidCount, 1u);
    EXPECT_EQ(entry.m_parameters.m_sip.m_numScreens, 4u);

    // Element outside the connection parameters of a create is reported and skipped.
    ResourceConnectionCreateRequestReader connection(&r.connection);
    printed = captureOutput([&] {
        parse(&connection, "<connectionCreate xmlns='" + NS + "' sourceGuid='" + G1 +
                               "' sinkGuid='" + G2 +
                               "'><hint/><connectionParameters><audio mute='true'/>"
                               "</connectionParameters></connectionCreate>");
    });
    EXPECT_EQ(printed, "ResourceConnectionCreateRequestReader: failed to handle element hint\n");
    ResourceConnectionCreateRequest created{};
    ASSERT_TRUE(connection.getRequest(&created));
    EXPECT_TRUE(created.m_parameters.m_audioMute);
}

TEST(ResourceMessages, ActiveGuidListIsBounded)
{
    ParameterReaders r;
    std::string actives;
    for (int i = 0; i < ResourceListEntry::MAX_ACTIVE_GUIDS; ++i) {
        char guid[40];
        std::snprintf(guid, sizeof(guid), "11111111-2222-3333-4444-%012d", i);
        actives += std::string("<active guid='") + guid + "'/>";
    }
    std::string head =
        "<resourceListEntry xmlns='" + NS + "' configuredGuid='" + G1 + "' type='sip'>";
    std::string tail = "<sip uri='sip:a@b'/></resourceListEntry>";
    Verdict full =
        readWith<ResourceListEntryReader, ResourceListEntry>(head + actives + tail, &r.sip, &r.rdp);
    EXPECT_TRUE(full.accepted);
    // One more, whether in a further element or in the same one, refuses the entry.
    Verdict over = readWith<ResourceListEntryReader, ResourceListEntry>(
        head + actives + "<active guid='" + G3 + "'/>" + tail, &r.sip, &r.rdp);
    EXPECT_FALSE(over.accepted);
    EXPECT_EQ(over.printed, "Too many active guids in ResourceListEntry\n");
}

TEST(ResourceMessages, HostileStringsSurviveEveryWriter)
{
    for (const auto& s : zvmsgtest::hostileStrings()) {
        ParameterReaders r;
        std::string documents; // checked by one xmllint run, wrapped in one root
        for (uint32_t type : {0u, 1u}) {
            ResourceCreateRequest create = createRequest(type, s.written);
            if (type == RESOURCE_TYPE_SIP) {
                set(create.m_parameters.m_sip.m_uri, s.written);
            } else {
                set(create.m_parameters.m_rdp.m_hostName, s.written);
                set(create.m_parameters.m_rdp.m_userName, s.written);
                set(create.m_parameters.m_rdp.m_password, s.written);
            }
            std::string xml = writeRecord(writeResourceCreateRequest, create);
            documents += xml;
            ResourceCreateRequestReader reader(&r.rdp, &r.sip);
            parse(&reader, xml);
            ResourceCreateRequest read{};
            ASSERT_TRUE(reader.getRequest(&read)) << s.title;
            EXPECT_STREQ(read.m_name, s.readBack) << s.title;
            if (type == RESOURCE_TYPE_SIP) {
                EXPECT_STREQ(read.m_parameters.m_sip.m_uri, s.readBack) << s.title;
            } else {
                EXPECT_STREQ(read.m_parameters.m_rdp.m_hostName, s.readBack) << s.title;
                EXPECT_STREQ(read.m_parameters.m_rdp.m_userName, s.readBack) << s.title;
                EXPECT_STREQ(read.m_parameters.m_rdp.m_password, s.readBack) << s.title;
            }
            ResourceModifyRequest modify{};
            modify.m_type = type;
            set(modify.m_name, s.written);
            modify.m_parameters = create.m_parameters;
            xml = writeRecord(writeResourceModifyRequest, modify);
            documents += xml;

            ResourceListEntry entry = listEntry(type, 1, 7);
            set(entry.m_name, s.written);
            entry.m_parameters = create.m_parameters;
            xml = resourceList({entry}, s.written);
            documents += xml;
            ResourceListEntryReader list(&r.sip, &r.rdp);
            ListFeeder<ResourceListEntryReader, ResourceListEntry> feeder(&list);
            parse(&feeder, xml);
            ASSERT_EQ(feeder.m_accepted.size(), 1u);
            EXPECT_TRUE(feeder.m_accepted[0]) << s.title;
            EXPECT_STREQ(feeder.m_entries[0].m_name, s.readBack) << s.title;
        }
        std::string headers = writeWith([&](TextBuffer<char>* out) {
            writeConnectionListEntryHeader(out, s.written);
            writeConnectionListEntryFooter(out);
        });
        documents += headers;
        EXPECT_TRUE(xmllintAccepts("<all>" + documents + "</all>")) << s.title << ": " << documents;
    }
}

TEST(ResourceMessages, CutDocumentsNeverYieldARecord)
{
    static ParameterReaders r;
    const std::vector<size_t> none;
    ResourceListEntry entry = listEntry(RESOURCE_TYPE_RDP, 2, 3);
    std::string xml = writeRecord(writeResourceListEntry, entry);
    xml.insert(std::strlen("<resourceListEntry"), " xmlns=\"" + NS + "\"");
    EXPECT_EQ(zvmsgtest::acceptedPrefixes<ResourceListEntryReader>(
                  xml, [] { return new ResourceListEntryReader(&r.sip, &r.rdp); },
                  [](ResourceListEntryReader* reader) {
                      ResourceListEntry read{};
                      return reader->getEntry(&read);
                  }),
              none)
        << xml;
    ResourceConnectionCreateRequest create{guidOf(G1), guidOf(G2), connectionParameters(1, 31)};
    xml = writeRecord(writeResourceConnectionCreateRequest, create);
    EXPECT_EQ(zvmsgtest::acceptedPrefixes<ResourceConnectionCreateRequestReader>(
                  xml, [] { return new ResourceConnectionCreateRequestReader(&r.connection); },
                  [](ResourceConnectionCreateRequestReader* reader) {
                      ResourceConnectionCreateRequest read{};
                      return reader->getRequest(&read);
                  }),
              none)
        << xml;
    ResourceCreateRequest resource = createRequest(RESOURCE_TYPE_SIP, "n");
    xml = writeRecord(writeResourceCreateRequest, resource);
    EXPECT_EQ(zvmsgtest::acceptedPrefixes<ResourceCreateRequestReader>(
                  xml, [] { return new ResourceCreateRequestReader(&r.rdp, &r.sip); },
                  [](ResourceCreateRequestReader* reader) {
                      ResourceCreateRequest read{};
                      return reader->getRequest(&read);
                  }),
              none)
        << xml;
}

} // namespace
