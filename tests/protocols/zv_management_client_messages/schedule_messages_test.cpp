// Schedule requests and recent-call entries: wire forms, hostile strings, the recent entry's
// round trips, reading rules, refusals and truncated documents.
#include "protocols/zv_management_client_messages/schedule_messages.h"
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

typedef RecentInvitationListEntry Recent;

const std::string NS = ZV_NAMESPACE_MANAGEMENT_CLIENT;

DateTime dateAt(uint32_t seconds)
{
    DateTime date{};
    date.m_year = 2024;
    date.m_month = 2;
    date.m_day = 29;
    date.m_dayOfWeek = 4;
    date.m_seconds = seconds;
    date.m_utcOffset = -3600;
    date.m_time = 1709168400 + seconds;
    return date;
}

Recent recentCall(Recent::Direction direction, bool accepted, unsigned participants)
{
    Recent entry{};
    set(entry.m_name, "Weekly sync");
    entry.m_accepted = accepted;
    entry.m_direction = direction;
    entry.m_inviteTime = dateAt(100);
    if (accepted) {
        entry.m_acceptTime = dateAt(200);
    }
    entry.m_leaveTime = dateAt(300);
    entry.m_numParticipants = 42;
    if (direction == Recent::DIRECTION_INCOMING) {
        set(entry.m_inviterUri, "alice@example.com");
        set(entry.m_inviterName, "Alice");
        entry.m_inviterUriType = INVITATION_TYPE_XMPP;
    }
    for (unsigned i = 0; i < participants; ++i) {
        RecentInvitationParticipant& p = entry.m_participants[i];
        set(p.m_uri, ("sip:p" + std::to_string(i) + "@example.com").c_str());
        set(p.m_name, ("P" + std::to_string(i)).c_str());
        p.m_uriType = INVITATION_TYPE(i % 5);
        p.m_everConnected = i % 2 == 0;
    }
    entry.m_participantCount = participants;
    return entry;
}

bool readRecent(const std::string& xml, Recent* entry, size_t pieceSize = 0)
{
    RecentInvitationListEntryReader reader;
    EXPECT_TRUE(parse(&reader, xml, pieceSize)) << xml;
    return reader.getEntry(entry);
}

TEST(ScheduleMessages, RequestWireForms)
{
    const std::string g = guidText(1);
    CreateScheduleRequest schedule{};
    schedule.m_startTime = 0x100000000ull + 7; // only the low 32 bits travel
    schedule.m_endTime = 3600;
    set(schedule.m_name, "Plan");
    set(schedule.m_passcode, "12\"34");
    CreateScheduleRequest inRoom = schedule;
    inRoom.m_meetroomGuid = guidOf(1);
    struct Case
    {
        const char* title;
        std::string written;
        std::string expected;
    } cases[] = {
        {"schedule without a meetroom", writeRecord(writeCreateScheduleRequest, schedule),
         "<conferenceSchedule xmlns=\"" + NS + "\" startTime=\"7\" endTime=\"3600\" " +
             "passcode=\"12&quot;34\"><name>Plan</name></conferenceSchedule>"},
        {"schedule in a meetroom", writeRecord(writeCreateScheduleRequest, inRoom),
         "<conferenceSchedule xmlns=\"" + NS + "\" startTime=\"7\" endTime=\"3600\" " +
             "passcode=\"12&quot;34\"><meetroom>" + g +
             "</meetroom><name>Plan</name></conferenceSchedule>"},
        {"destroy", writeRecord(writeDestroyScheduledRequest, {guidOf(1)}),
         "<destroySchedule xmlns=\"" + NS + "\" guid=\"" + g + "\"/>"},
        {"add participant",
         writeRecord(writeAddScheduledParticipantRequest,
                     {guidOf(1), "tel:+1 555", INVITATION_TYPE_PHONE}),
         "<addScheduledParticipant xmlns=\"" + NS + "\" scheduledGuid=\"" + g +
             "\" uri=\"tel:+1 555\" type=\"phone\"/>"},
        {"add participant with a type outside the table",
         writeRecord(writeAddScheduledParticipantRequest, {guidOf(1), "x", INVITATION_TYPE(7)}),
         "<addScheduledParticipant xmlns=\"" + NS + "\" scheduledGuid=\"" + g +
             "\" uri=\"x\" type=\"\"/>"},
        {"remove participant", writeRecord(writeRemoveScheduledParticipantRequest, {guidOf(1)}),
         "<removeScheduledParticipant xmlns=\"" + NS + "\" guid=\"" + g + "\"/>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.written, c.expected) << c.title;
        EXPECT_TRUE(xmllintAccepts(c.written)) << c.title;
    }
}

TEST(ScheduleMessages, HostileStringsInScheduleRequests)
{
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        CreateScheduleRequest schedule{};
        set(schedule.m_name, s.written);
        set(schedule.m_passcode, s.written);
        std::string xml = writeRecord(writeCreateScheduleRequest, schedule);
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        conftest::Collector read = conftest::collect(xml);
        EXPECT_EQ(read["name#"], s.readBack) << s.title;
        if (std::strlen(s.written) < sizeof(schedule.m_passcode)) {
            EXPECT_EQ(read["conferenceSchedule@passcode"], s.readBack) << s.title;
        }

        AddScheduledParticipantRequest add{guidOf(1), {}, INVITATION_TYPE_EMAIL};
        set(add.m_uri, s.written);
        xml = writeRecord(writeAddScheduledParticipantRequest, add);
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        EXPECT_EQ(conftest::collect(xml)["addScheduledParticipant@uri"], s.readBack) << s.title;
    }
}

TEST(ScheduleMessages, RecentEntriesRoundTrip)
{
    Recent full = recentCall(Recent::DIRECTION_INCOMING, true, Recent::MAX_PARTICIPANTS);
    full.m_instanceGuid = guidOf(1);
    full.m_configuredGuid = guidOf(2);
    set(full.m_conferenceUri, "room@conf.example.com");
    struct Case
    {
        const char* title;
        Recent entry;
    } cases[] = {
        {"incoming, accepted", recentCall(Recent::DIRECTION_INCOMING, true, 2)},
        {"outgoing, not accepted", recentCall(Recent::DIRECTION_OUTGOING, false, 0)},
        {"self", recentCall(Recent::DIRECTION_SELF, true, 1)},
        {"every field and ten participants", full},
    };
    for (const Case& c : cases) {
        std::string xml = writeRecord(writeRecentInvitationListEntry, c.entry);
        EXPECT_TRUE(xmllintAccepts(xml)) << c.title << ": " << xml;
        for (size_t pieceSize : {size_t(0), size_t(1)}) {
            Recent read{};
            ASSERT_TRUE(readRecent(xml, &read, pieceSize)) << c.title << ": " << xml;
            EXPECT_TRUE(sameRecord(read, c.entry)) << c.title << ": " << xml;
        }
    }
    // The written form: no inviter unless incoming, no acceptTime unless accepted.
    std::string outgoing = writeRecord(writeRecentInvitationListEntry,
                                       recentCall(Recent::DIRECTION_OUTGOING, false, 0));
    EXPECT_EQ(outgoing.find("<inviter"), std::string::npos) << outgoing;
    EXPECT_EQ(outgoing.find("acceptTime"), std::string::npos) << outgoing;
    EXPECT_NE(outgoing.find(" name=\"Weekly sync\""), std::string::npos) << outgoing;
    Recent unnamed = recentCall(Recent::DIRECTION_SELF, false, 0);
    unnamed.m_name[0] = '\0';
    EXPECT_NE(writeRecord(writeRecentInvitationListEntry, unnamed).find(" name=\"\">"),
              std::string::npos);
}

TEST(ScheduleMessages, RecentEntryReadingRules)
{
    const std::string open = "<recent xmlns='" + NS + "' direction='outgoing' numParticipants='12'";
    std::string participants;
    for (int i = 0; i < 11; ++i) {
        participants += "<participant uri='p" + std::to_string(i) + "' uriType='sip'/>";
    }
    Recent read{};
    ASSERT_TRUE(readRecent(open + ">" + participants + "<other/></recent>", &read));
    EXPECT_EQ(read.m_participantCount, 10u) << "the eleventh is ignored";
    EXPECT_STREQ(read.m_participants[9].m_uri, "p9");
    EXPECT_EQ(read.m_numParticipants, 12u) << "the server's count stays as sent";

    // Booleans are true only for exactly "true"; inviter and participants in any namespace.
    ASSERT_TRUE(readRecent(open + " accepted='TRUE'><x:inviter xmlns:x='urn:x' uri='u' " +
                               "uriType='email'/><participant everConnected='True'/></recent>",
                           &read));
    EXPECT_FALSE(read.m_accepted);
    EXPECT_EQ(read.m_inviterUriType, INVITATION_TYPE_EMAIL);
    EXPECT_STREQ(read.m_inviterUri, "u");
    EXPECT_FALSE(read.m_participants[0].m_everConnected);

    // Texts are cut at their capacity less one.
    ASSERT_TRUE(readRecent(open + " name='" + std::string(300, 'n') + "' conferenceUri='" +
                               std::string(300, 'c') + "'/>",
                           &read));
    EXPECT_EQ(std::string(read.m_name), std::string(255, 'n'));
    EXPECT_EQ(std::string(read.m_conferenceUri), std::string(199, 'c'));
}

TEST(ScheduleMessages, RecentEntriesRefusedWhole)
{
    const std::string open = "<recent xmlns='" + NS + "'";
    conftest::expectRefusals<RecentInvitationListEntryReader, Recent>(
        {
            {"direction differing in case", open + " direction='Incoming'/>",
             "Invalid value 'Incoming' for direction in recent entry\n"},
            {"unknown participant uri type",
             open + " direction='self'><participant uriType='SIP'/></recent>",
             "Unknown value 'SIP' in recent participant info for invitation type\n"},
            {"unknown inviter uri type",
             open + " direction='incoming'><inviter uriType='fax'/></recent>",
             "Unknown value 'fax' in recent inviter info for invitation type\n"},
            {"date with six fields", open + " inviteTime='2024.2.29.4.3600.0'/>",
             "Invalid value '2024.2.29.4.3600.0' for inviteTime in recent entry\n"},
            {"date out of range", open + " leaveTime='2024.13.1.1.0.0.0'/>",
             "Invalid value '2024.13.1.1.0.0.0' for leaveTime in recent entry\n"},
            {"bad guid", open + " configuredGuid='" + guidText(1) + "0'/>",
             "Invalid value '" + guidText(1) + "0' for configuredGuid in recent entry\n"},
            {"bad count", open + " numParticipants='-1'/>",
             "Invalid value '-1' for numParticipants in recent entry\n"},
            {"foreign root", "<recent xmlns='" + NS + "x'><participant/></recent>",
             "Unexpected element when parsing RecentInvitationListEntry\n"},
            {"cut inside the entry", open + " direction='self'><participant uri='a'/>", ""},
            {"nothing at all", "", ""},
        },
        [](const RecentInvitationListEntryReader& reader, Recent* entry) {
            return reader.getEntry(entry);
        });
}

TEST(ScheduleMessages, HostileStringsInRecentEntries)
{
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        Recent entry = recentCall(Recent::DIRECTION_INCOMING, true, 1);
        for (char* text : {entry.m_name, entry.m_inviterUri, entry.m_inviterName,
                           entry.m_participants[0].m_uri, entry.m_participants[0].m_name}) {
            std::strcpy(text, s.written);
        }
        set(entry.m_conferenceUri, s.written);
        std::string xml = writeRecord(writeRecentInvitationListEntry, entry);
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        Recent read{};
        ASSERT_TRUE(readRecent(xml, &read)) << s.title;
        for (const char* text :
             {read.m_name, read.m_inviterUri, read.m_inviterName, read.m_conferenceUri,
              read.m_participants[0].m_uri, read.m_participants[0].m_name}) {
            EXPECT_STREQ(text, s.readBack) << s.title;
        }
    }
}

TEST(ScheduleMessages, TruncatedRecentEntriesYieldNothing)
{
    std::string xml = writeRecord(writeRecentInvitationListEntry,
                                  recentCall(Recent::DIRECTION_INCOMING, true, 3));
    captureOutput([&] {
        zvmsgtest::sweepPrefixes<RecentInvitationListEntryReader>(
            xml, [] { return new RecentInvitationListEntryReader(); },
            [](RecentInvitationListEntryReader* reader, size_t length) {
                Recent read{};
                EXPECT_FALSE(reader->getEntry(&read)) << "prefix " << length;
            });
    });
}

} // namespace
