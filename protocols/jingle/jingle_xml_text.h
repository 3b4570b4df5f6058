// Writes texts of a session description into XML so that the result is well-formed whatever the
// text holds (TextWriter::writeAsEscapedXml: entities for the special characters, character
// references for tab, line feed and carriage return, other control bytes left out, U+FFFD for
// bytes that are not valid UTF-8).
#pragma once

#include <cstddef>

class TextWriter;

namespace Xmpp {
namespace Jingle {

// Writes text[0 .. length) (stopping at a NUL) escaped.
void writeXmlText(TextWriter* writer, const char* text, size_t length);
// The same for a NUL-terminated text.
void writeXmlText(TextWriter* writer, const char* text);

} // namespace Jingle
} // namespace Xmpp
