// Helpers for the Jingle tests: write a description into a string, and read a fragment through
// the real XML parser inside a sessionDescription element.
#pragma once

#include "common/xml/xml_parser.h"
#include "protocols/jingle/jingle_session_description.h"
#include "protocols/jingle/jingle_session_description_reader.h"

#include <string>
#include <vector>

namespace jingletest {

inline std::string write(const SessionDescription* sd)
{
    std::vector<char> buffer(1 << 17);
    unsigned length = Xmpp::Jingle::writeSessionDescription(
        buffer.data(), static_cast<unsigned>(buffer.size()), sd);
    return std::string(buffer.data(), length < buffer.size() ? length : buffer.size() - 1);
}

inline std::string wrap(const std::string& fragment)
{
    return "<sessionDescription xmlns='urn:example:media'>" + fragment + "</sessionDescription>";
}

// Parses a whole document; the caller owns the result. *parsed tells whether the XML was
// well-formed.
inline SessionDescription* readDocument(const std::string& document, bool* parsed = nullptr)
{
    Xml::XmlParser parser;
    Xmpp::Jingle::SessionDescriptionReader reader;
    parser.setClient(&reader);
    bool ok = parser.parse(document.data(), document.size(), true, nullptr, nullptr);
    if (parsed) {
        *parsed = ok;
    }
    return reader.getSessionDescription();
}

inline SessionDescription* read(const std::string& fragment)
{
    return readDocument(wrap(fragment));
}

} // namespace jingletest
