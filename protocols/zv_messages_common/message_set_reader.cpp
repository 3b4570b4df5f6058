#include "protocols/zv_messages_common/message_set_reader.h"

#include "common/ip_address/ip_address.h"
#include "common/text_utils/zv_number_parse.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "common/zv_random/zv_guid.h"

#include <cstring>
#include <strings.h>

namespace ZvMessageSet {

bool textIs(const char* text, unsigned long length, const char* literal)
{
    return std::strlen(literal) == length && std::memcmp(text, literal, length) == 0;
}

bool textIsIgnoringCase(const char* text, unsigned long length, const char* literal)
{
    return std::strlen(literal) == length && strncasecmp(text, literal, length) == 0;
}

bool elementIs(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
               unsigned long nameLength, const char* expectedNameSpace, const char* expectedName)
{
    return nameSpace != nullptr && textIs(name, nameLength, expectedName) &&
           textIs(nameSpace, nameSpaceLength, expectedNameSpace);
}

bool attributeIs(const Attribute& attribute, const char* name)
{
    return textIs(attribute.m_name, attribute.m_nameLength, name);
}

void copyText(char* field, unsigned capacity, const char* value, unsigned long length)
{
    unsigned n = length < capacity ? unsigned(length) : capacity;
    zv_string_copy(field, capacity, value, n);
}

void appendText(char* field, unsigned capacity, const char* text, unsigned long length)
{
    unsigned long used = std::strlen(field);
    if (used + 1 >= capacity) {
        return;
    }
    copyText(field + used, unsigned(capacity - used), text, length);
}

bool parseGuid(ZvGuid* out, const char* value, unsigned long length)
{
    ZvGuid guid;
    if (length != ZV_GUID_STRING_LENGTH || !zv_guid_from_string(&guid, value, unsigned(length))) {
        return false;
    }
    *out = guid;
    return true;
}

bool parseUnsigned(uint32_t* out, const char* value, unsigned long length)
{
    return length > 0 && parseToUnsigned(out, value, length, 10);
}

bool parseUnsigned(uint16_t* out, const char* value, unsigned long length)
{
    return length > 0 && parseToUnsigned(out, value, length, 10);
}

bool parseIpAddress(IpAddress* out, const char* value, unsigned long length)
{
    IpAddress address;
    if (!ipAddressFromString(&address, value, length)) {
        return false;
    }
    *out = address;
    return true;
}

bool isTrue(const char* value, unsigned long length)
{
    return textIs(value, length, "true");
}

int wordIndex(const char* const* words, unsigned count, const char* text, unsigned long length)
{
    for (unsigned i = 0; i < count; ++i) {
        if (words[i][0] != '\0' && textIs(text, length, words[i])) {
            return int(i);
        }
    }
    return -1;
}

int wordIndexIgnoringCase(const char* const* words, unsigned count, const char* text,
                          unsigned long length)
{
    for (unsigned i = 0; i < count; ++i) {
        if (words[i][0] != '\0' && textIsIgnoringCase(text, length, words[i])) {
            return int(i);
        }
    }
    return -1;
}

void printNamed(const char* format, const char* text, unsigned long length)
{
    int n = length > 1024 ? 1024 : int(length);
    zv_printf(format, n, n, text);
}

} // namespace ZvMessageSet
