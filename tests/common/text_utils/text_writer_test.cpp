#include "common/text_utils/text_writer.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/zv_random/zv_guid.h"

namespace {

// Records every newText call, so the piece boundaries can be checked.
class RecordingWriter : public TextWriter
{
public:
    void newText(const char* text, unsigned length) override
    {
        m_text.append(text, length);
        m_pieces.emplace_back(text, length);
    }
    std::string m_text;
    std::vector<std::string> m_pieces;
};

} // namespace

TEST(TextBuffer, KeepsTheRequestedLengthSoOverflowShows)
{
    char data[4] = {'Q', 'Q', 'Q', 'Q'};
    TextBuffer<char> buffer(data, sizeof(data));
    EXPECT_STREQ(data, "");

    buffer.stringCopy("abcdef", 6);
    EXPECT_STREQ(buffer.getBuffer(), "abc");
    EXPECT_EQ(buffer.getLength(), 3u);
    EXPECT_EQ(buffer.getRequestedLength(), 6u);

    // Once full, more text only adds to the requested length.
    EXPECT_EQ(buffer.printf("%d", 12345), 5u);
    EXPECT_STREQ(buffer.getBuffer(), "abc");
    EXPECT_EQ(buffer.getRequestedLength(), 11u);

    buffer.reset();
    EXPECT_STREQ(buffer.getBuffer(), "");
    EXPECT_EQ(buffer.getLength(), 0u);
    EXPECT_EQ(buffer.getRequestedLength(), 0u);

    buffer.write('x');
    buffer.stringCopyTerminated("yz");
    EXPECT_STREQ(buffer.getBuffer(), "xyz");
    EXPECT_EQ(buffer.getLength(), buffer.getRequestedLength());
}

TEST(TextBuffer, BuildsAMessageFromPieces)
{
    ZvGuid guid;
    ASSERT_TRUE(zv_guid_from_string(&guid, "6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
    char data[256];
    TextBuffer<char> buffer(data, sizeof(data));
    buffer.printf("<join xmlns=\"%s\" guid=\"%G\" name=\"", "urn:x", &guid);
    buffer.writeAsEscapedXml("Tom & \"Jerry\"");
    buffer.stringCopyTerminated("\" uri=\"");
    buffer.writeAsPercentEncoded("a b/c");
    buffer.printf("\" size=\"%L64u\"/>", (unsigned long long)1 << 40);
    EXPECT_STREQ(data, "<join xmlns=\"urn:x\" guid=\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\" "
                       "name=\"Tom &amp; &quot;Jerry&quot;\" uri=\"a%20b%2fc\" "
                       "size=\"1099511627776\"/>");
    EXPECT_EQ(buffer.getLength(), strlen(data));
}

TEST(TextBuffer, ZeroSizeLeavesTheBufferUntouched)
{
    char data = 'Q';
    TextBuffer<char> buffer(&data, 0);
    buffer.printf("abc");
    buffer.reset();
    buffer.stringCopy("de", 2);
    EXPECT_EQ(data, 'Q');
    EXPECT_EQ(buffer.getLength(), 0u);
    EXPECT_EQ(buffer.getRequestedLength(), 2u);
}

TEST(TextWriter, EscapesXml)
{
    struct Case
    {
        const char* title;
        std::string input;
        const char* expected;
    };
    const Case cases[] = {
        {"the five entities", "\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
        {"control bytes in hexadecimal",
         std::string("a\x1b"
                     "b\x01\x0b\x1f"),
         "a&#x1b;b&#x1;&#xb;&#x1f;"},
        {"tab, line feed, return and high bytes pass", "\t\n\r\xc3\xa9~", "\t\n\r\xc3\xa9~"},
        {"a NUL ends the text", std::string("ab\0<c", 5), "ab"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        RecordingWriter counted;
        counted.writeAsEscapedXml(c.input.data(), c.input.size());
        EXPECT_EQ(counted.m_text, c.expected) << c.title;
        RecordingWriter terminated;
        terminated.writeAsEscapedXml(c.input.c_str());
        EXPECT_EQ(terminated.m_text, c.expected) << c.title;
    }

    // Plain runs go over in one piece, each followed by its replacement.
    RecordingWriter pieces;
    pieces.writeAsEscapedXml("ab<cd>", 6);
    std::vector<std::string> expected = {"ab", "&lt;", "cd", "&gt;"};
    EXPECT_EQ(pieces.m_pieces, expected);
}

TEST(TextWriter, PercentEncodesAllButUnreservedCharacters)
{
    struct Case
    {
        std::string input;
        const char* expected;
    };
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b/c?d=e&f", "a%20b%2fc%3fd%3de%26f"},
        {"\xc3\xa9\xff", "%c3%a9%ff"},
        {std::string("x\0y", 3), "x%00y"},
        {"", ""},
    };
    for (const Case& c : cases) {
        RecordingWriter writer;
        writer.writeAsPercentEncoded(c.input.data(), c.input.size());
        EXPECT_EQ(writer.m_text, c.expected);
    }
    RecordingWriter pieces;
    pieces.writeAsPercentEncoded("ab cd");
    std::vector<std::string> expected = {"ab", "%20", "cd"};
    EXPECT_EQ(pieces.m_pieces, expected);
}

TEST(TextWriter, DoublesBackslashes)
{
    struct Case
    {
        const char* input;
        long length;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\dir\\file", 11, "C:\\\\dir\\\\file"},
        {"\\\\", 2, "\\\\\\\\"},
        {"abc", 0, ""},
        {"abc", -1, ""},
        {"a\\bc", 2, "a\\\\"},
    };
    for (const Case& c : cases) {
        RecordingWriter writer;
        writer.writeEscapedBackslashes(c.input, c.length);
        EXPECT_EQ(writer.m_text, c.expected) << c.input << " " << c.length;
    }
    RecordingWriter terminated;
    terminated.writeEscapedBackslashes("x\\y");
    EXPECT_EQ(terminated.m_text, "x\\\\y");
}

TEST(TextWriter, CountedWritersNeverReadPastTheirLength)
{
    // Unterminated text at the very end of an allocation.
    const char source[] = {'a', '<', 'b', ' ', '\\'};
    std::vector<char> exact(source, source + sizeof(source));
    RecordingWriter writer;
    writer.writeAsEscapedXml(exact.data(), exact.size());
    writer.writeAsPercentEncoded(exact.data(), exact.size());
    writer.writeEscapedBackslashes(exact.data(), long(exact.size()));
    writer.stringCopy(exact.data(), exact.size());
    writer.printf("%.5s", exact.data());
    EXPECT_EQ(writer.m_text, "a&lt;b \\a%3cb%20%5ca<b \\\\a<b \\a<b \\");
}
