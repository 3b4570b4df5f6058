#include "protocols/xmpp/wire_log_scrubber.h"

#include <cstring>

namespace Xmpp {

namespace {

const char SCRUBBED_SASL_NAMESPACE[] = "urn:ietf:params:xml:ns:xmpp-sasl";
const char* const SASL_ELEMENTS[] = {"auth", "response", "challenge", "success"};
const char* const SECRET_ATTRIBUTES[] = {"password", "pwd", "key-params"};
const char CDATA_OPEN[] = "<![CDATA[";

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool named(const char* name, unsigned length, unsigned size, const char* word)
{
    return length < size && std::strlen(word) == length && std::memcmp(name, word, length) == 0;
}

// Collects a name up to size - 1 characters (the count goes on beyond, so an overlong name
// matches nothing). A ':' starts the name again, keeping only the local part.
void collect(char* name, unsigned* length, unsigned size, char c)
{
    if (c == ':') {
        *length = 0;
        return;
    }
    if (*length < size - 1)
        name[*length] = c;
    if (*length < size)
        ++*length;
}

} // namespace

const char WireLogScrubber::HIDDEN[] = "[hidden]";

void WireLogScrubber::reset()
{
    m_state = STATE_TEXT;
    m_nameLength = 0;
    m_attributeLength = 0;
    m_xmlnsLength = 0;
    m_capturingXmlns = false;
    m_quote = '"';
    m_hideValue = false;
    m_slash = false;
    m_hideDepth = 0;
    m_markerWritten = false;
    m_markupLength = 0;
    m_cdataEnd = 0;
}

void WireLogScrubber::text(char c, std::string* out)
{
    if (m_hideDepth == 0) {
        out->push_back(c);
    } else if (!m_markerWritten) {
        out->append(HIDDEN);
        m_markerWritten = true;
    }
}

void WireLogScrubber::endStartTag(bool empty)
{
    if (empty)
        return;
    if (m_hideDepth > 0) {
        ++m_hideDepth;
        return;
    }
    bool secret = named(m_name, m_nameLength, NAME_SIZE, "password");
    if (named(m_xmlns, m_xmlnsLength, XMLNS_SIZE, SCRUBBED_SASL_NAMESPACE)) {
        for (const char* element : SASL_ELEMENTS)
            secret = secret || named(m_name, m_nameLength, NAME_SIZE, element);
    }
    if (secret) {
        m_hideDepth = 1;
        m_markerWritten = false;
    }
}

void WireLogScrubber::endEndTag()
{
    if (m_hideDepth > 0)
        --m_hideDepth;
}

void WireLogScrubber::scrub(const char* data, unsigned long length, std::string* out)
{
    out->reserve(out->size() + length);
    for (unsigned long i = 0; i < length; ++i) {
        char c = data[i];
        switch (m_state) {
        case STATE_TEXT:
            if (c == '<') {
                out->push_back(c);
                m_state = STATE_OPEN;
                m_markerWritten = false;
            } else {
                text(c, out);
            }
            break;
        case STATE_OPEN:
            out->push_back(c);
            m_nameLength = 0;
            if (c == '/') {
                m_state = STATE_END_NAME;
            } else if (c == '!') {
                m_state = STATE_MARKUP;
                m_markupLength = 2;
            } else if (c == '?') {
                m_state = STATE_MARKUP;
                m_markupLength = sizeof(CDATA_OPEN); // never a CDATA section
            } else {
                m_state = STATE_START_NAME;
                m_xmlnsLength = 0;
                m_slash = false;
                collect(m_name, &m_nameLength, NAME_SIZE, c);
            }
            break;
        case STATE_START_NAME:
            out->push_back(c);
            if (c == '>') {
                endStartTag(false);
                m_state = STATE_TEXT;
            } else if (c == '/') {
                m_slash = true;
                m_state = STATE_IN_TAG;
            } else if (isSpace(c)) {
                m_state = STATE_IN_TAG;
            } else {
                collect(m_name, &m_nameLength, NAME_SIZE, c);
            }
            break;
        case STATE_IN_TAG:
            out->push_back(c);
            if (c == '>') {
                endStartTag(m_slash);
                m_state = STATE_TEXT;
            } else if (c == '/') {
                m_slash = true;
            } else if (!isSpace(c)) {
                m_slash = false;
                m_attributeLength = 0;
                collect(m_attribute, &m_attributeLength, NAME_SIZE, c);
                // Cleared at a ':': "xmlns:prefix" declares a prefix, not the namespace.
                m_capturingXmlns = c != ':';
                m_state = STATE_ATTR_NAME;
            }
            break;
        case STATE_ATTR_NAME:
            out->push_back(c);
            if (c == '=') {
                m_state = STATE_BEFORE_VALUE;
            } else if (c == '>') {
                endStartTag(false);
                m_state = STATE_TEXT;
            } else if (!isSpace(c)) {
                if (c == ':')
                    m_capturingXmlns = false;
                collect(m_attribute, &m_attributeLength, NAME_SIZE, c);
            }
            break;
        case STATE_BEFORE_VALUE:
            out->push_back(c);
            if (c == '"' || c == '\'') {
                m_quote = c;
                m_hideValue = false;
                for (const char* secret : SECRET_ATTRIBUTES)
                    m_hideValue =
                        m_hideValue || named(m_attribute, m_attributeLength, NAME_SIZE, secret);
                m_capturingXmlns =
                    m_capturingXmlns && named(m_attribute, m_attributeLength, NAME_SIZE, "xmlns");
                if (m_capturingXmlns)
                    m_xmlnsLength = 0;
                if (m_hideValue)
                    out->append(HIDDEN);
                m_state = STATE_VALUE;
            } else if (c == '>') {
                endStartTag(false);
                m_state = STATE_TEXT;
            }
            break;
        case STATE_VALUE:
            if (c == m_quote) {
                out->push_back(c);
                m_capturingXmlns = false;
                m_state = STATE_IN_TAG;
                break;
            }
            if (!m_hideValue)
                out->push_back(c);
            if (m_capturingXmlns) {
                if (m_xmlnsLength < XMLNS_SIZE - 1)
                    m_xmlns[m_xmlnsLength] = c;
                if (m_xmlnsLength < XMLNS_SIZE)
                    ++m_xmlnsLength;
            }
            break;
        case STATE_END_NAME:
            out->push_back(c);
            if (c == '>') {
                endEndTag();
                m_state = STATE_TEXT;
            }
            break;
        case STATE_MARKUP:
            out->push_back(c);
            if (m_markupLength < sizeof(CDATA_OPEN) - 1) {
                if (c == CDATA_OPEN[m_markupLength]) {
                    if (++m_markupLength == sizeof(CDATA_OPEN) - 1) {
                        m_state = STATE_CDATA;
                        m_cdataEnd = 0;
                        m_markerWritten = false;
                    }
                    break;
                }
                m_markupLength = sizeof(CDATA_OPEN);
            }
            if (c == '>')
                m_state = STATE_TEXT;
            break;
        case STATE_CDATA:
            text(c, out);
            if (c == ']') {
                if (m_cdataEnd < 2)
                    ++m_cdataEnd;
            } else if (c == '>' && m_cdataEnd == 2) {
                m_state = STATE_TEXT;
            } else {
                m_cdataEnd = 0;
            }
            break;
        }
    }
}

} // namespace Xmpp
