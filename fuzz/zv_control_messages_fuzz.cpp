// Feeds arbitrary bytes as one payload to every reader and response handler of
// ZvControlMessages; whatever a reader accepts is written again, and the writer's output must be
// well-formed XML.
#include "fuzz/message_fuzz_support.h"
#include "protocols/zv_control_messages/control_response_handlers.h"
#include "protocols/zv_control_messages/diagnostics_messages.h"
#include "protocols/zv_control_messages/resource_messages.h"
#include "protocols/zv_control_messages/resource_query_messages.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace ZvControlMessages;

using zvfuzz::checkWritten;
using zvfuzz::EndedHandler;
using zvfuzz::feed;
using zvfuzz::tryRequest;

namespace {

class Diagnostics : public DiagnosticsRequestReader
{
public:
    void diagnosticsStarted(const DiagnosticsRequest*) override { m_text.clear(); }
    void diagnosticsData(const char* text, unsigned long length) override
    {
        m_text.insert(m_text.end(), text, text + length);
    }
    void diagnosticsComplete() override
    {
        checkWritten([&](TextBuffer<char>* out) {
            writeDiagnosticsResponseHeader(out);
            writeDiagnosticsData(out, m_text.data(), m_text.size());
            writeDiagnosticsResponseFooter(out);
        });
    }
    void diagnosticsAborted() override {}
    std::vector<char> m_text;
};

class DiagnosticsAnswer : public DiagnosticsResponseHandler
{
public:
    void dataReceived(const char*, unsigned long) override {}
    void gotResponse() override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tryRequest<ResourceQueryRequestReader>(data, size, writeResourceQueryRequest);
    tryRequest<ResourceCancelRequestReader>(data, size, writeResourceCancelRequest);
    tryRequest<ResourceIgnoreReader>(data, size, writeResourceIgnore);
    tryRequest<ResourceRingingReader>(data, size, writeResourceRinging);
    tryRequest<ResourceSetFocusReader>(data, size, writeResourceSetFocus);
    {
        RdpConnectParametersReader rdp;
        SipConnectionParametersReader sip;
        ConferenceParticipationParametersReader participation;
        ResourceListEntryReader reader(&rdp, &sip, &participation);
        feed(&reader, data, size);
        ResourceListEntry entry{};
        if (reader.getEntry(&entry)) {
            checkWritten([&](TextBuffer<char>* out) {
                writeResourceListHeader(out, "s");
                writeResourceListEntry(out, &entry);
                writeResourceListFooter(out);
            });
        }
    }
    {
        Diagnostics reader;
        feed(&reader, data, size);
    }
    {
        EndedHandler<ResourceQueryResponseHandler> handler;
        handler.resultReceived(nullptr);
        feed(&handler, data, size);
        ResourceQueryResponse response{};
        handler.getResponse(&response);
        checkWritten([&](TextBuffer<char>* out) { writeResourceQueryResponse(out, &response); });
    }
    {
        DiagnosticsAnswer handler;
        handler.resultReceived(nullptr);
        feed(&handler, data, size);
    }
    return 0;
}
