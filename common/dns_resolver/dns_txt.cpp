// Reading "key=value" pairs out of TXT character strings (the convention of RFC 1464).
#include "common/dns_resolver/dns_resolver.h"

#include <string.h>

namespace Dns {

namespace {

unsigned char lowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c - 'A' + 'a') : c;
}

} // namespace

const char* txtValueForKey(const unsigned char* text, unsigned long length, const char* key,
                           unsigned long* valueLength)
{
    if (!text || !key)
        return nullptr;
    unsigned long keyLength = strlen(key);
    if (length < keyLength + 1 || text[keyLength] != '=')
        return nullptr;
    for (unsigned long i = 0; i < keyLength; i++)
        if (lowerAscii(text[i]) != lowerAscii((unsigned char)key[i]))
            return nullptr;
    *valueLength = length - keyLength - 1;
    return reinterpret_cast<const char*>(text + keyLength + 1);
}

} // namespace Dns
