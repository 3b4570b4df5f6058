#include "common/text_utils/text_writer.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/xml/xml_parser.h"
#include "common/zv_random/zv_guid.h"
#include "tests/support/test_support.h"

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
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case
    {
        const char* title;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"the five entities", "\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
        {"tab, line feed and return as references", "a\tb\nc\r\nd", "a&#x9;b&#xA;c&#xD;&#xA;d"},
        {"other control bytes are dropped",
         std::string("a\x1b"
                     "b\x01\x0b\x0c\x1f"
                     "c"),
         "abc"},
        {"DEL and valid UTF-8 of every length pass",
         "\x7f\xC3\xA9\xE4\xBC\x9A\xF0\x9F\x8E\xA5\xF4\x8F\xBF\xBF~",
         "\x7f\xC3\xA9\xE4\xBC\x9A\xF0\x9F\x8E\xA5\xF4\x8F\xBF\xBF~"},
        {"a stray continuation byte and invalid lead bytes",
         "a\x80"
         "b\xFF\xFE\xC0\xC1",
         "a" + fffd + "b" + fffd + fffd + fffd + fffd},
        {"overlong forms", "\xC0\xAF\xE0\x80\xAF", fffd + fffd + fffd + fffd + fffd},
        {"a surrogate half", "\xED\xA0\x80x", fffd + fffd + fffd + "x"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"U+FFFE and U+FFFF are not XML characters", "\xEF\xBF\xBE\xEF\xBF\xBF",
         fffd + fffd + fffd + fffd + fffd + fffd},
        {"a character cut in half at the end", "cut \xE4\xBC", "cut " + fffd + fffd},
        {"a lead byte before markup", "\xC3<", fffd + "&lt;"},
        {"a NUL ends the text", std::string("ab\0<c", 5), "ab"},
        {"a NUL inside a sequence ends the text", std::string("\xE4\xBC\0\x9A", 4), fffd + fffd},
        {"entity lookalikes are escaped again", "&#x1; &lt;", "&amp;#x1; &amp;lt;"},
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

    // Plain runs go over in one piece, each followed by its replacement; a dropped byte splits a
    // run and writes nothing.
    RecordingWriter pieces;
    pieces.writeAsEscapedXml("ab<cd>e\x01"
                             "f",
                             9);
    std::vector<std::string> expected = {"ab", "&lt;", "cd", "&gt;", "e", "f"};
    EXPECT_EQ(pieces.m_pieces, expected);

    // A sequence that the given length cuts is not read past the length.
    const char multi[] = {'x', '\xE4', '\xBC', '\x9A'};
    std::vector<char> cut(multi, multi + 3);
    RecordingWriter bounded;
    bounded.writeAsEscapedXml(cut.data(), cut.size());
    EXPECT_EQ(bounded.m_text, "x" + fffd + fffd);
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

namespace {

// Collects the attribute v and the text of every element e.
class EscapedValues : public Xml::XmlParserClient
{
public:
    void elementStart(const char*, unsigned long, const char* name, unsigned long,
                      const ElementAttribute* attributes, unsigned int attributeCount) override
    {
        m_inE = std::strcmp(name, "e") == 0;
        if (m_inE) {
            m_attributes.emplace_back();
            m_texts.emplace_back();
            for (unsigned i = 0; i < attributeCount; ++i) {
                m_attributes.back().assign(attributes[i].m_value, attributes[i].m_valueLength);
            }
        }
    }
    void bodyData(const char* text, unsigned long length) override
    {
        if (m_inE) {
            m_texts.back().append(text, length);
        }
    }
    void elementEnd(const char*, unsigned long, const char*, unsigned long) override
    {
        m_inE = false;
    }
    void payloadComplete() override {}
    void payloadAborted() override {}

    bool m_inE = false;
    std::vector<std::string> m_attributes;
    std::vector<std::string> m_texts;
};

std::string escaped(const std::string& text)
{
    RecordingWriter writer;
    writer.writeAsEscapedXml(text.data(), text.size());
    return writer.m_text;
}

} // namespace

TEST(TextWriter, EscapedXmlIsWellFormedWhateverTheBytes)
{
    // Every byte alone and between letters, every pair of the bytes that matter to XML or
    // UTF-8, and texts a peer might send on purpose.
    std::vector<std::string> inputs;
    for (int c = 1; c < 256; ++c) {
        inputs.push_back(std::string(1, char(c)));
        inputs.push_back("a" + std::string(1, char(c)) + "b");
    }
    const unsigned char tricky[] = {0x09, 0x0A, 0x0D, 0x1F, '<',  '&',  '"',  '\'', ']',  '>', 0x7F,
                                    0x80, 0xBF, 0xC2, 0xC3, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xFF};
    for (unsigned char a : tricky) {
        for (unsigned char b : tricky) {
            inputs.push_back(std::string{char(a), char(b)});
        }
    }
    const std::vector<std::string> hostile = {
        "]]><![CDATA[x]]>",    "<!--",   "<?xml version='1.0'?>",
        "&#0; &#xD800; &#x1;", "\r\n\r", "\xEF\xBB\xBF bom",
        "\xEF\xBF\xBE",        "a\"b'c", " \t leading and trailing \t "};
    inputs.insert(inputs.end(), hostile.begin(), hostile.end());

    std::string document = "<doc>";
    for (const std::string& input : inputs) {
        document += "<e v=\"" + escaped(input) + "\">" + escaped(input) + "</e>";
    }
    document += "</doc>";

    if (zvtest::haveProgram("xmllint")) {
        zvtest::TempDir dir;
        dir.write("escaped.xml", document);
        std::string command = "xmllint --noout " + dir.file("escaped.xml") + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << "xmllint refused the escaped document";
    }

    EscapedValues values;
    Xml::XmlParser parser;
    parser.setClient(&values);
    ASSERT_TRUE(parser.parse(document.data(), document.size(), true, nullptr, nullptr));
    ASSERT_EQ(values.m_texts.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Attribute-value normalisation must not have touched tab, line feed or return.
        EXPECT_EQ(values.m_attributes[i], values.m_texts[i]) << "input " << i;
    }
    // Single bytes read back as themselves, as nothing (control bytes) or as U+FFFD.
    for (int c = 1; c < 256; ++c) {
        const std::string& read = values.m_texts[size_t(2 * (c - 1))];
        std::string expected = c >= 0x80 ? "\xEF\xBF\xBD"
                               : c >= 0x20 || c == '\t' || c == '\n' || c == '\r'
                                   ? std::string(1, char(c))
                                   : "";
        EXPECT_EQ(read, expected) << "byte " << c;
    }
    // Texts that XML can carry come back exactly.
    for (size_t i = 0; i < hostile.size(); ++i) {
        if (hostile[i] != "\xEF\xBF\xBE") {
            EXPECT_EQ(values.m_texts[inputs.size() - hostile.size() + i], hostile[i]);
        }
    }
}
