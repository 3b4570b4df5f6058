#include "protocols/zv_media_messages/media_message_values.h"

#include "common/text_utils/zv_printf.h"

namespace ZvMediaMessages {

using namespace ZvMessageSet;

namespace {

// Values in diagnostic lines are cut so that one line stays one line of sensible length.
int printable(unsigned long length)
{
    return length > 100 ? 100 : int(length);
}

} // namespace

const Attribute* findAttribute(const Attribute* attributes, unsigned count, const char* name)
{
    for (unsigned i = 0; i < count; ++i) {
        if (attributeIs(attributes[i], name)) {
            return &attributes[i];
        }
    }
    return nullptr;
}

void reportMissingAttribute(const char* name, const char* message)
{
    zv_printf("Missing attribute %s in %s\n", name, message);
}

bool readGuidValue(const Attribute& attribute, ZvGuid* out, const char* message)
{
    if (parseGuid(out, attribute.m_value, attribute.m_valueLength)) {
        return true;
    }
    int n = printable(attribute.m_valueLength);
    zv_printf("Invalid guid %*.*s in %s\n", n, n, attribute.m_value, message);
    return false;
}

bool readNumberValue(const Attribute& attribute, uint32_t* out, const char* message)
{
    if (parseUnsigned(out, attribute.m_value, attribute.m_valueLength)) {
        return true;
    }
    int n = printable(attribute.m_nameLength);
    zv_printf("Failed to parse attribute %*.*s as a number in %s\n", n, n, attribute.m_name,
              message);
    return false;
}

bool readRequiredGuid(const Attribute* attributes, unsigned count, const char* name, ZvGuid* out,
                      const char* message)
{
    const Attribute* attribute = findAttribute(attributes, count, name);
    if (attribute == nullptr) {
        reportMissingAttribute(name, message);
        return false;
    }
    return readGuidValue(*attribute, out, message);
}

bool readRequiredNumber(const Attribute* attributes, unsigned count, const char* name,
                        uint32_t* out, const char* message)
{
    const Attribute* attribute = findAttribute(attributes, count, name);
    if (attribute == nullptr) {
        reportMissingAttribute(name, message);
        return false;
    }
    return readNumberValue(*attribute, out, message);
}

void reportUnknownWord(const char* what, const Attribute& attribute, const char* message)
{
    int n = printable(attribute.m_valueLength);
    zv_printf("Unknown %s %*.*s in %s\n", what, n, n, attribute.m_value, message);
}

} // namespace ZvMediaMessages
