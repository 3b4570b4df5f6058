#include "protocols/zv_messages_common/message_fields.h"

#include "common/text_utils/zv_printf.h"

namespace ZvMessageSet {

namespace {

void printAbout(const char* before, const char* text, unsigned long length, const char* message)
{
    int n = length > 1024 ? 1024 : int(length);
    zv_printf("%s%*.*s in %s\n", before, n, n, text, message);
}

} // namespace

bool readRequiredGuid(const Attribute* attributes, unsigned attributeCount, const char* name,
                      ZvGuid* guid, const char* message, bool reportUnknown)
{
    bool seen = false;
    bool read = false;
    for (unsigned i = 0; i < attributeCount; ++i) {
        const Attribute& a = attributes[i];
        if (!attributeIs(a, name)) {
            if (reportUnknown) {
                printAbout("Unknown attribute ", a.m_name, a.m_nameLength, message);
            }
            continue;
        }
        seen = true;
        read = parseGuid(guid, a.m_value, a.m_valueLength);
        if (!read) {
            printAbout("Invalid guid ", a.m_value, a.m_valueLength, message);
        }
    }
    if (!seen) {
        zv_printf("Missing %s in %s\n", name, message);
    }
    return read;
}

} // namespace ZvMessageSet
