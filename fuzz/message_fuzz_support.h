// Shared by the fuzz targets of the server message sets: feed one input to a reader as a whole
// payload, and check that a writer's output for whatever a reader accepted is well-formed XML
// (the target stops the process when it is not, so libFuzzer reports the input).
#pragma once

#include "common/text_utils/text_writer.h"
#include "common/xml/xml_parser.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace zvfuzz {

class IgnoreXml : public Xml::XmlParserClient
{
public:
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int) override
    {
    }
    void payloadComplete() override {}
    void payloadAborted() override {}
};

inline void feed(Xml::XmlParserClient* client, const uint8_t* data, size_t size)
{
    Xml::XmlParser parser;
    parser.setClient(client);
    parser.parse(reinterpret_cast<const char*>(data), size, true, nullptr, nullptr);
}

// Runs write(TextBuffer<char>*) into a large buffer and aborts when the output does not parse.
template <typename Write> void rewriteWith(Write write)
{
    static std::vector<char> data(1 << 16);
    TextBuffer<char> buffer(data.data(), unsigned(data.size()));
    write(&buffer);
    if (buffer.getLength() == 0 || buffer.getLength() != buffer.getRequestedLength()) {
        return;
    }
    IgnoreXml ignore;
    Xml::XmlParser parser;
    parser.setClient(&ignore);
    if (!parser.parse(buffer.getBuffer(), buffer.getLength(), true, nullptr, nullptr)) {
        std::abort(); // a writer produced XML that does not parse
    }
}

template <typename Record>
void rewrite(void (*writer)(TextBuffer<char>*, const Record*), const Record& record)
{
    rewriteWith([&](TextBuffer<char>* out) { writer(out, &record); });
}

// A response handler whose exchange ends quietly.
template <typename Handler> class EndedHandler : public Handler
{
public:
    void gotResponse() override {}
};

} // namespace zvfuzz
