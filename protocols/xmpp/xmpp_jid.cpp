#include "protocols/xmpp/xmpp_jid.h"

#include "common/text_utils/zv_string.h"

#include <cstring>

namespace Xmpp {

namespace {

const char* findChar(const char* text, unsigned long length, char c)
{
    return length ? static_cast<const char*>(std::memchr(text, c, length)) : nullptr;
}

// The characters that XEP-0106 section 4.2 escapes, without "@" (it cannot occur in the part
// that is escaped here).
const char kEscapable[] = " \"&'/:<>\\";
const char* const kEscapes[] = {"\\20", "\\22", "\\26", "\\27", "\\2f",
                                "\\3a", "\\3c", "\\3e", "\\5c"};

int escapeIndex(char c)
{
    const char* p = c ? std::strchr(kEscapable, c) : nullptr;
    return p ? static_cast<int>(p - kEscapable) : -1;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The table character that a backslash sequence at text[0..2] stands for, or 0.
char unescapedChar(const char* text, unsigned long remaining)
{
    if (remaining < 3 || text[0] != '\\')
        return 0;
    int high = hexValue(text[1]);
    int low = hexValue(text[2]);
    if (high < 0 || low < 0)
        return 0;
    char c = static_cast<char>(high * 16 + low);
    return escapeIndex(c) >= 0 ? c : 0;
}

void escapeText(const char* text, unsigned long length, JidWriteFunction write, void* context)
{
    unsigned long runStart = 0;
    for (unsigned long i = 0; i < length; ++i) {
        int index = escapeIndex(text[i]);
        if (index < 0)
            continue;
        if (i > runStart)
            write(context, text + runStart, static_cast<unsigned>(i - runStart));
        write(context, kEscapes[index], 3);
        runStart = i + 1;
    }
    if (length > runStart)
        write(context, text + runStart, static_cast<unsigned>(length - runStart));
}

void unescapeText(const char* text, unsigned long length, JidWriteFunction write, void* context)
{
    unsigned long runStart = 0;
    unsigned long i = 0;
    while (i < length) {
        char c = unescapedChar(text + i, length - i);
        if (!c) {
            ++i;
            continue;
        }
        if (i > runStart)
            write(context, text + runStart, static_cast<unsigned>(i - runStart));
        write(context, &c, 1);
        i += 3;
        runStart = i;
    }
    if (length > runStart)
        write(context, text + runStart, static_cast<unsigned>(length - runStart));
}

// A bounded, always terminated output buffer.
struct BoundedOutput
{
    char* data;
    unsigned long size;
    unsigned long used;
};

void appendBounded(void* context, const char* text, unsigned length)
{
    BoundedOutput* out = static_cast<BoundedOutput*>(context);
    if (out->size == 0)
        return;
    unsigned long room = out->size - 1 - out->used;
    unsigned long n = length < room ? length : room;
    std::memcpy(out->data + out->used, text, n);
    out->used += n;
    out->data[out->used] = '\0';
}

typedef void (*TextProcessor)(const char*, unsigned long, JidWriteFunction, void*);

// Processes the local part (before the first "@", or all of a text without one) and copies the
// rest unchanged.
unsigned long processLocalPart(TextProcessor process, char* out, unsigned long outSize,
                               const char* jid, unsigned long length)
{
    BoundedOutput output = {out, outSize, 0};
    if (outSize)
        out[0] = '\0';
    const char* at = findChar(jid, length, '@');
    unsigned long localLength = at ? static_cast<unsigned long>(at - jid) : length;
    process(jid, localLength, appendBounded, &output);
    if (localLength < length)
        appendBounded(&output, jid + localLength, static_cast<unsigned>(length - localLength));
    return output.used;
}

} // namespace

void splitJid(const char** node, unsigned long* nodeLength, const char** domain,
              unsigned long* domainLength, const char** resource, unsigned long* resourceLength,
              const char* text, unsigned long length)
{
    const char* at = findChar(text, length, '@');
    const char* domainStart = at ? at + 1 : text;
    const char* end = text + length;
    const char* slash = findChar(domainStart, static_cast<unsigned long>(end - domainStart), '/');
    const char* domainEnd = slash ? slash : end;

    if (node)
        *node = at ? text : nullptr;
    if (nodeLength)
        *nodeLength = at ? static_cast<unsigned long>(at - text) : 0;
    if (domain)
        *domain = domainStart;
    if (domainLength)
        *domainLength = static_cast<unsigned long>(domainEnd - domainStart);
    if (resource)
        *resource = slash ? slash + 1 : nullptr;
    if (resourceLength)
        *resourceLength = slash ? static_cast<unsigned long>(end - slash - 1) : 0;
}

void splitJid(char** node, unsigned long* nodeLength, char** domain, unsigned long* domainLength,
              char** resource, unsigned long* resourceLength, char* text, unsigned long length)
{
    splitJid(const_cast<const char**>(node), nodeLength, const_cast<const char**>(domain),
             domainLength, const_cast<const char**>(resource), resourceLength,
             static_cast<const char*>(text), length);
}

void splitJid(const char** bare, unsigned long* bareLength, const char** resource,
              unsigned long* resourceLength, const char* text, unsigned long length)
{
    const char* domain = nullptr;
    unsigned long domainLength = 0;
    splitJid(nullptr, nullptr, &domain, &domainLength, resource, resourceLength, text, length);
    if (bare)
        *bare = text;
    if (bareLength)
        *bareLength = static_cast<unsigned long>(domain + domainLength - text);
}

void splitJid(char** bare, unsigned long* bareLength, char** resource,
              unsigned long* resourceLength, char* text, unsigned long length)
{
    splitJid(const_cast<const char**>(bare), bareLength, const_cast<const char**>(resource),
             resourceLength, static_cast<const char*>(text), length);
}

int validateJid(const char* jid, bool requireNode)
{
    return validateJid(jid, jid ? std::strlen(jid) : 0, requireNode);
}

int validateJid(const char* jid, unsigned long length, bool requireNode)
{
    if (!jid)
        return JID_VALIDITY_INVALID;
    const char* node;
    unsigned long nodeLength;
    const char* domain;
    unsigned long domainLength;
    const char* resource;
    unsigned long resourceLength;
    splitJid(&node, &nodeLength, &domain, &domainLength, &resource, &resourceLength, jid, length);

    if (findChar(domain, domainLength, '@'))
        return JID_VALIDITY_INVALID;
    if (domainLength && (domain[0] == '.' || domain[domainLength - 1] == '.'))
        return JID_VALIDITY_INVALID;
    if (requireNode) {
        if (nodeLength == 0 || domainLength == 0)
            return JID_VALIDITY_INVALID;
        if (!resource)
            return JID_VALIDITY_BARE;
        return resourceLength ? JID_VALIDITY_FULL : JID_VALIDITY_INVALID;
    }
    if (nodeLength == 0 && domainLength == 0)
        return JID_VALIDITY_INVALID;
    return resourceLength ? JID_VALIDITY_FULL : JID_VALIDITY_BARE;
}

unsigned long escapeJid(char* out, unsigned long outSize, const char* jid, unsigned long length)
{
    return processLocalPart(escapeText, out, outSize, jid, length);
}

unsigned long unescapeJid(char* out, unsigned long outSize, const char* jid, unsigned long length)
{
    return processLocalPart(unescapeText, out, outSize, jid, length);
}

void escapeJid(const char* text, unsigned length, JidWriteFunction write, void* context)
{
    escapeText(text, length, write, context);
}

void unescapeJid(const char* text, unsigned length, JidWriteFunction write, void* context)
{
    unescapeText(text, length, write, context);
}

int compareJids(const char* a, const char* b)
{
    return zv_string_compare_case_insensitive(a, b);
}

} // namespace Xmpp
