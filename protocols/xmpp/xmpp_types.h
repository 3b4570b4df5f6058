// The enumerations of the XMPP client stack whose values cross module borders (IQ types,
// stanza errors, disconnect reasons, client types, presence and chat values), and the
// table that maps stanza error conditions to their wire names (RFC 6120 section 8.3.3).
//
// Use: compare against the named values; use errorConditionName / errorConditionFromName and
// errorTypeName / errorTypeFromName when writing or reading an <error/> element.
#pragma once

namespace Xmpp {

enum IQ_TYPE {
    IQ_TYPE_GET = 0,
    IQ_TYPE_SET = 1,
    IQ_TYPE_RESULT = 2,
    IQ_TYPE_ERROR = 3,
};

enum ERROR_TYPE {
    ERROR_TYPE_NONE = 0,
    ERROR_TYPE_AUTH = 1,
    ERROR_TYPE_CANCEL = 2,
    ERROR_TYPE_CONTINUE = 3,
    ERROR_TYPE_MODIFY = 4,
    ERROR_TYPE_WAIT = 5,
};

// 0..2 are the stack's own outcomes; 3..24 the stanza error conditions of RFC 6120 in
// alphabetical order.
enum ERROR_CONDITION {
    ERROR_CONDITION_NONE = 0,
    ERROR_CONDITION_NO_RESPONSE = 1,
    ERROR_CONDITION_RECEIVE_STREAM_ABORTED = 2,
    ERROR_CONDITION_BAD_REQUEST = 3,
    ERROR_CONDITION_CONFLICT = 4,
    ERROR_CONDITION_FEATURE_NOT_IMPLEMENTED = 5,
    ERROR_CONDITION_FORBIDDEN = 6,
    ERROR_CONDITION_GONE = 7,
    ERROR_CONDITION_INTERNAL_SERVER_ERROR = 8,
    ERROR_CONDITION_ITEM_NOT_FOUND = 9,
    ERROR_CONDITION_JID_MALFORMED = 10,
    ERROR_CONDITION_NOT_ACCEPTABLE = 11,
    ERROR_CONDITION_NOT_ALLOWED = 12,
    ERROR_CONDITION_NOT_AUTHORIZED = 13,
    ERROR_CONDITION_POLICY_VIOLATION = 14,
    ERROR_CONDITION_RECIPIENT_UNAVAILABLE = 15,
    ERROR_CONDITION_REDIRECT = 16,
    ERROR_CONDITION_REGISTRATION_REQUIRED = 17,
    ERROR_CONDITION_REMOTE_SERVER_NOT_FOUND = 18,
    ERROR_CONDITION_REMOTE_SERVER_TIMEOUT = 19,
    ERROR_CONDITION_RESOURCE_CONSTRAINT = 20,
    ERROR_CONDITION_SERVICE_UNAVAILABLE = 21,
    ERROR_CONDITION_SUBSCRIPTION_REQUIRED = 22,
    ERROR_CONDITION_UNDEFINED_CONDITION = 23,
    ERROR_CONDITION_UNEXPECTED_REQUEST = 24,
};

enum DISCONNECT_REASON {
    DISCONNECT_REASON_NONE = 0,
    DISCONNECT_REASON_NO_NETWORK = 1,
    DISCONNECT_REASON_SERVER_UNREACHABLE = 2,
    DISCONNECT_REASON_CONNECTION_FAILED = 3,
    DISCONNECT_REASON_CERTIFICATE_REJECTED = 4,
    DISCONNECT_REASON_DECOMPRESSION_FAILED = 5,
    DISCONNECT_REASON_PARSE_FAILED = 6,
    DISCONNECT_REASON_AUTHENTICATION_FAILED = 7,
    DISCONNECT_REASON_SYSTEM_SHUTDOWN = 8,
    DISCONNECT_REASON_STREAM_ERROR = 9,
    DISCONNECT_REASON_INITIAL = 10,
};

enum CLIENT_TYPE {
    CLIENT_TYPE_UNKNOWN = 0,
    CLIENT_TYPE_PHONE = 1,
    CLIENT_TYPE_HANDHELD = 2,
    CLIENT_TYPE_WEB = 3,
    CLIENT_TYPE_PC = 4,
    CLIENT_TYPE_SCRIPT = 5,
};

enum PRESENCE_STATE {
    PRESENCE_STATE_NONE = 0,
    PRESENCE_STATE_XA = 1,
    PRESENCE_STATE_AWAY = 2,
    PRESENCE_STATE_DND = 3,
    PRESENCE_STATE_AVAILABLE = 4,
    PRESENCE_STATE_CHAT = 5,
};

enum CHAT_TYPE {
    CHAT_TYPE_NORMAL = 0,
    CHAT_TYPE_CHAT = 1,
    CHAT_TYPE_ERROR = 2,
    CHAT_TYPE_GROUPCHAT = 3,
    CHAT_TYPE_HEADLINE = 4,
};

enum CHAT_STATE {
    CHAT_STATE_NONE = 0,
    CHAT_STATE_ACTIVE = 1,
    CHAT_STATE_INACTIVE = 2,
    CHAT_STATE_GONE = 3,
    CHAT_STATE_COMPOSING = 4,
    CHAT_STATE_PAUSED = 5,
};

// Which SRV service a transport looks up for a domain.
enum DNS_TYPE {
    DNS_TYPE_CLIENT = 1,    // "_xmpp-client._tcp"
    DNS_TYPE_SERVER = 2,    // "_xmpp-server._tcp"
    DNS_TYPE_COMPONENT = 3, // "_xmpp-component._tcp"
};

// The namespace of stanza error conditions (RFC 6120 section 8.3.3).
extern const char STANZA_ERROR_NAMESPACE[];

// The element name of a condition in 3..24, or null for any other value.
const char* errorConditionName(ERROR_CONDITION condition);
// The condition named by an element of the stanza error namespace; 0 for undefined-condition
// and for names this stack does not know.
ERROR_CONDITION errorConditionFromName(const char* name, unsigned long length);
// The error type that goes with a condition when this side sends it; ERROR_TYPE_NONE for
// conditions that are never sent (0, 1, 2, 23, out of range).
ERROR_TYPE errorTypeForCondition(ERROR_CONDITION condition);
// "auth", "cancel", "continue", "modify", "wait"; null for ERROR_TYPE_NONE and others.
const char* errorTypeName(ERROR_TYPE type);
// The type named by an error's type attribute; ERROR_TYPE_NONE when unknown.
ERROR_TYPE errorTypeFromName(const char* name, unsigned long length);

} // namespace Xmpp
