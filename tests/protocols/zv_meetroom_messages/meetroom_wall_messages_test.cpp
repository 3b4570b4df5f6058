// Message-board messages: pages in order, board items, posts, delete and get requests; round
// trips, hostile strings, refusals and reading rules.
#include "protocols/zv_meetroom_messages/meetroom_wall_messages.h"
#include "protocols/zv_namespace.h"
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

struct PageMessage
{
    MeetroomMessageHeader header;
    std::string text;
    bool ended;
};

// Records everything a page delivers, in order.
class PageCollector : public MeetroomMessageGetResponseReader
{
public:
    void headerReceived(const MeetroomMessageGetResponseHeader* header) override
    {
        m_headers.push_back(*header);
        m_events += "H";
    }
    void messageHeaderReceived(const MeetroomMessageHeader* header) override
    {
        m_messages.push_back({*header, "", false});
        m_events += "m";
    }
    void messageBodyReceived(const char* text, unsigned long length) override
    {
        m_messages.back().text.append(text, length);
    }
    void messageEnd() override
    {
        m_messages.back().ended = true;
        m_events += "e";
    }
    std::vector<MeetroomMessageGetResponseHeader> m_headers;
    std::vector<PageMessage> m_messages;
    std::string m_events;
};

MeetroomMessageHeader messageHeader(unsigned char seed, MEETROOM_MESSAGE_TYPE type,
                                    const char* from, const char* displayName, int64_t timestamp,
                                    uint64_t index, MEETROOM_MESSAGE_SENDER_TYPE senderType,
                                    uint64_t rangeStart, uint64_t rangeEnd, bool first)
{
    MeetroomMessageHeader h{};
    h.m_id = guidOf(seed);
    h.m_firstMessage = first;
    h.m_type = type;
    set(h.m_from, from);
    set(h.m_displayName, displayName);
    h.m_timestamp = timestamp;
    h.m_index = index;
    h.m_senderType = senderType;
    h.m_rangeStart = rangeStart;
    h.m_rangeEnd = rangeEnd;
    return h;
}

std::string writePage(const MeetroomMessageGetResponseHeader& header,
                      const std::vector<PageMessage>& messages)
{
    return writeWith([&](TextBuffer<char>* out) {
        writeMeetroomMessageGetResponseHeader(out, &header);
        for (const PageMessage& m : messages) {
            writeMeetroomMessageHeader(out, &m.header);
            writeMeetroomMessageText(out, m.text.c_str());
            writeMeetroomMessageFooter(out);
        }
        writeMeetroomMessageGetResponseFooter(out);
    });
}

const std::vector<PageMessage>& sampleMessages()
{
    static const std::vector<PageMessage> messages = {
        {messageHeader(1, MEETROOM_MESSAGE_TYPE_NORMAL, "a@example.com", "Ann", 1700000000, 0,
                       MEETROOM_MESSAGE_SENDER_TYPE_MEMBER, 0, 0, true),
         "first message", true},
        {messageHeader(2, MEETROOM_MESSAGE_TYPE_EDITED, "b@example.com", "", -5, 1,
                       MEETROOM_MESSAGE_SENDER_TYPE_NONE, 0, 0, false),
         "", true},
        {messageHeader(3, MEETROOM_MESSAGE_TYPE_DELETED, "", "Bot", INT64_MIN, UINT64_MAX,
                       MEETROOM_MESSAGE_SENDER_TYPE_API, 0, 0, false),
         "gone", true},
        {messageHeader(4, MEETROOM_MESSAGE_TYPE_DELETE_RANGE, "c@example.com", "C", INT64_MAX, 9,
                       MEETROOM_MESSAGE_SENDER_TYPE_PARTICIPANT, 5, 9, false),
         "", true},
        {messageHeader(5, MEETROOM_MESSAGE_TYPE_NORMAL, "d@example.com", "D", 1, 10,
                       MEETROOM_MESSAGE_SENDER_TYPE_LYNC, 0, 0, false),
         std::string(3000, 'x'), true},
    };
    return messages;
}

TEST(MeetroomWallMessages, PagesDeliverEveryMessageInOrder)
{
    const MeetroomMessageGetResponseHeader headers[] = {
        {guidOf(7), false, false}, {guidOf(8), true, false}, {guidOf(9), true, true}};
    for (const MeetroomMessageGetResponseHeader& header : headers) {
        std::string xml = writePage(header, sampleMessages());
        ASSERT_TRUE(xmllintAccepts(xml)) << xml;
        for (size_t piece : {size_t(0), size_t(7)}) {
            PageCollector page;
            ASSERT_TRUE(parse(&page, xml, piece));
            EXPECT_EQ(page.m_events, "Hmememememe");
            ASSERT_EQ(page.m_headers.size(), 1u);
            EXPECT_TRUE(sameRecord(page.m_headers[0], header));
            ASSERT_EQ(page.m_messages.size(), sampleMessages().size());
            for (size_t i = 0; i < sampleMessages().size(); ++i) {
                EXPECT_TRUE(sameRecord(page.m_messages[i].header, sampleMessages()[i].header))
                    << i << ": " << xml;
                EXPECT_EQ(page.m_messages[i].text, sampleMessages()[i].text) << i;
                EXPECT_TRUE(page.m_messages[i].ended) << i;
            }
        }
    }
    // An empty page: the header only. The page's answer writes nothing.
    PageCollector page;
    parse(&page, writePage({guidOf(1), true, false}, {}));
    EXPECT_EQ(page.m_events, "H");
    EXPECT_EQ(
        writeRecord(writeMeetroomMessageGetResponseResponse, MeetroomMessageGetResponseResponse()),
        "");
}

TEST(MeetroomWallMessages, BoardItemsCarryTheSameMessageWithoutId)
{
    for (const PageMessage& m : sampleMessages()) {
        MeetroomPubsubMessageHeader item{};
        item.m_firstMessage = m.header.m_firstMessage;
        item.m_type = m.header.m_type;
        set(item.m_from, m.header.m_from);
        set(item.m_displayName, m.header.m_displayName);
        item.m_timestamp = m.header.m_timestamp;
        item.m_index = m.header.m_index;
        item.m_senderType = m.header.m_senderType;
        item.m_rangeStart = m.header.m_rangeStart;
        item.m_rangeEnd = m.header.m_rangeEnd;
        std::string xml = writeWith([&](TextBuffer<char>* out) {
            writeMeetroomPubsubMessageHeader(out, &item);
            writeMeetroomMessageText(out, m.text.c_str());
            writeMeetroomPubsubMessageFooter(out);
        });
        ASSERT_TRUE(xmllintAccepts(xml)) << xml;
        EXPECT_EQ(xml.find(" id="), std::string::npos) << xml;
        EXPECT_EQ(xml.find("xmlns"), std::string::npos) << xml;
        // Inside a page it reads as the page's message without id.
        PageCollector page;
        ASSERT_TRUE(parse(&page, "<messages xmlns='" + NS + "'>" + xml + "</messages>"));
        ASSERT_EQ(page.m_messages.size(), 1u);
        MeetroomMessageHeader expected = m.header;
        zv_guid_clear(&expected.m_id);
        EXPECT_TRUE(sameRecord(page.m_messages[0].header, expected)) << xml;
        EXPECT_EQ(page.m_messages[0].text, m.text);
    }
}

TEST(MeetroomWallMessages, HostileStringsInPagesAndPosts)
{
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        PageMessage m{messageHeader(1, MEETROOM_MESSAGE_TYPE_NORMAL, s.written, s.written, 1, 2,
                                    MEETROOM_MESSAGE_SENDER_TYPE_MEMBER, 0, 0, false),
                      s.written, true};
        std::string xml = writePage({guidOf(2), false, false}, {m});
        ASSERT_TRUE(xmllintAccepts(xml)) << s.title << ": " << xml;
        PageCollector page;
        ASSERT_TRUE(parse(&page, xml));
        ASSERT_EQ(page.m_messages.size(), 1u);
        EXPECT_STREQ(page.m_messages[0].header.m_from, s.readBack) << s.title;
        EXPECT_STREQ(page.m_messages[0].header.m_displayName, s.readBack) << s.title;
        EXPECT_EQ(page.m_messages[0].text, s.readBack) << s.title;
    }
}

// Records what a post delivers.
class PostCollector : public MeetroomMessagePostRequestReader
{
public:
    void postStarted(const MeetroomMessagePostRequestHeader* header) override
    {
        m_headers.push_back(*header);
        m_events += "S";
    }
    void postData(const char* text, unsigned long length) override { m_text.append(text, length); }
    void postEnd(bool complete) override { m_events += complete ? "E" : "A"; }
    std::vector<MeetroomMessagePostRequestHeader> m_headers;
    std::string m_text;
    std::string m_events;
};

TEST(MeetroomWallMessages, PostsRoundTripInPieces)
{
    const MeetroomMessagePostRequestHeader headers[] = {{guidOf(1), ZvGuid(), ZvGuid()},
                                                        {guidOf(2), guidOf(3), guidOf(4)}};
    std::vector<std::pair<std::string, std::string>> texts = {
        {"", ""}, {"hello", "hello"}, {std::string(2500, 'y'), std::string(2500, 'y')}};
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        texts.push_back({s.written, s.readBack});
    }
    for (const MeetroomMessagePostRequestHeader& header : headers) {
        for (const auto& text : texts) {
            // The text goes out in pieces of at most 1024 bytes, as the wall sends it.
            std::string xml = writeWith([&](TextBuffer<char>* out) {
                writeMeetroomMessagePostRequestHeader(out, &header);
                for (size_t at = 0; at < text.first.size(); at += 1024) {
                    writeMeetroomMessageText(out, text.first.substr(at, 1024).c_str());
                }
                writeMeetroomMessagePostRequestFooter(out);
            });
            ASSERT_TRUE(xmllintAccepts(xml)) << xml;
            PostCollector post;
            ASSERT_TRUE(parse(&post, xml));
            EXPECT_EQ(post.m_events, "SE");
            ASSERT_EQ(post.m_headers.size(), 1u);
            EXPECT_TRUE(sameRecord(post.m_headers[0], header));
            EXPECT_EQ(post.m_text, text.second);
        }
    }
    // Without a meetroom attribute no post starts; an aborted post ends with false.
    PostCollector post;
    parse(&post, "<postRequest xmlns='" + NS + "'>text</postRequest>");
    EXPECT_EQ(post.m_events, "");
    Xml::XmlParser parser;
    parser.setClient(&post);
    std::string open = "<postRequest xmlns='" + NS + "' meetroom='" + GUID + "'>partial";
    parser.parse(open.data(), open.size(), false, nullptr, nullptr);
    post.payloadAborted();
    EXPECT_EQ(post.m_events, "SA");
    EXPECT_EQ(post.m_text, "partial");
}

TEST(MeetroomWallMessages, DeleteAndGetRequests)
{
    for (bool all : {false, true}) {
        MeetroomMessageDeleteRequest request{guidOf(1), all}, read{};
        std::string xml = writeRecord(writeMeetroomMessageDeleteRequest, request);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        MeetroomMessageDeleteRequestReader reader;
        parse(&reader, xml);
        ASSERT_TRUE(reader.getRequest(&read));
        EXPECT_TRUE(sameRecord(read, request));
    }
    EXPECT_EQ(writeRecord(writeMeetroomMessageDeleteResponse, MeetroomMessageDeleteResponse()),
              "<deleteMessageResponse xmlns=\"" + NS + "\"/>");

    struct Refusal
    {
        const char* title;
        std::string xml;
        std::string diagnostic;
    } refusals[] = {
        {"malformed meetroom", "<deleteMessageRequest xmlns='" + NS + "' meetroom='x'/>",
         "Invalid guid x in delete message request\n"},
        {"no meetroom", "<deleteMessageRequest xmlns='" + NS + "' deleteAll='true'/>",
         "Missing meetroom in delete message request\n"},
        {"foreign root", "<deleteMessages xmlns='" + NS + "' meetroom='" + GUID + "'/>",
         "Unexpected element when parsing MeetroomMessageDeleteRequest\n"},
    };
    for (const Refusal& r : refusals) {
        MeetroomMessageDeleteRequestReader reader;
        std::string printed = captureOutput([&] { parse(&reader, r.xml); });
        MeetroomMessageDeleteRequest request{guidOf(9), true};
        EXPECT_FALSE(reader.getRequest(&request)) << r.title;
        EXPECT_TRUE(sameRecord(request, MeetroomMessageDeleteRequest{guidOf(9), true})) << r.title;
        EXPECT_EQ(printed, r.diagnostic) << r.title;
    }
    MeetroomMessageDeleteRequestReader reader;
    parse(&reader, "<deleteMessageRequest xmlns='" + NS + "' meetroom='" + GUID +
                       "' deleteAll='TRUE'><child meetroom='bad'/></deleteMessageRequest>");
    MeetroomMessageDeleteRequest deleteRead{};
    ASSERT_TRUE(reader.getRequest(&deleteRead)) << "only the outermost element counts";
    EXPECT_TRUE(deleteRead.m_deleteAll) << "deleteAll ignores case";

    const MeetroomMessageGetRequest gets[] = {{guidOf(1), ZvGuid(), 20},
                                              {guidOf(2), guidOf(3), 4294967295u}};
    for (const MeetroomMessageGetRequest& get : gets) {
        std::string xml = writeRecord(writeMeetroomMessageGetRequest, get);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        MeetroomMessageGetRequestReader getReader;
        parse(&getReader, xml);
        MeetroomMessageGetRequest read{};
        ASSERT_TRUE(getReader.getRequest(&read));
        EXPECT_TRUE(sameRecord(read, get)) << xml;
    }
    // Malformed values read as 0 and are reported; the request is still read.
    MeetroomMessageGetRequestReader getReader;
    std::string printed = captureOutput([&] {
        parse(&getReader, "<getMessages xmlns='" + NS + "' meetroom='" + GUID +
                              "' lastMessage='?' maxMessages='-1'/>");
    });
    MeetroomMessageGetRequest read{};
    ASSERT_TRUE(getReader.getRequest(&read));
    EXPECT_TRUE(zv_guid_null(&read.m_lastMessage));
    EXPECT_EQ(read.m_maxMessages, 0u);
    EXPECT_EQ(printed, "Failed to parse attribute lastMessage of get messages request\n"
                       "Failed to parse attribute maxMessages of get messages request\n");
}

TEST(MeetroomWallMessages, MessageReadingRules)
{
    auto readOne = [](const std::string& attributes, const std::string& header = "") {
        PageCollector page;
        captureOutput([&] {
            parse(&page, "<messages xmlns='" + NS + "' " + header + "><message " + attributes +
                             ">t</message></messages>");
        });
        EXPECT_EQ(page.m_messages.size(), 1u);
        return page;
    };
    EXPECT_FALSE(readOne("firstMessage='TRUE'").m_messages[0].header.m_firstMessage);
    EXPECT_TRUE(readOne("firstMessage='true'").m_messages[0].header.m_firstMessage);
    MeetroomMessageHeader h =
        readOne("rangeEnd='9' type='deleteRange' rangeStart='5'").m_messages[0].header;
    EXPECT_EQ(h.m_type, MEETROOM_MESSAGE_TYPE_DELETE_RANGE);
    EXPECT_EQ(h.m_rangeStart, 5u);
    EXPECT_EQ(h.m_rangeEnd, 9u);
    EXPECT_EQ(readOne("type='Edited'").m_messages[0].header.m_type, MEETROOM_MESSAGE_TYPE_NORMAL);
    EXPECT_EQ(readOne("senderType='PARTICIPANT'").m_messages[0].header.m_senderType,
              MEETROOM_MESSAGE_SENDER_TYPE_PARTICIPANT);
    EXPECT_EQ(readOne("index='18446744073709551616'").m_messages[0].header.m_index, 0u);
    EXPECT_EQ(readOne("timestamp='-9223372036854775808'").m_messages[0].header.m_timestamp,
              INT64_MIN);
    // Presence alone marks failure and completion.
    PageCollector page = readOne("", "failure='false' sessionComplete='no'");
    EXPECT_TRUE(page.m_headers[0].m_failure);
    EXPECT_TRUE(page.m_headers[0].m_sessionComplete);

    // A header with a zero rangeEnd writes none.
    MeetroomMessageHeader zero = messageHeader(1, MEETROOM_MESSAGE_TYPE_DELETE_RANGE, "f", "", 0, 0,
                                               MEETROOM_MESSAGE_SENDER_TYPE_NONE, 3, 0, false);
    std::string xml =
        writeWith([&](TextBuffer<char>* out) { writeMeetroomMessageHeader(out, &zero); });
    EXPECT_NE(xml.find("rangeStart=\"3\""), std::string::npos) << xml;
    EXPECT_EQ(xml.find("rangeEnd"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("senderType"), std::string::npos) << xml;

    // A failure to parse a number is reported in one line.
    std::string printed = captureOutput([&] {
        PageCollector p;
        parse(&p, "<messages xmlns='" + NS + "'><message index='x1'/></messages>");
    });
    EXPECT_EQ(printed, "Failed to parse attribute index of meetroom message\n");
}

TEST(MeetroomWallMessages, SenderTypeWords)
{
    struct Case
    {
        const char* word;
        MEETROOM_MESSAGE_SENDER_TYPE type;
    } cases[] = {{"member", MEETROOM_MESSAGE_SENDER_TYPE_MEMBER},
                 {"Participant", MEETROOM_MESSAGE_SENDER_TYPE_PARTICIPANT},
                 {"LYNC", MEETROOM_MESSAGE_SENDER_TYPE_LYNC},
                 {"api", MEETROOM_MESSAGE_SENDER_TYPE_API},
                 {"", MEETROOM_MESSAGE_SENDER_TYPE_NONE},
                 {"apis", MEETROOM_MESSAGE_SENDER_TYPE_NONE},
                 {"none", MEETROOM_MESSAGE_SENDER_TYPE_NONE}};
    for (const Case& c : cases) {
        EXPECT_EQ(parseSenderType(c.word, unsigned(std::strlen(c.word))), c.type) << c.word;
    }
    EXPECT_EQ(getSenderTypeText(MEETROOM_MESSAGE_SENDER_TYPE_NONE), nullptr);
    EXPECT_STREQ(getSenderTypeText(MEETROOM_MESSAGE_SENDER_TYPE_API), "api");
    EXPECT_EQ(getSenderTypeText(MEETROOM_MESSAGE_SENDER_TYPE(5)), nullptr);
    EXPECT_EQ(meetroomMessageTypeToString(MEETROOM_MESSAGE_TYPE(4)), nullptr);
}

TEST(MeetroomWallMessages, TruncatedPagesNeverEndAMessageTwice)
{
    std::vector<PageMessage> shortMessages(sampleMessages().begin(), sampleMessages().begin() + 4);
    std::string xml = writePage({guidOf(3), true, false}, shortMessages);
    zvmsgtest::sweepPrefixes<PageCollector>(
        xml, [] { return new PageCollector(); },
        [](PageCollector* page, size_t length) {
            size_t ends = 0;
            for (const PageMessage& m : page->m_messages) {
                ends += m.ended ? 1 : 0;
            }
            EXPECT_LE(ends, page->m_messages.size()) << length;
            EXPECT_LE(page->m_headers.size(), 1u) << length;
        });
}

} // namespace
