// The requester shapes shared by the conference, schedule, recording and whiteboard operations:
// a heap object that derives from the response handler of its message, holds the caller's
// handler (which may be null) and, at the one gotResponse() of the exchange, prints its line,
// calls the handler and deletes itself.
//
// How to use:
// 1. Declare the requester: class ConferenceDestroyer : public ConditionRequester<
//        ZvManagementClientMessages::ConferenceDestroyResponseHandler,
//        DestroyConferenceResponseHandler> { using ConditionRequester::ConditionRequester; };
//    (RecordRequester where the handler's success takes the answer's record). Inside the
//    class the base's name hides a handler interface of the same name: write ZvControl::Xxx.
// 2. In the operation: fill the record, then writeAndSend<bufferSize>(writer, record,
//    new ConferenceDestroyer(handler), client, server).
// gotResponse runs on the XMPP receive thread, or on the IQ clean-up thread after a time-out.
#pragma once

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/xmpp/xmpp_types.h"

namespace Xmpp {
class CommonInterface;
class IqResponseHandler;
} // namespace Xmpp

namespace ClientCore {
namespace ZvControl {

// The lines a requester prints (through zv_printf, before the handler is called); null prints
// nothing. A success line of a RecordRequester with a GUID field takes that GUID as its one %G.
struct RequesterTexts
{
    const char* failure;
    const char* success;
};

// Prints nothing either way.
extern const RequesterTexts SILENT_REQUESTER_TEXTS;

// Sends the written message as an IQ set; when it does not go out the requester is deleted
// (its handler is never called) and the answer is false.
bool sendOrDelete(::Xmpp::CommonInterface* client, const char* server,
                  const TextBuffer<char>& buffer, ::Xmpp::IqResponseHandler* requester);

// Writes the record with writer into a buffer of Size bytes on the stack and sends it with the
// requester as sendOrDelete does.
template <unsigned Size, typename Record, typename Writer>
bool writeAndSend(Writer writer, const Record& record, ::Xmpp::IqResponseHandler* requester,
                  ::Xmpp::CommonInterface* client, const char* server)
{
    char space[Size];
    TextBuffer<char> buffer(space, sizeof(space));
    writer(&buffer, &record);
    return sendOrDelete(client, server, buffer, requester);
}

// The answer carries nothing for the handler: success() or failure(condition).
template <typename Base, typename Handler> class ConditionRequester : public Base
{
public:
    ConditionRequester(Handler* handler, const RequesterTexts* texts)
        : m_handler(handler), m_texts(texts)
    {
    }

    void gotResponse() override
    {
        // The condition-only answers have no record: the exchange's condition is the answer.
        const ::Xmpp::ERROR_CONDITION condition = this->condition();
        if (condition != ::Xmpp::ERROR_CONDITION_NONE) {
            if (m_texts->failure)
                zv_printf("%s", m_texts->failure);
            if (m_handler)
                m_handler->failure(condition);
        } else {
            if (m_texts->success)
                zv_printf("%s", m_texts->success);
            if (m_handler)
                m_handler->success();
        }
        delete this;
    }

private:
    Handler* m_handler;
    const RequesterTexts* m_texts;
};

// The answer is read into a Response record on the stack, which the handler's success(const
// Response*) sees during the call only. guid names the field the success line prints (null:
// the line has no conversion).
template <typename Base, typename Handler, typename Response> class RecordRequester : public Base
{
public:
    // With a required GUID, a result whose GUID is all zero is a failure (condition 2).
    RecordRequester(Handler* handler, const RequesterTexts* texts, ZvGuid Response::*guid = nullptr,
                    bool guidRequired = false)
        : m_handler(handler), m_texts(texts), m_guid(guid), m_guidRequired(guidRequired)
    {
    }

    void gotResponse() override
    {
        Response response = Response();
        ::Xmpp::ERROR_CONDITION condition = this->getResponse(&response);
        // An empty result passes the message set's check (its GUID stays cleared), but an
        // object without an identity was not made: the answer lacks its GUID.
        if (condition == ::Xmpp::ERROR_CONDITION_NONE && m_guidRequired &&
            zv_guid_null(&(response.*m_guid)))
            condition = ::Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
        if (condition != ::Xmpp::ERROR_CONDITION_NONE) {
            if (m_texts->failure)
                zv_printf("%s", m_texts->failure);
            if (m_handler)
                m_handler->failure(condition);
        } else {
            if (m_texts->success && m_guid)
                zv_printf(m_texts->success, &(response.*m_guid));
            else if (m_texts->success)
                zv_printf("%s", m_texts->success);
            if (m_handler)
                m_handler->success(&response);
        }
        delete this;
    }

private:
    Handler* m_handler;
    const RequesterTexts* m_texts;
    ZvGuid Response::*m_guid;
    bool m_guidRequired;
};

} // namespace ZvControl
} // namespace ClientCore
