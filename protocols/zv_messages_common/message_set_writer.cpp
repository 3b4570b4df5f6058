#include "protocols/zv_messages_common/message_set_writer.h"

#include "common/text_utils/text_writer.h"
#include "common/zv_random/zv_guid.h"

namespace ZvMessageSet {

void writeEscaped(TextWriter* out, const char* text)
{
    out->writeAsEscapedXml(text);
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
