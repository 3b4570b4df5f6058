#include "protocols/xmpp/xmpp_types.h"

#include <cstring>

namespace Xmpp {

const char STANZA_ERROR_NAMESPACE[] = "urn:ietf:params:xml:ns:xmpp-stanzas";

namespace {

struct ConditionEntry
{
    const char* name;
    ERROR_TYPE typeSent;
};

// Indexed by condition - 3; RFC 6120 section 8.3.3, with the type this side sends.
const ConditionEntry kConditions[] = {
    {"bad-request", ERROR_TYPE_MODIFY},
    {"conflict", ERROR_TYPE_CANCEL},
    {"feature-not-implemented", ERROR_TYPE_CANCEL},
    {"forbidden", ERROR_TYPE_AUTH},
    {"gone", ERROR_TYPE_MODIFY},
    {"internal-server-error", ERROR_TYPE_WAIT},
    {"item-not-found", ERROR_TYPE_CANCEL},
    {"jid-malformed", ERROR_TYPE_MODIFY},
    {"not-acceptable", ERROR_TYPE_MODIFY},
    {"not-allowed", ERROR_TYPE_CANCEL},
    {"not-authorized", ERROR_TYPE_AUTH},
    {"policy-violation", ERROR_TYPE_AUTH},
    {"recipient-unavailable", ERROR_TYPE_WAIT},
    {"redirect", ERROR_TYPE_MODIFY},
    {"registration-required", ERROR_TYPE_AUTH},
    {"remote-server-not-found", ERROR_TYPE_CANCEL},
    {"remote-server-timeout", ERROR_TYPE_WAIT},
    {"resource-constraint", ERROR_TYPE_WAIT},
    {"service-unavailable", ERROR_TYPE_CANCEL},
    {"subscription-required", ERROR_TYPE_AUTH},
    {"undefined-condition", ERROR_TYPE_NONE},
    {"unexpected-request", ERROR_TYPE_WAIT},
};
const unsigned kFirstCondition = ERROR_CONDITION_BAD_REQUEST;
const unsigned kConditionCount = sizeof(kConditions) / sizeof(kConditions[0]);

const char* const kTypeNames[] = {nullptr, "auth", "cancel", "continue", "modify", "wait"};

bool equals(const char* text, unsigned long length, const char* word)
{
    return std::strlen(word) == length && std::memcmp(text, word, length) == 0;
}

} // namespace

const char* errorConditionName(ERROR_CONDITION condition)
{
    unsigned index = static_cast<unsigned>(condition) - kFirstCondition;
    return index < kConditionCount ? kConditions[index].name : nullptr;
}

ERROR_CONDITION errorConditionFromName(const char* name, unsigned long length)
{
    for (unsigned i = 0; i < kConditionCount; ++i) {
        if (i + kFirstCondition != ERROR_CONDITION_UNDEFINED_CONDITION &&
            equals(name, length, kConditions[i].name))
            return static_cast<ERROR_CONDITION>(i + kFirstCondition);
    }
    return ERROR_CONDITION_NONE;
}

ERROR_TYPE errorTypeForCondition(ERROR_CONDITION condition)
{
    unsigned index = static_cast<unsigned>(condition) - kFirstCondition;
    return index < kConditionCount ? kConditions[index].typeSent : ERROR_TYPE_NONE;
}

const char* errorTypeName(ERROR_TYPE type)
{
    unsigned index = static_cast<unsigned>(type);
    return index < sizeof(kTypeNames) / sizeof(kTypeNames[0]) ? kTypeNames[index] : nullptr;
}

ERROR_TYPE errorTypeFromName(const char* name, unsigned long length)
{
    for (unsigned i = 1; i < sizeof(kTypeNames) / sizeof(kTypeNames[0]); ++i) {
        if (equals(name, length, kTypeNames[i]))
            return static_cast<ERROR_TYPE>(i);
    }
    return ERROR_TYPE_NONE;
}

} // namespace Xmpp
