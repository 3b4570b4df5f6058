// Feeds arbitrary bytes to Xml::XmlParser whole and in pieces (the first input byte chooses the
// piece size, and with its top bit small markup bounds and restricted XML) and checks that both
// give the same callback trace and the same verdict.
#include "common/xml/xml_parser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class TraceClient : public Xml::XmlParserClient
{
public:
    void elementStart(const char* ns, unsigned long nsLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int count) override
    {
        trace += "<";
        addName(ns, nsLength, name, nameLength);
        for (unsigned int i = 0; i < count; ++i) {
            trace += " ";
            addName(attributes[i].m_namespace, attributes[i].m_namespaceLength,
                    attributes[i].m_name, attributes[i].m_nameLength);
            trace += "=";
            trace.append(attributes[i].m_value, attributes[i].m_valueLength);
        }
        trace += ">";
    }
    void bodyData(const char* text, unsigned long length) override { trace.append(text, length); }
    void elementEnd(const char* ns, unsigned long nsLength, const char* name,
                    unsigned long nameLength) override
    {
        trace += "</";
        addName(ns, nsLength, name, nameLength);
        trace += ">";
    }
    void payloadComplete() override { trace += "$"; }
    void payloadAborted() override {}

    void addName(const char* ns, unsigned long nsLength, const char* name, unsigned long length)
    {
        if (ns != nullptr) {
            trace.append(ns, nsLength);
            trace += "|";
        }
        trace.append(name, length);
    }

    std::string trace;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const size_t pieceSize = 1 + data[0] % 16;
    const bool bounded = (data[0] & 0x80) != 0;
    const char* doc = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    Xml::XmlParser whole;
    TraceClient wholeTrace;
    whole.setClient(&wholeTrace);
    if (bounded) {
        whole.setLimits(40, 12);
        whole.setRestrictedXml(true);
    }
    const bool wholeOk = whole.parse(doc, length, true, nullptr, nullptr);

    Xml::XmlParser pieces;
    TraceClient piecesTrace;
    pieces.setClient(&piecesTrace);
    if (bounded) {
        pieces.setLimits(40, 12);
        pieces.setRestrictedXml(true);
    }
    bool piecesOk = true;
    size_t at = 0;
    do {
        const size_t n = length - at < pieceSize ? length - at : pieceSize;
        int code = 0;
        unsigned long offset = 0;
        piecesOk = pieces.parse(doc + at, n, at + n == length, &code, &offset);
        if (!piecesOk && offset > n) {
            abort(); // an error offset must lie inside the piece
        }
        at += n;
    } while (piecesOk && at < length);
    if (!piecesOk && at < length) {
        pieces.parse(nullptr, 0, true, nullptr, nullptr);
    }

    if (wholeOk != piecesOk || (wholeOk && wholeTrace.trace != piecesTrace.trace)) {
        abort();
    }
    return 0;
}
