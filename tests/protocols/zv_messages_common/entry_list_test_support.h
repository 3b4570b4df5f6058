// Reads a list item (a root element holding one element per entry) the way the list objects do:
// each entry's subtree goes to one reusable entry reader, and after the entry's end the record
// is taken with getEntry. The root's attributes are kept for the test to look at.
#pragma once

#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <map>
#include <string>
#include <vector>

namespace zvmsgtest {

template <typename Reader, typename Entry> class EntryListWalker : public Xml::XmlParserClient
{
public:
    struct Result
    {
        bool accepted;
        Entry entry;
    };

    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override
    {
        if (m_depth++ == 0) {
            for (unsigned i = 0; i < attributeCount; ++i) {
                m_rootAttributes[attributes[i].m_name] =
                    std::string(attributes[i].m_value, attributes[i].m_valueLength);
            }
            return;
        }
        m_reader.elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                              attributeCount);
    }
    void bodyData(const char* text, unsigned long length) override
    {
        if (m_depth > 1) {
            m_reader.bodyData(text, length);
        }
    }
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override
    {
        if (--m_depth == 0) {
            return;
        }
        m_reader.elementEnd(nameSpace, nameSpaceLength, name, nameLength);
        if (m_depth == 1) {
            m_reader.payloadComplete();
            Result result{false, Entry()};
            result.accepted = m_reader.getEntry(&result.entry);
            m_results.push_back(result);
        }
    }
    void payloadComplete() override { m_reader.payloadComplete(); }
    void payloadAborted() override { m_reader.payloadAborted(); }

    Reader m_reader;
    unsigned m_depth = 0;
    std::map<std::string, std::string> m_rootAttributes;
    std::vector<Result> m_results;
};

} // namespace zvmsgtest
