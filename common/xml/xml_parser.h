// The one streaming XML reader of the program: a namespace-aware expat parser whose events
// become calls on one Xml::XmlParserClient.
//
// How to use:
// 1. Construct an XmlParser (one per reader object) and setClient(receiver).
// 2. Call parse() with the bytes as they arrive, in pieces of any size; the callbacks run
//    synchronously inside parse(). Pass isFinal with the last piece of a document:
//    payloadComplete() follows once its callbacks are done.
// 3. After a failed parse(), every later parse() fails at once (offset 0) until reset().
// 4. reset() before the next document; called from inside a callback it takes effect when the
//    running parse() returns (the rest of that piece is still delivered).
// One parser is used by one thread at a time; it takes no locks.
#pragma once

#include "common/xml/xml_parser_client.h"

struct XML_ParserStruct;

namespace Xml {

class XmlParser
{
public:
    // A start tag may carry at most this many attributes (namespace declarations do not
    // count). A tag with more is refused: parse() fails with the "aborted" error at that tag.
    static const unsigned int MAX_ATTRIBUTES = 32;

    XmlParser();
    ~XmlParser();
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // The receiver of all later callbacks (not owned); may change between parse() calls.
    void setClient(XmlParserClient* client);

    // Feeds one piece. True when the piece was accepted. On failure *errorCode (when non-null)
    // receives the expat error code (for XML_ErrorString) and *errorOffset (when non-null) the
    // offset inside this piece at which the error was found (0 when an earlier call had already
    // failed).
    bool parse(const char* data, unsigned long length, bool isFinal, int* errorCode,
               unsigned long* errorOffset);

    // Makes the parser ready for a new document (deferred while parse() is running).
    void reset();

private:
    // expat's event handlers; they only forward to the client.
    static void onElementStart(void* user, const char* name, const char** attributes);
    static void onElementEnd(void* user, const char* name);
    static void onCharacterData(void* user, const char* text, int length);
    static void onCdataStart(void* user);
    static void onCdataEnd(void* user);

    void installHandlers();
    void resetNow();

    XML_ParserStruct* m_parser;
    XmlParserClient* m_client;
    bool m_resetPending;
    bool m_inParse;
    bool m_errorSeen;
    bool m_inCdata;
    // Set when a start tag was refused: expat may still deliver an event or two after being
    // stopped (the end of the refused empty tag), which must not reach the client.
    bool m_refused;
    long long m_refusedAt; // absolute byte index of the refused start tag
    unsigned long m_byteCount;
};

} // namespace Xml
