// Embedded management records: conference parameters, conference information, dates and
// invitation types: round trips, hostile strings, refusals, cut documents.
#include "common/zv_timer/zv_timer.h"
#include "protocols/zv_management_client_messages/management_common_records.h"
#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

namespace {

using namespace ZvManagementClientMessages;
using zvmsgtest::captureOutput;
using zvmsgtest::parse;
using zvmsgtest::set;
using zvmsgtest::writeWith;
using zvmsgtest::xmllintAccepts;

const std::string NS = ZV_NAMESPACE_MANAGEMENT_CLIENT;

ZvGuid guidOf(const char* text)
{
    ZvGuid guid;
    EXPECT_TRUE(zv_guid_from_string(&guid, text));
    return guid;
}

const ZvGuid GUID_A = guidOf("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");

// Field by field: the records hold padding, so they are not compared as bytes.
bool operator==(const DateTime& a, const DateTime& b)
{
    return a.m_seconds == b.m_seconds && a.m_dayOfWeek == b.m_dayOfWeek && a.m_day == b.m_day &&
           a.m_month == b.m_month && a.m_year == b.m_year && a.m_utcOffset == b.m_utcOffset &&
           a.m_time == b.m_time;
}

bool operator==(const ConferenceInfo& a, const ConferenceInfo& b)
{
    return std::strcmp(a.m_name, b.m_name) == 0 && std::strcmp(a.m_ownerName, b.m_ownerName) == 0 &&
           std::strcmp(a.m_ownerJid, b.m_ownerJid) == 0 && std::strcmp(a.m_uri, b.m_uri) == 0 &&
           std::strcmp(a.m_numericId, b.m_numericId) == 0 &&
           std::strcmp(a.m_dialIn, b.m_dialIn) == 0 &&
           std::strcmp(a.m_linkportUrl, b.m_linkportUrl) == 0 &&
           std::strcmp(a.m_hyperlink, b.m_hyperlink) == 0 &&
           std::strcmp(a.m_passcode, b.m_passcode) == 0 &&
           a.m_startTimePresent == b.m_startTimePresent &&
           (!a.m_startTimePresent || a.m_startTime == b.m_startTime) &&
           a.m_endTimePresent == b.m_endTimePresent &&
           (!a.m_endTimePresent || a.m_endTime == b.m_endTime) &&
           a.m_anyUnencrypted == b.m_anyUnencrypted && a.m_recording == b.m_recording &&
           a.m_messageBoardEnabled == b.m_messageBoardEnabled;
}

bool operator==(const ConferenceParameters& a, const ConferenceParameters& b)
{
    return std::strcmp(a.m_name, b.m_name) == 0 && a.m_uriRequired == b.m_uriRequired &&
           a.m_pointToPoint == b.m_pointToPoint && zv_guids_equal(&a.m_meetroom, &b.m_meetroom);
}

DateTime dateOf(uint32_t year, uint32_t month, uint32_t day, uint32_t dayOfWeek, uint32_t seconds,
                int32_t offset, int64_t time)
{
    DateTime d{};
    d.m_year = year;
    d.m_month = month;
    d.m_day = day;
    d.m_dayOfWeek = dayOfWeek;
    d.m_seconds = seconds;
    d.m_utcOffset = offset;
    d.m_time = time;
    return d;
}

std::string dateText(const DateTime& date)
{
    return writeWith([&](TextBuffer<char>* out) { date.write(out); });
}

ConferenceParameters readParameters(const std::string& xml, bool* malformed = nullptr)
{
    ConferenceParameters read{};
    set(read.m_name, "stale");
    ConferenceParametersParser parser(&read);
    EXPECT_TRUE(parse(&parser, xml)) << xml;
    if (malformed != nullptr) {
        *malformed = parser.isMalformed();
    }
    return read;
}

TEST(ManagementCommonRecords, ConferenceParametersRoundTrip)
{
    struct Case
    {
        const char* name;
        bool uriRequired;
        bool pointToPoint;
        ZvGuid meetroom;
        std::string expected;
    } cases[] = {
        {"", false, false, ZvGuid{},
         "<conference name=\"\" uri-required=\"false\" point-to-point=\"false\" />"},
        {"Weekly", true, false, ZvGuid{},
         "<conference name=\"Weekly\" uri-required=\"true\" point-to-point=\"false\" />"},
        {"Room call", false, true, GUID_A,
         "<conference name=\"Room call\" uri-required=\"false\" point-to-point=\"true\">"
         "<meetroom guid=\"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0\" /></conference>"},
    };
    for (const Case& c : cases) {
        ConferenceParameters parameters{};
        set(parameters.m_name, c.name);
        parameters.m_uriRequired = c.uriRequired;
        parameters.m_pointToPoint = c.pointToPoint;
        parameters.m_meetroom = c.meetroom;
        std::string xml = zvmsgtest::writeRecord(writeConferenceParameters, parameters);
        EXPECT_EQ(xml, c.expected);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        bool malformed = true;
        EXPECT_TRUE(readParameters(xml, &malformed) == parameters) << xml;
        EXPECT_FALSE(malformed);
    }
}

TEST(ManagementCommonRecords, ConferenceParametersReading)
{
    // Only "true" is true; unknown attributes and children are skipped; the name is cut at 255.
    std::string longName(300, 'n');
    ConferenceParameters read = readParameters(
        "<conference name='" + longName +
        "' uri-required='True' point-to-point='1' extra='x'><other><meetroom guid='" +
        "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0'/></other></conference>");
    EXPECT_EQ(std::string(read.m_name), std::string(255, 'n'));
    EXPECT_FALSE(read.m_uriRequired);
    EXPECT_FALSE(read.m_pointToPoint);
    EXPECT_TRUE(zv_guid_null(&read.m_meetroom)) << "a meetroom below another child is not read";

    // A meetroom GUID that does not convert is reported; the enclosing reader sees it malformed.
    bool malformed = false;
    std::string printed = captureOutput([&] {
        read = readParameters("<conference name='a'><meetroom guid='not-a-guid'/></conference>",
                              &malformed);
    });
    EXPECT_TRUE(malformed);
    EXPECT_TRUE(zv_guid_null(&read.m_meetroom));
    EXPECT_EQ(printed, "Invalid guid not-a-guid in conference parameters\n");

    // The parser is reused as enclosing readers do: a new conference starts afresh.
    ConferenceParameters record{};
    ConferenceParametersParser parser(&record);
    captureOutput([&] { parse(&parser, "<conference><meetroom guid='x'/></conference>"); });
    ASSERT_TRUE(parser.isMalformed());
    parse(&parser, "<conference name='b' point-to-point='true'/>");
    EXPECT_FALSE(parser.isMalformed());
    EXPECT_STREQ(record.m_name, "b");
    EXPECT_TRUE(record.m_pointToPoint);
}

TEST(ManagementCommonRecords, CutConferenceParametersNeverStopTheParser)
{
    ConferenceParameters parameters{};
    set(parameters.m_name, "cut");
    parameters.m_meetroom = GUID_A;
    std::string xml = zvmsgtest::writeRecord(writeConferenceParameters, parameters);
    static ConferenceParameters target;
    captureOutput([&] {
        zvmsgtest::sweepPrefixes<ConferenceParametersParser>(
            xml, [] { return new ConferenceParametersParser(&target); },
            [&](ConferenceParametersParser* parser, size_t) {
                // A cut payload leaves the parser ready for the next one.
                parse(parser, xml);
                EXPECT_TRUE(target == parameters);
            });
    });
}

TEST(ManagementCommonRecords, DateTextForms)
{
    struct Case
    {
        const char* text;
        bool parses;
        DateTime expected;
    } cases[] = {
        {"2024.2.29.4.3600.0.1709168400", true, dateOf(2024, 2, 29, 4, 3600, 0, 1709168400)},
        {"4294967295.12.31.6.86399.46800.-9223372036854775808", true,
         dateOf(4294967295u, 12, 31, 6, 86399, 46800, INT64_MIN)},
        {"0.1.1.0.0.-46800.9223372036854775807", true, dateOf(0, 1, 1, 0, 0, -46800, INT64_MAX)},
        // Runs of separators count as one.
        {"2024..2.29.4.3600.0.1.", true, dateOf(2024, 2, 29, 4, 3600, 0, 1)},
        {"2024.13.1.1.0.0.0", false, {}},
        {"2024.0.1.1.0.0.0", false, {}},
        {"2024.2.32.1.0.0.0", false, {}},
        {"2024.2.0.1.0.0.0", false, {}},
        {"2024.2.29.7.0.0.0", false, {}},
        {"2024.2.29.4.86400.0.0", false, {}},
        {"2024.2.29.4.3600.0", false, {}},
        {"2024.2.29.4.3600.0.1.2", false, {}},
        {"2024.2.29.4.3600.-46801.0", false, {}},
        {"2024.2.29.4.3600.46801.0", false, {}},
        {"2024.2.29.4.3600.0.9223372036854775808", false, {}},
        {"4294967296.2.29.4.3600.0.0", false, {}},
        {"2024.2.29.4.36 0.0.0", false, {}},
        {"2024.+2.29.4.3600.0.0", false, {}},
        {"", false, {}},
        {".......", false, {}},
    };
    for (const Case& c : cases) {
        DateTime read{};
        EXPECT_EQ(parseDateTime(&read, c.text, unsigned(std::strlen(c.text))), c.parses) << c.text;
        if (c.parses) {
            EXPECT_TRUE(read == c.expected) << c.text;
            DateTime again{};
            std::string written = dateText(read);
            ASSERT_TRUE(parseDateTime(&again, written.data(), unsigned(written.size())));
            EXPECT_TRUE(again == read) << written;
        }
    }
    EXPECT_EQ(dateText(dateOf(2024, 2, 29, 4, 3600, -3600, -5)), "2024.2.29.4.3600.-3600.-5");
    DateTime date = dateOf(2024, 2, 29, 4, 3600, 0, 1709168400);
    EXPECT_EQ(writeWith([&](TextBuffer<char>* out) { writeDateTime(out, "inviteTime", &date); }),
              " inviteTime=\"2024.2.29.4.3600.0.1709168400\"");
    // A parse never reads past its length.
    DateTime cut{};
    EXPECT_FALSE(parseDateTime(&cut, "2024.2.29.4.3600.0.17", 18));
}

TEST(ManagementCommonRecords, DateFromBrokenDownTimeAndTimer)
{
    tm brokenDown{};
    brokenDown.tm_year = 124;
    brokenDown.tm_mon = 1;
    brokenDown.tm_mday = 29;
    brokenDown.tm_wday = 4;
    brokenDown.tm_hour = 1;
    brokenDown.tm_min = 2;
    brokenDown.tm_sec = 3;
    DateTime date = dateOf(1, 1, 1, 1, 1, 7, 1);
    date.set(&brokenDown, 1709168523);
    EXPECT_TRUE(date == dateOf(2024, 2, 29, 4, 3723, 0, 1709168523));

    // From the timer clock: the local time now, whose time value is the calendar time.
    time_t before = time(nullptr);
    date.set(zv_timer_now());
    time_t after = time(nullptr);
    EXPECT_GE(date.m_time, int64_t(before) - 1);
    EXPECT_LE(date.m_time, int64_t(after) + 1);
    tm local{};
    time_t when = time_t(date.m_time);
    localtime_r(&when, &local);
    EXPECT_EQ(date.m_year, uint32_t(local.tm_year + 1900));
    EXPECT_EQ(date.m_day, uint32_t(local.tm_mday));
    EXPECT_EQ(date.m_seconds, uint32_t((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec));
}

ConferenceInfo fullInfo()
{
    ConferenceInfo info{};
    info.clear();
    set(info.m_name, "Board meeting");
    set(info.m_ownerName, "Ann Owner");
    set(info.m_ownerJid, "ann@example.org");
    set(info.m_uri, "board@example.org");
    set(info.m_numericId, "123456");
    set(info.m_dialIn, "+44 20 7946 0000");
    set(info.m_linkportUrl, "https://example.org/link?a=1&b=2");
    set(info.m_hyperlink, "https://example.org/board");
    set(info.m_passcode, "0000");
    info.m_startTimePresent = true;
    info.m_startTime = dateOf(2024, 2, 29, 4, 3600, 0, 1709168400);
    info.m_endTimePresent = true;
    info.m_endTime = dateOf(2024, 2, 29, 4, 7200, 3600, 1709172000);
    info.m_anyUnencrypted = true;
    info.m_recording = true;
    info.m_messageBoardEnabled = false;
    return info;
}

// Reads an info item as published: the wrapper, then the record.
bool readInfo(const std::string& xml, ConferenceInfo* info)
{
    ConferenceInfoParser parser;
    EXPECT_TRUE(parse(&parser, xml)) << xml;
    return parser.getInfo(info);
}

std::string publishedInfo(const ConferenceInfo& info, const char* serverName = "conf.example.org")
{
    return writeWith([&](TextBuffer<char>* out) {
        writeConferenceInfoPubsubHeader(out, serverName);
        writeConferenceInfo(out, &info);
        writeConferenceInfoPubsubFooter(out);
    });
}

TEST(ManagementCommonRecords, ConferenceInfoRoundTrip)
{
    ConferenceInfo empty{};
    empty.clear();
    ConferenceInfo onlyStart = empty;
    onlyStart.m_startTimePresent = true;
    onlyStart.m_startTime = dateOf(1970, 1, 1, 4, 0, 0, 0);
    const ConferenceInfo cases[] = {empty, onlyStart, fullInfo()};
    for (const ConferenceInfo& info : cases) {
        std::string xml = publishedInfo(info);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        ConferenceInfo read = fullInfo();
        ASSERT_TRUE(readInfo(xml, &read)) << xml;
        EXPECT_TRUE(read == info) << xml;
    }
    // Optional parts are left out; the message-board flag is always written.
    EXPECT_EQ(zvmsgtest::writeRecord(writeConferenceInfo, empty),
              "<conferenceInfo messageBoardEnabled=\"true\"/>");
    EXPECT_EQ(publishedInfo(empty), "<conferenceInfo xmlns=\"" + NS +
                                        "\" serverName=\"conf.example.org\"><conferenceInfo "
                                        "messageBoardEnabled=\"true\"/></conferenceInfo>");
}

TEST(ManagementCommonRecords, ConferenceInfoReading)
{
    ConferenceInfo read{};
    // Absent message-board flag reads true; other booleans are true only for "true"; unknown
    // attributes are skipped silently; texts are cut at their capacity less one.
    std::string exact(99, 'u');
    std::string printed = captureOutput([&] {
        ASSERT_TRUE(readInfo("<conferenceInfo uri='" + exact + "' dialIn='" + exact +
                                 "x' recording='TRUE' anyUnencrypted='1' other='z'/>",
                             &read));
    });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(std::string(read.m_uri), exact);
    EXPECT_EQ(std::string(read.m_dialIn), exact);
    EXPECT_FALSE(read.m_recording);
    EXPECT_FALSE(read.m_anyUnencrypted);
    EXPECT_TRUE(read.m_messageBoardEnabled);
    ASSERT_TRUE(readInfo("<conferenceInfo messageBoardEnabled='yes'/>", &read));
    EXPECT_FALSE(read.m_messageBoardEnabled);
}

TEST(ManagementCommonRecords, ConferenceInfoWithABadDateIsRefused)
{
    struct Case
    {
        const char* title;
        std::string xml;
        std::string diagnostic;
    } cases[] = {
        {"month out of range", "<conferenceInfo name='x' startTime='2024.13.1.1.0.0.0'/>",
         "Failed to parse attribute startTime as a date in conference info\n"},
        {"six fields", "<conferenceInfo endTime='2024.2.29.4.3600.0' name='x'/>",
         "Failed to parse attribute endTime as a date in conference info\n"},
        {"empty", "<conferenceInfo startTime=''/>",
         "Failed to parse attribute startTime as a date in conference info\n"},
        {"in the wrapper",
         "<conferenceInfo xmlns='" + NS +
             "'><conferenceInfo uri='u' startTime='x'/></conferenceInfo>",
         "Failed to parse attribute startTime as a date in conference info\n"},
    };
    for (const Case& c : cases) {
        ConferenceInfo read = fullInfo();
        std::string printed =
            captureOutput([&] { EXPECT_FALSE(readInfo(c.xml, &read)) << c.title; });
        EXPECT_EQ(printed, c.diagnostic) << c.title;
        EXPECT_TRUE(read == fullInfo()) << c.title << ": nothing copied on refusal";
    }
    // The next item starts afresh.
    ConferenceInfoParser parser;
    captureOutput([&] { parse(&parser, "<conferenceInfo startTime='bad'/>"); });
    ConferenceInfo read{};
    EXPECT_FALSE(parser.getInfo(&read));
    parse(&parser, "<conferenceInfo name='next'/>");
    ASSERT_TRUE(parser.getInfo(&read));
    EXPECT_STREQ(read.m_name, "next");
}

TEST(ManagementCommonRecords, HostileStringsSurviveEveryWriter)
{
    for (const auto& s : zvmsgtest::hostileStrings()) {
        ConferenceParameters parameters{};
        set(parameters.m_name, s.written);
        parameters.m_meetroom = GUID_A;
        std::string xml = zvmsgtest::writeRecord(writeConferenceParameters, parameters);
        EXPECT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        EXPECT_STREQ(readParameters(xml).m_name, s.readBack) << s.title;

        ConferenceInfo info = fullInfo();
        set(info.m_name, s.written);
        set(info.m_ownerName, s.written);
        set(info.m_ownerJid, s.written);
        set(info.m_uri, s.written);
        set(info.m_numericId, s.written);
        set(info.m_dialIn, s.written);
        set(info.m_linkportUrl, s.written);
        set(info.m_hyperlink, s.written);
        set(info.m_passcode, s.written);
        xml = publishedInfo(info, s.written);
        EXPECT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        ConferenceInfo read{};
        ASSERT_TRUE(readInfo(xml, &read)) << s.title;
        for (const char* text :
             {read.m_name, read.m_ownerName, read.m_ownerJid, read.m_uri, read.m_numericId,
              read.m_dialIn, read.m_linkportUrl, read.m_hyperlink, read.m_passcode}) {
            EXPECT_STREQ(text, s.readBack) << s.title;
        }
    }
}

TEST(ManagementCommonRecords, InvitationTypeWords)
{
    struct Case
    {
        const char* word;
        INVITATION_TYPE type;
    } cases[] = {
        {"unknown", INVITATION_TYPE_UNKNOWN}, {"xmpp", INVITATION_TYPE_XMPP},
        {"sip", INVITATION_TYPE_SIP},         {"phone", INVITATION_TYPE_PHONE},
        {"email", INVITATION_TYPE_EMAIL},     {"EMAIL", INVITATION_TYPE_EMAIL},
        {"Sip", INVITATION_TYPE_SIP},         {"fax", INVITATION_TYPE_UNKNOWN},
        {"emails", INVITATION_TYPE_UNKNOWN},  {"", INVITATION_TYPE_UNKNOWN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(invitationTypeFromString(c.word, std::strlen(c.word)), c.type) << c.word;
    }
    for (int type = 0; type <= 4; ++type) {
        const char* word = invitationTypeToString(INVITATION_TYPE(type));
        ASSERT_NE(word, nullptr);
        EXPECT_EQ(invitationTypeFromString(word, std::strlen(word)), type);
    }
    EXPECT_EQ(invitationTypeToString(INVITATION_TYPE(5)), nullptr);
    EXPECT_EQ(invitationTypeToString(INVITATION_TYPE(-1)), nullptr);
    // Counted: the bytes after the length are not looked at.
    EXPECT_EQ(invitationTypeFromString("sipx", 3), INVITATION_TYPE_SIP);
}

} // namespace
