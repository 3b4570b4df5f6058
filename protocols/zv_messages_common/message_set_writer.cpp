#include "protocols/zv_messages_common/message_set_writer.h"

#include "common/text_utils/text_writer.h"
#include "common/zv_random/zv_guid.h"

namespace ZvMessageSet {

namespace {

// The length of the valid UTF-8 sequence at p (at most available bytes), or 0 when the bytes
// there are not one (RFC 3629 section 4: no overlong forms, no surrogates, nothing above
// U+10FFFF). U+FFFE and U+FFFF are refused as well: XML 1.0 does not allow them.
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

} // namespace

void writeEscaped(TextWriter* out, const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    unsigned long length = 0;
    while (p[length] != 0) {
        ++length;
    }
    unsigned long run = 0; // start of the bytes not yet written that pass unchanged
    unsigned long i = 0;
    while (i < length) {
        unsigned char c = p[i];
        const char* replacement = nullptr;
        unsigned consumed = 1;
        if (c >= 0x80) {
            consumed = validSequenceLength(p + i, length - i);
            if (consumed == 0) {
                replacement = "\xEF\xBF\xBD";
                consumed = 1;
            }
        } else {
            switch (c) {
            case '"':
                replacement = "&quot;";
                break;
            case '&':
                replacement = "&amp;";
                break;
            case '\'':
                replacement = "&apos;";
                break;
            case '<':
                replacement = "&lt;";
                break;
            case '>':
                replacement = "&gt;";
                break;
            case '\t':
                replacement = "&#x9;";
                break;
            case '\n':
                replacement = "&#xA;";
                break;
            case '\r':
                replacement = "&#xD;";
                break;
            default:
                if (c < 0x20) {
                    replacement = "";
                }
                break;
            }
        }
        if (replacement != nullptr) {
            if (i > run) {
                out->stringCopy(text + run, i - run);
            }
            out->stringCopyTerminated(replacement);
            run = i + consumed;
        }
        i += consumed;
    }
    if (length > run) {
        out->stringCopy(text + run, length - run);
    }
}

void writeAttribute(TextWriter* out, const char* name, const char* value)
{
    out->printf(" %s=\"", name);
    writeEscaped(out, value);
    out->write('"');
}

void writeOptionalAttribute(TextWriter* out, const char* name, const char* value)
{
    if (value[0] != '\0') {
        writeAttribute(out, name, value);
    }
}

void writeGuidAttribute(TextWriter* out, const char* name, const ZvGuid* guid)
{
    out->printf(" %s=\"%G\"", name, guid);
}

void writeBooleanAttribute(TextWriter* out, const char* name, bool value)
{
    out->printf(" %s=\"%s\"", name, value ? "true" : "false");
}

void writeOptionalTextElement(TextWriter* out, const char* name, const char* text)
{
    if (text[0] != '\0') {
        out->printf("<%s>", name);
        writeEscaped(out, text);
        out->printf("</%s>", name);
    }
}

} // namespace ZvMessageSet
