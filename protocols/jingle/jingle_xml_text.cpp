#include "protocols/jingle/jingle_xml_text.h"

#include "common/text_utils/text_writer.h"

#include <cstring>

namespace Xmpp {
namespace Jingle {

namespace {

// Length of the valid UTF-8 sequence at text (RFC 3629 section 4), or 0 when it is not one.
size_t utf8SequenceLength(const unsigned char* text, size_t available)
{
    unsigned char lead = text[0];
    size_t length;
    unsigned char secondMin = 0x80;
    unsigned char secondMax = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            secondMin = 0xA0; // overlong
        } else if (lead == 0xED) {
            secondMax = 0x9F; // surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            secondMin = 0x90;
        } else if (lead == 0xF4) {
            secondMax = 0x8F;
        }
    } else {
        return 0;
    }
    if (available < length || text[1] < secondMin || text[1] > secondMax) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xBF) {
            return 0;
        }
    }
    // U+FFFE and U+FFFF are not XML characters.
    if (length == 3 && lead == 0xEF && text[1] == 0xBF && text[2] >= 0xBE) {
        return 0;
    }
    return length;
}

const char* replacement(unsigned char c)
{
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '\'':
        return "&apos;";
    case '"':
        return "&quot;";
    case '\t':
        return "&#x9;";
    case '\n':
        return "&#xA;";
    case '\r':
        return "&#xD;";
    default:
        return nullptr;
    }
}

} // namespace

void writeXmlText(TextWriter* writer, const char* text, size_t length)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t runStart = 0;
    size_t i = 0;
    while (i < length && bytes[i] != 0) {
        const char* entity = replacement(bytes[i]);
        size_t sequence = entity || bytes[i] < 0x20 ? 0 : utf8SequenceLength(bytes + i, length - i);
        if (sequence != 0) {
            i += sequence;
            continue;
        }
        writer->stringCopy(text + runStart, i - runStart);
        if (entity) {
            writer->stringCopyTerminated(entity);
        }
        ++i;
        runStart = i;
    }
    writer->stringCopy(text + runStart, i - runStart);
}

void writeXmlText(TextWriter* writer, const char* text)
{
    writeXmlText(writer, text, std::strlen(text));
}

} // namespace Jingle
} // namespace Xmpp
