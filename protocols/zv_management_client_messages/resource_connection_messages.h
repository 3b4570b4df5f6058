// ZvManagementClientMessages: media connections between resources (create, reconfigure,
// destroy), the list of connections published on the user's node (ZV_SERVER_NAMESPACE_BASE
// "/management/connections"), and removing a participant from a conference.
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. Requests: fill the record, write it, send it as a set; the answers are read by the
//    handlers of resource_response_handlers.h.
// 2. List items: feed each `connection` element to a ConnectionListEntryReader; getEntry copies
//    the entry out, or refuses it.
// 3. The create and configure request readers take a ResourceConnectionParametersParser, which
//    they do not own.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/zv_management_client_messages/resource_connection_parameters.h"
#include "protocols/zv_messages_common/message_reader.h"
#include "protocols/zv_namespace.h"

template <typename T> class TextBuffer;

namespace ZvManagementClientMessages {

// Records.

struct ResourceConnectionCreateRequest
{
    ZvGuid m_sourceGuid;
    ZvGuid m_sinkGuid;
    ResourceConnectionParameters m_parameters;
};

struct ResourceConnectionCreateResponse
{
    ZvGuid m_connectionGuid;
};

struct ResourceConnectionDestroyRequest
{
    ZvGuid m_connectionGuid;
};

struct ResourceConnectionDestroyResponse
{
};

struct ResourceConnectionConfigureRequest
{
    ZvGuid m_connectionGuid;
    ResourceConnectionParameters m_parameters;
};

struct ResourceConnectionConfigureResponse
{
};

struct ConnectionListEntry
{
    ZvGuid m_connectionGuid;
    ZvGuid m_sourceActiveGuid;
    ZvGuid m_sinkActiveGuid;
    ResourceConnectionParameters m_parameters;

    // Clears the three GUIDs.
    void reset();
};

struct RemoveConferenceParticipantRequest
{
    ZvGuid m_participationGuid;
};

struct RemoveConferenceParticipantResponse
{
};

// Writers: they never fail (overflow shows in the buffer's counts); every text is escaped.

void writeResourceConnectionCreateRequest(TextBuffer<char>* out,
                                          const ResourceConnectionCreateRequest* request);
void writeResourceConnectionCreateResponse(TextBuffer<char>* out,
                                           const ResourceConnectionCreateResponse* response);
void writeResourceConnectionDestroyRequest(TextBuffer<char>* out,
                                           const ResourceConnectionDestroyRequest* request);
void writeResourceConnectionConfigureRequest(TextBuffer<char>* out,
                                             const ResourceConnectionConfigureRequest* request);
void writeConnectionListEntryHeader(TextBuffer<char>* out, const char* serverName);
void writeConnectionListEntry(TextBuffer<char>* out, const ConnectionListEntry* entry);
void writeConnectionListEntryFooter(TextBuffer<char>* out);
void writeRemoveConferenceParticipantRequest(TextBuffer<char>* out,
                                             const RemoveConferenceParticipantRequest* request);

// The `connectionParameters` child of a message, handed to a parser: used by the readers below.
class EmbeddedConnectionParameters
{
public:
    explicit EmbeddedConnectionParameters(ResourceConnectionParametersParser* parser);
    // A new message: not inside the parameters.
    void reset() { m_inParameters = false; }
    // A child at depth (1: the message's own children). False when it is neither inside the
    // parameters nor their element; otherwise it went to the parser, which fills target.
    bool start(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
               const char* name, unsigned long nameLength,
               const Xml::XmlParserClient::ElementAttribute* attributes, unsigned attributeCount,
               ResourceConnectionParameters* target);
    void end(unsigned depth, const char* name, unsigned long nameLength);
    // The payload stopped inside the parameters.
    void abort();

private:
    ResourceConnectionParametersParser* m_parser;
    bool m_inParameters;
    bool m_malformed; // handed to the parser with the record; nothing there sets it
};

// Request readers: refused when a GUID is missing or does not convert.

class ResourceConnectionCreateRequestReader
    : public ZvMessageSet::MessageReader<ResourceConnectionCreateRequestReader,
                                         ResourceConnectionCreateRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "connectionCreate";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing ResourceConnectionCreateRequest\n";

    explicit ResourceConnectionCreateRequestReader(ResourceConnectionParametersParser* parser);
    void payloadAborted() override;

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
    void childEnd(unsigned depth, const char* name, unsigned long nameLength) override;

    EmbeddedConnectionParameters m_parameters;
};

class ResourceConnectionConfigureRequestReader
    : public ZvMessageSet::MessageReader<ResourceConnectionConfigureRequestReader,
                                         ResourceConnectionConfigureRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "resourceConnectionConfigure";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing ResourceConnectionConfigureRequest\n";

    explicit ResourceConnectionConfigureRequestReader(ResourceConnectionParametersParser* parser);
    void payloadAborted() override;

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
    void childEnd(unsigned depth, const char* name, unsigned long nameLength) override;

    EmbeddedConnectionParameters m_parameters;
};

class ResourceConnectionDestroyRequestReader
    : public ZvMessageSet::MessageReader<ResourceConnectionDestroyRequestReader,
                                         ResourceConnectionDestroyRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "connectionDestroy";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing ResourceConnectionDestroyRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class RemoveConferenceParticipantRequestReader
    : public ZvMessageSet::MessageReader<RemoveConferenceParticipantRequestReader,
                                         RemoveConferenceParticipantRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "removeConferenceParticipant";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing RemoveConferenceParticipantRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

// Reads one `connection` of a connection list item (it owns its parameters parser). The entry
// is refused when one of its three GUIDs is missing or does not convert, or a child other than
// `connectionParameters` appears.
class ConnectionListEntryReader
    : public ZvMessageSet::MessageReader<ConnectionListEntryReader, ConnectionListEntry>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "connection";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing connection list\n";

    ConnectionListEntryReader();
    void payloadAborted() override;
    bool getEntry(ConnectionListEntry* entry) const { return copyRecord(entry); }

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
    void childEnd(unsigned depth, const char* name, unsigned long nameLength) override;

    ResourceConnectionParametersParser m_parser;
    EmbeddedConnectionParameters m_parameters;
};

} // namespace ZvManagementClientMessages
