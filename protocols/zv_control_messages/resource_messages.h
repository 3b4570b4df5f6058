// ZvControlMessages: the resources a user controls through the server (SIP endpoints,
// remote-desktop targets, conference participations). The resource list published on the user's
// node (ZV_SERVER_NAMESPACE_BASE "/control/resources"), and the requests the client sends about
// one resource: cancel, ignore, ringing, set focus, and query (resource_query_messages.h).
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. Requests: fill the record, write it with writeResourceXxx, send it (as a set); the empty
//    answers are read by the handlers of control_response_handlers.h.
// 2. List items: build one ResourceListEntryReader over three parameter readers
//    (control_connection_parameters.h) and feed it each `resource` element of an item; after the
//    element's end getEntry copies the entry out, or refuses it.
// 3. Request readers (the server side of the set) follow the usual getRequest pattern.
#pragma once

#include "common/xml/xml_parser_client.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_control_messages/control_connection_parameters.h"
#include "protocols/zv_messages_common/message_reader.h"
#include "protocols/zv_namespace.h"

#include <cstdint>

template <typename T> class TextBuffer;

namespace ZvControlMessages {

// Records.

enum RESOURCE_TYPE {
    RESOURCE_TYPE_SIP = 0,
    RESOURCE_TYPE_RDP = 1,
    RESOURCE_TYPE_CONFERENCE_PARTICIPATION = 2,
};

struct ResourceListEntry
{
    uint32_t m_type; // a RESOURCE_TYPE, choosing the member of m_parameters
    union Parameters {
        ConferenceParticipationParameters m_conferenceParticipation;
        SipConnectionParameters m_sip;
        RdpConnectionParameters m_rdp;
    } m_parameters;
    char m_name[256];
    ZvGuid m_guid;
    ZvGuid m_mediaDescriptionGuid; // null for none
};

struct ResourceCancelRequest
{
    ZvGuid m_guid;
};

struct ResourceCancelResponse
{
};

struct ResourceIgnore
{
    ZvGuid m_guid;
};

struct ResourceIgnoreResponse
{
};

struct ResourceRinging
{
    ZvGuid m_guid;
};

struct ResourceRingingResponse
{
};

struct ResourceSetFocus
{
    ZvGuid m_guid; // the conference whose focus is set
    bool m_unsetFocus;
    bool m_setFocusUidPresent;
    uint32_t m_setFocusUid;
    bool m_setFocusParticipantPresent;
    ZvGuid m_setFocusParticipantGuid;
};

struct ResourceSetFocusResponse
{
};

// Writers: they never fail (overflow shows in the buffer's counts); every text is escaped.

void writeResourceListHeader(TextBuffer<char>* out, const char* serverName);
// The RDP parameters of an entry never carry the password.
void writeResourceListEntry(TextBuffer<char>* out, const ResourceListEntry* entry);
void writeResourceListFooter(TextBuffer<char>* out);
void writeResourceCancelRequest(TextBuffer<char>* out, const ResourceCancelRequest* request);
void writeResourceIgnore(TextBuffer<char>* out, const ResourceIgnore* request);
void writeResourceRinging(TextBuffer<char>* out, const ResourceRinging* request);
void writeResourceSetFocus(TextBuffer<char>* out, const ResourceSetFocus* request);
// The answers are empty results: these write nothing.
void writeResourceCancelResponse(TextBuffer<char>* out, const ResourceCancelResponse* response);
void writeResourceIgnoreResponse(TextBuffer<char>* out, const ResourceIgnoreResponse* response);
void writeResourceRingingResponse(TextBuffer<char>* out, const ResourceRingingResponse* response);
void writeResourceSetFocusResponse(TextBuffer<char>* out, const ResourceSetFocusResponse* response);

// Reads one `resource` entry of a resource list item. The entry is refused (getEntry false) when
// its `guid` is missing or a GUID does not convert, its type is not one of the three, its
// parameters are missing or malformed, or the payload ends inside it.
class ResourceListEntryReader
    : public ZvMessageSet::MessageReader<ResourceListEntryReader, ResourceListEntry>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_CONTROL;
    static constexpr const char* MESSAGE_NAME = "resource";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing resource list entry\n";

    // The parameter readers are not owned; they must outlive this reader.
    ResourceListEntryReader(RdpConnectParametersReader* rdp, SipConnectionParametersReader* sip,
                            ConferenceParticipationParametersReader* conferenceParticipation);

    bool getEntry(ResourceListEntry* entry) const;

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
    void readText(unsigned depth, const char* text, unsigned long length) override;
    void childEnd(unsigned depth, const char* name, unsigned long nameLength) override;

    RdpConnectParametersReader* m_rdp;
    SipConnectionParametersReader* m_sip;
    ConferenceParticipationParametersReader* m_conferenceParticipation;
    Xml::XmlParserClient* m_chosen; // the reader of the entry's type, none until one is seen
    bool m_parametersRead;
};

// Children of these requests are skipped.

class ResourceCancelRequestReader
    : public ZvMessageSet::MessageReader<ResourceCancelRequestReader, ResourceCancelRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_CONTROL;
    static constexpr const char* MESSAGE_NAME = "resourceCancel";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing resourceCancel\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class ResourceIgnoreReader
    : public ZvMessageSet::MessageReader<ResourceIgnoreReader, ResourceIgnore>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_CONTROL;
    static constexpr const char* MESSAGE_NAME = "resourceIgnore";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing resourceIgnore\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class ResourceRingingReader
    : public ZvMessageSet::MessageReader<ResourceRingingReader, ResourceRinging>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_CONTROL;
    static constexpr const char* MESSAGE_NAME = "resourceRinging";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing resourceRinging\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class ResourceSetFocusReader
    : public ZvMessageSet::MessageReader<ResourceSetFocusReader, ResourceSetFocus>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_CONTROL;
    static constexpr const char* MESSAGE_NAME = "resourceSetFocus";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing resourceSetFocus\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

} // namespace ZvControlMessages
