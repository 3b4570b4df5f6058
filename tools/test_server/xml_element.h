// A small element tree for the test conferencing server: stanzas read from the stream are kept
// whole so that a handler can look at any part of them, hand the payload to a message-set
// reader (replay) or write it out again (toXml).
//
// How to use:
// 1. Feed a stream to an XmlElementBuilder; it calls back with every element that closes at
//    the depth it was told to collect (1 for the stanzas of an XMPP stream).
// 2. Look at attribute(), child(), m_text; replay(reader) drives an Xml::XmlParserClient with
//    the element's events as the XML parser would.
#pragma once

#include "common/xml/xml_parser_client.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ZvTestServer {

struct XmlElement
{
    std::string m_namespace;
    std::string m_name;
    std::vector<std::pair<std::string, std::string>> m_attributes;
    std::string m_text; // all character data directly inside the element, joined
    std::vector<XmlElement> m_children;

    // The value of an attribute without namespace, or "" when absent.
    std::string attribute(const std::string& name) const;
    bool hasAttribute(const std::string& name) const;
    // The first child with that local name, or null.
    const XmlElement* child(const std::string& name) const;
    // The element and its children as escaped XML, each element carrying its namespace.
    std::string toXml() const;
    // Sends the element's elementStart / bodyData / elementEnd events to the reader (no
    // payloadComplete).
    void replay(Xml::XmlParserClient* reader) const;
};

// Escapes text for element content and attribute values.
std::string xmlEscape(const std::string& text);

// Builds trees from parser events: every element that ends at collectDepth (0 = the root) is
// handed to the callback; shallower elements are reported through onOpen.
class XmlElementBuilder : public Xml::XmlParserClient
{
public:
    typedef std::function<void(const XmlElement&)> ElementCallback;
    XmlElementBuilder(unsigned collectDepth, ElementCallback onElement, ElementCallback onOpen);

    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override {}
    void payloadAborted() override {}
    void reset();

private:
    unsigned m_collectDepth;
    unsigned m_depth;
    ElementCallback m_onElement;
    ElementCallback m_onOpen;
    std::vector<XmlElement> m_stack; // the element being collected and its open descendants
};

} // namespace ZvTestServer
