// Writes texts of a session description into XML so that the result is well-formed whatever the
// text holds: the five special characters become entities; tab, line feed and carriage return
// become character references (so attribute-value normalisation keeps them); other control
// bytes and bytes that do not form valid UTF-8 are left out, since XML 1.0 has no way to carry
// them.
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
