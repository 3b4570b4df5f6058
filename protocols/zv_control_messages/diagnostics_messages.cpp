#include "protocols/zv_control_messages/diagnostics_messages.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_set.h"

namespace ZvControlMessages {

using namespace ZvMessageSet;

namespace {

void writeHeader(TextBuffer<char>* out)
{
    out->printf("<diagnostics xmlns=\"%s\"><![CDATA[", ZV_NAMESPACE_CONTROL);
}

void writeFooter(TextBuffer<char>* out)
{
    out->printf("]]></diagnostics>");
}

// The number of bytes of the UTF-8 sequence that its lead byte announces (1 for anything else).
unsigned sequenceLength(unsigned char lead)
{
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

} // namespace

void writeDiagnosticsRequestHeader(TextBuffer<char>* out, const DiagnosticsRequest* request)
{
    writeHeader(out);
}

void writeDiagnosticsRequestFooter(TextBuffer<char>* out)
{
    writeFooter(out);
}

void writeDiagnosticsResponseHeader(TextBuffer<char>* out)
{
    writeHeader(out);
}

void writeDiagnosticsResponseFooter(TextBuffer<char>* out)
{
    writeFooter(out);
}

void writeDiagnosticsData(TextBuffer<char>* out, const char* text, unsigned long length)
{
    // The piece leaves the character-data section and goes out escaped, then the section opens
    // again: the text cannot end the section, whatever it holds and however it was cut.
    out->printf("]]>");
    char chunk[257];
    unsigned long offset = 0;
    while (offset < length) {
        unsigned long n = length - offset < 256 ? length - offset : 256;
        if (offset + n < length) {
            // Do not cut a UTF-8 character between two chunks: end before its lead byte.
            const unsigned char* p = reinterpret_cast<const unsigned char*>(text + offset);
            for (unsigned long back = 1; back <= 3 && back < n; ++back) {
                unsigned char c = p[n - back];
                if ((c & 0xC0) != 0x80) {
                    if (c >= 0xC0 && sequenceLength(c) > back) {
                        n -= back;
                    }
                    break;
                }
            }
        }
        unsigned used = 0;
        for (unsigned long i = 0; i < n; ++i) {
            if (text[offset + i] != '\0') { // XML cannot carry NUL; the escaper stops at one
                chunk[used++] = text[offset + i];
            }
        }
        chunk[used] = '\0';
        writeEscaped(out, chunk);
        offset += n;
    }
    out->printf("<![CDATA[");
}

// DiagnosticsRequestReader.

DiagnosticsRequestReader::DiagnosticsRequestReader() : m_started(false) {}

bool DiagnosticsRequestReader::canHandleMessage(const char* nameSpace,
                                                unsigned long nameSpaceLength, const char* name,
                                                unsigned long nameLength)
{
    return elementIs(nameSpace, nameSpaceLength, name, nameLength, ZV_NAMESPACE_CONTROL,
                     "diagnostics");
}

void DiagnosticsRequestReader::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                            const char* name, unsigned long nameLength,
                                            const ElementAttribute* attributes,
                                            unsigned int attributeCount)
{
    if (m_started) {
        return; // elements inside the request are not part of its text
    }
    if (!canHandleMessage(nameSpace, nameSpaceLength, name, nameLength)) {
        zv_printf("Unexpected element when parsing diagnostics request\n");
        return;
    }
    m_started = true;
    DiagnosticsRequest request;
    diagnosticsStarted(&request);
}

void DiagnosticsRequestReader::bodyData(const char* text, unsigned long length)
{
    if (m_started) {
        diagnosticsData(text, length);
    }
}

void DiagnosticsRequestReader::payloadComplete()
{
    if (m_started) {
        m_started = false;
        diagnosticsComplete();
    }
}

void DiagnosticsRequestReader::payloadAborted()
{
    if (m_started) {
        m_started = false;
        diagnosticsAborted();
    }
}

} // namespace ZvControlMessages
