// ZvMessageSet::ParametersReader: the shape shared by the readers of one parameters element (the
// connection parameters of a SIP endpoint, a remote-desktop target, a conference participation)
// that an enclosing reader hands them.
//
// How to use:
// 1. Derive with the record, the element name and the words naming it in diagnostics; implement
//    readAttributes, which fills m_parameters (cleared just before) and says whether the
//    parameters are usable; call reportUnknown for an attribute it does not know.
// 2. The enclosing reader calls reset(), feeds the element, and takes the record with
//    getParameters, which returns true when the parameters are MALFORMED (a foreign element,
//    readAttributes' verdict, or no element since reset).
#pragma once

#include "common/text_utils/zv_printf.h"
#include "common/xml/xml_parser_client.h"
#include "protocols/zv_messages_common/message_set_reader.h"

namespace ZvMessageSet {

template <typename Record> class ParametersReader : public Xml::XmlParserClient
{
public:
    // Forgets the last element: the empty record, malformed until an element is read.
    void reset()
    {
        m_parameters = emptyRecord();
        m_malformed = true;
    }

    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override
    {
        if (!textIs(name, nameLength, m_element)) {
            m_malformed = true;
            zv_printf("Unexpected element when parsing %s\n", m_what);
            return;
        }
        m_parameters = emptyRecord();
        m_malformed = !readAttributes(attributes, attributeCount);
    }
    void payloadComplete() override {}
    void payloadAborted() override {}

    bool getParameters(Record* parameters) const
    {
        *parameters = m_parameters;
        return m_malformed;
    }

protected:
    // element: the element's name; what: how diagnostics name the parameters.
    ParametersReader(const char* element, const char* what)
        : m_parameters(), m_malformed(true), m_element(element), m_what(what)
    {
    }

    virtual Record emptyRecord() const { return Record(); }
    // Reads the attributes into m_parameters; false when the parameters cannot be used.
    virtual bool readAttributes(const ElementAttribute* attributes, unsigned attributeCount) = 0;

    void reportUnknown(const ElementAttribute& a) const
    {
        int n = a.m_nameLength > 1024 ? 1024 : int(a.m_nameLength);
        zv_printf("Unknown attribute %*.*s in %s\n", n, n, a.m_name, m_what);
    }
    // Prints "Missing <attribute> in <what>" when the attribute was not seen; returns seen.
    bool required(bool seen, const char* attribute) const
    {
        if (!seen) {
            zv_printf("Missing %s in %s\n", attribute, m_what);
        }
        return seen;
    }

    Record m_parameters;
    bool m_malformed;

private:
    const char* m_element;
    const char* m_what;
};

} // namespace ZvMessageSet
