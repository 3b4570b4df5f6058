// Small helpers for the XMPP readers: compare element names and namespaces as the XML parser
// delivers them (counted, not terminated), find an attribute and copy counted text into a
// fixed field.
#pragma once

#include "common/xml/xml_parser_client.h"

namespace Xmpp {

typedef Xml::XmlParserClient::ElementAttribute XmlAttribute;

// True when the counted text equals the terminated word.
bool textIs(const char* text, unsigned long length, const char* word);
// The attribute without namespace of that name, or null.
const XmlAttribute* findAttribute(const XmlAttribute* attributes, unsigned count, const char* name);
// Copies at most size - 1 characters and terminates; returns the count copied.
unsigned long copyText(char* out, unsigned long size, const char* text, unsigned long length);
// Copies the named attribute's value (empty when absent); returns its copied length.
unsigned long copyAttribute(char* out, unsigned long size, const XmlAttribute* attributes,
                            unsigned count, const char* name);

} // namespace Xmpp
