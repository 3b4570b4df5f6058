// ZvManagementClientMessages: the client's standing with the management server. Pre-hello (the
// client weighs candidate servers), hello (opens the session), keepalive, the server-status
// publish-subscribe items (server going down or coming up) and the user-profile item.
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. Fill a request record and write it with writeXxxRequest into the request's TextBuffer.
// 2. Hand the answer's payload to the matching response handler (hello_response_handlers.h).
// 3. Server pushes and items are read by the readers here; getRequest / getEntry copy the record.
#pragma once

#include "common/ip_address/ip_address.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_messages_common/message_reader.h"
#include "protocols/zv_namespace.h"

#include <cstdint>

template <typename T> class TextBuffer;

namespace ZvManagementClientMessages {

// Records.

struct PreHelloRequest
{
};

struct PreHelloTurnServer
{
    ZvGuid m_id;
    char m_address[201];
    uint16_t m_port;
    bool m_roundTripTimePresent;
    uint32_t m_roundTripTimeMs; // 10000 when absent
};

struct PreHelloHost
{
    IpAddress m_address; // invalid when absent
    uint16_t m_port;
};

struct PreHelloResponse
{
    enum { MAX_TURN_SERVERS = 10, MAX_HOSTS = 4 };
    bool m_choiceAlways;
    bool m_choiceNever;
    PreHelloTurnServer m_turnServers[MAX_TURN_SERVERS];
    uint32_t m_turnServerCount;
    PreHelloHost m_hosts[MAX_HOSTS];
    uint32_t m_hostCount;
    uint32_t m_score;
};

struct HelloRequest
{
    uint32_t m_protocol;
    uint32_t m_nextKeepalive; // seconds
};

struct HelloResponse
{
    uint32_t m_protocol;
    uint32_t m_minProtocol;
    bool m_guest;
    char m_pubsubServer[256];
    char m_pubsubNode[256];
    char m_firstName[100];
    char m_lastName[100];
    char m_displayName[100];
    uint32_t m_lastHelloTime;
    uint32_t m_failedCount;
    char m_lastHelloJid[322];
    bool m_expectProfile;
};

struct KeepaliveRequest
{
    uint32_t m_nextKeepalive; // seconds
};

struct KeepaliveResponse
{
};

enum SERVER_DOWN_REASON {
    SERVER_DOWN_REASON_UNKNOWN = 0,
    SERVER_DOWN_REASON_UPGRADE = 1,
    SERVER_DOWN_REASON_SHUTDOWN = 2,
};

struct ServerDownMessage
{
    SERVER_DOWN_REASON m_reason;
};

struct ServerUpMessage
{
};

struct UserProfile
{
    bool m_canCreateMeetroom;
    bool m_canCreateCall;
    bool m_canUseExternalDevices;
    bool m_canCallPhones;
    bool m_canChat;
    bool m_canCreateMeetroomPresent;
    bool m_canCreateCallPresent;
    bool m_canUseExternalDevicesPresent;
    bool m_canCallPhonesPresent;
    bool m_canChatPresent;

    // Every permission the item did not carry becomes true.
    void fillDefaultsForUnknown();
};

// Writers: append the message's XML to the buffer; they never fail (overflow shows in the
// buffer's counts).

void writePreHelloRequest(TextBuffer<char>* out, const PreHelloRequest* request);
void writePreHelloResponse(TextBuffer<char>* out, const PreHelloResponse* response);
void writeHelloRequest(TextBuffer<char>* out, const HelloRequest* request);
void writeHelloResponse(TextBuffer<char>* out, const HelloResponse* response);
void writeKeepaliveRequest(TextBuffer<char>* out, const KeepaliveRequest* request);
// The answer is an empty IQ result: writes nothing.
void writeKeepaliveResponse(TextBuffer<char>* out, const KeepaliveResponse* response);
void writeServerDownPubsubItem(TextBuffer<char>* out, const ServerDownMessage* message);
void writeServerUpPubsubItem(TextBuffer<char>* out, const ServerUpMessage* message);
void writeUserProfile(TextBuffer<char>* out, const UserProfile* profile);

// The reason word, or "" for a value outside the enumeration.
const char* serverDownReasonToString(SERVER_DOWN_REASON reason);

// Readers of requests (the server side of the conversation, built with the set). The pattern
// of every reader is in protocols/zv_messages_common/message_reader.h.

// Any element other than clientPreHello, the root or inside it, refuses the request.
class PreHelloRequestReader
    : public ZvMessageSet::MessageReader<PreHelloRequestReader, PreHelloRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "clientPreHello";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing client PreHello request\n";

private:
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
};

// Elements inside clientHello are ignored.
class HelloRequestReader : public ZvMessageSet::MessageReader<HelloRequestReader, HelloRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "clientHello";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing client hello request\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

// Other elements and attributes are ignored silently (a foreign root changes nothing).
class KeepaliveRequestReader
    : public ZvMessageSet::MessageReader<KeepaliveRequestReader, KeepaliveRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "clientKeepalive";
    static constexpr const char* FOREIGN_ROOT_TEXT = nullptr;

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void foreignRoot(const char* name, unsigned long nameLength) override {}
};

// Reads one user-profile item (publish-subscribe node base + "/management/user_profile"). A
// foreign root is reported and skipped with its children; the reader never refuses.
class UserProfileReader : public ZvMessageSet::MessageReader<UserProfileReader, UserProfile>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "userProfile";
    static constexpr const char* FOREIGN_ROOT_TEXT = nullptr;

    UserProfileReader();
    // An unpaired end or an item that ends with elements still open (only a broken feeder can do
    // that) is reported; the reader starts afresh and never aborts on server input.
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override;

    // Copies the profile read last; always true.
    bool getEntry(UserProfile* profile) const;

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
    void childEnd(unsigned depth, const char* name, unsigned long nameLength) override;
    void foreignRoot(const char* name, unsigned long nameLength) override;

    bool m_inPermissions;
};

} // namespace ZvManagementClientMessages
