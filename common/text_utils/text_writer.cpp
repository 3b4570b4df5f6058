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
    unsigned long run = 0;
    unsigned long i = 0;
    for (; i < length && text[i] != '\0'; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        const char* entity;
        unsigned entityLength;
        char numeric[8];
        switch (c) {
        case '"':
            entity = "&quot;";
            entityLength = 6;
            break;
        case '&':
            entity = "&amp;";
            entityLength = 5;
            break;
        case '\'':
            entity = "&apos;";
            entityLength = 6;
            break;
        case '<':
            entity = "&lt;";
            entityLength = 4;
            break;
        case '>':
            entity = "&gt;";
            entityLength = 4;
            break;
        default:
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') {
                continue;
            }
            entityLength = zv_sprintf(numeric, sizeof(numeric), "&#x%x;", unsigned(c));
            entity = numeric;
            break;
        }
        if (i > run) {
            newText(text + run, unsigned(i - run));
        }
        newText(entity, entityLength);
        run = i + 1;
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
