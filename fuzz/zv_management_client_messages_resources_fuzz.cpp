// Feeds arbitrary bytes as one payload to every reader and response handler of the resource,
// connection and TURN messages of ZvManagementClientMessages and to the parsers of its embedded
// records (conference parameters and information, dates); whatever a reader accepts is written
// again, and the writer's output must be well-formed XML.
#include "fuzz/message_fuzz_support.h"
#include "protocols/zv_management_client_messages/management_common_records.h"
#include "protocols/zv_management_client_messages/resource_response_handlers.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace ZvManagementClientMessages;

using zvfuzz::checkWritten;
using zvfuzz::EndedHandler;
using zvfuzz::feed;
using zvfuzz::tryRequest;

namespace {

template <typename Handler, typename Response>
void tryAnswer(const uint8_t* data, size_t size, void (*writer)(TextBuffer<char>*, const Response*))
{
    EndedHandler<Handler> handler;
    handler.resultReceived(nullptr);
    feed(&handler, data, size);
    Response response{};
    handler.getResponse(&response);
    checkWritten([&](TextBuffer<char>* out) { writer(out, &response); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SipConnectionParametersReader sip;
    RdpConnectParametersReader rdp;
    ResourceConnectionParametersParser connection;
    {
        ResourceCreateRequestReader reader(&rdp, &sip);
        tryRequest(&reader, data, size, writeResourceCreateRequest);
    }
    {
        ResourceModifyRequestReader reader(&rdp, &sip);
        tryRequest(&reader, data, size, writeResourceModifyRequest);
    }
    {
        ResourceConnectionCreateRequestReader reader(&connection);
        tryRequest(&reader, data, size, writeResourceConnectionCreateRequest);
    }
    {
        ResourceConnectionConfigureRequestReader reader(&connection);
        tryRequest(&reader, data, size, writeResourceConnectionConfigureRequest);
    }
    tryRequest<ResourceDestroyRequestReader>(data, size, writeResourceDestroyRequest);
    tryRequest<ResourceConnectionDestroyRequestReader>(data, size,
                                                       writeResourceConnectionDestroyRequest);
    tryRequest<RemoveConferenceParticipantRequestReader>(data, size,
                                                         writeRemoveConferenceParticipantRequest);
    tryRequest<ActivateResourceRequestReader>(data, size, writeActivateResourceRequest);
    tryRequest<DeactivateResourceRequestReader>(data, size, writeDeactivateResourceRequest);
    tryRequest<TurnServerRequestReader>(data, size, writeTurnServerRequest);
    {
        ResourceListEntryReader reader(&sip, &rdp);
        feed(&reader, data, size);
        ResourceListEntry entry{};
        if (reader.getEntry(&entry)) {
            checkWritten([&](TextBuffer<char>* out) {
                writeResourceListEntryHeader(out, "s");
                writeResourceListEntry(out, &entry);
                writeResourceListEntryFooter(out);
            });
        }
    }
    {
        ConnectionListEntryReader reader;
        feed(&reader, data, size);
        ConnectionListEntry entry{};
        if (reader.getEntry(&entry)) {
            checkWritten([&](TextBuffer<char>* out) { writeConnectionListEntry(out, &entry); });
        }
    }
    tryAnswer<ResourceConnectionCreateResponseHandler>(data, size,
                                                       writeResourceConnectionCreateResponse);
    tryAnswer<ResourceCreateResponseHandler>(data, size, writeResourceCreateResponse);
    tryAnswer<ActivateResourceResponseHandler>(data, size, writeActivateResourceResponse);
    {
        EndedHandler<TurnServerResponseHandler> handler;
        handler.resultReceived(nullptr);
        feed(&handler, data, size);
        TurnServerResponse response{};
        handler.getResponse(&response);
        if (response.m_count > TurnServerResponse::MAX_SERVERS) {
            std::abort(); // the handler stored past its array
        }
        checkWritten([&](TextBuffer<char>* out) {
            writeTurnServerResponseHeader(out, &response);
            for (uint32_t i = 0; i < response.m_count; ++i) {
                writeTurnServerResponseItem(out, &response.m_servers[i]);
            }
            writeTurnServerResponseFooter(out);
        });
    }
    {
        ConferenceParameters parameters{};
        ConferenceParametersParser parser(&parameters);
        feed(&parser, data, size);
        checkWritten([&](TextBuffer<char>* out) { writeConferenceParameters(out, &parameters); });
    }
    {
        ConferenceInfoParser parser;
        feed(&parser, data, size);
        ConferenceInfo info{};
        if (parser.getInfo(&info)) {
            checkWritten([&](TextBuffer<char>* out) {
                writeConferenceInfoPubsubHeader(out, "s");
                writeConferenceInfo(out, &info);
                writeConferenceInfoPubsubFooter(out);
            });
        }
    }
    {
        DateTime date{};
        parseDateTime(&date, reinterpret_cast<const char*>(data), unsigned(size));
    }
    return 0;
}
