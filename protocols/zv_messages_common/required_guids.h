// The GUID attributes that a request must carry, read the same way by every request reader of
// the conference messages: the last occurrence of an attribute counts, and the request is
// refused when one is missing or its last value does not parse.
//
// How to use, in a reader's readRoot:
// 1. RequiredGuid guids[] = {{"instanceGuid", &m_record.m_instanceGuid}};
// 2. For each attribute, readRequiredGuid(a, guids, n) first; it is true when it took a.
// 3. After the attributes, refuse the request unless requiredGuidsValid(guids, n).
#pragma once

#include "common/xml/xml_parser_client.h"

struct ZvGuid;

namespace ZvMessageSet {

struct RequiredGuid
{
    const char* attribute;
    ZvGuid* out;
    // Printed by requiredGuidsValid when the attribute is absent (null: nothing printed).
    const char* missingText = nullptr;
    bool seen = false;
    bool valid = false;
};

bool readRequiredGuid(const Xml::XmlParserClient::ElementAttribute& attribute, RequiredGuid* guids,
                      unsigned count);
bool requiredGuidsValid(const RequiredGuid* guids, unsigned count);

// The whole of a request that is one element with one required GUID attribute: every other
// attribute prints unknownText (null: ignored silently). False when the GUID is missing or its
// last value did not parse.
bool readGuidRequest(const Xml::XmlParserClient::ElementAttribute* attributes,
                     unsigned attributeCount, const char* attribute, ZvGuid* out,
                     const char* unknownText);

} // namespace ZvMessageSet
