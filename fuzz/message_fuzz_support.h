// Helpers of the message-set fuzz targets: feed the input to a reader as one payload, and check
// that whatever a writer makes of the record the reader accepted parses again.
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

// Runs writer(TextBuffer<char>*) into a large buffer and aborts when its output does not parse.
template <typename Writer> void rewrite(Writer writer)
{
    static std::vector<char> data(1 << 16);
    TextBuffer<char> buffer(data.data(), unsigned(data.size()));
    writer(&buffer);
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

// Feeds the input to the reader; when it accepts the request, writes the request again.
template <typename Reader, typename Record>
void tryRequest(Reader* reader, const uint8_t* data, size_t size,
                void (*writer)(TextBuffer<char>*, const Record*))
{
    feed(reader, data, size);
    Record record{};
    if (reader->getRequest(&record)) {
        rewrite([&](TextBuffer<char>* out) { writer(out, &record); });
    }
}

template <typename Reader, typename Record>
void tryRequest(const uint8_t* data, size_t size, void (*writer)(TextBuffer<char>*, const Record*))
{
    Reader reader;
    tryRequest(&reader, data, size, writer);
}

// A response handler whose exchange ends without anyone waiting for it.
template <typename Handler> class EndedHandler : public Handler
{
public:
    void gotResponse() override {}
};

} // namespace zvfuzz
