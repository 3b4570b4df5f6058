// The one test shape of every server message set, and the helpers it is built from.
//
// Every set's test file has:
// 1. A round-trip table per message: records written with the writer, checked well-formed by
//    xmllint, read back with the reader or response handler, equal field by field.
// 2. Hostile strings (hostileStrings()) through every writer that writes text: xmllint accepts
//    the output and the reader gives back each string's expected form.
// 3. Refusal tables {title, document, diagnostic}: the reader refuses and prints the diagnostic.
// 4. A truncated-prefix sweep over written documents (sweepPrefixes): no reader crashes, and
//    readers of nested messages never yield a record from a cut document.
// The fuzz target of each set under fuzz/ is seeded with writer output.
#pragma once

#include "common/text_utils/text_writer.h"
#include "common/xml/xml_parser.h"
#include "common/zv_random/zv_guid.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zvmsgtest {

// Runs a writer into a large buffer; the test fails when the buffer overflowed.
inline std::string writeWith(const std::function<void(TextBuffer<char>*)>& writer)
{
    std::vector<char> data(1 << 16);
    TextBuffer<char> buffer(data.data(), unsigned(data.size()));
    writer(&buffer);
    EXPECT_EQ(buffer.getLength(), buffer.getRequestedLength()) << "writer overflowed the buffer";
    return std::string(buffer.getBuffer(), buffer.getLength());
}

template <typename Record>
std::string writeRecord(void (*writer)(TextBuffer<char>*, const Record*), const Record& record)
{
    return writeWith([&](TextBuffer<char>* out) { writer(out, &record); });
}

// Feeds a whole document to the client as the stanza core does: one payload, then its end.
// True when the XML was well-formed. With pieceSize > 0 the document goes in pieces of that
// many bytes, so element text arrives split.
inline bool parse(Xml::XmlParserClient* client, const std::string& xml, size_t pieceSize = 0)
{
    Xml::XmlParser parser;
    parser.setClient(client);
    if (pieceSize == 0) {
        return parser.parse(xml.data(), xml.size(), true, nullptr, nullptr);
    }
    size_t offset = 0;
    do {
        size_t n = std::min(pieceSize, xml.size() - offset);
        bool last = offset + n == xml.size();
        if (!parser.parse(xml.data() + offset, n, last, nullptr, nullptr)) {
            return false;
        }
        offset += n;
    } while (offset < xml.size());
    return true;
}

// True when xmllint finds the document well-formed (XML 1.0, namespaces checked).
inline bool xmllintAccepts(const std::string& xml)
{
    static zvtest::TempDir dir;
    static unsigned counter = 0;
    std::string path = dir.file("doc" + std::to_string(++counter) + ".xml");
    dir.write("doc" + std::to_string(counter) + ".xml", xml);
    std::string command = "xmllint --noout " + path + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A string that writers must carry, and what a reader gives back after the round trip.
struct HostileString
{
    const char* title;
    const char* written;
    const char* readBack;
};

inline const std::vector<HostileString>& hostileStrings()
{
    static const std::vector<HostileString> strings = {
        {"quotes", "say \"hi\" it's", "say \"hi\" it's"},
        {"markup", "<b>a&amp;b</b> ]]>", "<b>a&amp;b</b> ]]>"},
        {"line breaks and tab", "one\ttwo\nthree\r\nfour", "one\ttwo\nthree\r\nfour"},
        // XML 1.0 cannot carry these bytes at all: they are dropped.
        {"control bytes", "bell\x07 esc\x1b\x01 del\x7f end", "bell esc del\x7f end"},
        {"non-ASCII", "Zo\xC3\xAB \xE4\xBC\x9A\xE8\xAD\xB0 \xF0\x9F\x8E\xA5",
         "Zo\xC3\xAB \xE4\xBC\x9A\xE8\xAD\xB0 \xF0\x9F\x8E\xA5"},
        // A character cut in half (as a truncating copy leaves it) becomes U+FFFD.
        {"broken UTF-8", "cut \xE4\xBC", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"entity lookalike", "&#x1; &lt; &", "&#x1; &lt; &"},
    };
    return strings;
}

// Parses every proper prefix of the document (as a final piece, so the reader sees the
// payload end early) with a fresh reader from make(); check(reader, prefixLength) then looks
// at what the reader holds. Sanitizers report any read out of bounds on the way.
template <typename Reader, typename Make, typename Check>
void sweepPrefixes(const std::string& xml, Make make, Check check)
{
    for (size_t length = 0; length < xml.size(); ++length) {
        Reader* reader = make();
        Xml::XmlParser parser;
        parser.setClient(reader);
        parser.parse(xml.data(), length, true, nullptr, nullptr);
        check(reader, length);
        delete reader;
    }
}

// Runs body with standard output captured and returns what it printed.
inline std::string captureOutput(const std::function<void()>& body)
{
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The lengths of the proper prefixes of xml, from the first that holds the whole start tag of
// the root, whose reader (from make) accepts the record. (Before that no message began, and a
// reader that read nothing holds only its cleared record.)
template <typename Reader, typename Make, typename Accepts>
std::vector<size_t> acceptedPrefixes(const std::string& xml, Make make, Accepts accepts)
{
    std::vector<size_t> accepted;
    size_t started = xml.find('>') + 1;
    captureOutput([&] {
        sweepPrefixes<Reader>(xml, make, [&](Reader* reader, size_t length) {
            if (length >= started && accepts(reader)) {
                accepted.push_back(length);
            }
        });
    });
    return accepted;
}

// Copies text into a fixed field the way tests build records.
template <size_t N> void set(char (&field)[N], const char* text)
{
    std::strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

// A GUID whose bytes follow from the seed (distinct seeds, distinct GUIDs).
inline ZvGuid guidOf(unsigned char seed)
{
    ZvGuid guid;
    for (int i = 0; i < 16; ++i) {
        guid.bytes[i] = static_cast<unsigned char>(seed * 17 + i);
    }
    return guid;
}

// Records of value fields compare byte for byte: tests build them value-initialised, and
// readers clear them the same way before filling them.
template <typename Record> bool sameRecord(const Record& a, const Record& b)
{
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

} // namespace zvmsgtest
