// Feeds arbitrary bytes as one payload to every reader and answer handler of ZvTavrinMessages
// (pairing); whatever a reader accepts is written again, and the writer's output must be
// well-formed XML.
#include "fuzz/message_fuzz_support.h"
#include "protocols/zv_tavrin_messages/tavrin_messages.h"
#include "protocols/zv_tavrin_messages/tavrin_response_handlers.h"

#include <cstdint>

using namespace ZvTavrinMessages;
using namespace zvfuzz;

namespace {

template <typename Request> void tryRequest(const uint8_t* data, size_t size)
{
    RequestReader<Request> reader;
    feed(&reader, data, size);
    Request request{};
    if (reader.getRequest(&request)) {
        checkWritten([&](TextBuffer<char>* out) { writeRequest(out, &request); });
    }
}

template <typename Response> void tryAnswer(const uint8_t* data, size_t size)
{
    EndedHandler<ResponseHandler<Response>> handler;
    handler.resultReceived(nullptr);
    feed(&handler, data, size);
    Response response{};
    if (handler.getResponse(&response) == Xmpp::ERROR_CONDITION_NONE) {
        checkWritten([&](TextBuffer<char>* out) { writeResponse(out, &response); });
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tryRequest<CreatePairingSessionRequest>(data, size);
    tryRequest<DestroyPairingSessionRequest>(data, size);
    tryRequest<GetPairingSessionRequest>(data, size);
    tryRequest<JoinPairingSessionRequest>(data, size);
    tryRequest<LeavePairingSessionRequest>(data, size);
    tryRequest<TavrinLookupRequest>(data, size);
    tryAnswer<CreatePairingSessionResponse>(data, size);
    tryAnswer<DestroyPairingSessionResponse>(data, size);
    tryAnswer<GetPairingSessionResponse>(data, size);
    tryAnswer<JoinPairingSessionResponse>(data, size);
    tryAnswer<LeavePairingSessionResponse>(data, size);
    tryAnswer<TavrinLookupResponse>(data, size);
    {
        PairingParticipantListEntryReader reader;
        feed(&reader, data, size);
        PairingParticipantListEntry entry;
        if (reader.getEntry(&entry)) {
            checkWritten([&](TextBuffer<char>* out) {
                writePairingParticipantListHeader(out);
                writePairingParticipantListEntry(out, &entry);
                writePairingParticipantListFooter(out);
            });
        }
    }
    {
        PairingSessionReader reader;
        feed(&reader, data, size);
        PairingSession session;
        if (reader.getEntry(&session)) {
            checkWritten([&](TextBuffer<char>* out) { writePairingSession(out, &session); });
        }
    }
    return 0;
}
