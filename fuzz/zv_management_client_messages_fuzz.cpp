// Feeds arbitrary bytes as one payload to every reader of ZvManagementClientMessages (and of the
// crash-server and base-domain sets); whatever a reader accepts is written again, and the
// writer's output must be well-formed XML.
#include "fuzz/message_fuzz_support.h"
#include "protocols/authp_client_messages/base_domain_messages.h"
#include "protocols/zv_crash_server_messages/crash_server_messages.h"
#include "protocols/zv_management_client_messages/branding_messages.h"
#include "protocols/zv_management_client_messages/directory_messages.h"
#include "protocols/zv_management_client_messages/hello_messages.h"

using namespace ZvManagementClientMessages;

namespace {

using zvfuzz::feed;
using zvfuzz::rewrite;
using zvfuzz::tryRequest;

class Page : public DirectoryServiceSetResultsRequestReader
{
public:
    void payloadComplete() override { resetParser(); }
    void payloadAborted() override { resetParser(); }
    void headerReceived(const DirectoryServiceSetResultsRequest* header) override
    {
        rewrite(writeHeaderAlone, *header);
    }
    void recordReceived(const DirectoryServiceRecord* record) override
    {
        rewrite(writeRecordInPage, *record);
    }
    static void writeHeaderAlone(TextBuffer<char>* out,
                                 const DirectoryServiceSetResultsRequest* header)
    {
        writeDirectoryServiceSetResultsRequestHeader(out, header);
        writeDirectoryServiceSetResultsRequestFooter(out);
    }
    static void writeRecordInPage(TextBuffer<char>* out, const DirectoryServiceRecord* record)
    {
        DirectoryServiceSetResultsRequest header{};
        writeDirectoryServiceSetResultsRequestHeader(out, &header);
        writeDirectoryServiceSetResultsRequestRecord(out, record);
        writeDirectoryServiceSetResultsRequestFooter(out);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tryRequest<PreHelloRequestReader>(data, size, writePreHelloRequest);
    tryRequest<HelloRequestReader>(data, size, writeHelloRequest);
    tryRequest<KeepaliveRequestReader>(data, size, writeKeepaliveRequest);
    tryRequest<DirectoryServiceSearchRequestReader>(data, size, writeDirectoryServiceSearchRequest);
    tryRequest<DirectoryServiceLookupRequestReader>(data, size, writeDirectoryServiceLookupRequest);
    tryRequest<CallConferenceRequestReader>(data, size, writeCallConferenceRequest);
    tryRequest<ConferenceUriLookupRequestReader>(data, size, writeConferenceUriLookupRequest);
    tryRequest<ConferenceUriLookupResultRequestReader>(data, size,
                                                       writeConferenceUriLookupResultRequest);
    tryRequest<DisconnectedCallInfoRequestReader>(data, size, writeDisconnectedCallInfoRequest);
    tryRequest<BrandingResourceLocationLookupResultRequestReader>(
        data, size, writeBrandingResourceLocationLookupResultRequest);
    tryRequest<ZvCrashServerMessages::CrashServerFindRequestReader>(
        data, size, ZvCrashServerMessages::writeCrashServerFindRequest);
    tryRequest<AuthpClientMessages::BaseDomainRequestReader>(
        data, size, AuthpClientMessages::writeBaseDomainRequest);
    {
        // A valid request of type 0 cannot be written (the writer refuses it).
        BrandingResourceLocationLookupRequestReader reader;
        feed(&reader, data, size);
        BrandingResourceLocationLookupRequest request{};
        if (reader.getRequest(&request) && request.m_type != 0) {
            rewrite(writeBrandingResourceLocationLookupRequest, request);
        }
    }
    {
        UserProfileReader reader;
        feed(&reader, data, size);
        UserProfile profile;
        reader.getEntry(&profile);
        rewrite(writeUserProfile, profile);
    }
    {
        Page page;
        feed(&page, data, size);
    }
    return 0;
}
