// Helpers that every message-set writer uses, so that any record writes well-formed XML.
//
// writeEscaped is stricter than TextWriter::writeAsEscapedXml because the peer's parser refuses
// the whole stanza on one bad character: besides the five special characters it writes tab, line
// feed and carriage return as character references (so attribute-value normalisation, XML 1.0
// section 3.3.3, and line-end handling, section 2.11, do not change them), drops the other
// control bytes (no XML 1.0 document may hold them, section 2.2), and writes U+FFFD for every
// byte that does not start a valid UTF-8 sequence (for example a character cut in half when a
// long value was truncated into its field).
#pragma once

class TextWriter;
struct ZvGuid;

namespace ZvMessageSet {

// The text up to its terminator, escaped as above.
void writeEscaped(TextWriter* out, const char* text);
// ` name="value"` with the value escaped.
void writeAttribute(TextWriter* out, const char* name, const char* value);
// As writeAttribute, but only when the value is not empty.
void writeOptionalAttribute(TextWriter* out, const char* name, const char* value);
// ` name="%G"`.
void writeGuidAttribute(TextWriter* out, const char* name, const ZvGuid* guid);
// ` name="true"` or ` name="false"`.
void writeBooleanAttribute(TextWriter* out, const char* name, bool value);
// `<name>text</name>` with the text escaped, only when the text is not empty.
void writeOptionalTextElement(TextWriter* out, const char* name, const char* text);

} // namespace ZvMessageSet
