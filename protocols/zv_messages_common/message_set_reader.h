// Small helpers that every message-set reader uses to match names and read values, so that the
// rules (exact name and namespace, bounded copies, decimal numbers, "true" booleans, word tables)
// are written once.
//
// All texts come counted (pointer and length) as the XML parser delivers them; nothing here
// reads past the length or keeps a pointer.
#pragma once

#include "common/xml/xml_parser_client.h"

#include <cstdint>

struct IpAddress;
struct ZvGuid;

namespace ZvMessageSet {

typedef Xml::XmlParserClient::ElementAttribute Attribute;

// True when text has exactly the bytes of the terminated literal (no case folding, no prefix).
bool textIs(const char* text, unsigned long length, const char* literal);
bool textIsIgnoringCase(const char* text, unsigned long length, const char* literal);
// True for the element name in exactly that namespace.
bool elementIs(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
               unsigned long nameLength, const char* expectedNameSpace, const char* expectedName);
bool attributeIs(const Attribute& attribute, const char* name);

// Copies a value into a text field of capacity bytes, cut at capacity - 1 characters.
void copyText(char* field, unsigned capacity, const char* value, unsigned long length);
// Appends to what the field holds, cut at capacity - 1 characters in all.
void appendText(char* field, unsigned capacity, const char* text, unsigned long length);

// Value parsers: true when the whole value parsed; on failure the output is left alone.
bool parseGuid(ZvGuid* out, const char* value, unsigned long length);
bool parseUnsigned(uint32_t* out, const char* value, unsigned long length);
bool parseUnsigned(uint16_t* out, const char* value, unsigned long length);
bool parseIpAddress(IpAddress* out, const char* value, unsigned long length);
// True only for exactly "true".
bool isTrue(const char* value, unsigned long length);

// The index of the word in a table of count words, or -1. An empty entry never matches.
int wordIndex(const char* const* words, unsigned count, const char* text, unsigned long length);
int wordIndexIgnoringCase(const char* const* words, unsigned count, const char* text,
                          unsigned long length);

// Prints a diagnostic whose format holds one "%*.*s" for the counted text.
void printNamed(const char* format, const char* text, unsigned long length);

} // namespace ZvMessageSet
