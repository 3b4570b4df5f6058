// ZvManagementClientMessages: the branding-resource lookup. The client asks where the branding
// resource of a meetroom lives; the server answers with a session id and later pushes the result
// as a request of its own, answered with an empty IQ result.
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. writeBrandingResourceLocationLookupRequest; the answer goes to
//    BrandingResourceLocationLookupResponseHandler (branding_response_handlers.h).
// 2. The pushed result is read by BrandingResourceLocationLookupResultRequestReader.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/zv_messages_common/message_reader.h"
#include "protocols/zv_namespace.h"

#include <cstdint>

template <typename T> class TextBuffer;

namespace ZvManagementClientMessages {

enum { BRANDING_RESOURCE_TYPE_MEETROOM = 1 };

struct BrandingResourceLocationLookupRequest
{
    ZvGuid m_id;     // the meetroom
    uint32_t m_type; // BRANDING_RESOURCE_TYPE_MEETROOM; 0 is not a valid request
};

struct BrandingResourceLocationLookupResponse
{
    ZvGuid m_session;
};

struct BrandingResourceLocationLookupResultRequest
{
    ZvGuid m_session;
    bool m_found;
    ZvGuid m_resourceId;
    char m_url[201];
};

// Writers. A request of type 0 is a caller's mistake and stops the program.
void writeBrandingResourceLocationLookupRequest(
    TextBuffer<char>* out, const BrandingResourceLocationLookupRequest* request);
void writeBrandingResourceLocationLookupResponse(
    TextBuffer<char>* out, const BrandingResourceLocationLookupResponse* response);
void writeBrandingResourceLocationLookupResultRequest(
    TextBuffer<char>* out, const BrandingResourceLocationLookupResultRequest* request);
// The answer is an empty IQ result: writes nothing.
void writeBrandingResourceLocationLookupResultResponse(TextBuffer<char>* out);

// Readers (the pattern of protocols/zv_messages_common/message_reader.h).

// Reads only the root element; whatever is inside it is skipped. A foreign root is refused
// silently.
class BrandingResourceLocationLookupRequestReader
    : public ZvMessageSet::MessageReader<BrandingResourceLocationLookupRequestReader,
                                         BrandingResourceLocationLookupRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "brandingResourceLookup";
    static constexpr const char* FOREIGN_ROOT_TEXT = nullptr;

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
};

// The pushed result: a resource (found, with its URL as element text) or a failure. Any other
// element inside the result refuses it.
class BrandingResourceLocationLookupResultRequestReader
    : public ZvMessageSet::MessageReader<BrandingResourceLocationLookupResultRequestReader,
                                         BrandingResourceLocationLookupResultRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MANAGEMENT_CLIENT;
    static constexpr const char* MESSAGE_NAME = "brandingResourceLookupResult";
    static constexpr const char* FOREIGN_ROOT_TEXT = nullptr; // printed with the name instead

    BrandingResourceLocationLookupResultRequestReader();
    // A payload that ends inside the result (only a broken feeder can do that) refuses it.
    void payloadComplete() override;

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
    void readText(unsigned depth, const char* text, unsigned long length) override;
    void childEnd(unsigned depth, const char* name, unsigned long nameLength) override;
    void foreignRoot(const char* name, unsigned long nameLength) override;

    bool m_inResource;
};

} // namespace ZvManagementClientMessages
