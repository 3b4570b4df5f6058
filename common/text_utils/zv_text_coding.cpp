#include "common/text_utils/zv_text_coding.h"

#include <cstring>

#include "common/text_utils/zv_hex_digit.h"
#include "common/text_utils/zv_string.h"

bool parseHexByteArray(unsigned char* out, unsigned long cap, unsigned long* count,
                       const char* text, unsigned long len)
{
    *count = 0;
    if (len % 2 != 0 || len > 2 * cap) {
        return false;
    }
    for (unsigned long i = 0; i < len; i += 2) {
        int high = zv_hex_digit_value(text[i]);
        int low = zv_hex_digit_value(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[(*count)++] = (unsigned char)(high << 4 | low);
    }
    return true;
}

unsigned long writeHexByteArray(char* out, unsigned long cap, const unsigned char* data,
                                unsigned long len)
{
    static const char digits[] = "0123456789abcdef";
    unsigned long written = 0;
    for (unsigned long i = 0; i < len && cap - written >= 2; ++i) {
        out[written++] = digits[data[i] >> 4];
        out[written++] = digits[data[i] & 0xF];
    }
    return written;
}

Base64WriterInterface::~Base64WriterInterface() = default;

Base64BufferWriter::Base64BufferWriter(char* out, unsigned long cap)
    : m_out(out), m_cap(cap), m_length(0)
{
}

bool Base64BufferWriter::put(char c)
{
    if (m_length >= m_cap) {
        return false;
    }
    m_out[m_length++] = c;
    return true;
}

Base64StringWriter::Base64StringWriter(std::string* out) : m_out(out) {}

bool Base64StringWriter::put(char c)
{
    m_out->push_back(c);
    return true;
}

namespace {

const char standardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char urlSafeAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int base64Value(char c, bool urlSafe)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == (urlSafe ? '-' : '+')) {
        return 62;
    }
    if (c == (urlSafe ? '_' : '/')) {
        return 63;
    }
    return -1;
}

} // namespace

// RFC 4648 section 4 (standard, padded) and section 5 (URL-safe, unpadded here).
bool zv_base64_encode(Base64WriterInterface* writer, const unsigned char* data, unsigned long len,
                      bool urlSafe)
{
    const char* alphabet = urlSafe ? urlSafeAlphabet : standardAlphabet;
    unsigned long i = 0;
    for (; i + 3 <= len; i += 3) {
        unsigned group = unsigned(data[i]) << 16 | unsigned(data[i + 1]) << 8 | data[i + 2];
        if (!writer->put(alphabet[group >> 18]) || !writer->put(alphabet[(group >> 12) & 63]) ||
            !writer->put(alphabet[(group >> 6) & 63]) || !writer->put(alphabet[group & 63])) {
            return false;
        }
    }
    unsigned long left = len - i;
    if (left == 0) {
        return true;
    }
    unsigned group = unsigned(data[i]) << 16 | (left == 2 ? unsigned(data[i + 1]) << 8 : 0);
    if (!writer->put(alphabet[group >> 18]) || !writer->put(alphabet[(group >> 12) & 63])) {
        return false;
    }
    if (left == 2 && !writer->put(alphabet[(group >> 6) & 63])) {
        return false;
    }
    if (!urlSafe) {
        for (unsigned long pad = left; pad < 3; ++pad) {
            if (!writer->put('=')) {
                return false;
            }
        }
    }
    return true;
}

bool parseBase64ByteArray(unsigned char* out, unsigned long cap, unsigned long* count,
                          const char* text, unsigned long len, bool urlSafe)
{
    *count = 0;
    unsigned group = 0;
    unsigned held = 0;
    for (unsigned long i = 0; i < len && text[i] != '='; ++i) {
        int value = base64Value(text[i], urlSafe);
        if (value < 0) {
            return false;
        }
        group = group << 6 | unsigned(value);
        if (++held == 4) {
            if (cap - *count < 3) {
                return false;
            }
            out[(*count)++] = (unsigned char)(group >> 16);
            out[(*count)++] = (unsigned char)(group >> 8);
            out[(*count)++] = (unsigned char)group;
            group = 0;
            held = 0;
        }
    }
    // Two leftover characters carry one byte, three carry two; one alone carries none.
    if (held >= 2) {
        unsigned bytes = held - 1;
        if (cap - *count < bytes) {
            return false;
        }
        group <<= 6 * (4 - held);
        out[(*count)++] = (unsigned char)(group >> 16);
        if (bytes == 2) {
            out[(*count)++] = (unsigned char)(group >> 8);
        }
    }
    return true;
}

std::vector<unsigned char> parseBase64ByteArray(const char* text, unsigned long len, bool urlSafe)
{
    std::vector<unsigned char> bytes((3 * len + 9) / 4);
    unsigned long count = 0;
    if (!parseBase64ByteArray(bytes.data(), bytes.size(), &count, text, len, urlSafe)) {
        return std::vector<unsigned char>();
    }
    bytes.resize(count);
    return bytes;
}

unsigned long writeBase64ByteArray(char* out, unsigned long cap, const unsigned char* data,
                                   unsigned long len, bool urlSafe)
{
    Base64BufferWriter writer(out, cap);
    if (!zv_base64_encode(&writer, data, len, urlSafe)) {
        return 0;
    }
    return writer.getLength();
}

std::string writeBase64ByteArray(const unsigned char* data, unsigned long len, bool urlSafe)
{
    std::string text;
    text.reserve((4 * len + 8) / 3);
    Base64StringWriter writer(&text);
    zv_base64_encode(&writer, data, len, urlSafe);
    return text;
}

int parseURLEncodedToAscii(char* out, unsigned long cap, const char* text, unsigned long len)
{
    if (cap == 0) {
        return URL_DECODE_OUTPUT_FULL;
    }
    unsigned long written = 0;
    int result = URL_DECODE_OK;
    for (unsigned long i = 0; i < len; ++i) {
        char c = text[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%') {
            int high = i + 1 < len ? zv_hex_digit_value(text[i + 1]) : -1;
            int low = i + 2 < len ? zv_hex_digit_value(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                result = URL_DECODE_BAD_ESCAPE;
                break;
            }
            c = char(high << 4 | low);
            i += 2;
            if (c == '\0') {
                continue;
            }
        }
        if (written + 1 >= cap) {
            result = URL_DECODE_OUTPUT_FULL;
            break;
        }
        out[written++] = c;
    }
    out[written] = '\0';
    return result;
}

bool writeURLEncodedAsAscii(char* out, unsigned long cap, const char* text, unsigned long len)
{
    return parseURLEncodedToAscii(out, cap, text, len) != URL_DECODE_BAD_ESCAPE;
}

const XmlEscapedChar escaped_chars[5] = {
    {"&amp;", 5, '&'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}, {"&gt;", 4, '>'}, {"&lt;", 4, '<'},
};

bool parseXmlEncoded(const char* text, unsigned len, ZvXmlDecodedCallback callback, void* user)
{
    if (len == 0) {
        callback(user, text, 0);
        return true;
    }
    unsigned run = 0;
    for (unsigned i = 0; i < len; ++i) {
        if (text[i] == '<') {
            return false;
        }
        if (text[i] != '&') {
            continue;
        }
        const XmlEscapedChar* match = nullptr;
        for (const XmlEscapedChar& entity : escaped_chars) {
            if (len - i >= entity.length &&
                zv_string_compare_case_insensitive(text + i, entity.length, entity.entity,
                                                   entity.length) == 0) {
                match = &entity;
                break;
            }
        }
        if (match == nullptr) {
            return false;
        }
        if (i > run) {
            callback(user, text + run, i - run);
        }
        callback(user, &match->character, 1);
        i += match->length - 1;
        run = i + 1;
    }
    if (len > run) {
        callback(user, text + run, len - run);
    }
    return true;
}

namespace {

struct BoundedText
{
    char* out;
    unsigned long cap;
    unsigned long length;
};

void appendWholeRun(void* user, const char* run, unsigned runLen)
{
    BoundedText* text = static_cast<BoundedText*>(user);
    if (runLen > 0 && text->length + runLen < text->cap) {
        memcpy(text->out + text->length, run, runLen);
        text->length += runLen;
    }
}

} // namespace

bool writeXmlEncodedAsAscii(char* out, unsigned long cap, const char* text, unsigned long len)
{
    BoundedText bounded = {out, cap, 0};
    bool ok = parseXmlEncoded(text, unsigned(len), appendWholeRun, &bounded);
    if (cap > 0) {
        // A refused text leaves no half-decoded output behind.
        out[ok ? bounded.length : 0] = '\0';
    }
    return ok;
}

unsigned long zv_write_as_escaped_xml(char* out, unsigned long cap, unsigned long* consumed,
                                      const char* text, unsigned long len)
{
    unsigned long written = 0;
    unsigned long used = 0;
    for (; used < len && text[used] != '\0' && written < cap; ++used) {
        const XmlEscapedChar* entity = nullptr;
        for (const XmlEscapedChar& candidate : escaped_chars) {
            if (candidate.character == text[used]) {
                entity = &candidate;
                break;
            }
        }
        if (entity == nullptr) {
            out[written++] = text[used];
            continue;
        }
        if (written + entity->length >= cap) {
            break;
        }
        memcpy(out + written, entity->entity, entity->length);
        written += entity->length;
    }
    *consumed = used;
    return written;
}

unsigned long zv_write_as_escaped_xml(char* out, unsigned long cap, unsigned long* consumed,
                                      const char* text)
{
    return zv_write_as_escaped_xml(out, cap, consumed, text, strlen(text));
}
