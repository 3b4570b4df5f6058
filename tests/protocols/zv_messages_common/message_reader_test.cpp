// The reader base: root matching, depth, the error flag, cut payloads and copying out, through a
// small reader of one message with an attribute, children and child text.
#include "protocols/zv_messages_common/message_reader.h"

#include "protocols/zv_namespace.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace ZvMessageSet;
using zvmsgtest::captureOutput;
using zvmsgtest::parse;

struct Sample
{
    char m_name[8];
    unsigned m_items;
    char m_text[16];
};

// <sample name="..."><item>text</item>...</sample>; name is required; items at depth 1 count
// and their text is collected; anything deeper is ignored.
class SampleReader : public MessageReader<SampleReader, Sample>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_CONTROL;
    static constexpr const char* MESSAGE_NAME = "sample";
    static constexpr const char* FOREIGN_ROOT_TEXT = "Unexpected element when parsing sample\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override
    {
        for (unsigned i = 0; i < attributeCount; ++i) {
            if (attributeIs(attributes[i], "name")) {
                copyText(m_record.m_name, sizeof(m_record.m_name), attributes[i].m_value,
                         attributes[i].m_valueLength);
            }
        }
        if (m_record.m_name[0] == '\0') {
            refuse("sample without a name\n");
        }
    }
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override
    {
        if (depth == 1 && textIs(name, nameLength, "item")) {
            ++m_record.m_items;
        }
    }
    void readText(unsigned depth, const char* text, unsigned long length) override
    {
        if (depth == 1) {
            appendText(m_record.m_text, sizeof(m_record.m_text), text, length);
        }
    }
};

const std::string NS = ZV_NAMESPACE_CONTROL;

TEST(MessageReader, RefusesUntilAMessageWasRead)
{
    SampleReader reader;
    Sample read{"keep", 77, "keep"};
    EXPECT_FALSE(reader.getRequest(&read)) << "nothing read is not an empty message";
    EXPECT_EQ(read.m_items, 77u);
}

TEST(MessageReader, ReadsTheRootOnlyAndRefusesWithItsText)
{
    struct Case
    {
        const char* title;
        std::string xml;
        bool accepted;
        const char* name;
        unsigned items;
        const char* text;
        const char* printed;
    } cases[] = {
        {"whole message",
         "<sample xmlns='" + NS + "' name='n'><item>ab</item><item>c</item></sample>", true, "n", 2,
         "abc", ""},
        {"deeper elements and their text are the reader's to ignore",
         "<sample xmlns='" + NS + "' name='n'><x><item>no</item></x>top</sample>", true, "n", 0, "",
         ""},
        {"a sample nested in the message is not a second root",
         "<sample xmlns='" + NS + "' name='n'><sample xmlns='" + NS + "'/></sample>", true, "n", 0,
         "", ""},
        {"required attribute missing", "<sample xmlns='" + NS + "'/>", false, "", 0, "",
         "sample without a name\n"},
        {"foreign name", "<Sample xmlns='" + NS + "' name='n'/>", false, "", 0, "",
         "Unexpected element when parsing sample\n"},
        {"namespace one character longer", "<sample xmlns='" + NS + "x' name='n'/>", false, "", 0,
         "", "Unexpected element when parsing sample\n"},
        {"children of a foreign root are not read",
         "<other xmlns='" + NS + "'><sample xmlns='" + NS + "' name='n'/></other>", false, "", 0,
         "", "Unexpected element when parsing sample\n"},
    };
    for (const Case& c : cases) {
        SampleReader reader;
        std::string printed = captureOutput([&] { EXPECT_TRUE(parse(&reader, c.xml)) << c.title; });
        EXPECT_EQ(printed, c.printed) << c.title;
        Sample read{"keep", 77, "keep"};
        ASSERT_EQ(reader.getRequest(&read), c.accepted) << c.title;
        if (c.accepted) {
            EXPECT_STREQ(read.m_name, c.name) << c.title;
            EXPECT_EQ(read.m_items, c.items) << c.title;
            EXPECT_STREQ(read.m_text, c.text) << c.title;
        } else {
            EXPECT_EQ(read.m_items, 77u) << c.title << ": nothing copied on refusal";
        }
        EXPECT_TRUE(SampleReader::canHandleMessage(NS.data(), NS.size(), "sample", 6));
    }
}

TEST(MessageReader, ACutMessageIsRefusedAndTheReaderStartsAfresh)
{
    std::string xml = "<sample xmlns='" + NS + "' name='n'><item>abc</item></sample>";
    zvmsgtest::sweepPrefixes<SampleReader>(
        xml, [] { return new SampleReader(); },
        [&](SampleReader* reader, size_t length) {
            Sample read{};
            EXPECT_FALSE(reader->getRequest(&read) && read.m_name[0] != '\0')
                << "prefix " << length << " yielded a message";
        });

    // Aborted inside the root, then whole messages: each root starts afresh.
    SampleReader reader;
    Xml::XmlParser parser;
    parser.setClient(&reader);
    std::string open = "<sample xmlns='" + NS + "' name='a'><item>";
    parser.parse(open.data(), open.size(), false, nullptr, nullptr);
    reader.payloadAborted();
    Sample read{};
    EXPECT_FALSE(reader.getRequest(&read));
    captureOutput([&] { parse(&reader, "<sample xmlns='" + NS + "'/>"); });
    EXPECT_FALSE(reader.getRequest(&read));
    parse(&reader, "<sample xmlns='" + NS + "' name='b'><item/></sample>");
    ASSERT_TRUE(reader.getRequest(&read));
    EXPECT_STREQ(read.m_name, "b");
    EXPECT_EQ(read.m_items, 1u);
}

} // namespace
