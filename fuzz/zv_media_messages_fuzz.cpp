// Feeds arbitrary bytes as one payload to every reader of ZvMediaMessages; whatever a reader
// accepts is written again, the writer's output must be well-formed XML and must be accepted
// again by the same reader. Session descriptions read are freed (the leak checker watches).
#include "common/session_description/session_description.h"
#include "common/text_utils/text_writer.h"
#include "common/xml/xml_parser.h"
#include "protocols/jingle/jingle_session_description_reader.h"
#include "protocols/zv_media_messages/media_session_messages.h"
#include "protocols/zv_media_messages/media_stream_messages.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace ZvMediaMessages;

namespace {

bool feed(Xml::XmlParserClient* client, const char* data, size_t size)
{
    Xml::XmlParser parser;
    parser.setClient(client);
    return parser.parse(data, size, true, nullptr, nullptr);
}

// Writes a record a reader produced; the output must parse (abort otherwise).
std::string rewrite(const std::function<void(TextBuffer<char>*)>& writer)
{
    static std::vector<char> data(1 << 17);
    TextBuffer<char> buffer(data.data(), unsigned(data.size()));
    writer(&buffer);
    if (buffer.getLength() != buffer.getRequestedLength()) {
        return std::string();
    }
    std::string xml(buffer.getBuffer(), buffer.getLength());
    struct Ignore : Xml::XmlParserClient
    {
        void elementStart(const char*, unsigned long, const char*, unsigned long,
                          const ElementAttribute*, unsigned int) override
        {
        }
        void payloadComplete() override {}
        void payloadAborted() override {}
    } ignore;
    if (!feed(&ignore, xml.data(), xml.size())) {
        std::abort(); // a writer produced XML that does not parse
    }
    return xml;
}

// Records that own what a reader handed over give it back.
template <typename Record> void release(Record*) {}
void release(SessionOffer* offer)
{
    SessionDescription::free(offer->m_sessionDescription);
}
void release(SessionAnswer* answer)
{
    SessionDescription::free(answer->m_sessionDescription);
}

// Reads with a fresh reader from make(); what it accepts is written and must read again.
template <typename Reader, typename Record, typename Make, typename Get, typename Write>
void tryReader(const char* data, size_t size, Make make, Get get, Write write)
{
    Reader* reader = make();
    feed(reader, data, size);
    Record record{};
    bool accepted = get(reader, &record);
    delete reader;
    if (!accepted) {
        return;
    }
    std::string xml = rewrite([&](TextBuffer<char>* out) { write(out, &record); });
    release(&record);
    if (!xml.empty()) {
        Reader* again = make();
        feed(again, xml.data(), xml.size());
        Record second{};
        if (!get(again, &second)) {
            std::abort(); // what was accepted once, written again, must be accepted
        }
        release(&second);
        delete again;
    }
}

Xmpp::Jingle::SessionDescriptionReader descriptionReader;
SelectedStreamConfigurationReader configurationReader;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const char* data = reinterpret_cast<const char*>(bytes);
    tryReader<SessionOfferReader, SessionOffer>(
        data, size, [] { return new SessionOfferReader(&descriptionReader); },
        [](SessionOfferReader* r, SessionOffer* o) { return r->getSessionOffer(o); },
        [](TextBuffer<char>* out, SessionOffer* o) { writeSessionOffer(out, o, nullptr); });
    tryReader<SessionAnswerReader, SessionAnswer>(
        data, size, [] { return new SessionAnswerReader(&descriptionReader); },
        [](SessionAnswerReader* r, SessionAnswer* a) { return r->getSessionAnswer(a); },
        [](TextBuffer<char>* out, SessionAnswer* a) { writeSessionAnswer(out, a, nullptr); });
    tryReader<SessionMediaFailureReader, SessionMediaFailure>(
        data, size, [] { return new SessionMediaFailureReader(); },
        [](SessionMediaFailureReader* r, SessionMediaFailure* f) { return r->getMediaFailure(f); },
        [](TextBuffer<char>* out, SessionMediaFailure* f) { writeSessionMediaFailure(out, f); });
    tryReader<ClientStreamAdvertisementReader, ClientStreamAdvertisement>(
        data, size, [] { return new ClientStreamAdvertisementReader(); },
        [](ClientStreamAdvertisementReader* r, ClientStreamAdvertisement* a) {
            return r->getAdvertisement(a);
        },
        [](TextBuffer<char>* out, ClientStreamAdvertisement* a) {
            writeClientStreamAdvertisement(out, a);
        });
    tryReader<StreamSelectionReader, StreamSelection>(
        data, size, [] { return new StreamSelectionReader(&configurationReader); },
        [](StreamSelectionReader* r, StreamSelection* s) { return r->getSelection(s); },
        [](TextBuffer<char>* out, StreamSelection* s) { writeStreamSelection(out, s); });
    tryReader<StreamConfigurationReader, StreamConfiguration>(
        data, size, [] { return new StreamConfigurationReader(&configurationReader); },
        [](StreamConfigurationReader* r, StreamConfiguration* c) { return r->getConfiguration(c); },
        [](TextBuffer<char>* out, StreamConfiguration* c) { writeStreamConfiguration(out, c); });
    tryReader<MediaSessionStatusReader, MediaSessionStatusRequest>(
        data, size, [] { return new MediaSessionStatusReader(); },
        [](MediaSessionStatusReader* r, MediaSessionStatusRequest* s) { return r->getStatus(s); },
        [](TextBuffer<char>* out, MediaSessionStatusRequest* s) {
            writeMediaSessionStatusRequest(out, s);
        });
    tryReader<DtmfDataReader, DtmfData>(
        data, size, [] { return new DtmfDataReader(); },
        [](DtmfDataReader* r, DtmfData* d) { return r->getRequest(d); },
        [](TextBuffer<char>* out, DtmfData* d) { writeDtmfData(out, d); });
    return 0;
}
