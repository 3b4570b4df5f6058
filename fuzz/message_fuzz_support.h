// What the fuzz targets of the server message sets share: feed the input to a reader as one
// payload, and check that whatever a reader accepted is written again as XML that parses (a
// writer that produced malformed XML stops the run).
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

// Runs write into a large buffer; unless the buffer overflowed, the output must parse.
template <typename Write> void checkWritten(Write write)
{
    static std::vector<char> data(1 << 18);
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
    checkWritten([&](TextBuffer<char>* out) { writer(out, &record); });
}

// As tryRequest below, for a reader built by the caller (one that takes arguments).
template <typename Reader, typename Record>
void tryRequest(Reader* reader, const uint8_t* data, size_t size,
                void (*writer)(TextBuffer<char>*, const Record*))
{
    feed(reader, data, size);
    Record record{};
    if (reader->getRequest(&record)) {
        rewrite(writer, record);
    }
}

template <typename Reader, typename Record>
void tryRequest(const uint8_t* data, size_t size, void (*writer)(TextBuffer<char>*, const Record*))
{
    Reader reader;
    tryRequest(&reader, data, size, writer);
}

template <typename Reader, typename Record>
void tryEntry(const uint8_t* data, size_t size, void (*writer)(TextBuffer<char>*, const Record*))
{
    Reader reader;
    feed(&reader, data, size);
    Record record{};
    if (reader.getEntry(&record)) {
        rewrite(writer, record);
    }
}

// A response handler whose exchange ends quietly.
template <typename Handler> class EndedHandler : public Handler
{
public:
    void gotResponse() override {}
};

} // namespace zvfuzz
