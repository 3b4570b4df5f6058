// The receiver side of the streaming XML reader: every reader of XML in the program implements
// Xml::XmlParserClient and is handed to an Xml::XmlParser (common/xml/xml_parser.h).
//
// How to use:
// 1. Derive from Xml::XmlParserClient; implement elementStart, payloadComplete and
//    payloadAborted, and override bodyData / elementEnd when the text or the end tags matter.
// 2. Hand the object to XmlParser::setClient and feed the parser.
// All pointers handed to a callback point into the parser's own buffers and are valid only for
// the duration of that callback; callbacks run on the thread that called XmlParser::parse.
#pragma once

namespace Xml {

class XmlParserClient
{
public:
    // One attribute of a start tag. Elements and attributes are identified by namespace URI and
    // local name; the prefix used in the document is not delivered.
    struct ElementAttribute
    {
        // Start of the namespace URI, or null when the attribute has no namespace. Not
        // terminated at m_namespaceLength: a space and the local name follow it.
        const char* m_namespace;
        unsigned long m_namespaceLength;
        // The local name, NUL-terminated.
        const char* m_name;
        unsigned long m_nameLength;
        // The value after normalisation and entity expansion, NUL-terminated.
        const char* m_value;
        unsigned long m_valueLength;
    };

    virtual ~XmlParserClient() = default;

    // A start tag. The namespace follows the same rules as ElementAttribute::m_namespace; the
    // name is NUL-terminated. The attributes come in document order; namespace declarations
    // are not among them.
    virtual void elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                              const char* name, unsigned long nameLength,
                              const ElementAttribute* attributes, unsigned int attributeCount) = 0;

    // A run of character data, not NUL-terminated. One text node may arrive as several runs
    // (at entity references, CDATA boundaries and the ends of fed pieces): concatenate them.
    virtual void bodyData(const char* text, unsigned long length) {}

    // An end tag; also sent right after elementStart for an empty-element tag.
    virtual void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                            unsigned long nameLength)
    {
    }

    // The document or payload that was being fed has ended (sent by the parser for a final
    // piece, whether it parsed or not).
    virtual void payloadComplete() = 0;

    // The payload being delivered will not be completed. Never sent by the parser itself: only
    // feeders that forward part of a stream to a sub-client send it.
    virtual void payloadAborted() = 0;
};

} // namespace Xml
