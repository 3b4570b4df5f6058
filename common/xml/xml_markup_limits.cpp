#include "common/xml/xml_markup_limits.h"

#include <cstring>

namespace Xml {

namespace {

const char CDATA_OPENING[] = "CDATA["; // after "<!["
const unsigned CDATA_OPENING_LENGTH = sizeof(CDATA_OPENING) - 1;

} // namespace

void MarkupLimits::setLimits(unsigned long maxMarkup, unsigned long maxAttributeValue)
{
    m_maxMarkup = maxMarkup;
    m_maxAttribute = maxAttributeValue;
}

void MarkupLimits::reset()
{
    m_state = STATE_TEXT;
    m_quote = 0;
    m_matched = 0;
    m_last[0] = m_last[1] = 0;
    m_markupLength = 0;
    m_attributeLength = 0;
    m_violation = VIOLATION_NONE;
}

// Counts one more byte of the open markup token; false when that passes the limit.
bool MarkupLimits::markupByte()
{
    ++m_markupLength;
    if (m_maxMarkup != 0 && m_markupLength > m_maxMarkup) {
        m_violation = VIOLATION_MARKUP_TOO_LONG;
        return false;
    }
    return true;
}

unsigned long MarkupLimits::scan(const char* data, unsigned long length)
{
    if (m_violation != VIOLATION_NONE)
        return 0;
    if (!active())
        return length;
    unsigned long i = 0;
    while (i < length) {
        if (m_state == STATE_TEXT) {
            const void* open = std::memchr(data + i, '<', length - i);
            if (open == nullptr)
                return length;
            i = static_cast<unsigned long>(static_cast<const char*>(open) - data) + 1;
            m_state = STATE_OPEN;
            m_markupLength = 1;
            continue;
        }
        if (m_state == STATE_QUOTED) {
            // A whole run of the value at once: values are the long part of a tag.
            const void* close = std::memchr(data + i, m_quote, length - i);
            unsigned long run =
                close ? static_cast<unsigned long>(static_cast<const char*>(close) - (data + i))
                      : length - i;
            if (m_maxAttribute != 0 && m_attributeLength + run > m_maxAttribute) {
                m_violation = VIOLATION_ATTRIBUTE_TOO_LONG;
                return i + (m_maxAttribute - m_attributeLength);
            }
            if (m_maxMarkup != 0 && m_markupLength + run > m_maxMarkup) {
                m_violation = VIOLATION_MARKUP_TOO_LONG;
                return i + (m_maxMarkup - m_markupLength);
            }
            m_attributeLength += run;
            m_markupLength += run;
            i += run;
            if (close != nullptr) {
                if (!markupByte())
                    return i;
                m_state = STATE_TAG;
                ++i;
            }
            continue;
        }
        const char c = data[i];
        if (m_state != STATE_CDATA && !markupByte())
            return i;
        switch (m_state) {
        case STATE_OPEN:
            if (c == '!') {
                m_state = STATE_BANG;
            } else if (c == '?') {
                m_state = STATE_PI;
                m_last[0] = m_last[1] = 0;
            } else {
                m_state = STATE_TAG;
                if (c == '>')
                    m_state = STATE_TEXT;
            }
            break;
        case STATE_TAG:
            if (c == '"' || c == '\'') {
                m_state = STATE_QUOTED;
                m_quote = c;
                m_attributeLength = 0;
            } else if (c == '>') {
                m_state = STATE_TEXT;
            }
            break;
        case STATE_BANG:
            if (c == '-') {
                m_state = STATE_COMMENT;
                m_last[0] = m_last[1] = 0;
            } else if (c == '[') {
                m_state = STATE_CDATA_OPEN;
                m_matched = 0;
            } else {
                m_state = STATE_TAG; // a declaration: read like a tag
                if (c == '>')
                    m_state = STATE_TEXT;
            }
            break;
        case STATE_CDATA_OPEN:
            if (c == CDATA_OPENING[m_matched]) {
                if (++m_matched == CDATA_OPENING_LENGTH) {
                    m_state = STATE_CDATA;
                    m_last[0] = m_last[1] = 0;
                }
            } else {
                m_state = c == '>' ? STATE_TEXT : STATE_TAG;
            }
            break;
        case STATE_COMMENT:
            if (c == '>' && m_last[0] == '-' && m_last[1] == '-')
                m_state = STATE_TEXT;
            break;
        case STATE_PI:
            if (c == '>' && m_last[1] == '?')
                m_state = STATE_TEXT;
            break;
        case STATE_CDATA:
            if (c == '>' && m_last[0] == ']' && m_last[1] == ']')
                m_state = STATE_TEXT;
            break;
        default:
            break;
        }
        m_last[0] = m_last[1];
        m_last[1] = c;
        ++i;
    }
    return length;
}

} // namespace Xml
