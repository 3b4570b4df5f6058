#include "client_core/zv_control/client_core_zv_control_media_control.h"

#include "client_core/media/media_services.h"
#include "client_core/zv_control/client_core_zv_control_media_sessions.h"
#include "client_core/zv_control/client_core_zv_control_result_requester.h"
#include "client_core/zv_control/control_request.h"
#include "common/session_description/session_description.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "protocols/jingle/jingle_session_description_reader.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_media_messages/media_response_handlers.h"
#include "protocols/zv_media_messages_v2/media_v2_response_handlers.h"

#include <string>
#include <vector>

namespace ClientCore {
namespace ZvControl {

namespace {

// The answer to an offer: the result handler hears of it once, then the requester goes.
template <typename Base> class OfferRequester : public Base
{
public:
    explicit OfferRequester(SessionOfferResponseHandler* handler) : m_handler(handler) {}
    void gotResponse() override
    {
        if (m_handler) {
            ZvMediaMessagesV2::SessionOfferResponse response;
            ::Xmpp::ERROR_CONDITION condition = this->m_condition;
            if (condition != ::Xmpp::ERROR_CONDITION_NONE)
                m_handler->failure(condition);
            else
                m_handler->success(&response);
        }
        delete this;
    }

private:
    SessionOfferResponseHandler* m_handler;
};

using SessionOfferer = OfferRequester<ZvMediaMessages::SessionOfferResponseHandler>;
using SessionOffererV2 = OfferRequester<ZvMediaMessagesV2::SessionOfferResponseHandler>;

// Requests whose answer nobody waits for.
class UnansweredRequester
    : public ZvMediaMessages::EmptyAnswerResponseHandler<ZvMediaMessages::DtmfDataResponse>
{
public:
    void gotResponse() override { delete this; }
};

bool sendUnanswered(const TextBuffer<char>& buffer, ::Xmpp::CommonInterface* client, const char* to)
{
    UnansweredRequester* requester = new UnansweredRequester();
    if (!sendControlRequest(client, to, ::Xmpp::IQ_TYPE_SET, buffer, requester)) {
        delete requester;
        return false;
    }
    return true;
}

} // namespace

namespace {

const char* const ADVERTISE_FAILED = "Client stream advertisement failed\n";
const char* const ADVERTISE_SUCCEEDED = "Client stream advertisement succeeded\n";
const char* const SELECTION_FAILED = "Stream selection failed\n";
const char* const SELECTION_SUCCEEDED = "Stream selection succeeded\n";

using StreamAdvertiseRequester =
    ResultRequester<ZvMediaMessages::ClientStreamAdvertisementResponseHandler,
                    ZvMediaMessages::ClientStreamAdvertisementResponse,
                    AdvertiseMediaResponseHandler>;
using StreamSelectionRequester =
    ResultRequester<ZvMediaMessages::StreamSelectionResponseHandler,
                    ZvMediaMessages::StreamSelectionResponse, RequestMediaResponseHandler>;
using StreamConfigurationRequester =
    ResultRequester<ZvMediaMessages::StreamConfigurationResponseHandler,
                    ZvMediaMessages::StreamConfigurationResponse, ConfigureMediaResponseHandler>;

enum { STREAM_REQUEST_SIZE = 8192 };

} // namespace

bool advertiseMedia(const ZvMediaMessages::ClientStreamAdvertisement* advertisement,
                    AdvertiseMediaResponseHandler* handler, ::Xmpp::CommonInterface* client,
                    const char* to)
{
    std::vector<char> space(STREAM_REQUEST_SIZE);
    TextBuffer<char> buffer(space.data(), STREAM_REQUEST_SIZE);
    ZvMediaMessages::writeClientStreamAdvertisement(&buffer, advertisement);
    return sendWithRequester(
        buffer, new StreamAdvertiseRequester(handler, ADVERTISE_FAILED, ADVERTISE_SUCCEEDED),
        client, to);
}

bool advertiseMediaV2(const ZvMediaMessagesV2::StreamAdvertisement* advertisement,
                      AdvertiseMediaResponseHandler* handler, ::Xmpp::CommonInterface* client,
                      const char* to)
{
    std::vector<char> space(STREAM_REQUEST_SIZE);
    TextBuffer<char> buffer(space.data(), STREAM_REQUEST_SIZE);
    ZvMediaMessagesV2::writeStreamAdvertisement(&buffer, advertisement);
    return sendWithRequester(
        buffer, new StreamAdvertiseRequester(handler, ADVERTISE_FAILED, ADVERTISE_SUCCEEDED),
        client, to);
}

bool backChannelAdvertise(const ZvMediaMessagesV2::BackChannelStreamAdvertisement* advertisement,
                          AdvertiseMediaResponseHandler* handler, ::Xmpp::CommonInterface* client,
                          const char* to)
{
    std::vector<char> space(STREAM_REQUEST_SIZE);
    TextBuffer<char> buffer(space.data(), STREAM_REQUEST_SIZE);
    ZvMediaMessagesV2::writeBackChannelStreamAdvertisement(&buffer, advertisement);
    return sendWithRequester(
        buffer, new StreamAdvertiseRequester(handler, ADVERTISE_FAILED, ADVERTISE_SUCCEEDED),
        client, to);
}

bool requestMedia(const ZvMediaMessages::StreamSelection* selection,
                  RequestMediaResponseHandler* handler, ::Xmpp::CommonInterface* client,
                  const char* to)
{
    std::vector<char> space(STREAM_REQUEST_SIZE);
    TextBuffer<char> buffer(space.data(), STREAM_REQUEST_SIZE);
    ZvMediaMessages::writeStreamSelection(&buffer, selection);
    return sendWithRequester(
        buffer, new StreamSelectionRequester(handler, SELECTION_FAILED, SELECTION_SUCCEEDED),
        client, to);
}

bool requestMediaV2(const ZvMediaMessagesV2::StreamSelection* selection,
                    RequestMediaResponseHandler* handler, ::Xmpp::CommonInterface* client,
                    const char* to)
{
    std::vector<char> space(STREAM_REQUEST_SIZE);
    TextBuffer<char> buffer(space.data(), STREAM_REQUEST_SIZE);
    ZvMediaMessagesV2::writeStreamSelection(&buffer, selection);
    return sendWithRequester(
        buffer, new StreamSelectionRequester(handler, SELECTION_FAILED, SELECTION_SUCCEEDED),
        client, to);
}

bool configureMedia(const ZvMediaMessages::StreamConfiguration* configuration,
                    ConfigureMediaResponseHandler* handler, ::Xmpp::CommonInterface* client,
                    const char* to)
{
    std::vector<char> space(STREAM_REQUEST_SIZE);
    TextBuffer<char> buffer(space.data(), STREAM_REQUEST_SIZE);
    ZvMediaMessages::writeStreamConfiguration(&buffer, configuration);
    return sendWithRequester(buffer, new StreamConfigurationRequester(handler, nullptr, nullptr),
                             client, to);
}

bool offerSession(unsigned version, const ZvMediaMessagesV2::SessionOffer* offer,
                  SessionOfferResponseHandler* handler, ::Xmpp::CommonInterface* client,
                  const char* to)
{
    char space[16384];
    TextBuffer<char> buffer(space, sizeof(space));
    ::Xmpp::IqResponseHandler* requester;
    // A server announcing a later version than 2 gets the newest form the client knows.
    if (version >= 2) {
        ZvMediaMessagesV2::writeSessionOffer(&buffer, offer);
        requester = new SessionOffererV2(handler);
    } else {
        ZvMediaMessages::writeSessionOffer(&buffer, &offer->m_offer, nullptr);
        requester = new SessionOfferer(handler);
    }
    if (!sendControlRequest(client, to, ::Xmpp::IQ_TYPE_SET, buffer, requester)) {
        delete requester;
        return false;
    }
    zv_printf("Session offer for %G sent to %s\n", &offer->m_offer.m_resource, to);
    return true;
}

bool sendSessionStatus(const ZvMediaMessages::MediaSessionStatusRequest* status,
                       ::Xmpp::CommonInterface* client, const char* to)
{
    char space[1024];
    TextBuffer<char> buffer(space, sizeof(space));
    ZvMediaMessages::writeMediaSessionStatusRequest(&buffer, status);
    return sendUnanswered(buffer, client, to);
}

bool sendDtmf(const ZvMediaMessages::DtmfData* dtmf, ::Xmpp::CommonInterface* client,
              const char* to)
{
    char space[1024];
    TextBuffer<char> buffer(space, sizeof(space));
    ZvMediaMessages::writeDtmfData(&buffer, dtmf);
    return sendUnanswered(buffer, client, to);
}

namespace {

// What both request handlers share: the current reader, the request's answer.
struct RequestState
{
    explicit RequestState(::Xmpp::CommonInterface* client) : m_client(client) {}

    void start(Xml::XmlParserClient* reader) { m_current = reader; }
    void bodyData(const char* text, unsigned long length)
    {
        if (m_current)
            m_current->bodyData(text, length);
    }
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength)
    {
        if (m_current)
            m_current->elementEnd(nameSpace, nameSpaceLength, name, nameLength);
    }
    void aborted()
    {
        if (m_current)
            m_current->payloadAborted();
        m_current = nullptr;
    }
    // The payload's end: the reader that took it (its payloadComplete called), or null after
    // answering feature-not-implemented. The current reader is reset.
    Xml::XmlParserClient* complete()
    {
        Xml::XmlParserClient* reader = m_current;
        m_current = nullptr;
        if (!reader) {
            answer(::Xmpp::ERROR_CONDITION_FEATURE_NOT_IMPLEMENTED);
            return nullptr;
        }
        reader->payloadComplete();
        return reader;
    }
    // Answers the IQ being handled: a result for NONE, else an error with the condition.
    void answer(::Xmpp::ERROR_CONDITION condition)
    {
        const char *from = nullptr, *to = nullptr, *id = nullptr;
        unsigned long fromLength = 0, toLength = 0, idLength = 0;
        m_client->getCurrentIq(&from, &fromLength, &to, &toLength, nullptr, &id, &idLength);
        if (condition == ::Xmpp::ERROR_CONDITION_NONE)
            m_client->sendIq(to, toLength, from, fromLength, id, idLength, ::Xmpp::IQ_TYPE_RESULT,
                             "", 0, nullptr, nullptr);
        else
            m_client->sendIqError(to, toLength, from, fromLength, id, idLength, condition);
    }
    std::string sender()
    {
        const char* from = nullptr;
        unsigned long fromLength = 0;
        m_client->getCurrentIq(&from, &fromLength, nullptr, nullptr, nullptr, nullptr, nullptr);
        return from ? std::string(from, fromLength) : std::string();
    }
    // The IQ's answer for an entry point's outcome: no such session is item-not-found.
    static ::Xmpp::ERROR_CONDITION found(bool recorded)
    {
        return recorded ? ::Xmpp::ERROR_CONDITION_NONE : ::Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND;
    }
    // Hands the answer's description to the sessions; the condition of the IQ's answer.
    ::Xmpp::ERROR_CONDITION deliverAnswer(const ZvMediaMessages::SessionAnswer& answer)
    {
        const std::string from = sender();
        if (!serverAnswer(&answer.m_resource, m_client, from.c_str(),
                          answer.m_sessionDescription)) {
            zv_printf("Session answer for %G from %s: no such session\n", &answer.m_resource,
                      from.c_str());
            return ::Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND;
        }
        zv_printf("Session answer for %G from %s\n", &answer.m_resource, from.c_str());
        return ::Xmpp::ERROR_CONDITION_NONE;
    }

    ::Xmpp::CommonInterface* m_client;
    Xml::XmlParserClient* m_current = nullptr;
};

} // namespace

struct MediaMessageHandler::State : RequestState
{
    explicit State(::Xmpp::CommonInterface* client)
        : RequestState(client), m_answerReader(&m_descriptionReader)
    {
    }
    ::Xmpp::Jingle::SessionDescriptionReader m_descriptionReader;
    ZvMediaMessages::SessionAnswerReader m_answerReader;
    ZvMediaMessages::SessionMediaFailureReader m_failureReader;
    ZvMediaMessages::SelectedStreamConfigurationReader m_configurationReader;
    ZvMediaMessages::StreamSelectionReader m_selectionReader{&m_configurationReader};
};

struct MediaMessageV2Handler::State : RequestState
{
    explicit State(::Xmpp::CommonInterface* client)
        : RequestState(client), m_answerReader(&m_descriptionReader)
    {
    }
    ::Xmpp::Jingle::SessionDescriptionReader m_descriptionReader;
    ZvMediaMessagesV2::StreamSelectionReader m_selectionReader;
    ZvMediaMessagesV2::StreamAdvertisementReader m_advertisementReader;
    ZvMediaMessagesV2::BackChannelStreamSelectionReader m_backchannelReader;
    ZvMediaMessagesV2::SessionAnswerReader m_answerReader;
};

MediaMessageHandler::MediaMessageHandler(::Xmpp::CommonInterface* client)
    : m_state(new State(client))
{
}

MediaMessageHandler::~MediaMessageHandler()
{
    delete m_state;
}

void MediaMessageHandler::requestReceived() {}

void MediaMessageHandler::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                       const char* name, unsigned long nameLength,
                                       const ElementAttribute* attributes,
                                       unsigned int attributeCount)
{
    if (!m_state->m_current) {
        if (ZvMediaMessages::SessionAnswerReader::canHandleMessage(nameSpace, nameSpaceLength, name,
                                                                   nameLength))
            m_state->start(&m_state->m_answerReader);
        else if (ZvMediaMessages::StreamSelectionReader::canHandleMessage(
                     nameSpace, nameSpaceLength, name, nameLength))
            m_state->start(&m_state->m_selectionReader);
        else if (ZvMediaMessages::SessionMediaFailureReader::canHandleMessage(
                     nameSpace, nameSpaceLength, name, nameLength))
            m_state->start(&m_state->m_failureReader);
        else
            return;
    }
    m_state->m_current->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                     attributeCount);
}

void MediaMessageHandler::bodyData(const char* text, unsigned long length)
{
    m_state->bodyData(text, length);
}

void MediaMessageHandler::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                     const char* name, unsigned long nameLength)
{
    m_state->elementEnd(nameSpace, nameSpaceLength, name, nameLength);
}

void MediaMessageHandler::payloadComplete()
{
    Xml::XmlParserClient* reader = m_state->complete();
    if (!reader)
        return;
    ::Xmpp::ERROR_CONDITION condition = ::Xmpp::ERROR_CONDITION_BAD_REQUEST;
    if (reader == &m_state->m_answerReader) {
        ZvMediaMessages::SessionAnswer answer{};
        if (m_state->m_answerReader.getSessionAnswer(&answer))
            condition = m_state->deliverAnswer(answer);
    } else if (reader == &m_state->m_selectionReader) {
        ZvMediaMessages::StreamSelection selection;
        ZvMediaMessages::StreamSelection::clear(&selection);
        if (m_state->m_selectionReader.getSelection(&selection))
            condition = m_state->found(serverStreamRequest(&selection.m_source, m_state->m_client,
                                                           m_state->sender().c_str(), &selection));
    } else {
        ZvMediaMessages::SessionMediaFailure failure{};
        if (m_state->m_failureReader.getMediaFailure(&failure))
            condition =
                serverMediaFailure(&failure.m_guid, m_state->m_client, m_state->sender().c_str())
                    ? ::Xmpp::ERROR_CONDITION_NONE
                    : ::Xmpp::ERROR_CONDITION_ITEM_NOT_FOUND;
    }
    m_state->answer(condition);
}

void MediaMessageHandler::payloadAborted()
{
    m_state->aborted();
}

MediaMessageV2Handler::MediaMessageV2Handler(::Xmpp::CommonInterface* client)
    : m_state(new State(client))
{
}

MediaMessageV2Handler::~MediaMessageV2Handler()
{
    delete m_state;
}

void MediaMessageV2Handler::requestReceived() {}

void MediaMessageV2Handler::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                         const char* name, unsigned long nameLength,
                                         const ElementAttribute* attributes,
                                         unsigned int attributeCount)
{
    if (!m_state->m_current) {
        if (ZvMediaMessagesV2::StreamSelectionReader::canHandleMessage(nameSpace, nameSpaceLength,
                                                                       name, nameLength))
            m_state->start(&m_state->m_selectionReader);
        else if (ZvMediaMessagesV2::StreamAdvertisementReader::canHandleMessage(
                     nameSpace, nameSpaceLength, name, nameLength))
            m_state->start(&m_state->m_advertisementReader);
        else if (ZvMediaMessagesV2::BackChannelStreamSelectionReader::canHandleMessage(
                     nameSpace, nameSpaceLength, name, nameLength))
            m_state->start(&m_state->m_backchannelReader);
        else if (ZvMediaMessagesV2::SessionAnswerReader::canHandleMessage(
                     nameSpace, nameSpaceLength, name, nameLength))
            m_state->start(&m_state->m_answerReader);
        else
            return;
    }
    m_state->m_current->elementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                                     attributeCount);
}

void MediaMessageV2Handler::bodyData(const char* text, unsigned long length)
{
    m_state->bodyData(text, length);
}

void MediaMessageV2Handler::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                       const char* name, unsigned long nameLength)
{
    m_state->elementEnd(nameSpace, nameSpaceLength, name, nameLength);
}

void MediaMessageV2Handler::payloadComplete()
{
    Xml::XmlParserClient* reader = m_state->complete();
    if (!reader)
        return;
    ::Xmpp::ERROR_CONDITION condition = ::Xmpp::ERROR_CONDITION_BAD_REQUEST;
    const std::string sender = m_state->sender();
    ::Xmpp::CommonInterface* client = m_state->m_client;
    if (reader == &m_state->m_selectionReader) {
        ZvMediaMessagesV2::StreamSelection selection;
        if (m_state->m_selectionReader.getSelection(&selection))
            condition = m_state->found(
                serverStreamRequestV2(&selection.m_call, client, sender.c_str(), &selection));
    } else if (reader == &m_state->m_advertisementReader) {
        ZvMediaMessagesV2::StreamAdvertisement advertisement{};
        if (m_state->m_advertisementReader.getAdvertisement(&advertisement))
            condition = m_state->found(serverStreamAdvertisementV2(&advertisement.m_call, client,
                                                                   sender.c_str(), &advertisement));
    } else if (reader == &m_state->m_backchannelReader) {
        ZvMediaMessagesV2::BackChannelStreamSelection selection{};
        if (m_state->m_backchannelReader.get(&selection))
            condition = m_state->found(serverBackChannelStreamRequestV2(
                &selection.m_call, client, sender.c_str(), &selection));
    } else {
        ZvMediaMessagesV2::SessionAnswer answer{};
        if (m_state->m_answerReader.getSessionAnswer(&answer))
            condition = m_state->deliverAnswer(answer.m_answer);
    }
    m_state->answer(condition);
}

void MediaMessageV2Handler::payloadAborted()
{
    m_state->aborted();
}

} // namespace ZvControl
} // namespace ClientCore
