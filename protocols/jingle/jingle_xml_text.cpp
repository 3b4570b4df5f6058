#include "protocols/jingle/jingle_xml_text.h"

#include "common/text_utils/text_writer.h"

namespace Xmpp {
namespace Jingle {

void writeXmlText(TextWriter* writer, const char* text, size_t length)
{
    writer->writeAsEscapedXml(text, length);
}

void writeXmlText(TextWriter* writer, const char* text)
{
    writer->writeAsEscapedXml(text);
}

} // namespace Jingle
} // namespace Xmpp
