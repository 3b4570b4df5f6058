// The requests that change meetrooms: create, edit and destroy a meetroom, add and remove a
// member. Each is an IQ set to the management server whose answer reaches the caller's result
// handler.
//
// How to use:
// 1. createMeetroom(&request, handler, client, server) (or one of the others); false when
//    nothing was sent, and the handler is then never called.
// 2. The handler (may be null: the answer is then only logged) receives exactly one success or
//    failure, on the XMPP receive thread (the IQ clean-up thread after a time-out); it must
//    outlive the request.
// 3. The meetroom list and the member lists (meetroom_list.h, meetroom_member_list.h) show the
//    change once the server publishes it.
#pragma once

#include "protocols/zv_meetroom_messages/meetroom_response_handlers.h"

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class CreateMeetroomResponseHandler
{
public:
    virtual ~CreateMeetroomResponseHandler() = default;
    virtual void success(const ZvMeetroomMessages::MeetroomCreateResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

// The result handlers of the requests whose answer is empty.
class EditMeetroomResponseHandler
{
public:
    virtual ~EditMeetroomResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class DestroyMeetroomResponseHandler
{
public:
    virtual ~DestroyMeetroomResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class MeetroomMemberAddResponseHandler
{
public:
    virtual ~MeetroomMemberAddResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class MeetroomMemberRemoveResponseHandler
{
public:
    virtual ~MeetroomMemberRemoveResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

// The requester of a create: reports the new meetroom's GUID, then deletes itself.
class MeetroomCreater : public ZvMeetroomMessages::MeetroomCreateResponseHandler
{
public:
    explicit MeetroomCreater(CreateMeetroomResponseHandler* handler) : m_handler(handler) {}
    void gotResponse() override;

private:
    CreateMeetroomResponseHandler* m_handler;
};

// The requester of a request with an empty answer: logs the outcome with the request's words,
// calls the handler, then deletes itself.
template <typename MessageHandler, typename Response, typename ResultHandler>
class MeetroomEmptyAnswerRequester : public MessageHandler
{
public:
    MeetroomEmptyAnswerRequester(ResultHandler* handler, const char* words)
        : m_handler(handler), m_words(words)
    {
    }
    void gotResponse() override;

private:
    ResultHandler* m_handler;
    const char* m_words; // "Edit meetroom", ...
};

typedef MeetroomEmptyAnswerRequester<ZvMeetroomMessages::MeetroomEditResponseHandler,
                                     ZvMeetroomMessages::MeetroomEditResponse,
                                     EditMeetroomResponseHandler>
    MeetroomEditor;
typedef MeetroomEmptyAnswerRequester<ZvMeetroomMessages::MeetroomDestroyResponseHandler,
                                     ZvMeetroomMessages::MeetroomDestroyResponse,
                                     DestroyMeetroomResponseHandler>
    MeetroomDestroyer;
typedef MeetroomEmptyAnswerRequester<ZvMeetroomMessages::AddMeetroomMemberResponseHandler,
                                     ZvMeetroomMessages::AddMeetroomMemberResponse,
                                     MeetroomMemberAddResponseHandler>
    MeetroomMemberAdder;
typedef MeetroomEmptyAnswerRequester<ZvMeetroomMessages::RemoveMeetroomMemberResponseHandler,
                                     ZvMeetroomMessages::RemoveMeetroomMemberResponse,
                                     MeetroomMemberRemoveResponseHandler>
    MeetroomMemberRemover;

bool createMeetroom(const ZvMeetroomMessages::MeetroomCreateRequest* request,
                    CreateMeetroomResponseHandler* handler, ::Xmpp::CommonInterface* client,
                    const char* server);
bool editMeetroom(const ZvMeetroomMessages::MeetroomEditRequest* request,
                  EditMeetroomResponseHandler* handler, ::Xmpp::CommonInterface* client,
                  const char* server);
bool destroyMeetroom(const ZvGuid* meetroom, DestroyMeetroomResponseHandler* handler,
                     ::Xmpp::CommonInterface* client, const char* server);
// The member's JID is cut to 255 characters; a null JID sends nothing.
bool addMeetroomMember(const ZvGuid* meetroom, const char* jid,
                       MeetroomMemberAddResponseHandler* handler, ::Xmpp::CommonInterface* client,
                       const char* server);
bool removeMeetroomMember(const ZvGuid* meetroom, const char* jid,
                          MeetroomMemberRemoveResponseHandler* handler,
                          ::Xmpp::CommonInterface* client, const char* server);

} // namespace ZvControl
} // namespace ClientCore
