#include "tools/test_server/xml_element.h"

namespace ZvTestServer {

std::string XmlElement::attribute(const std::string& name) const
{
    for (const auto& a : m_attributes)
        if (a.first == name)
            return a.second;
    return std::string();
}

bool XmlElement::hasAttribute(const std::string& name) const
{
    for (const auto& a : m_attributes)
        if (a.first == name)
            return true;
    return false;
}

const XmlElement* XmlElement::child(const std::string& name) const
{
    for (const XmlElement& c : m_children)
        if (c.m_name == name)
            return &c;
    return nullptr;
}

std::string xmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string XmlElement::toXml() const
{
    std::string out = "<" + m_name;
    if (!m_namespace.empty())
        out += " xmlns=\"" + xmlEscape(m_namespace) + "\"";
    for (const auto& a : m_attributes)
        out += " " + a.first + "=\"" + xmlEscape(a.second) + "\"";
    if (m_text.empty() && m_children.empty())
        return out + "/>";
    out += ">" + xmlEscape(m_text);
    for (const XmlElement& c : m_children)
        out += c.toXml();
    return out + "</" + m_name + ">";
}

void XmlElement::replay(Xml::XmlParserClient* reader) const
{
    std::vector<Xml::XmlParserClient::ElementAttribute> attributes;
    for (const auto& a : m_attributes) {
        Xml::XmlParserClient::ElementAttribute e;
        e.m_namespace = nullptr;
        e.m_namespaceLength = 0;
        e.m_name = a.first.c_str();
        e.m_nameLength = a.first.size();
        e.m_value = a.second.c_str();
        e.m_valueLength = a.second.size();
        attributes.push_back(e);
    }
    const char* ns = m_namespace.empty() ? nullptr : m_namespace.c_str();
    reader->elementStart(ns, m_namespace.size(), m_name.c_str(), m_name.size(),
                         attributes.empty() ? nullptr : attributes.data(),
                         unsigned(attributes.size()));
    if (!m_text.empty())
        reader->bodyData(m_text.data(), m_text.size());
    for (const XmlElement& c : m_children)
        c.replay(reader);
    reader->elementEnd(ns, m_namespace.size(), m_name.c_str(), m_name.size());
}

XmlElementBuilder::XmlElementBuilder(unsigned collectDepth, ElementCallback onElement,
                                     ElementCallback onOpen)
    : m_collectDepth(collectDepth), m_depth(0), m_onElement(std::move(onElement)),
      m_onOpen(std::move(onOpen))
{
}

void XmlElementBuilder::reset()
{
    m_depth = 0;
    m_stack.clear();
}

void XmlElementBuilder::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                     const char* name, unsigned long nameLength,
                                     const ElementAttribute* attributes,
                                     unsigned int attributeCount)
{
    XmlElement e;
    if (nameSpace)
        e.m_namespace.assign(nameSpace, nameSpaceLength);
    e.m_name.assign(name, nameLength);
    for (unsigned i = 0; i < attributeCount; ++i) {
        if (attributes[i].m_namespace)
            continue; // xml:lang and the like
        e.m_attributes.emplace_back(
            std::string(attributes[i].m_name, attributes[i].m_nameLength),
            std::string(attributes[i].m_value, attributes[i].m_valueLength));
    }
    if (m_depth++ < m_collectDepth) {
        if (m_onOpen)
            m_onOpen(e);
        return;
    }
    m_stack.push_back(std::move(e));
}

void XmlElementBuilder::bodyData(const char* text, unsigned long length)
{
    if (!m_stack.empty())
        m_stack.back().m_text.append(text, length);
}

void XmlElementBuilder::elementEnd(const char*, unsigned long, const char*, unsigned long)
{
    if (m_depth == 0)
        return;
    --m_depth;
    if (m_stack.empty())
        return;
    XmlElement done = std::move(m_stack.back());
    m_stack.pop_back();
    if (m_stack.empty()) {
        m_onElement(done);
    } else {
        m_stack.back().m_children.push_back(std::move(done));
    }
}

} // namespace ZvTestServer
