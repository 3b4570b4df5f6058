// A watch on the raw bytes of an XML stream for markup that grows without end: a start tag
// (or end tag, comment, processing instruction or declaration) longer than one limit, or one
// attribute value longer than another. The parser holds a markup token back until it is
// complete and reads it again from its beginning each time more bytes arrive, so an unbounded
// token costs time that grows with the square of its length; this watch sees such a token
// while it is still open and stops it at the limit. Text and CDATA sections are not limited
// here (the parser hands them on as they arrive).
//
// How to use:
// 1. setLimits(maxMarkup, maxAttributeValue) (0: no limit).
// 2. scan() every piece, in order, before it goes to the parser: it returns how many bytes of
//    the piece stay inside the limits; fewer than the piece means a limit was passed at that
//    offset (violation() says which) and no byte from there on may reach the parser.
// 3. reset() at the start of a new document.
#pragma once

namespace Xml {

class MarkupLimits
{
public:
    enum VIOLATION {
        VIOLATION_NONE = 0,
        VIOLATION_MARKUP_TOO_LONG = 1,
        VIOLATION_ATTRIBUTE_TOO_LONG = 2,
    };

    MarkupLimits() = default;

    void setLimits(unsigned long maxMarkup, unsigned long maxAttributeValue);
    bool active() const { return m_maxMarkup != 0 || m_maxAttribute != 0; }

    // Bytes of the piece that stay inside the limits (all of it when none is passed). Once a
    // limit has been passed every later piece returns 0 until reset().
    unsigned long scan(const char* data, unsigned long length);
    VIOLATION violation() const { return m_violation; }

    void reset();

private:
    enum STATE {
        STATE_TEXT,       // character data
        STATE_OPEN,       // after "<"
        STATE_TAG,        // inside a tag or declaration, outside quotes
        STATE_QUOTED,     // inside a quoted value
        STATE_BANG,       // after "<!": comment, CDATA section or declaration
        STATE_COMMENT,    // inside "<!--"
        STATE_PI,         // inside "<?"
        STATE_CDATA_OPEN, // after "<![", matching "CDATA["
        STATE_CDATA,      // inside a CDATA section
    };

    bool markupByte();

    unsigned long m_maxMarkup = 0;
    unsigned long m_maxAttribute = 0;
    STATE m_state = STATE_TEXT;
    char m_quote = 0;
    unsigned m_matched = 0;  // characters of "CDATA[" matched so far
    char m_last[2] = {0, 0}; // the two bytes before the current one inside a token
    unsigned long m_markupLength = 0;
    unsigned long m_attributeLength = 0;
    VIOLATION m_violation = VIOLATION_NONE;
};

} // namespace Xml
