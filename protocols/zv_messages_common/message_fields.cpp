#include "protocols/zv_messages_common/message_fields.h"

#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/required_guids.h"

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
    RequiredGuid required = {name, guid};
    for (unsigned i = 0; i < attributeCount; ++i) {
        const Attribute& a = attributes[i];
        if (!readRequiredGuid(a, &required, 1)) {
            if (reportUnknown) {
                printAbout("Unknown attribute ", a.m_name, a.m_nameLength, message);
            }
        } else if (!required.valid) {
            printAbout("Invalid guid ", a.m_value, a.m_valueLength, message);
        }
    }
    if (!required.seen) {
        zv_printf("Missing %s in %s\n", name, message);
    }
    return required.valid;
}

} // namespace ZvMessageSet
