#include "common/text_utils/zv_text_coding.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/text_utils/exact_text.h"

namespace {

const unsigned char* bytesOf(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

} // namespace

// RFC 4648 section 10.
struct Rfc4648Vector
{
    const char* data;
    const char* base64;
    const char* base16;
};
const Rfc4648Vector rfc4648[] = {
    {"", "", ""},
    {"f", "Zg==", "66"},
    {"fo", "Zm8=", "666F"},
    {"foo", "Zm9v", "666F6F"},
    {"foob", "Zm9vYg==", "666F6F62"},
    {"fooba", "Zm9vYmE=", "666F6F6261"},
    {"foobar", "Zm9vYmFy", "666F6F626172"},
};

TEST(Base64, MatchesTheRfc4648Vectors)
{
    for (const Rfc4648Vector& v : rfc4648) {
        std::string data = v.data;
        EXPECT_EQ(writeBase64ByteArray(bytesOf(data), data.size(), false), v.base64);

        char out[16];
        unsigned long written =
            writeBase64ByteArray(out, sizeof(out), bytesOf(data), data.size(), false);
        EXPECT_EQ(std::string(out, written), v.base64);

        ExactText text(v.base64);
        std::vector<unsigned char> decoded = parseBase64ByteArray(text.data(), text.size(), false);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), data);

        // The URL-safe form leaves the padding off and still decodes.
        std::string unpadded = std::string(v.base64).substr(0, strcspn(v.base64, "="));
        EXPECT_EQ(writeBase64ByteArray(bytesOf(data), data.size(), true), unpadded);
        ExactText urlText(unpadded);
        decoded = parseBase64ByteArray(urlText.data(), urlText.size(), true);
        EXPECT_EQ(std::string(decoded.begin(), decoded.end()), data);
    }
}

TEST(Base64, AlphabetsBoundsAndBadInput)
{
    const unsigned char high[] = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(writeBase64ByteArray(high, 3, false), "+/+/");
    EXPECT_EQ(writeBase64ByteArray(high, 3, true), "-_-_");

    struct Case
    {
        const char* text;
        bool urlSafe;
        bool ok;
        const char* bytes;
    };
    const Case cases[] = {
        {"+/+/", false, true, "\xFB\xFF\xBF"}, {"+/+/", true, false, ""},
        {"-_-_", true, true, "\xFB\xFF\xBF"},  {"Zm9v!", false, false, ""},
        {"Zm9v=junk", false, true, "foo"}, // decoding stops at the first '='
        {"Zm9vY", false, true, "foo"},     // one leftover character carries nothing
        {"Zm 9v", false, false, ""},
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        unsigned char out[16];
        unsigned long count = 99;
        EXPECT_EQ(
            parseBase64ByteArray(out, sizeof(out), &count, text.data(), text.size(), c.urlSafe),
            c.ok)
            << c.text;
        if (c.ok) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), count), c.bytes) << c.text;
        }
    }

    // Room: a whole group needs three bytes, the tail its own bytes.
    unsigned char small[2];
    unsigned long count = 0;
    EXPECT_FALSE(parseBase64ByteArray(small, 2, &count, "Zm9v", 4, false));
    EXPECT_TRUE(parseBase64ByteArray(small, 2, &count, "Zm8=", 4, false));
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(parseBase64ByteArray(small, 1, &count, "Zm8=", 4, false));

    char out[7];
    EXPECT_EQ(writeBase64ByteArray(out, sizeof(out), bytesOf("foob"), 4, false), 0u);
    EXPECT_EQ(writeBase64ByteArray(out, 6, bytesOf("foob"), 4, true), 6u);
}

TEST(Hex, MatchesTheRfc4648VectorsInEitherCase)
{
    for (const Rfc4648Vector& v : rfc4648) {
        std::string data = v.data;
        char out[16];
        unsigned long written = writeHexByteArray(out, sizeof(out), bytesOf(data), data.size());
        std::string lower = v.base16;
        for (char& c : lower) {
            c = char(tolower(c));
        }
        EXPECT_EQ(std::string(out, written), lower);

        for (const std::string& text : {std::string(v.base16), lower}) {
            ExactText exact(text);
            unsigned char decoded[8];
            unsigned long count = 99;
            EXPECT_TRUE(
                parseHexByteArray(decoded, sizeof(decoded), &count, exact.data(), exact.size()));
            EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), count), data);
        }
    }
    unsigned char out[2];
    unsigned long count = 0;
    EXPECT_FALSE(parseHexByteArray(out, 2, &count, "abc", 3));    // odd
    EXPECT_FALSE(parseHexByteArray(out, 2, &count, "aabbcc", 6)); // no room
    EXPECT_FALSE(parseHexByteArray(out, 2, &count, "a0zz", 4));   // bad digit
    EXPECT_EQ(count, 1u);

    char text[5];
    const unsigned char data[] = {0xAB, 0xCD, 0xEF};
    EXPECT_EQ(writeHexByteArray(text, sizeof(text), data, 3), 4u); // whole pairs only
    EXPECT_EQ(writeHexByteArray(text, 1, data, 3), 0u);
}

TEST(UrlDecoding, DecodesEscapesAndReportsEachFailure)
{
    struct Case
    {
        const char* text;
        unsigned long cap;
        int result;
        const char* expected;
    };
    const Case cases[] = {
        {"a%2Bb+c", 16, URL_DECODE_OK, "a+b c"},
        {"%41%62", 16, URL_DECODE_OK, "Ab"},
        {"a%00b", 16, URL_DECODE_OK, "ab"},
        {"%4", 16, URL_DECODE_BAD_ESCAPE, ""},
        {"ab%", 16, URL_DECODE_BAD_ESCAPE, "ab"},
        {"%zz", 16, URL_DECODE_BAD_ESCAPE, ""},
        {"abcdef", 4, URL_DECODE_OUTPUT_FULL, "abc"},
        {"abc", 4, URL_DECODE_OK, "abc"},
        {"", 1, URL_DECODE_OK, ""},
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        std::vector<char> out(c.cap, 'Q');
        EXPECT_EQ(parseURLEncodedToAscii(out.data(), c.cap, text.data(), text.size()), c.result)
            << c.text;
        EXPECT_STREQ(out.data(), c.expected) << c.text;
        EXPECT_EQ(writeURLEncodedAsAscii(out.data(), c.cap, text.data(), text.size()),
                  c.result != URL_DECODE_BAD_ESCAPE)
            << c.text;
    }
}

namespace {

void collectRun(void* user, const char* run, unsigned len)
{
    static_cast<std::vector<std::string>*>(user)->emplace_back(run, len);
}

} // namespace

TEST(XmlDecoding, DecodesTheFiveEntitiesOnly)
{
    struct Case
    {
        const char* text;
        bool ok;
        std::vector<std::string> runs;
    };
    const Case cases[] = {
        {"a&amp;b", true, {"a", "&", "b"}},
        {"&LT;&Gt;&quot;&apos;", true, {"<", ">", "\"", "'"}},
        {"plain", true, {"plain"}},
        {"", true, {""}},
        {"&#x41;", false, {}},
        {"a<b", false, {}},
        {"&am", false, {}},
        {"&amp", false, {}},
    };
    for (const Case& c : cases) {
        ExactText text(c.text);
        std::vector<std::string> runs;
        EXPECT_EQ(parseXmlEncoded(text.data(), text.size(), collectRun, &runs), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(runs, c.runs) << c.text;
        }
    }

    char out[8] = "QQQQQQQ";
    EXPECT_TRUE(writeXmlEncodedAsAscii(out, sizeof(out), "a&lt;b", 6));
    EXPECT_STREQ(out, "a<b");
    // A run that does not fit whole is left out; later ones that fit still go in.
    EXPECT_TRUE(writeXmlEncodedAsAscii(out, 4, "abcdef&amp;", 11));
    EXPECT_STREQ(out, "&");
    EXPECT_FALSE(writeXmlEncodedAsAscii(out, sizeof(out), "ok&bad;", 7));
    EXPECT_STREQ(out, "");
}

TEST(XmlEscaping, FillsAPlainBufferInChunks)
{
    const std::string input = "say \"a<b\" & 'c>d'";
    const std::string expected = "say &quot;a&lt;b&quot; &amp; &apos;c&gt;d&apos;";
    for (unsigned long cap : {7ul, 8ul, 13ul, 64ul}) {
        std::string result;
        unsigned long offset = 0;
        for (;;) {
            char chunk[64];
            unsigned long consumed = 0;
            unsigned long written = zv_write_as_escaped_xml(
                chunk, cap, &consumed, input.data() + offset, input.size() - offset);
            if (written == 0) {
                break;
            }
            ASSERT_LE(written, cap);
            result.append(chunk, written);
            offset += consumed;
        }
        EXPECT_EQ(result, expected) << cap;
        EXPECT_EQ(offset, input.size()) << cap;
    }
    char out[16];
    unsigned long consumed = 0;
    EXPECT_EQ(zv_write_as_escaped_xml(out, sizeof(out), &consumed, "x\x01y"), 3u); // controls pass
    EXPECT_EQ(
        zv_write_as_escaped_xml(out, sizeof(out), &consumed, std::string("a\0&", 3).c_str(), 3),
        1u);
    EXPECT_EQ(consumed, 1u);
}
