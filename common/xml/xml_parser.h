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
// Readers of a peer's stream may also bound its markup (setLimits), refuse what a stream must
// not carry (setRestrictedXml), and refuse the document from a callback (refuse()); refusal()
// then says why parse() failed.
// One parser is used by one thread at a time; it takes no locks.
#pragma once

#include "common/xml/xml_markup_limits.h"
#include "common/xml/xml_parser_client.h"

struct XML_ParserStruct;

namespace Xml {

class XmlParser
{
public:
    // A start tag may carry at most this many attributes (namespace declarations do not
    // count). A tag with more is refused: parse() fails with the "aborted" error at that tag.
    static const unsigned int MAX_ATTRIBUTES = 32;

    // Why parse() failed without the document being malformed.
    enum REFUSAL {
        REFUSAL_NONE = 0,
        REFUSAL_TOO_MANY_ATTRIBUTES = 1,
        REFUSAL_MARKUP_TOO_LONG = 2,    // a tag or other markup token passed the limit
        REFUSAL_ATTRIBUTE_TOO_LONG = 3, // one attribute value passed the limit
        REFUSAL_RESTRICTED_XML = 4,     // DTD, entity declaration, processing instruction, comment
        REFUSAL_BY_CLIENT = 5,          // refuse() from a callback
    };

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

    // Bounds one markup token and one attribute value (bytes; 0: no bound). A piece that passes
    // a bound is handed to expat only up to that point, and parse() fails with
    // REFUSAL_MARKUP_TOO_LONG or REFUSAL_ATTRIBUTE_TOO_LONG. Kept across reset().
    void setLimits(unsigned long maxMarkup, unsigned long maxAttributeValue);
    // Refuses document type declarations (and so entity declarations), processing instructions
    // and comments (REFUSAL_RESTRICTED_XML); the XML declaration stays allowed. Kept across
    // reset().
    void setRestrictedXml(bool restricted);
    // From inside a callback: stops the document; parse() fails with REFUSAL_BY_CLIENT and no
    // further callback comes.
    void refuse();
    // Why the last failed parse() failed; REFUSAL_NONE for malformed input.
    REFUSAL refusal() const { return m_refusal; }

    // Inside a callback: the byte index in the document where the current event begins, and
    // just past its end.
    long long eventStart() const;
    long long eventEnd() const;
    // Bytes of the document handed to parse() so far.
    unsigned long long documentBytes() const { return m_byteCount; }

private:
    // expat's event handlers; they only forward to the client.
    static void onElementStart(void* user, const char* name, const char** attributes);
    static void onElementEnd(void* user, const char* name);
    static void onCharacterData(void* user, const char* text, int length);
    static void onCdataStart(void* user);
    static void onCdataEnd(void* user);
    static void onRestricted(void* user);
    static void onDoctypeStart(void* user, const char* name, const char* systemId,
                               const char* publicId, int hasInternalSubset);
    static void onEntityDeclaration(void* user, const char* name, int parameterEntity,
                                    const char* value, int valueLength, const char* base,
                                    const char* systemId, const char* publicId,
                                    const char* notation);
    static void onProcessingInstruction(void* user, const char* target, const char* data);
    static void onComment(void* user, const char* data);

    void installHandlers();
    void resetNow();
    void stopWith(REFUSAL why);

    XML_ParserStruct* m_parser;
    XmlParserClient* m_client;
    bool m_resetPending;
    bool m_inParse;
    bool m_errorSeen;
    bool m_inCdata;
    // Set when the document was refused: expat may still deliver an event or two after being
    // stopped (the end of the refused empty tag), which must not reach the client.
    bool m_refused;
    long long m_refusedAt; // absolute byte index of the refused start tag
    REFUSAL m_refusal;
    bool m_restricted;
    MarkupLimits m_limits;
    unsigned long long m_byteCount;
};

} // namespace Xml
