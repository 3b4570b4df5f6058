// Helpers that every message-set writer uses, so that any record writes well-formed XML.
//
// Every text goes through TextWriter::writeAsEscapedXml (text_writer.h), whose output is
// well-formed in element text and attribute values whatever the record holds.
#pragma once

class TextWriter;
struct ZvGuid;

namespace ZvMessageSet {

// The text up to its terminator, escaped (TextWriter::writeAsEscapedXml).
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
