// Attribute reading shared by the readers of the two media message sets: find an attribute,
// convert it, and print one diagnostic line naming the attribute and the message when it does
// not convert. Each function takes the message's name as it appears in the line
// ("stream selection").
#pragma once

#include "protocols/zv_messages_common/message_set_reader.h"

#include <cstdint>

struct ZvGuid;

namespace ZvMediaMessages {

// The first attribute of that name, or null.
const ZvMessageSet::Attribute* findAttribute(const ZvMessageSet::Attribute* attributes,
                                             unsigned count, const char* name);

// Prints "Missing attribute <name> in <message>".
void reportMissingAttribute(const char* name, const char* message);

// Convert the value; on failure print "Invalid guid <value> in <message>" or "Failed to parse
// attribute <name> as a number in <message>", leave the output alone and return false.
bool readGuidValue(const ZvMessageSet::Attribute& attribute, ZvGuid* out, const char* message);
bool readNumberValue(const ZvMessageSet::Attribute& attribute, uint32_t* out, const char* message);

// The named attribute must be present and convert (false after its line otherwise).
bool readRequiredGuid(const ZvMessageSet::Attribute* attributes, unsigned count, const char* name,
                      ZvGuid* out, const char* message);
bool readRequiredNumber(const ZvMessageSet::Attribute* attributes, unsigned count, const char* name,
                        uint32_t* out, const char* message);

// Prints "Unknown <what> <value> in <message>".
void reportUnknownWord(const char* what, const ZvMessageSet::Attribute& attribute,
                       const char* message);

} // namespace ZvMediaMessages
