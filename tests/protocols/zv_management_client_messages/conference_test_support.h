// Helpers shared by the tests of the conference message sets: GUIDs from a seed, request
// round trips, refusal tables, a splitter that hands each entry of a list to a fresh entry
// reader (as the list receivers do), and a collector that reads back every attribute and text of
// a document whatever its shape (for writers whose messages the client never reads).
#pragma once

#include "common/text_utils/zv_printf.h"
#include "common/xml/xml_parser.h"
#include "common/zv_random/zv_guid.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace conftest {

inline ZvGuid guidOf(unsigned char seed)
{
    ZvGuid guid;
    for (int i = 0; i < 16; ++i) {
        guid.bytes[i] = static_cast<unsigned char>(seed * 17 + i);
    }
    return guid;
}

inline std::string guidText(unsigned char seed)
{
    char text[40];
    ZvGuid guid = guidOf(seed);
    zv_sprintf(text, sizeof(text), "%G", &guid);
    return text;
}

// Writes the request, checks it well-formed, reads it back and compares it field by field.
template <typename Reader, typename Record>
void expectRoundTrip(void (*writer)(TextBuffer<char>*, const Record*), const Record& record,
                     const std::string& title)
{
    std::string xml = zvmsgtest::writeRecord(writer, record);
    EXPECT_TRUE(zvmsgtest::xmllintAccepts(xml)) << title << ": " << xml;
    for (size_t pieceSize : {size_t(0), size_t(1)}) {
        Reader reader;
        std::string printed = zvmsgtest::captureOutput(
            [&] { EXPECT_TRUE(zvmsgtest::parse(&reader, xml, pieceSize)); });
        EXPECT_EQ(printed, "") << title;
        Record read{};
        ASSERT_TRUE(reader.getRequest(&read)) << title << ": " << xml;
        EXPECT_TRUE(zvmsgtest::sameRecord(read, record)) << title << ": " << xml;
    }
}

struct Refusal
{
    const char* title;
    std::string xml;
    std::string diagnostic;
};

// Each document is refused with exactly its diagnostic, and nothing reaches the caller's record.
template <typename Reader, typename Record, typename Get>
void expectRefusals(const std::vector<Refusal>& cases, Get get)
{
    for (const Refusal& c : cases) {
        Reader reader;
        std::string printed = zvmsgtest::captureOutput([&] { zvmsgtest::parse(&reader, c.xml); });
        Record record{};
        std::memset(static_cast<void*>(&record), 0x5A, sizeof(record));
        Record untouched = record;
        EXPECT_FALSE(get(reader, &record)) << c.title;
        EXPECT_TRUE(zvmsgtest::sameRecord(record, untouched)) << c.title << ": half-filled";
        EXPECT_EQ(printed, c.diagnostic) << c.title;
    }
}

template <typename Reader, typename Record>
void expectRequestRefusals(const std::vector<Refusal>& cases)
{
    expectRefusals<Reader, Record>(
        cases, [](const Reader& reader, Record* record) { return reader.getRequest(record); });
}

// Hands every child of the document's root element (with everything inside it) to a fresh
// Reader, as a list receiver does with the entries of an item; entries() has what getEntry gave
// for each, or nothing where it refused.
template <typename Reader, typename Record> class EntrySplitter : public Xml::XmlParserClient
{
public:
    void elementStart(const char* ns, unsigned long nsLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int count) override
    {
        if (++m_depth == 1) {
            return;
        }
        if (m_depth == 2) {
            m_reader = Reader();
        }
        m_reader.elementStart(ns, nsLength, name, nameLength, attributes, count);
    }
    void bodyData(const char* text, unsigned long length) override
    {
        if (m_depth >= 2) {
            m_reader.bodyData(text, length);
        }
    }
    void elementEnd(const char* ns, unsigned long nsLength, const char* name,
                    unsigned long nameLength) override
    {
        if (m_depth-- < 2) {
            return;
        }
        m_reader.elementEnd(ns, nsLength, name, nameLength);
        if (m_depth == 1) {
            m_reader.payloadComplete();
            Record record{};
            m_accepted.push_back(m_reader.getEntry(&record));
            if (m_accepted.back()) {
                m_entries.push_back(record);
            }
        }
    }
    void payloadComplete() override {}
    void payloadAborted() override {}

    std::vector<Record> m_entries;
    std::vector<bool> m_accepted;

private:
    Reader m_reader;
    int m_depth = 0;
};

// Every attribute value ("element@attribute") and every element's text ("element#"), in
// document order.
class Collector : public Xml::XmlParserClient
{
public:
    void elementStart(const char*, unsigned long, const char* name, unsigned long nameLength,
                      const ElementAttribute* attributes, unsigned int count) override
    {
        m_open.push_back(std::string(name, nameLength));
        for (unsigned i = 0; i < count; ++i) {
            m_values.emplace_back(m_open.back() + "@" + attributes[i].m_name,
                                  std::string(attributes[i].m_value, attributes[i].m_valueLength));
        }
    }
    void bodyData(const char* text, unsigned long length) override
    {
        std::string key = m_open.back() + "#";
        if (m_values.empty() || m_values.back().first != key) {
            m_values.emplace_back(key, "");
        }
        m_values.back().second.append(text, length);
    }
    void elementEnd(const char*, unsigned long, const char*, unsigned long) override
    {
        m_open.pop_back();
    }
    void payloadComplete() override {}
    void payloadAborted() override {}

    // The value of the first key, or "(absent)".
    std::string operator[](const std::string& key) const
    {
        for (const auto& value : m_values) {
            if (value.first == key) {
                return value.second;
            }
        }
        return "(absent)";
    }

    std::vector<std::pair<std::string, std::string>> m_values;

private:
    std::vector<std::string> m_open;
};

inline Collector collect(const std::string& xml)
{
    Collector collector;
    EXPECT_TRUE(zvmsgtest::parse(&collector, xml)) << xml;
    return collector;
}

} // namespace conftest
