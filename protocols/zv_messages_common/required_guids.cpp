#include "protocols/zv_messages_common/required_guids.h"

#include "common/text_utils/zv_printf.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_messages_common/message_set_reader.h"

namespace ZvMessageSet {

bool readRequiredGuid(const Xml::XmlParserClient::ElementAttribute& attribute, RequiredGuid* guids,
                      unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        RequiredGuid& guid = guids[i];
        if (attributeIs(attribute, guid.attribute)) {
            guid.seen = true;
            guid.valid = parseGuid(guid.out, attribute.m_value, attribute.m_valueLength);
            if (!guid.valid) {
                zv_guid_clear(guid.out);
            }
            return true;
        }
    }
    return false;
}

bool requiredGuidsValid(const RequiredGuid* guids, unsigned count)
{
    bool valid = true;
    for (unsigned i = 0; i < count; ++i) {
        if (!guids[i].seen && guids[i].missingText != nullptr) {
            zv_printf("%s", guids[i].missingText);
        }
        valid = valid && guids[i].valid;
    }
    return valid;
}

bool readGuidRequest(const Xml::XmlParserClient::ElementAttribute* attributes,
                     unsigned attributeCount, const char* attribute, ZvGuid* out,
                     const char* unknownText)
{
    RequiredGuid guid = {attribute, out};
    for (unsigned i = 0; i < attributeCount; ++i) {
        if (!readRequiredGuid(attributes[i], &guid, 1) && unknownText != nullptr) {
            printNamed(unknownText, attributes[i].m_name, attributes[i].m_nameLength);
        }
    }
    return requiredGuidsValid(&guid, 1);
}

} // namespace ZvMessageSet
