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
    unsigned long start = 0;
    for (unsigned long i = 0; i <= length; ++i) {
        // The escaper stops at a NUL, which XML cannot carry anyway: write around each one.
        if (i == length || text[i] == '\0') {
            out->writeAsEscapedXml(text + start, i - start);
            start = i + 1;
        }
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
