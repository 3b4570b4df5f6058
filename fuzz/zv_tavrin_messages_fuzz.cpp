// Feeds arbitrary bytes as one payload to every reader and answer handler of ZvTavrinMessages
// (pairing); whatever a reader accepts is written again, and the writer's output must be
// well-formed XML.
#include "common/text_utils/text_writer.h"
#include "common/xml/xml_parser.h"
#include "protocols/zv_tavrin_messages/tavrin_messages.h"
#include "protocols/zv_tavrin_messages/tavrin_response_handlers.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace ZvTavrinMessages;

namespace {

class Ignore : public Xml::XmlParserClient
{
public:
    void elementStart(const char*, unsigned long, const char*, unsigned long,
                      const ElementAttribute*, unsigned int) override
    {
    }
    void payloadComplete() override {}
    void payloadAborted() override {}
};

void feed(Xml::XmlParserClient* client, const uint8_t* data, size_t size)
{
    Xml::XmlParser parser;
    parser.setClient(client);
    parser.parse(reinterpret_cast<const char*>(data), size, true, nullptr, nullptr);
}

template <typename Write> void rewriteWith(Write write)
{
    static std::vector<char> data(1 << 16);
    TextBuffer<char> buffer(data.data(), unsigned(data.size()));
    write(&buffer);
    if (buffer.getLength() == 0 || buffer.getLength() != buffer.getRequestedLength()) {
        return;
    }
    Ignore ignore;
    Xml::XmlParser parser;
    parser.setClient(&ignore);
    if (!parser.parse(buffer.getBuffer(), buffer.getLength(), true, nullptr, nullptr)) {
        std::abort(); // a writer produced XML that does not parse
    }
}

template <typename Request> void tryRequest(const uint8_t* data, size_t size)
{
    RequestReader<Request> reader;
    feed(&reader, data, size);
    Request request{};
    if (reader.getRequest(&request)) {
        rewriteWith([&](TextBuffer<char>* out) { writeRequest(out, &request); });
    }
}

template <typename Response> class Ended : public ResponseHandler<Response>
{
public:
    void gotResponse() override {}
};

template <typename Response> void tryAnswer(const uint8_t* data, size_t size)
{
    Ended<Response> handler;
    handler.resultReceived(nullptr);
    feed(&handler, data, size);
    Response response{};
    if (handler.getResponse(&response) == Xmpp::ERROR_CONDITION_NONE) {
        rewriteWith([&](TextBuffer<char>* out) { writeResponse(out, &response); });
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
            rewriteWith([&](TextBuffer<char>* out) {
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
            rewriteWith([&](TextBuffer<char>* out) { writePairingSession(out, &session); });
        }
    }
    return 0;
}
