// ZvManagementClientMessages: the SIP endpoints and remote-desktop targets a user registers with
// the server ("configured" resources): create, modify, destroy, the list published on the user's
// node (ZV_SERVER_NAMESPACE_BASE "/management/resources"), and bringing one into service and out
// again (activate, deactivate).
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. Requests: fill the record, write it, send it as a set; the answers are read by the
//    handlers of resource_response_handlers.h.
// 2. List items: one ResourceListEntryReader over a SIP and an RDP parameter reader, fed each
//    `resourceListEntry` element; getEntry copies the entry out, or refuses it.
// 3. Request readers (the server side of the set) follow the getRequest pattern; the create and
//    modify readers take the parameter readers, which they do not own.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/zv_messages_common/message_reader.h"
#include "protocols/zv_messages_common/parameters_reader.h"
#include "protocols/zv_namespace.h"

#include <cstdint>

template <typename T> class TextBuffer;

namespace ZvManagementClientMessages {

// Records.

enum RESOURCE_TYPE {
    RESOURCE_TYPE_SIP = 0,
    RESOURCE_TYPE_RDP = 1,
};

struct SipConnectionParameters
{
    char m_uri[256];
    uint32_t m_numScreens; // 1 when not given
};

struct RdpConnectionParameters
{
    char m_hostName[64];
    char m_userName[64];
    char m_password[64]; // never written to a log line
};

// The parameters of a resource, chosen by its type.
union ResourceParameters {
    SipConnectionParameters m_sip;
    RdpConnectionParameters m_rdp;
};

struct ResourceCreateRequest
{
    uint32_t m_type; // a RESOURCE_TYPE
    char m_name[256];
    ResourceParameters m_parameters;
};

struct ResourceCreateResponse
{
    ZvGuid m_configuredGuid;
};

struct ResourceModifyRequest
{
    ZvGuid m_configuredGuid;
    uint32_t m_type; // a RESOURCE_TYPE
    char m_name[256];
    ResourceParameters m_parameters;
};

struct ResourceModifyResponse
{
};

struct ResourceDestroyRequest
{
    ZvGuid m_configuredGuid;
};

struct ResourceDestroyResponse
{
};

struct ResourceListEntry
{
    enum { MAX_ACTIVE_GUIDS = 40 };
    char m_name[256];
    ZvGuid m_configuredGuid;
    ZvGuid m_activeGuids[MAX_ACTIVE_GUIDS];
    uint32_t m_activeGuidCount;
    uint32_t m_type; // a RESOURCE_TYPE
    ResourceParameters m_parameters;
    int64_t m_lastUsed;
};

struct ActivateResourceRequest
{
    ZvGuid m_configuredGuid;
};

struct ActivateResourceResponse
{
    ZvGuid m_activeGuid;
};

struct DeactivateResourceRequest
{
    ZvGuid m_activeGuid;
};

struct DeactivateResourceResponse
{
};

// Writers: they never fail (overflow shows in the buffer's counts); every text is escaped.

void writeSipConnectionParameters(TextBuffer<char>* out, const SipConnectionParameters* parameters);
void writeRdpConnectParameters(TextBuffer<char>* out, const RdpConnectionParameters* parameters,
                               bool withPassword);
// A type outside RESOURCE_TYPE writes an empty `type` and no parameters.
void writeResourceCreateRequest(TextBuffer<char>* out, const ResourceCreateRequest* request);
void writeResourceCreateResponse(TextBuffer<char>* out, const ResourceCreateResponse* response);
void writeResourceModifyRequest(TextBuffer<char>* out, const ResourceModifyRequest* request);
void writeResourceDestroyRequest(TextBuffer<char>* out, const ResourceDestroyRequest* request);
void writeResourceListEntryHeader(TextBuffer<char>* out, const char* serverName);
// Writes the first m_activeGuidCount active GUIDs (at most MAX_ACTIVE_GUIDS) that are not null,
// and the RDP parameters with their password (the list is the user's own).
void writeResourceListEntry(TextBuffer<char>* out, const ResourceListEntry* entry);
void writeResourceListEntryFooter(TextBuffer<char>* out);
void writeActivateResourceRequest(TextBuffer<char>* out, const ActivateResourceRequest* request);
void writeActivateResourceResponse(TextBuffer<char>* out, const ActivateResourceResponse* response);
void writeDeactivateResourceRequest(TextBuffer<char>* out,
                                    const DeactivateResourceRequest* request);

// Parameter readers: each reads exactly one element (`sip`, `rdp`), in the shape of
// protocols/zv_messages_common/parameters_reader.h: reset(), feed the element, then
// getParameters, which returns true when the parameters are MALFORMED.

// Malformed without `uri`; a `numScreens` that is not a number leaves 1.
class SipConnectionParametersReader : public ZvMessageSet::ParametersReader<SipConnectionParameters>
{
public:
    SipConnectionParametersReader();

private:
    SipConnectionParameters emptyRecord() const override;
    bool readAttributes(const ElementAttribute* attributes, unsigned attributeCount) override;
};

// Malformed without `hostname`.
class RdpConnectParametersReader : public ZvMessageSet::ParametersReader<RdpConnectionParameters>
{
public:
    RdpConnectParametersReader();

private:
    bool readAttributes(const ElementAttribute* attributes, unsigned attributeCount) override;
};

// The parameters element of a create or modify request, read by the reader its type chooses.
class ResourceParametersChoice
{
public:
    ResourceParametersChoice(RdpConnectParametersReader* rdp, SipConnectionParametersReader* sip);
    // A new request: no reader chosen, no parameters read.
    void forget();
    // Chooses (and resets) the reader of the type word; false for a word that names none.
    bool choose(const char* type, unsigned long length, uint32_t* resourceType);
    // A child of the request goes to the chosen reader.
    void child(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
               unsigned long nameLength, const Xml::XmlParserClient::ElementAttribute* attributes,
               unsigned attributeCount);
    // The end of a child at depth: at the end of the parameters element (depth 1) their record
    // is stored; returns true when they are malformed.
    bool childEnd(unsigned depth, uint32_t resourceType, ResourceParameters* parameters);
    bool parametersRead() const { return m_parametersRead; }

private:
    RdpConnectParametersReader* m_rdp;
    SipConnectionParametersReader* m_sip;
    Xml::XmlParserClient* m_chosen;
    bool m_parametersRead;
};

// Request readers. A request is refused when a required GUID is missing or does not convert;
// create and modify also when the type is not "sip" or "rdp" or the parameters are missing or
// malformed.

class ResourceCreateRequestReader
    : public ZvMessageSet::MessageReader<ResourceCreateRequestReader, ResourceCreateRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "resourceCreate";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing ResourceCreateRequest\n";

    ResourceCreateRequestReader(RdpConnectParametersReader* rdp,
                                SipConnectionParametersReader* sip);
    bool getRequest(ResourceCreateRequest* request) const;

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
    void childEnd(unsigned depth, const char* name, unsigned long nameLength) override;

    ResourceParametersChoice m_choice;
};

class ResourceModifyRequestReader
    : public ZvMessageSet::MessageReader<ResourceModifyRequestReader, ResourceModifyRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "resourceModify";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing ResourceModifyRequest\n";

    ResourceModifyRequestReader(RdpConnectParametersReader* rdp,
                                SipConnectionParametersReader* sip);
    bool getRequest(ResourceModifyRequest* request) const;

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
    void childEnd(unsigned depth, const char* name, unsigned long nameLength) override;

    ResourceParametersChoice m_choice;
};

class ResourceDestroyRequestReader
    : public ZvMessageSet::MessageReader<ResourceDestroyRequestReader, ResourceDestroyRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "resourceDestroy";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing ResourceDestroyRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

// Reads one `resourceListEntry` of a resource list item. The entry is refused when
// `configuredGuid` is missing or does not convert, `type` is not "sip" or "rdp", `lastUsed` is
// not a number, an `active` element adds no GUID, more than MAX_ACTIVE_GUIDS active GUIDs come,
// or an element other than `active` and the type's parameters appears.
class ResourceListEntryReader
    : public ZvMessageSet::MessageReader<ResourceListEntryReader, ResourceListEntry>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "resourceListEntry";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing ResourceListEntry\n";

    // The parameter readers are not owned; they must outlive this reader.
    ResourceListEntryReader(SipConnectionParametersReader* sip, RdpConnectParametersReader* rdp);
    bool getEntry(ResourceListEntry* entry) const { return copyRecord(entry); }

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
    void readActive(const ElementAttribute* attributes, unsigned attributeCount);

    SipConnectionParametersReader* m_sip;
    RdpConnectParametersReader* m_rdp;
};

class ActivateResourceRequestReader
    : public ZvMessageSet::MessageReader<ActivateResourceRequestReader, ActivateResourceRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "activate";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing ActivateResourceRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

class DeactivateResourceRequestReader
    : public ZvMessageSet::MessageReader<DeactivateResourceRequestReader, DeactivateResourceRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "deactivate";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing DeactivateResourceRequest\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

} // namespace ZvManagementClientMessages
