// The helpers that every message set is built from: name matching, bounded text fields and the
// escaping that keeps every written message well-formed.
#include "protocols/zv_messages_common/message_set.h"

#include "common/zv_random/zv_guid.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvMessageSet;

TEST(MessageSet, ElementMatchIsExactInNameAndNamespace)
{
    const std::string ns = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    struct Case
    {
        const char* title;
        std::string nameSpace;
        std::string name;
        bool matches;
    } cases[] = {
        {"exact", ns, "clientHello", true},
        {"name in other case", ns, "ClientHello", false},
        {"name prefix", ns, "clientHell", false},
        {"namespace one character longer", ns + "x", "clientHello", false},
        {"namespace in other case", "HTTP" + ns.substr(4), "clientHello", false},
        {"namespace of another set", ZV_NAMESPACE_CONTROL, "clientHello", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(elementIs(c.nameSpace.data(), c.nameSpace.size(), c.name.data(), c.name.size(),
                            ns.c_str(), "clientHello"),
                  c.matches)
            << c.title;
    }
    EXPECT_FALSE(elementIs(nullptr, 0, "clientHello", 11, ns.c_str(), "clientHello"));
}

TEST(MessageSet, TextFieldsKeepCapacityLessOneCharacters)
{
    char field[5];
    struct Case
    {
        const char* value;
        const char* stored;
    } cases[] = {{"abcd", "abcd"}, {"abcde", "abcd"}, {"", ""}};
    for (const Case& c : cases) {
        copyText(field, sizeof(field), c.value, std::strlen(c.value));
        EXPECT_STREQ(field, c.stored);
    }
    copyText(field, sizeof(field), "ab", 2);
    appendText(field, sizeof(field), "cde", 3);
    EXPECT_STREQ(field, "abcd");
    appendText(field, sizeof(field), "x", 1);
    EXPECT_STREQ(field, "abcd");
}

TEST(MessageSet, NumbersAndGuidsParseOnlyWhole)
{
    struct Case
    {
        const char* text;
        bool parses;
        uint32_t value;
    } cases[] = {{"0", true, 0},           {"4294967295", true, 4294967295u},
                 {"4294967296", false, 7}, {"2x", false, 7},
                 {"", false, 7},           {"-1", false, 7},
                 {" 1", false, 7}};
    for (const Case& c : cases) {
        uint32_t value = 7;
        EXPECT_EQ(parseUnsigned(&value, c.text, std::strlen(c.text)), c.parses) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    ZvGuid guid;
    const char good[] = "0f0e0d0c-0b0a-0908-0706-050403020100";
    EXPECT_TRUE(parseGuid(&guid, good, sizeof(good) - 1));
    EXPECT_FALSE(parseGuid(&guid, good, sizeof(good) - 2));
    EXPECT_FALSE(parseGuid(&guid, "0f0e0d0c-0b0a-0908-0706-05040302010g", 36));
}

TEST(MessageSet, EscapedTextIsWellFormedAndReadsBack)
{
    for (const zvmsgtest::HostileString& s : zvmsgtest::hostileStrings()) {
        std::string xml = zvmsgtest::writeWith([&](TextBuffer<char>* out) {
            out->printf("<a");
            writeAttribute(out, "v", s.written);
            out->printf(">");
            writeEscaped(out, s.written);
            out->printf("</a>");
        });
        EXPECT_TRUE(zvmsgtest::xmllintAccepts(xml)) << s.title << ": " << xml;

        struct Collect : Xml::XmlParserClient
        {
            std::string attribute, text;
            void elementStart(const char*, unsigned long, const char*, unsigned long,
                              const ElementAttribute* a, unsigned int n) override
            {
                attribute.assign(a[0].m_value, a[0].m_valueLength);
            }
            void bodyData(const char* t, unsigned long n) override { text.append(t, n); }
            void payloadComplete() override {}
            void payloadAborted() override {}
        } collect;
        ASSERT_TRUE(zvmsgtest::parse(&collect, xml)) << s.title;
        EXPECT_EQ(collect.attribute, s.readBack) << s.title;
        EXPECT_EQ(collect.text, s.readBack) << s.title;
    }
}

TEST(MessageSet, InvalidUtf8SequencesAreReplaced)
{
    struct Case
    {
        const char* title;
        const char* written;
        const char* expected;
    } cases[] = {
        {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"U+FFFF", "\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"lone continuation", "a\x80z", "a\xEF\xBF\xBDz"},
        {"largest scalar", "\xF4\x8F\xBF\xBD", "\xF4\x8F\xBF\xBD"},
    };
    for (const Case& c : cases) {
        std::string out = zvmsgtest::writeWith(
            [&](TextBuffer<char>* buffer) { writeEscaped(buffer, c.written); });
        EXPECT_EQ(out, c.expected) << c.title;
    }
}

} // namespace
