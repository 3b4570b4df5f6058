// Field readers shared by the message sets beyond those of message_set_reader.h: the value of an
// attribute into a fixed text field, and the one required GUID of a request that names a single
// object (a resource, a connection, a participation), with the same diagnostic lines everywhere.
#pragma once

#include "protocols/zv_messages_common/message_set_reader.h"

#include <cstddef>

struct ZvGuid;

namespace ZvMessageSet {

// Copies the attribute's value into the field, cut at N - 1 characters.
template <size_t N> void copyValue(char (&field)[N], const Attribute& attribute)
{
    copyText(field, N, attribute.m_value, attribute.m_valueLength);
}

// Reads attribute `name` into *guid (the last occurrence counts, as with RequiredGuid; a value
// that does not convert leaves the null GUID). True when it is present and converts. Otherwise
// prints "Invalid guid <value> in <message>\n" or "Missing <name> in <message>\n" and returns
// false. Other attributes print "Unknown attribute <name> in <message>\n" when reportUnknown.
bool readRequiredGuid(const Attribute* attributes, unsigned attributeCount, const char* name,
                      ZvGuid* guid, const char* message, bool reportUnknown);

} // namespace ZvMessageSet
