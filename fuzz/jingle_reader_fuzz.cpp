// Feeds arbitrary bytes as a sessionDescription document to the Jingle reader, then writes what
// it read and checks that the writer's output is well-formed XML that reads again.
#include "common/session_description/session_description.h"
#include "common/xml/xml_parser.h"
#include "protocols/jingle/jingle_session_description.h"
#include "protocols/jingle/jingle_session_description_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

SessionDescription* readDocument(const char* data, size_t size, bool* parsed)
{
    Xml::XmlParser parser;
    Xmpp::Jingle::SessionDescriptionReader reader;
    parser.setClient(&reader);
    *parsed = parser.parse(data, size, true, nullptr, nullptr);
    return reader.getSessionDescription();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool parsed = false;
    SessionDescription* sd = readDocument(reinterpret_cast<const char*>(data), size, &parsed);
    if (!sd) {
        return 0;
    }
    std::vector<char> buffer(1 << 18);
    unsigned length = Xmpp::Jingle::writeSessionDescription(
        buffer.data(), static_cast<unsigned>(buffer.size()), sd);
    SessionDescription::free(sd);
    if (length >= buffer.size()) {
        return 0;
    }
    std::string document =
        "<sessionDescription>" + std::string(buffer.data(), length) + "</sessionDescription>";
    SessionDescription* again = readDocument(document.data(), document.size(), &parsed);
    if (!parsed) {
        std::abort(); // the writer produced XML that does not parse
    }
    SessionDescription::free(again);
    return 0;
}
