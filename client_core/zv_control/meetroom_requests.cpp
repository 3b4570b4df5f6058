#include "client_core/zv_control/meetroom_requests.h"

#include "client_core/zv_control/control_request.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"

namespace ClientCore {
namespace ZvControl {

using namespace ZvMeetroomMessages;

namespace {

// Writes the request into a buffer of the given size and sends it as an IQ set with the
// requester, which is deleted again when nothing went out.
template <unsigned SIZE, typename Record, typename Requester>
bool sendMeetroomRequest(void (*write)(TextBuffer<char>*, const Record*), const Record& record,
                         Requester* requester, ::Xmpp::CommonInterface* client, const char* server)
{
    char space[SIZE];
    TextBuffer<char> buffer(space, sizeof(space));
    write(&buffer, &record);
    if (sendControlRequest(client, server, ::Xmpp::IQ_TYPE_SET, buffer, requester))
        return true;
    delete requester;
    return false;
}

template <typename Record> bool fillMember(Record* record, const ZvGuid* meetroom, const char* jid)
{
    if (!jid)
        return false;
    *record = Record();
    record->m_meetroomGuid = *meetroom;
    zv_string_copy(record->m_jid, sizeof(record->m_jid), jid);
    return true;
}

} // namespace

void MeetroomCreater::gotResponse()
{
    MeetroomCreateResponse response = MeetroomCreateResponse();
    const ::Xmpp::ERROR_CONDITION condition = getResponse(&response);
    if (condition != ::Xmpp::ERROR_CONDITION_NONE) {
        zv_printf("Create meetroom failed\n");
        if (m_handler)
            m_handler->failure(condition);
    } else {
        zv_printf("Create meetroom succeeded with GUID %G\n", &response.m_guid);
        if (m_handler)
            m_handler->success(&response);
    }
    delete this;
}

template <typename MessageHandler, typename Response, typename ResultHandler>
void MeetroomEmptyAnswerRequester<MessageHandler, Response, ResultHandler>::gotResponse()
{
    Response response = Response();
    const ::Xmpp::ERROR_CONDITION condition = this->getResponse(&response);
    if (condition != ::Xmpp::ERROR_CONDITION_NONE) {
        zv_printf("%s failed\n", m_words);
        if (m_handler)
            m_handler->failure(condition);
    } else {
        zv_printf("%s succeeded\n", m_words);
        if (m_handler)
            m_handler->success();
    }
    delete this;
}

// Every requester of an empty answer, compiled once here.
template class MeetroomEmptyAnswerRequester<MeetroomEditResponseHandler, MeetroomEditResponse,
                                            EditMeetroomResponseHandler>;
template class MeetroomEmptyAnswerRequester<MeetroomDestroyResponseHandler, MeetroomDestroyResponse,
                                            DestroyMeetroomResponseHandler>;
template class MeetroomEmptyAnswerRequester<
    AddMeetroomMemberResponseHandler, AddMeetroomMemberResponse, MeetroomMemberAddResponseHandler>;
template class MeetroomEmptyAnswerRequester<RemoveMeetroomMemberResponseHandler,
                                            RemoveMeetroomMemberResponse,
                                            MeetroomMemberRemoveResponseHandler>;

bool createMeetroom(const MeetroomCreateRequest* request, CreateMeetroomResponseHandler* handler,
                    ::Xmpp::CommonInterface* client, const char* server)
{
    return sendMeetroomRequest<1024>(writeMeetroomCreateRequest, *request,
                                     new MeetroomCreater(handler), client, server);
}

bool editMeetroom(const MeetroomEditRequest* request, EditMeetroomResponseHandler* handler,
                  ::Xmpp::CommonInterface* client, const char* server)
{
    return sendMeetroomRequest<1024>(writeMeetroomEditRequest, *request,
                                     new MeetroomEditor(handler, "Edit meetroom"), client, server);
}

bool destroyMeetroom(const ZvGuid* meetroom, DestroyMeetroomResponseHandler* handler,
                     ::Xmpp::CommonInterface* client, const char* server)
{
    MeetroomDestroyRequest request;
    request.m_guid = *meetroom;
    return sendMeetroomRequest<512>(writeMeetroomDestroyRequest, request,
                                    new MeetroomDestroyer(handler, "Destroy meetroom"), client,
                                    server);
}

bool addMeetroomMember(const ZvGuid* meetroom, const char* jid,
                       MeetroomMemberAddResponseHandler* handler, ::Xmpp::CommonInterface* client,
                       const char* server)
{
    AddMeetroomMemberRequest request;
    if (!fillMember(&request, meetroom, jid))
        return false;
    return sendMeetroomRequest<512>(writeAddMeetroomMemberRequest, request,
                                    new MeetroomMemberAdder(handler, "Add meetroom member"), client,
                                    server);
}

bool removeMeetroomMember(const ZvGuid* meetroom, const char* jid,
                          MeetroomMemberRemoveResponseHandler* handler,
                          ::Xmpp::CommonInterface* client, const char* server)
{
    RemoveMeetroomMemberRequest request;
    if (!fillMember(&request, meetroom, jid))
        return false;
    return sendMeetroomRequest<512>(writeRemoveMeetroomMemberRequest, request,
                                    new MeetroomMemberRemover(handler, "Remove meetroom member"),
                                    client, server);
}

} // namespace ZvControl
} // namespace ClientCore
