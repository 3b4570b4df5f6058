// Meetroom requests and list items: round trips, written forms, hostile strings, refusals,
// reading rules and truncated documents.
#include "protocols/zv_meetroom_messages/meetroom_messages.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/entry_list_test_support.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvMeetroomMessages;
using zvmsgtest::captureOutput;
using zvmsgtest::guidOf;
using zvmsgtest::parse;
using zvmsgtest::sameRecord;
using zvmsgtest::set;
using zvmsgtest::writeRecord;
using zvmsgtest::writeWith;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_MEETROOM;
const std::string GUID = "0123abcd-4567-89ab-cdef-0123456789ab";

// Writes a record, checks it with xmllint, reads it back with a fresh reader; false when the
// reader refused it.
template <typename Reader, typename Record>
bool roundTrip(void (*writer)(TextBuffer<char>*, const Record*), const Record& record, Record* read,
               std::string* xmlOut = nullptr)
{
    std::string xml = writeRecord(writer, record);
    EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    if (xmlOut != nullptr) {
        *xmlOut = xml;
    }
    Reader reader;
    EXPECT_TRUE(parse(&reader, xml)) << xml;
    *read = Record();
    return reader.getRequest(read);
}

MeetroomCreateRequest createRequest(const char* name, bool uriPresent, bool uriExact,
                                    const char* uri, const char* passcode, bool dialIn)
{
    MeetroomCreateRequest r{};
    set(r.m_name, name);
    r.m_uriPresent = uriPresent;
    r.m_uriExact = uriExact;
    set(r.m_uri, uri);
    set(r.m_passcode, passcode);
    r.m_assignDialIn = dialIn;
    return r;
}

MeetroomEditRequest editRequest(unsigned char seed, const char* name, bool uriPresent,
                                bool uriExact, const char* uri, bool passcodePresent,
                                const char* passcode, bool dialIn)
{
    MeetroomEditRequest r{};
    r.m_guid = guidOf(seed);
    set(r.m_name, name);
    r.m_uriPresent = uriPresent;
    r.m_uriExact = uriExact;
    set(r.m_uri, uri);
    r.m_passcodePresent = passcodePresent;
    set(r.m_passcode, passcode);
    r.m_assignDialIn = dialIn;
    return r;
}

TEST(MeetroomMessages, RequestsRoundTrip)
{
    const MeetroomCreateRequest creates[] = {
        createRequest("", false, false, "", "", false),
        createRequest("Weekly", true, true, "weekly.room", "1234", true),
        createRequest("Board room", true, false, "", "", false), // an empty uri is sent
        createRequest("x", false, false, "", "9", true),
    };
    for (const MeetroomCreateRequest& create : creates) {
        MeetroomCreateRequest read;
        std::string xml;
        ASSERT_TRUE(
            roundTrip<MeetroomCreateRequestReader>(writeMeetroomCreateRequest, create, &read, &xml))
            << xml;
        EXPECT_TRUE(sameRecord(create, read)) << xml;
    }

    const MeetroomEditRequest edits[] = {
        editRequest(1, "", false, false, "", false, "", false),
        editRequest(2, "Renamed", true, true, "new.uri", true, "42", true),
        editRequest(3, "", false, false, "", true, "", false), // clears the passcode
        editRequest(4, "n", true, false, "u", false, "", true),
    };
    for (const MeetroomEditRequest& edit : edits) {
        MeetroomEditRequest read;
        std::string xml;
        ASSERT_TRUE(
            roundTrip<MeetroomEditRequestReader>(writeMeetroomEditRequest, edit, &read, &xml))
            << xml;
        EXPECT_TRUE(sameRecord(edit, read)) << xml;
    }

    MeetroomDestroyRequest destroy{guidOf(5)}, destroyRead;
    ASSERT_TRUE(roundTrip<MeetroomDestroyRequestReader>(writeMeetroomDestroyRequest, destroy,
                                                        &destroyRead));
    EXPECT_TRUE(sameRecord(destroy, destroyRead));

    AddMeetroomMemberRequest add{guidOf(6), {}}, addRead;
    set(add.m_jid, "alice@example.com");
    ASSERT_TRUE(
        roundTrip<AddMeetroomMemberRequestReader>(writeAddMeetroomMemberRequest, add, &addRead));
    EXPECT_TRUE(sameRecord(add, addRead));
    RemoveMeetroomMemberRequest remove{guidOf(7), {}}, removeRead;
    set(remove.m_jid, "bob@example.com/desk");
    ASSERT_TRUE(roundTrip<RemoveMeetroomMemberRequestReader>(writeRemoveMeetroomMemberRequest,
                                                             remove, &removeRead));
    EXPECT_TRUE(sameRecord(remove, removeRead));

    for (uint32_t count = 0; count <= 2; ++count) {
        UriQueryRequest query{};
        query.m_meetroomGuid = count == 1 ? ZvGuid() : guidOf(8);
        set(query.m_slots[0].m_uri, "first.room");
        set(query.m_slots[1].m_uri, "Second Room");
        query.m_slots[1].m_uriIsHint = true;
        query.m_count = count;
        UriQueryRequest expected = query;
        for (uint32_t i = count; i < 2; ++i) {
            expected.m_slots[i] = UriQuerySlot(); // slots beyond the count are not sent
        }
        UriQueryRequest read;
        ASSERT_TRUE(roundTrip<UriQueryRequestReader>(writeUriQueryRequest, query, &read));
        EXPECT_TRUE(sameRecord(expected, read)) << count;
    }

    // The empty answers write nothing; the create answer is read by its handler's test.
    EXPECT_EQ(writeRecord(writeMeetroomEditResponse, MeetroomEditResponse()), "");
    EXPECT_EQ(writeRecord(writeMeetroomDestroyResponse, MeetroomDestroyResponse()), "");
    EXPECT_EQ(writeRecord(writeAddMeetroomMemberResponse, AddMeetroomMemberResponse()), "");
    EXPECT_EQ(writeRecord(writeRemoveMeetroomMemberResponse, RemoveMeetroomMemberResponse()), "");
}

TEST(MeetroomMessages, WrittenForms)
{
    const std::string g = "11121314-1516-1718-191a-1b1c1d1e1f20"; // guidOf(1)
    struct Case
    {
        const char* title;
        std::string written;
        std::string expected;
    } cases[] = {
        {"create without optional values",
         writeRecord(writeMeetroomCreateRequest, createRequest("", false, true, "u", "", false)),
         "<meetroomCreate xmlns=\"" + NS + "\"><meetroom/></meetroomCreate>"},
        {"create sends an empty uri",
         writeRecord(writeMeetroomCreateRequest, createRequest("n", true, true, "", "p", true)),
         "<meetroomCreate xmlns=\"" + NS +
             "\"><meetroom name=\"n\" uri=\"\" uriExact=\"true\" passcode=\"p\" "
             "assignDialIn=\"true\"/></meetroomCreate>"},
        {"edit never sends an empty uri but sends an empty passcode",
         writeRecord(writeMeetroomEditRequest,
                     editRequest(1, "", true, false, "", true, "", false)),
         "<meetroomEdit xmlns=\"" + NS + "\"><meetroom guid=\"" + g +
             "\" passcode=\"\"/></meetroomEdit>"},
        {"destroy", writeRecord(writeMeetroomDestroyRequest, MeetroomDestroyRequest{guidOf(1)}),
         "<meetroomDestroy xmlns=\"" + NS + "\" guid=\"" + g + "\"/>"},
        {"uri query without a meetroom",
         writeRecord(writeUriQueryRequest, UriQueryRequest{ZvGuid(), {{"a", false}}, 1}),
         "<uriQuery xmlns=\"" + NS + "\"><uri uri=\"a\" uriIsHint=\"false\"/></uriQuery>"},
        {"uri query count bounded to the slots",
         writeRecord(writeUriQueryRequest,
                     UriQueryRequest{ZvGuid(), {{"a", false}, {"b", true}}, 7}),
         "<uriQuery xmlns=\"" + NS +
             "\"><uri uri=\"a\" uriIsHint=\"false\"/><uri uri=\"b\" "
             "uriIsHint=\"true\"/></uriQuery>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.written, c.expected) << c.title;
    }
}

typedef zvmsgtest::EntryListWalker<MeetroomListEntryReader, MeetroomListEntry> MeetroomListWalker;
typedef zvmsgtest::EntryListWalker<MeetroomMemberListEntryReader, MeetroomMemberListEntry>
    MemberListWalker;

std::string writeMeetroomList(const char* server, const std::vector<MeetroomListEntry>& entries)
{
    return writeWith([&](TextBuffer<char>* out) {
        writeMeetroomListEntryHeader(out, server);
        for (const MeetroomListEntry& entry : entries) {
            writeMeetroomListEntry(out, &entry);
        }
        writeMeetroomListEntryFooter(out);
    });
}

std::string writeMemberList(const std::vector<MeetroomMemberListEntry>& entries)
{
    return writeWith([&](TextBuffer<char>* out) {
        writeMeetroomMemberListHeader(out);
        for (const MeetroomMemberListEntry& entry : entries) {
            writeMeetroomMemberListEntry(out, &entry);
        }
        writeMeetroomMemberListFooter(out);
    });
}

MeetroomListEntry listEntry(const char* name, unsigned char seed, const char* pubsub, int flags)
{
    MeetroomListEntry e{};
    set(e.m_name, name);
    e.m_guid = guidOf(seed);
    set(e.m_pubsub, pubsub);
    e.m_member = flags & 1;
    e.m_administrator = flags & 2;
    e.m_permissionsPresent = true; // always written
    bool* permissions[] = {
        &e.m_permissions.m_destroy,          &e.m_permissions.m_changeName,
        &e.m_permissions.m_changeUri,        &e.m_permissions.m_changeDialInNumber,
        &e.m_permissions.m_changePasscode,   &e.m_permissions.m_addRemoveMembers,
        &e.m_permissions.m_removeSelf,       &e.m_permissions.m_postMessages,
        &e.m_permissions.m_deleteAllMessages};
    for (int i = 0; i < 9; ++i) {
        *permissions[i] = (flags >> (i + 2)) & 1;
    }
    e.m_brandingPresent = (flags >> 11) & 1;
    if (e.m_brandingPresent) {
        e.m_callBrandingId = guidOf(seed + 100);
    }
    e.m_messageBoardEnabled = (flags >> 12) & 1;
    return e;
}

TEST(MeetroomMessages, ListItemsRoundTrip)
{
    std::vector<MeetroomListEntry> entries = {
        listEntry("", 1, "", 0), // no permission flags: an empty permissions element
        listEntry("All set", 2, "pubsub.example.com", 0x1FFF),
        listEntry("Member only", 3, "ps", 1 | (1 << 9) | (1 << 12)),
        listEntry("Branded", 4, "", 2 | (1 << 11)),
    };
    std::string xml = writeMeetroomList("mgmt.example.com", entries);
    ASSERT_TRUE(xmllintAccepts(xml)) << xml;
    MeetroomListWalker walker;
    ASSERT_TRUE(parse(&walker, xml));
    EXPECT_EQ(walker.m_rootAttributes["serverName"], "mgmt.example.com");
    ASSERT_EQ(walker.m_results.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_TRUE(walker.m_results[i].accepted) << i;
        EXPECT_TRUE(sameRecord(walker.m_results[i].entry, entries[i])) << i << ": " << xml;
    }

    std::vector<MeetroomMemberListEntry> members(3);
    set(members[0].m_jid, "a@example.com");
    set(members[1].m_jid, "b@example.com");
    set(members[1].m_name, "Bea");
    members[1].m_member = true;
    set(members[2].m_jid, ""); // an empty jid is present, so accepted
    members[2].m_administrator = true;
    xml = writeMemberList(members);
    ASSERT_TRUE(xmllintAccepts(xml)) << xml;
    MemberListWalker memberWalker;
    ASSERT_TRUE(parse(&memberWalker, xml));
    ASSERT_EQ(memberWalker.m_results.size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        EXPECT_TRUE(memberWalker.m_results[i].accepted) << i;
        EXPECT_TRUE(sameRecord(memberWalker.m_results[i].entry, members[i])) << i;
    }
}

TEST(MeetroomMessages, HostileStringsAreEscapedAndReadBack)
{
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        MeetroomCreateRequest create =
            createRequest(s.written, true, false, s.written, s.written, false);
        MeetroomCreateRequest createRead;
        std::string xml;
        ASSERT_TRUE(roundTrip<MeetroomCreateRequestReader>(writeMeetroomCreateRequest, create,
                                                           &createRead, &xml))
            << s.title;
        EXPECT_TRUE(sameRecord(
            createRead, createRequest(s.readBack, true, false, s.readBack, s.readBack, false)))
            << s.title << ": " << xml;

        MeetroomEditRequest edit =
            editRequest(1, s.written, true, true, s.written, true, s.written, true);
        MeetroomEditRequest editRead;
        ASSERT_TRUE(
            roundTrip<MeetroomEditRequestReader>(writeMeetroomEditRequest, edit, &editRead, &xml));
        EXPECT_TRUE(sameRecord(
            editRead, editRequest(1, s.readBack, true, true, s.readBack, true, s.readBack, true)))
            << s.title << ": " << xml;

        AddMeetroomMemberRequest add{guidOf(2), {}}, addRead;
        set(add.m_jid, s.written);
        ASSERT_TRUE(roundTrip<AddMeetroomMemberRequestReader>(writeAddMeetroomMemberRequest, add,
                                                              &addRead, &xml));
        EXPECT_STREQ(addRead.m_jid, s.readBack) << s.title << ": " << xml;
        RemoveMeetroomMemberRequest remove{guidOf(2), {}}, removeRead;
        set(remove.m_jid, s.written);
        ASSERT_TRUE(roundTrip<RemoveMeetroomMemberRequestReader>(writeRemoveMeetroomMemberRequest,
                                                                 remove, &removeRead, &xml));
        EXPECT_STREQ(removeRead.m_jid, s.readBack) << s.title << ": " << xml;

        UriQueryRequest query{guidOf(3), {{}, {}}, 2}, queryRead;
        set(query.m_slots[0].m_uri, s.written);
        set(query.m_slots[1].m_uri, s.written);
        ASSERT_TRUE(roundTrip<UriQueryRequestReader>(writeUriQueryRequest, query, &queryRead));
        EXPECT_STREQ(queryRead.m_slots[1].m_uri, s.readBack) << s.title;

        xml = writeMeetroomList(s.written, {listEntry(s.written, 4, s.written, 0x1FFF)});
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        MeetroomListWalker walker;
        ASSERT_TRUE(parse(&walker, xml));
        EXPECT_EQ(walker.m_rootAttributes["serverName"], s.readBack) << s.title;
        ASSERT_EQ(walker.m_results.size(), 1u);
        EXPECT_TRUE(
            sameRecord(walker.m_results[0].entry, listEntry(s.readBack, 4, s.readBack, 0x1FFF)))
            << s.title;

        MeetroomMemberListEntry member{};
        set(member.m_name, s.written);
        set(member.m_jid, s.written);
        xml = writeMemberList({member});
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        MemberListWalker memberWalker;
        ASSERT_TRUE(parse(&memberWalker, xml));
        ASSERT_EQ(memberWalker.m_results.size(), 1u);
        EXPECT_STREQ(memberWalker.m_results[0].entry.m_name, s.readBack) << s.title;
        EXPECT_STREQ(memberWalker.m_results[0].entry.m_jid, s.readBack) << s.title;
    }
}

// Parses xml with a fresh reader and returns whether getRequest / getEntry accepted it; the
// output record starts as a sentinel that must survive a refusal.
template <typename Reader, typename Record> bool accepts(const std::string& xml, Record* out)
{
    Reader reader;
    parse(&reader, xml);
    return reader.getRequest(out);
}

template <typename Reader, typename Record> bool acceptsEntry(const std::string& xml, Record* out)
{
    Reader reader;
    parse(&reader, xml);
    return reader.getEntry(out);
}

// Fills a record with 0x5A bytes; a refused read must leave every byte so.
template <typename Record>
bool untouchedAfter(bool (*read)(const std::string&, Record*), const std::string& xml)
{
    Record record;
    std::memset(static_cast<void*>(&record), 0x5A, sizeof(record));
    bool accepted = read(xml, &record);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (size_t i = 0; i < sizeof(record); ++i) {
        if (bytes[i] != 0x5A) {
            return false;
        }
    }
    return !accepted;
}

TEST(MeetroomMessages, ReadersRefuseBadMessagesWithTheirDiagnostic)
{
    const std::string m = "<meetroom ";
    struct Case
    {
        const char* title;
        std::function<bool(const std::string&)> refused;
        std::string xml;
        std::string diagnostic;
    };
    auto edit = [](const std::string& xml) {
        return untouchedAfter<MeetroomEditRequest>(accepts<MeetroomEditRequestReader>, xml);
    };
    auto create = [](const std::string& xml) {
        return untouchedAfter<MeetroomCreateRequest>(accepts<MeetroomCreateRequestReader>, xml);
    };
    auto destroy = [](const std::string& xml) {
        return untouchedAfter<MeetroomDestroyRequest>(accepts<MeetroomDestroyRequestReader>, xml);
    };
    auto add = [](const std::string& xml) {
        return untouchedAfter<AddMeetroomMemberRequest>(accepts<AddMeetroomMemberRequestReader>,
                                                        xml);
    };
    auto remove = [](const std::string& xml) {
        return untouchedAfter<RemoveMeetroomMemberRequest>(
            accepts<RemoveMeetroomMemberRequestReader>, xml);
    };
    auto query = [](const std::string& xml) {
        return untouchedAfter<UriQueryRequest>(accepts<UriQueryRequestReader>, xml);
    };
    auto listEntry = [](const std::string& xml) {
        return untouchedAfter<MeetroomListEntry>(acceptsEntry<MeetroomListEntryReader>, xml);
    };
    auto memberEntry = [](const std::string& xml) {
        return untouchedAfter<MeetroomMemberListEntry>(acceptsEntry<MeetroomMemberListEntryReader>,
                                                       xml);
    };
    const std::string edit0 = "<meetroomEdit xmlns='" + NS + "'>";
    const Case cases[] = {
        {"edit: meetroom child without a guid", edit,
         edit0 + "<meetroom name='n' passcode='1'/></meetroomEdit>",
         "Missing guid in meetroom edit request\n"},
        {"edit: malformed guid", edit, edit0 + "<meetroom guid='0123-x'/></meetroomEdit>",
         "Invalid guid 0123-x in meetroom edit request\n"},
        {"edit: no meetroom child", edit, edit0 + "</meetroomEdit>",
         "Missing guid in meetroom edit request\n"},
        {"edit: another child", edit, edit0 + "<room guid='" + GUID + "'/></meetroomEdit>",
         "Unexpected element when parsing MeetroomEditRequest\n"},
        {"edit: foreign root", edit, "<meetroomEdit xmlns='" + NS + "/'/>",
         "Unexpected element when parsing MeetroomEditRequest\n"},
        {"create: another child", create,
         "<meetroomCreate xmlns='" + NS + "'><Meetroom name='n'/></meetroomCreate>",
         "Unexpected element when parsing MeetroomCreateRequest\n"},
        {"create: foreign root", create, "<meetroomcreate xmlns='" + NS + "'/>",
         "Unexpected element when parsing MeetroomCreateRequest\n"},
        {"destroy: no guid", destroy, "<meetroomDestroy xmlns='" + NS + "' extra='1'/>",
         "Unknown attribute extra in destroy request\nMissing guid in destroy request\n"},
        {"destroy: malformed guid", destroy,
         "<meetroomDestroy xmlns='" + NS + "' guid='" + GUID + "0'/>",
         "Invalid guid " + GUID + "0 in destroy request\n"},
        {"destroy: foreign root", destroy, "<destroy xmlns='" + NS + "' guid='" + GUID + "'/>",
         "Unexpected element when parsing meetroom destroy request\n"},
        {"add: no guid", add, "<addMember xmlns='" + NS + "' jid='a@b'/>",
         "Missing meetroomGuid in add meetroom member request\n"},
        {"add: unknown attribute and bad guid", add,
         "<addMember xmlns='" + NS + "' who='x' meetroomGuid='nope'/>",
         "Unknown attribute who in add meetroom member request\n"
         "Invalid guid nope in add meetroom member request\n"},
        {"add: foreign root", add, "<removeMember xmlns='" + NS + "' meetroomGuid='" + GUID + "'/>",
         "Unexpected element when parsing AddMeetroomMemberRequest\n"},
        {"remove: no guid", remove, "<removeMember xmlns='" + NS + "'/>",
         "Missing meetroomGuid in remove meetroom member request\n"},
        {"remove: foreign root", remove,
         "<addMember xmlns='" + NS + "' meetroomGuid='" + GUID + "'/>",
         "Unexpected element when parsing RemoveMeetroomMemberRequest\n"},
        {"uri query: three uris", query,
         "<uriQuery xmlns='" + NS + "'><uri uri='a'/><uri uri='b'/><uri uri='c'/></uriQuery>",
         "Too many uri elements in URI query request\n"},
        {"uri query: malformed meetroom guid", query,
         "<uriQuery xmlns='" + NS + "' meetroomGuid='1'><uri uri='a'/></uriQuery>",
         "Invalid guid 1 in URI query request\n"},
        {"list entry: no guid", listEntry, "<meetroomListEntry xmlns='" + NS + "' name='n'/>",
         "Missing guid in meetroom list entry\n"},
        {"list entry: malformed guid", listEntry,
         "<meetroomListEntry xmlns='" + NS + "' guid='{" + GUID + "}'/>",
         "Invalid guid {" + GUID + "} in meetroom list entry\n"},
        {"list entry: foreign element", listEntry,
         "<meetroomListEntry xmlns='" + NS + "x' guid='" + GUID + "'/>",
         "Unexpected element when parsing MeetroomListEntry\n"},
        {"member entry: no jid", memberEntry, "<memberListEntry xmlns='" + NS + "' name='n'/>",
         "Missing jid in meetroom member list entry\n"},
        {"member entry: foreign element", memberEntry, "<member xmlns='" + NS + "' jid='a@b'/>",
         "Unexpected element member when parsing MeetroomMemberListEntry\n"},
    };
    for (const Case& c : cases) {
        bool refused = false;
        std::string printed = captureOutput([&] { refused = c.refused(c.xml); });
        EXPECT_TRUE(refused) << c.title << ": refused, nothing copied";
        EXPECT_EQ(printed, c.diagnostic) << c.title;
    }
}

TEST(MeetroomMessages, ListEntryReadingRules)
{
    auto read = [](const std::string& attributes, const std::string& children) {
        MeetroomListEntryReader reader;
        MeetroomListEntry entry{};
        std::string printed = captureOutput([&] {
            parse(&reader, "<meetroomListEntry xmlns='" + NS + "' guid='" + GUID + "' " +
                               attributes + ">" + children + "</meetroomListEntry>");
        });
        EXPECT_TRUE(reader.getEntry(&entry)) << attributes << children;
        return std::make_pair(entry, printed);
    };
    EXPECT_TRUE(read("", "").first.m_messageBoardEnabled) << "absent: enabled";
    EXPECT_FALSE(read("message_board_enabled='FALSE'", "").first.m_messageBoardEnabled);
    EXPECT_TRUE(read("message_board_enabled='True'", "").first.m_messageBoardEnabled);
    EXPECT_FALSE(read("", "").first.m_permissionsPresent);
    MeetroomListEntry e = read("member='TRUE' administrator='yes'", "").first;
    EXPECT_TRUE(e.m_member) << "list entries compare ignoring case";
    EXPECT_FALSE(e.m_administrator);

    auto r = read("color='red' name='Room'",
                  "<extra><deep/></extra><permissions destroy='TRUE' post_messages='true' "
                  "remove_self='no' other='true'><sub/></permissions>"
                  "<branding call_branding_id='bad'/>");
    EXPECT_STREQ(r.first.m_name, "Room");
    EXPECT_TRUE(r.first.m_permissionsPresent);
    EXPECT_TRUE(r.first.m_permissions.m_destroy);
    EXPECT_TRUE(r.first.m_permissions.m_postMessages);
    EXPECT_FALSE(r.first.m_permissions.m_removeSelf);
    EXPECT_FALSE(r.first.m_brandingPresent) << "a branding id that does not parse";
    EXPECT_EQ(r.second, "Ignoring unknown attribute color in meetroom list entry\n"
                        "Ignoring unknown child element extra when parsing MeetroomListEntry "
                        "(depth = 1)\n"
                        "Ignoring unknown child element deep when parsing MeetroomListEntry "
                        "(depth = 2)\n"
                        "Ignoring unknown child element sub when parsing permissions (depth = 1)\n"
                        "Invalid guid bad in meetroom list entry branding\n");

    // Member list entries take only the exact "true".
    MeetroomMemberListEntryReader member;
    std::string printed = captureOutput([&] {
        parse(&member, "<memberListEntry xmlns='" + NS +
                           "' jid='j' member='TRUE' administrator='true' x='1'/>");
    });
    MeetroomMemberListEntry m{};
    ASSERT_TRUE(member.getEntry(&m));
    EXPECT_FALSE(m.m_member);
    EXPECT_TRUE(m.m_administrator);
    EXPECT_EQ(printed, "Unknown attribute x in meetroom member list entry\n");

    // Texts are cut at the field's size less one.
    std::string longName(300, 'n');
    e = read("name='" + longName + "' pubsub='" + std::string(255, 'p') + "'", "").first;
    EXPECT_EQ(std::string(e.m_name), std::string(255, 'n'));
    EXPECT_EQ(std::string(e.m_pubsub), std::string(255, 'p'));
}

TEST(MeetroomMessages, RequestReadingRules)
{
    // Booleans of create and edit take only the exact "true"; uriIsHint ignores case.
    MeetroomCreateRequest create{};
    ASSERT_TRUE(accepts<MeetroomCreateRequestReader>(
        "<meetroomCreate xmlns='" + NS + "'><meetroom uriExact='TRUE' assignDialIn='true' name='" +
            std::string(120, 'a') + "'/></meetroomCreate>",
        &create));
    EXPECT_FALSE(create.m_uriExact);
    EXPECT_TRUE(create.m_assignDialIn);
    EXPECT_FALSE(create.m_uriPresent);
    EXPECT_EQ(std::string(create.m_name), std::string(99, 'a'));

    UriQueryRequest query{};
    ASSERT_TRUE(accepts<UriQueryRequestReader>(
        "<uriQuery xmlns='" + NS +
            "'><uri uri='a' uriIsHint='TRUE'/><uri uriIsHint='maybe'/>"
            "</uriQuery>",
        &query));
    EXPECT_EQ(query.m_count, 2u);
    EXPECT_TRUE(query.m_slots[0].m_uriIsHint);
    EXPECT_FALSE(query.m_slots[1].m_uriIsHint);

    // The readers are reusable: a refused message does not spoil the next one.
    MeetroomEditRequestReader reader;
    captureOutput(
        [&] { parse(&reader, "<meetroomEdit xmlns='" + NS + "'><meetroom/></meetroomEdit>"); });
    MeetroomEditRequest edit{};
    EXPECT_FALSE(reader.getRequest(&edit));
    parse(&reader, "<meetroomEdit xmlns='" + NS + "'><meetroom guid='" + GUID +
                       "' passcode=''/></meetroomEdit>");
    ASSERT_TRUE(reader.getRequest(&edit));
    EXPECT_TRUE(edit.m_passcodePresent);
}

TEST(MeetroomMessages, CanHandleMessageMatchesExactly)
{
    struct Case
    {
        std::string ns;
        std::string name;
        bool handled;
    } cases[] = {
        {NS, "meetroomEdit", true},
        {NS, "meetroomedit", false},
        {NS + "/", "meetroomEdit", false},
        {NS.substr(0, NS.size() - 1), "meetroomEdit", false},
        {ZV_NAMESPACE_TAVRIN, "meetroomEdit", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeetroomEditRequestReader::canHandleMessage(c.ns.data(), c.ns.size(),
                                                              c.name.data(), c.name.size()),
                  c.handled)
            << c.ns << " " << c.name;
    }
    std::string ns = NS;
    EXPECT_TRUE(
        MeetroomListEntryReader::canHandleMessage(ns.data(), ns.size(), "meetroomListEntry", 17));
    EXPECT_TRUE(UriQueryRequestReader::canHandleMessage(ns.data(), ns.size(), "uriQuery", 8));
    EXPECT_FALSE(
        AddMeetroomMemberRequestReader::canHandleMessage(ns.data(), ns.size(), "removeMember", 12));
}

TEST(MeetroomMessages, TruncatedDocumentsNeverYieldAHalfRecord)
{
    MeetroomEditRequest edit = editRequest(9, "name", true, true, "uri", true, "code", true);
    std::string xml = writeRecord(writeMeetroomEditRequest, edit);
    captureOutput([&] {
        zvmsgtest::sweepPrefixes<MeetroomEditRequestReader>(
            xml, [] { return new MeetroomEditRequestReader(); },
            [&](MeetroomEditRequestReader* reader, size_t length) {
                MeetroomEditRequest read{};
                if (reader->getRequest(&read)) {
                    EXPECT_TRUE(sameRecord(read, edit)) << "prefix of " << length;
                }
            });
    });
    MeetroomListEntry entry = listEntry("n", 3, "p", 0x1FFF);
    // A lone entry carries the namespace that the list element gives it in an item.
    xml = writeWith([&](TextBuffer<char>* out) { writeMeetroomListEntry(out, &entry); });
    xml.insert(std::string("<meetroomListEntry").size(), " xmlns=\"" + NS + "\"");
    captureOutput([&] {
        zvmsgtest::sweepPrefixes<MeetroomListEntryReader>(
            xml, [] { return new MeetroomListEntryReader(); },
            [&](MeetroomListEntryReader* reader, size_t length) {
                MeetroomListEntry read{};
                if (reader->getEntry(&read)) {
                    EXPECT_TRUE(sameRecord(read.m_guid, entry.m_guid)) << "prefix of " << length;
                }
            });
    });
}

} // namespace
