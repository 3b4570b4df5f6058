// ZvControlMessages: the diagnostics exchange. The client asks the server for its diagnostics
// (an IQ get whose `diagnostics` element carries free text in a character-data section, streamed
// piece by piece); the answer carries the server's text the same way.
//
// How to use (client side):
// 1. writeDiagnosticsRequestHeader opens the element and the section; write each piece of text
//    with writeDiagnosticsData; writeDiagnosticsRequestFooter closes both.
// 2. Derive from DiagnosticsResponseHandler (control_response_handlers.h): dataReceived gets the
//    answer's text piece by piece, then gotResponse ends the exchange.
// The serving side derives from DiagnosticsRequestReader and implements its four operations.
#pragma once

#include "common/xml/xml_parser_client.h"

template <typename T> class TextBuffer;

namespace ZvControlMessages {

struct DiagnosticsRequest
{
};

// Writers: they never fail (overflow shows in the buffer's counts).
void writeDiagnosticsRequestHeader(TextBuffer<char>* out, const DiagnosticsRequest* request);
void writeDiagnosticsRequestFooter(TextBuffer<char>* out);
void writeDiagnosticsResponseHeader(TextBuffer<char>* out);
void writeDiagnosticsResponseFooter(TextBuffer<char>* out);
// One piece of text inside the open section. Any text is safe: the piece is written escaped
// between the end of the section and its reopening (so no "]]>" in the text can end the section
// early, however the text is cut into pieces), and the bytes XML cannot carry are dropped or
// replaced as TextWriter::writeAsEscapedXml does. Pieces should hold whole UTF-8 characters: a
// character cut at the end of a piece is replaced.
void writeDiagnosticsData(TextBuffer<char>* out, const char* text, unsigned long length);

// The serving side of the request: the text reaches diagnosticsData piece by piece.
class DiagnosticsRequestReader : public Xml::XmlParserClient
{
public:
    DiagnosticsRequestReader();

    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);

    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    // End the request started by diagnosticsStarted (nothing happens when none was started).
    void payloadComplete() override;
    void payloadAborted() override;

    virtual void diagnosticsStarted(const DiagnosticsRequest* request) = 0;
    virtual void diagnosticsData(const char* text, unsigned long length) = 0;
    virtual void diagnosticsComplete() = 0;
    virtual void diagnosticsAborted() = 0;

private:
    bool m_started;
};

} // namespace ZvControlMessages
