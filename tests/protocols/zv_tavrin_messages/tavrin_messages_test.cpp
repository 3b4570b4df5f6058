// Pairing messages: the request family, participant lists and pairing-session items; round
// trips, hostile strings, refusals and reading rules.
// The equality operators below must sit in the messages' own namespace for the assertions to find
// them, which a batched translation unit cannot offer.
// test-build: alone
#include "protocols/zv_namespace.h"
#include "protocols/zv_tavrin_messages/tavrin_messages.h"
#include "tests/protocols/zv_messages_common/entry_list_test_support.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <gtest/gtest.h>

namespace ZvTavrinMessages {

// Field-by-field equality for the tests (the records hold strings, so no byte compare).
bool operator==(const ZvGuid& a, const ZvGuid& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) == 0;
}
bool operator==(const CreatePairingSessionRequest& a, const CreatePairingSessionRequest& b)
{
    return a.m_jid == b.m_jid && a.m_guid == b.m_guid;
}
bool operator==(const DestroyPairingSessionRequest& a, const DestroyPairingSessionRequest& b)
{
    return a.m_pairing == b.m_pairing;
}
bool operator==(const GetPairingSessionRequest& a, const GetPairingSessionRequest& b)
{
    return a.m_jid == b.m_jid;
}
bool operator==(const JoinPairingSessionRequest& a, const JoinPairingSessionRequest& b)
{
    return a.m_pairing == b.m_pairing;
}
bool operator==(const LeavePairingSessionRequest& a, const LeavePairingSessionRequest& b)
{
    return a.m_pairing == b.m_pairing;
}
bool operator==(const TavrinLookupRequest& a, const TavrinLookupRequest& b)
{
    return a.m_kind == b.m_kind &&
           (a.m_kind == TAVRIN_LOOKUP_KIND_UID ? a.m_uid == b.m_uid : a.m_jid == b.m_jid);
}
bool operator==(const PairingSession& a, const PairingSession& b)
{
    return a.m_pairing == b.m_pairing && a.m_meetroom == b.m_meetroom && a.m_jid == b.m_jid &&
           a.m_name == b.m_name && a.m_seen == b.m_seen && a.m_active == b.m_active;
}

} // namespace ZvTavrinMessages

namespace {

using namespace ZvTavrinMessages;
using zvmsgtest::captureOutput;
using zvmsgtest::guidOf;
using zvmsgtest::parse;
using zvmsgtest::writeWith;
using zvmsgtest::xmllintAccepts;

const std::string NT = ZV_NAMESPACE_TAVRIN;
const std::string GUID = "0123abcd-4567-89ab-cdef-0123456789ab";

template <typename Record> std::string written(const Record& record)
{
    return writeWith([&](TextBuffer<char>* out) { writeRequest(out, &record); });
}

// Writes, checks with xmllint, reads back with a fresh reader and compares.
template <typename Record> void expectRoundTrip(const Record& record)
{
    std::string xml = written(record);
    EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    RequestReader<Record> reader;
    ASSERT_TRUE(parse(&reader, xml));
    Record read{};
    ASSERT_TRUE(reader.getRequest(&read)) << xml;
    EXPECT_TRUE(read == record) << xml;
}

TEST(TavrinMessages, RequestsRoundTrip)
{
    expectRoundTrip(CreatePairingSessionRequest{"room-7@devices.example.com", guidOf(1)});
    expectRoundTrip(DestroyPairingSessionRequest{guidOf(2)});
    expectRoundTrip(GetPairingSessionRequest{"room-7@devices.example.com/tv"});
    expectRoundTrip(JoinPairingSessionRequest{guidOf(3)});
    expectRoundTrip(LeavePairingSessionRequest{guidOf(4)});
    expectRoundTrip(TavrinLookupRequest{"d@example.com", 0, TAVRIN_LOOKUP_KIND_JID});
    expectRoundTrip(TavrinLookupRequest{"", 0, TAVRIN_LOOKUP_KIND_UID});
    expectRoundTrip(TavrinLookupRequest{"ignored", 4294967295u, TAVRIN_LOOKUP_KIND_UID});

    EXPECT_EQ(written(CreatePairingSessionRequest{"a@b", guidOf(1)}),
              "<pairTavrin xmlns=\"" + NT +
                  "\" guid=\"11121314-1516-1718-191a-1b1c1d1e1f20\" jid=\"a@b\"/>");
    EXPECT_EQ(written(TavrinLookupRequest{"a@b", 12, TAVRIN_LOOKUP_KIND_UID}),
              "<tavrinLookup xmlns=\"" + NT + "\" uid=\"12\"/>");
}

TEST(TavrinMessages, RequestReadersRefuseWithTheirDiagnostic)
{
    struct Case
    {
        const char* title;
        std::function<bool(const std::string&)> accepted;
        std::string xml;
        std::string diagnostic;
    };
    auto reads = [](auto record) {
        typedef decltype(record) Record;
        return [](const std::string& xml) {
            RequestReader<Record> reader;
            parse(&reader, xml);
            Record out{};
            return reader.getRequest(&out);
        };
    };
    auto create = reads(CreatePairingSessionRequest());
    auto lookup = reads(TavrinLookupRequest());
    const std::string g = "'" + GUID + "'";
    const Case cases[] = {
        {"create: no guid", create, "<pairTavrin xmlns='" + NT + "' jid='a@b'/>",
         "Missing or invalid required attribute in create pairing session request\n"},
        {"create: empty jid", create, "<pairTavrin xmlns='" + NT + "' guid=" + g + " jid=''/>",
         "Missing or invalid required attribute in create pairing session request\n"},
        {"create: malformed guid and unknown attribute", create,
         "<pairTavrin xmlns='" + NT + "' guid='z' jid='a@b' x='1'/>",
         "Invalid guid z in create pairing session request\n"
         "Unknown attribute x in create pairing session request\n"
         "Missing or invalid required attribute in create pairing session request\n"},
        {"create: foreign root", create, "<pairtavrin xmlns='" + NT + "' guid=" + g + " jid='j'/>",
         "Unexpected element when parsing CreatePairingSessionRequest\n"},
        {"destroy: no pairing", reads(DestroyPairingSessionRequest()),
         "<destroyPairingSession xmlns='" + NT + "' guid=" + g + "/>",
         "Unknown attribute guid in destroy pairing session request\n"
         "Missing or invalid required attribute in destroy pairing session request\n"},
        {"get: no jid", reads(GetPairingSessionRequest()),
         "<getPairingSession xmlns='" + NT + "'/>",
         "Missing or invalid required attribute in get pairing session request\n"},
        {"join: foreign namespace", reads(JoinPairingSessionRequest()),
         "<joinPairingSession xmlns='" + NT + "/' pairing=" + g + "/>",
         "Unexpected element when parsing JoinPairingSessionRequest\n"},
        {"leave: malformed pairing", reads(LeavePairingSessionRequest()),
         "<leavePairingSession xmlns='" + NT + "' pairing='1'/>",
         "Invalid guid 1 in leave pairing session request\n"
         "Missing or invalid required attribute in leave pairing session request\n"},
        {"lookup: neither", lookup, "<tavrinLookup xmlns='" + NT + "' name='n'/>",
         "Unknown attribute name in lookup tavrin request\n"
         "Missing or invalid required attribute in lookup tavrin request\n"},
        {"lookup: uid last and malformed", lookup,
         "<tavrinLookup xmlns='" + NT + "' jid='a@b' uid='12a'/>",
         "Failed to parse attribute uid as tavrin uid\n"
         "Missing or invalid required attribute in lookup tavrin request\n"},
        {"lookup: uid too big", lookup, "<tavrinLookup xmlns='" + NT + "' uid='4294967296'/>",
         "Failed to parse attribute uid as tavrin uid\n"
         "Missing or invalid required attribute in lookup tavrin request\n"},
    };
    for (const Case& c : cases) {
        bool accepted = true;
        std::string printed = captureOutput([&] { accepted = c.accepted(c.xml); });
        EXPECT_FALSE(accepted) << c.title;
        EXPECT_EQ(printed, c.diagnostic) << c.title;
    }

    // Nothing is copied on refusal.
    RequestReader<CreatePairingSessionRequest> reader;
    captureOutput([&] { parse(&reader, "<pairTavrin xmlns='" + NT + "' jid='j'/>"); });
    CreatePairingSessionRequest untouched{"keep", guidOf(5)};
    EXPECT_FALSE(reader.getRequest(&untouched));
    EXPECT_TRUE(untouched == (CreatePairingSessionRequest{"keep", guidOf(5)}));
}

TEST(TavrinMessages, LookupKindIsDecidedByTheLastAttribute)
{
    RequestReader<TavrinLookupRequest> reader;
    TavrinLookupRequest read{};
    parse(&reader, "<tavrinLookup xmlns='" + NT + "' uid='7' jid='x@y'/>");
    ASSERT_TRUE(reader.getRequest(&read));
    EXPECT_EQ(read.m_kind, TAVRIN_LOOKUP_KIND_JID);
    EXPECT_EQ(read.m_jid, "x@y");
    parse(&reader, "<tavrinLookup xmlns='" + NT + "' jid='x@y' uid='7'/>");
    ASSERT_TRUE(reader.getRequest(&read));
    EXPECT_EQ(read.m_kind, TAVRIN_LOOKUP_KIND_UID);
    EXPECT_EQ(read.m_uid, 7u);
    EXPECT_STREQ(RequestReader<TavrinLookupRequest>::m_message, "tavrinLookup");
    EXPECT_STREQ(RequestReader<LeavePairingSessionRequest>::m_message, "leavePairingSession");
}

TEST(TavrinMessages, HostileStringsThroughEveryWriter)
{
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        std::string xml = written(CreatePairingSessionRequest{s.written, guidOf(1)});
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        RequestReader<CreatePairingSessionRequest> create;
        parse(&create, xml);
        CreatePairingSessionRequest createRead{};
        ASSERT_TRUE(create.getRequest(&createRead)) << s.title;
        EXPECT_EQ(createRead.m_jid, s.readBack) << s.title;

        xml = written(GetPairingSessionRequest{s.written});
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        RequestReader<GetPairingSessionRequest> get;
        parse(&get, xml);
        GetPairingSessionRequest getRead{};
        ASSERT_TRUE(get.getRequest(&getRead));
        EXPECT_EQ(getRead.m_jid, s.readBack) << s.title;

        xml = written(TavrinLookupRequest{s.written, 0, TAVRIN_LOOKUP_KIND_JID});
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        RequestReader<TavrinLookupRequest> lookup;
        parse(&lookup, xml);
        TavrinLookupRequest lookupRead{};
        ASSERT_TRUE(lookup.getRequest(&lookupRead));
        EXPECT_EQ(lookupRead.m_jid, s.readBack) << s.title;

        PairingSession session;
        session.m_pairing = guidOf(2);
        session.m_meetroom = guidOf(3);
        session.m_jid = s.written;
        session.m_name = s.written;
        xml = writeWith([&](TextBuffer<char>* out) { writePairingSession(out, &session); });
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        PairingSessionReader reader;
        parse(&reader, xml);
        PairingSession read;
        ASSERT_TRUE(reader.getEntry(&read)) << s.title;
        EXPECT_EQ(read.m_jid, s.readBack) << s.title;
        EXPECT_EQ(read.m_name, s.readBack) << s.title;

        // The response writers are checked with their handlers; the participant list here.
        PairingParticipantListEntry entry{s.written, s.written, false};
        xml = writeWith([&](TextBuffer<char>* out) {
            writePairingParticipantListHeader(out);
            writePairingParticipantListEntry(out, &entry);
            writePairingParticipantListFooter(out);
        });
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        zvmsgtest::EntryListWalker<PairingParticipantListEntryReader, PairingParticipantListEntry>
            walker;
        parse(&walker, xml);
        ASSERT_EQ(walker.m_results.size(), 1u);
        EXPECT_EQ(walker.m_results[0].entry.m_jid, s.readBack) << s.title;
        EXPECT_EQ(walker.m_results[0].entry.m_name, s.readBack) << s.title;
    }
}

TEST(TavrinMessages, ParticipantListReadWhole)
{
    std::vector<PairingParticipantListEntry> entries;
    for (int i = 0; i < 60; ++i) {
        entries.push_back({"p" + std::to_string(i) + "@example.com",
                           i % 3 == 0 ? "" : "Person " + std::to_string(i), false});
    }
    std::string xml = writeWith([&](TextBuffer<char>* out) {
        writePairingParticipantListHeader(out);
        for (const PairingParticipantListEntry& e : entries) {
            writePairingParticipantListEntry(out, &e);
        }
        writePairingParticipantListFooter(out);
    });
    ASSERT_TRUE(xmllintAccepts(xml));
    EXPECT_EQ(xml.find("<memberListEntry jid=\"p0@example.com\"/>") != std::string::npos, true)
        << "an empty name writes no name attribute";
    zvmsgtest::EntryListWalker<PairingParticipantListEntryReader, PairingParticipantListEntry>
        walker;
    ASSERT_TRUE(parse(&walker, xml, 13));
    ASSERT_EQ(walker.m_results.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(walker.m_results[i].accepted);
        EXPECT_EQ(walker.m_results[i].entry.m_jid, entries[i].m_jid);
        EXPECT_EQ(walker.m_results[i].entry.m_name, entries[i].m_name);
        EXPECT_FALSE(walker.m_results[i].entry.m_seen);
    }

    struct Refusal
    {
        const char* title;
        std::string xml;
        std::string diagnostic;
    } refusals[] = {
        {"no jid", "<memberListEntry xmlns='" + NT + "' name='n' role='x'/>",
         "Unknown attribute role in pairing participant list entry\n"
         "Missing jid in pairing participant list entry\n"},
        {"foreign element",
         "<memberListEntry xmlns='" + std::string(ZV_NAMESPACE_MEETROOM) + "' jid='j'/>",
         "Unexpected element memberListEntry when parsing PairingParticipantListEntry\n"},
    };
    for (const Refusal& r : refusals) {
        PairingParticipantListEntryReader reader;
        std::string printed = captureOutput([&] { parse(&reader, r.xml); });
        PairingParticipantListEntry entry{"keep", "keep", true};
        EXPECT_FALSE(reader.getEntry(&entry)) << r.title;
        EXPECT_EQ(entry.m_jid, "keep") << r.title;
        EXPECT_EQ(printed, r.diagnostic) << r.title;
    }
}

TEST(TavrinMessages, PairingSessionItems)
{
    PairingSession empty;
    EXPECT_TRUE(zv_guid_null(&empty.m_pairing));
    EXPECT_TRUE(zv_guid_null(&empty.m_meetroom));
    EXPECT_TRUE(empty.m_jid.empty() && empty.m_name.empty());
    EXPECT_FALSE(empty.m_seen || empty.m_active);

    for (const char* name : {"", "Board room"}) {
        PairingSession session;
        session.m_pairing = guidOf(1);
        session.m_meetroom = guidOf(2);
        session.m_jid = "tv@devices.example.com";
        session.m_name = name;
        std::string xml =
            writeWith([&](TextBuffer<char>* out) { writePairingSession(out, &session); });
        ASSERT_TRUE(xmllintAccepts(xml)) << xml;
        PairingSessionReader reader;
        ASSERT_TRUE(parse(&reader, xml, 5));
        PairingSession read;
        read.m_seen = true;
        ASSERT_TRUE(reader.getEntry(&read)) << xml;
        EXPECT_TRUE(read == session) << xml << ": the reader's flags read false";
    }

    const std::string head =
        "<pairingSession xmlns='" + NT + "' pairing='" + GUID + "' meetroom='" + GUID + "'";
    struct Case
    {
        const char* title;
        std::string xml;
        bool accepted;
        std::string diagnostic;
    } cases[] = {
        {"empty name accepted", head + " jid='j' name=''/>", true, ""},
        {"children skipped",
         head + " jid='j' name='n'><permissions><x/></permissions>"
                "<capabilities/><other/></pairingSession>",
         true, ""},
        {"no name", head + " jid='j'/>", false,
         "Missing or invalid required attribute in pairing session\n"},
        {"empty jid", head + " jid='' name='n'/>", false,
         "Missing or invalid required attribute in pairing session\n"},
        {"no meetroom",
         "<pairingSession xmlns='" + NT + "' pairing='" + GUID + "' jid='j' name='n'/>", false,
         "Missing or invalid required attribute in pairing session\n"},
        {"malformed pairing",
         "<pairingSession xmlns='" + NT + "' pairing='p' meetroom='" + GUID +
             "' jid='j' name='n'/>",
         false,
         "Invalid guid p in pairing session\n"
         "Missing or invalid required attribute in pairing session\n"},
        {"foreign root", "<session xmlns='" + NT + "'/>", false,
         "ignoring unexpected element session at root of pairing session\n"},
    };
    for (const Case& c : cases) {
        PairingSessionReader reader;
        std::string printed = captureOutput([&] { parse(&reader, c.xml); });
        PairingSession read;
        read.m_jid = "keep";
        EXPECT_EQ(reader.getEntry(&read), c.accepted) << c.title;
        if (!c.accepted) {
            EXPECT_EQ(read.m_jid, "keep") << c.title;
        }
        EXPECT_EQ(printed, c.diagnostic) << c.title;
    }

    // An item cut off inside its element is refused and the reader starts afresh.
    PairingSessionReader reader;
    Xml::XmlParser parser;
    parser.setClient(&reader);
    std::string open = head + " jid='j' name='n'><permissions>";
    parser.parse(open.data(), open.size(), false, nullptr, nullptr);
    std::string printed = captureOutput([&] { reader.payloadComplete(); });
    EXPECT_EQ(printed, "pairing session: item ended inside an element\n");
    PairingSession read;
    EXPECT_FALSE(reader.getEntry(&read));
    parse(&reader, head + " jid='j' name='n'/>");
    EXPECT_TRUE(reader.getEntry(&read));
}

TEST(TavrinMessages, TruncatedItemsNeverYieldASession)
{
    PairingSession session;
    session.m_pairing = guidOf(1);
    session.m_meetroom = guidOf(2);
    session.m_jid = "tv@example.com";
    session.m_name = "TV";
    std::string xml = writeWith([&](TextBuffer<char>* out) { writePairingSession(out, &session); });
    captureOutput([&] {
        zvmsgtest::sweepPrefixes<PairingSessionReader>(
            xml, [] { return new PairingSessionReader(); },
            [](PairingSessionReader* reader, size_t length) {
                PairingSession read;
                EXPECT_FALSE(reader->getEntry(&read)) << "prefix of " << length;
            });
    });
}

} // namespace
