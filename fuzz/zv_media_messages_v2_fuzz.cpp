// Feeds arbitrary bytes as one payload to every reader of ZvMediaMessagesV2; whatever a reader
// accepts is written again, and the writer's output must be well-formed XML that the same reader
// accepts again. Session descriptions read are freed (the leak checker watches).
#include "common/session_description/session_description.h"
#include "common/text_utils/text_writer.h"
#include "common/xml/xml_parser.h"
#include "protocols/jingle/jingle_session_description_reader.h"
#include "protocols/zv_media_messages_v2/media_v2_session_messages.h"
#include "protocols/zv_media_messages_v2/media_v2_stream_messages.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace ZvMediaMessagesV2;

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

bool feed(Xml::XmlParserClient* client, const char* data, size_t size)
{
    Xml::XmlParser parser;
    parser.setClient(client);
    return parser.parse(data, size, true, nullptr, nullptr);
}

template <typename Record> void release(Record*) {}
void release(SessionOffer* offer)
{
    SessionDescription::free(offer->m_offer.m_sessionDescription);
}
void release(SessionAnswer* answer)
{
    SessionDescription::free(answer->m_answer.m_sessionDescription);
}

Xmpp::Jingle::SessionDescriptionReader descriptionReader;

// Readers of each kind, made afresh for every input.
StreamAdvertisementReader* make(StreamAdvertisementReader*)
{
    return new StreamAdvertisementReader();
}
StreamSelectionReader* make(StreamSelectionReader*)
{
    return new StreamSelectionReader();
}
BackChannelStreamAdvertisementReader* make(BackChannelStreamAdvertisementReader*)
{
    return new BackChannelStreamAdvertisementReader();
}
BackChannelStreamSelectionReader* make(BackChannelStreamSelectionReader*)
{
    return new BackChannelStreamSelectionReader();
}
SessionOfferReader* make(SessionOfferReader*)
{
    return new SessionOfferReader(&descriptionReader);
}
SessionAnswerReader* make(SessionAnswerReader*)
{
    return new SessionAnswerReader(&descriptionReader);
}

bool get(StreamAdvertisementReader* r, StreamAdvertisement* record)
{
    return r->getAdvertisement(record);
}
bool get(StreamSelectionReader* r, StreamSelection* record)
{
    return r->getSelection(record);
}
bool get(BackChannelStreamAdvertisementReader* r, BackChannelStreamAdvertisement* record)
{
    return r->get(record);
}
bool get(BackChannelStreamSelectionReader* r, BackChannelStreamSelection* record)
{
    return r->get(record);
}
bool get(SessionOfferReader* r, SessionOffer* record)
{
    return r->getSessionOffer(record);
}
bool get(SessionAnswerReader* r, SessionAnswer* record)
{
    return r->getSessionAnswer(record);
}

template <typename Reader, typename Record>
void tryReader(const char* data, size_t size, void (*writer)(TextBuffer<char>*, const Record*))
{
    Reader* reader = make(static_cast<Reader*>(nullptr));
    feed(reader, data, size);
    Record record{};
    bool accepted = get(reader, &record);
    delete reader;
    if (!accepted) {
        return;
    }
    static std::vector<char> out(1 << 17);
    TextBuffer<char> buffer(out.data(), unsigned(out.size()));
    writer(&buffer, &record);
    release(&record);
    if (buffer.getLength() != buffer.getRequestedLength()) {
        return;
    }
    Ignore ignore;
    if (!feed(&ignore, buffer.getBuffer(), buffer.getLength())) {
        std::abort(); // a writer produced XML that does not parse
    }
    Reader* again = make(static_cast<Reader*>(nullptr));
    feed(again, buffer.getBuffer(), buffer.getLength());
    Record second{};
    if (!get(again, &second)) {
        std::abort(); // what was accepted once, written again, must be accepted
    }
    release(&second);
    delete again;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const char* data = reinterpret_cast<const char*>(bytes);
    tryReader<StreamAdvertisementReader>(data, size, writeStreamAdvertisement);
    tryReader<StreamSelectionReader>(data, size, writeStreamSelection);
    tryReader<BackChannelStreamAdvertisementReader>(data, size,
                                                    writeBackChannelStreamAdvertisement);
    tryReader<BackChannelStreamSelectionReader>(data, size, writeBackChannelStreamSelection);
    tryReader<SessionOfferReader>(data, size, writeSessionOffer);
    tryReader<SessionAnswerReader>(data, size, writeSessionAnswer);
    return 0;
}
