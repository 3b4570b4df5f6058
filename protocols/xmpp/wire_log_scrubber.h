// Xmpp::WireLogScrubber: takes the credentials out of XMPP traffic before it is written to the
// wire log. It reads the stream as it comes, in pieces cut anywhere, and replaces with
// "[hidden]":
// - the text of the SASL elements auth, response, challenge and success (RFC 6120 section
//   6.4: they carry the password, claims and any token the server issues) and of any element
//   named password;
// - the values of the attributes password (RDP resources, TURN servers), pwd (the ICE password
//   of a Jingle transport) and key-params (the SRTP master key of a Jingle crypto line).
// Everything else passes unchanged. One object per direction of one connection; it is not
// locked.
#pragma once

#include <string>

namespace Xmpp {

class WireLogScrubber
{
public:
    static const char HIDDEN[];

    WireLogScrubber() { reset(); }
    // Appends the scrubbed form of the next piece of the stream to out.
    void scrub(const char* data, unsigned long length, std::string* out);
    // A new stream starts (the next byte is outside any markup).
    void reset();

private:
    enum STATE {
        STATE_TEXT,
        STATE_OPEN,       // after '<'
        STATE_START_NAME, // element name of a start tag
        STATE_END_NAME,   // element name of an end tag
        STATE_IN_TAG,     // between attributes
        STATE_ATTR_NAME,
        STATE_BEFORE_VALUE, // after '=', waiting for the quote
        STATE_VALUE,
        STATE_MARKUP, // <!...> or <?...?>, until '>'
        STATE_CDATA,
    };
    static const unsigned NAME_SIZE = 24;
    static const unsigned XMLNS_SIZE = 40;

    void endStartTag(bool empty);
    void endEndTag();
    void text(char c, std::string* out);

    STATE m_state;
    char m_name[NAME_SIZE];
    unsigned m_nameLength;
    char m_attribute[NAME_SIZE];
    unsigned m_attributeLength;
    char m_xmlns[XMLNS_SIZE];
    unsigned m_xmlnsLength;
    bool m_capturingXmlns;
    char m_quote;
    bool m_hideValue;
    bool m_slash;            // a '/' came last inside a start tag
    unsigned m_hideDepth;    // elements open inside a hidden element, itself included
    bool m_markerWritten;    // "[hidden]" already stands for the current hidden text
    unsigned m_markupLength; // characters seen of "<![CDATA["
    unsigned m_cdataEnd;     // "]" characters seen of "]]>"
};

} // namespace Xmpp
