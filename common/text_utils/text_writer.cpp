#include "common/text_utils/text_writer.h"

#include <cstring>

#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"

TextWriter::~TextWriter() = default;

unsigned TextWriter::write(char c)
{
    newText(&c, 1);
    return 1;
}

bool TextWriter::printf_char_fn(void* user, const char* text, unsigned length)
{
    static_cast<TextWriter*>(user)->newText(text, length);
    return true;
}

unsigned TextWriter::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    unsigned count = zv_vprintf(printf_char_fn, this, format, args);
    va_end(args);
    return count;
}

unsigned TextWriter::vprintf(const char* format, va_list args)
{
    return zv_vprintf(printf_char_fn, this, format, args);
}

unsigned long TextWriter::stringCopy(const char* text, unsigned long length)
{
    newText(text, unsigned(length));
    return length;
}

unsigned long TextWriter::stringCopyTerminated(const char* text)
{
    unsigned long length = strlen(text);
    newText(text, unsigned(length));
    return length;
}

namespace {

const char hexDigits[] = "0123456789abcdef";

// RFC 3986 section 2.3 unreserved characters.
inline bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The length of the valid UTF-8 sequence at p (at most available bytes), or 0 when the bytes
// there are not one (RFC 3629 section 4: no overlong forms, no surrogates, nothing above
// U+10FFFF). U+FFFE and U+FFFF are refused as well: XML 1.0 does not allow them (section 2.2).
unsigned validSequenceLength(const unsigned char* p, unsigned long available)
{
    unsigned char c = p[0];
    unsigned length;
    unsigned long code;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (available < length) {
        return 0;
    }
    for (unsigned i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (p[i] & 0x3F);
    }
    static const unsigned long minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < minimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
        code == 0xFFFE || code == 0xFFFF) {
        return 0;
    }
    return length;
}

// What an ASCII byte becomes in escaped XML, or nullptr when it passes unchanged. Tab, line feed
// and carriage return are written as character references so that attribute-value normalisation
// (XML 1.0 section 3.3.3) and line-end handling (section 2.11) leave them as they were; the other
// C0 control bytes are dropped, since no XML 1.0 document may hold them, not even as references
// (section 2.2).
const char* asciiReplacement(unsigned char c)
{
    switch (c) {
    case '"':
        return "&quot;";
    case '&':
        return "&amp;";
    case '\'':
        return "&apos;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '\t':
        return "&#x9;";
    case '\n':
        return "&#xA;";
    case '\r':
        return "&#xD;";
    default:
        return c < 0x20 ? "" : nullptr;
    }
}

} // namespace

void TextWriter::writeAsPercentEncoded(const char* text)
{
    writeAsPercentEncoded(text, strlen(text));
}

void TextWriter::writeAsPercentEncoded(const char* text, unsigned long length)
{
    unsigned long run = 0;
    for (unsigned long i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (isUnreserved(c)) {
            continue;
        }
        if (i > run) {
            newText(text + run, unsigned(i - run));
        }
        char escaped[3] = {'%', hexDigits[c >> 4], hexDigits[c & 0xF]};
        newText(escaped, 3);
        run = i + 1;
    }
    if (length > run) {
        newText(text + run, unsigned(length - run));
    }
}

void TextWriter::writeAsEscapedXml(const char* text)
{
    writeAsEscapedXml(text, strlen(text));
}

void TextWriter::writeAsEscapedXml(const char* text, unsigned long length)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    unsigned long run = 0; // start of the bytes not yet written that pass unchanged
    unsigned long i = 0;
    while (i < length && p[i] != 0) {
        const char* replacement;
        unsigned long consumed = 1;
        if (p[i] < 0x80) {
            replacement = asciiReplacement(p[i]);
        } else {
            consumed = validSequenceLength(p + i, length - i);
            replacement = consumed == 0 ? "\xEF\xBF\xBD" : nullptr; // U+FFFD
            if (consumed == 0) {
                consumed = 1;
            }
        }
        if (replacement != nullptr) {
            if (i > run) {
                newText(text + run, unsigned(i - run));
            }
            if (replacement[0] != '\0') {
                newText(replacement, unsigned(strlen(replacement)));
            }
            run = i + consumed;
        }
        i += consumed;
    }
    if (i > run) {
        newText(text + run, unsigned(i - run));
    }
}

void TextWriter::writeEscapedBackslashes(const char* text)
{
    writeEscapedBackslashes(text, long(strlen(text)));
}

void TextWriter::writeEscapedBackslashes(const char* text, long length)
{
    for (long i = 0; i < length; ++i) {
        if (text[i] == '\\') {
            newText(text + i, 1);
        }
        newText(text + i, 1);
    }
}

TextBuffer<char>::TextBuffer(char* data, unsigned size)
    : m_length(0), m_requestedLength(0), m_data(data), m_size(size)
{
    if (m_size > 0) {
        m_data[0] = '\0';
    }
}

void TextBuffer<char>::newText(const char* text, unsigned length)
{
    if (m_length < m_size) {
        m_length += zv_string_copy(m_data + m_length, m_size - m_length, text, length);
    }
    m_requestedLength += length;
}

void TextBuffer<char>::reset()
{
    m_length = 0;
    m_requestedLength = 0;
    newText("", 0);
}
