// ZvManagementClientMessages: the branding-resource lookup. The client asks where the branding
// resource of a meetroom lives; the server answers with a session id and later pushes the result
// as a request of its own, answered with an empty IQ result.
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. writeBrandingResourceLocationLookupRequest; the answer goes to
//    BrandingResourceLocationLookupResponseHandler (branding_response_handlers.h).
// 2. The pushed result is read by BrandingResourceLocationLookupResultRequestReader.
#pragma once

#include "common/xml/xml_parser_client.h"
#include "common/zv_random/zv_guid.h"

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

// Reads only the root element; whatever is inside it is skipped.
class BrandingResourceLocationLookupRequestReader : public Xml::XmlParserClient
{
public:
    BrandingResourceLocationLookupRequestReader();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override { m_depth = 0; }
    void payloadAborted() override { m_depth = 0; }

    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);
    bool getRequest(BrandingResourceLocationLookupRequest* request) const;

private:
    BrandingResourceLocationLookupRequest m_request;
    bool m_error;
    unsigned m_depth;
};

// The pushed result: a resource (found, with its URL as element text) or a failure. Any other
// element inside the result refuses it.
class BrandingResourceLocationLookupResultRequestReader : public Xml::XmlParserClient
{
public:
    BrandingResourceLocationLookupResultRequestReader();
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    // A payload that ends inside the result (only a broken feeder can do that) refuses it.
    void payloadComplete() override;
    void payloadAborted() override;

    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);
    bool getRequest(BrandingResourceLocationLookupResultRequest* request) const;

private:
    enum PARSE_STATE {
        PARSE_STATE_IDLE,
        PARSE_STATE_RESULT,
        PARSE_STATE_RESOURCE,
    };
    BrandingResourceLocationLookupResultRequest m_request;
    PARSE_STATE m_state;
    unsigned m_depth;
    bool m_error;
};

} // namespace ZvManagementClientMessages
