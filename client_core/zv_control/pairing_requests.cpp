#include "client_core/zv_control/pairing_requests.h"

#include "client_core/zv_control/control_request.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"

namespace ClientCore {
namespace ZvControl {

using namespace ZvTavrinMessages;

// Per operation: the answer's record, the handler, the console lines and how success is told.

template <> struct PairingOperation<TavrinLookupRequest>
{
    typedef TavrinLookupResponse Response;
    typedef TavrinLookupResponseHandler Handler;
    static constexpr const char* failureText = "Tavrin lookup failed\n";
    static void succeed(Handler* handler, const Response& response)
    {
        zv_printf("Tavrin lookup succeeded with JID %s\n", response.m_jid.c_str());
        if (handler)
            handler->success(&response);
    }
};

template <> struct PairingOperation<GetPairingSessionRequest>
{
    typedef GetPairingSessionResponse Response;
    typedef GetPairingSessionResponseHandler Handler;
    static constexpr const char* failureText = "Get pairing session failed\n";
    static void succeed(Handler* handler, const Response& response)
    {
        zv_printf("Get pairing session succeeded with GUID %G\n", &response.m_pairing);
        if (handler)
            handler->success(&response);
    }
};

template <> struct PairingOperation<CreatePairingSessionRequest>
{
    typedef CreatePairingSessionResponse Response;
    typedef CreatePairingSessionResponseHandler Handler;
    static constexpr const char* failureText = "Create pairing session failed\n";
    static void succeed(Handler* handler, const Response& response)
    {
        zv_printf("Create pairing session succeeded with GUID %G\n", &response.m_pairing);
        if (handler)
            handler->success(&response);
    }
};

// The three operations whose answer is empty; Operation names the texts.
template <typename Operation, typename Res, typename H> struct EmptyAnswerOperation
{
    typedef Res Response;
    typedef H Handler;
    static void succeed(Handler* handler, const Response&)
    {
        zv_printf("%s", Operation::successText);
        if (handler)
            handler->success();
    }
};

template <>
struct PairingOperation<JoinPairingSessionRequest>
    : EmptyAnswerOperation<PairingOperation<JoinPairingSessionRequest>, JoinPairingSessionResponse,
                           JoinPairingSessionResponseHandler>
{
    static constexpr const char* successText = "Join pairing session succeeded\n";
    static constexpr const char* failureText = "Join pairing session failed\n";
};

template <>
struct PairingOperation<LeavePairingSessionRequest>
    : EmptyAnswerOperation<PairingOperation<LeavePairingSessionRequest>,
                           LeavePairingSessionResponse, LeavePairingSessionResponseHandler>
{
    static constexpr const char* successText = "Leave pairing session succeeded\n";
    static constexpr const char* failureText = "Leave pairing session failed\n";
};

template <>
struct PairingOperation<DestroyPairingSessionRequest>
    : EmptyAnswerOperation<PairingOperation<DestroyPairingSessionRequest>,
                           DestroyPairingSessionResponse, DestroyPairingSessionResponseHandler>
{
    static constexpr const char* successText = "Destroy pairing session succeeded\n";
    static constexpr const char* failureText = "Destroy pairing session failed\n";
};

template <typename Request> void PairingRequester<Request>::gotResponse()
{
    typedef PairingOperation<Request> Operation;
    // The record is copied out of the handler part (strings included) before anything is told.
    typename Operation::Response response = typename Operation::Response();
    const ::Xmpp::ERROR_CONDITION condition = this->getResponse(&response);
    if (condition != ::Xmpp::ERROR_CONDITION_NONE) {
        zv_printf("%s", Operation::failureText);
        if (m_handler)
            m_handler->failure(condition);
    } else {
        Operation::succeed(m_handler, response);
    }
    delete this;
}

namespace {

template <typename Request>
bool sendPairingRequest(const Request* request,
                        typename PairingOperation<Request>::Handler* handler,
                        ::Xmpp::CommonInterface* client, const char* server)
{
    char space[512];
    TextBuffer<char> buffer(space, sizeof(space));
    writeRequest(&buffer, request);
    PairingRequester<Request>* requester = new PairingRequester<Request>(handler);
    if (sendControlRequest(client, server, ::Xmpp::IQ_TYPE_SET, buffer, requester))
        return true;
    delete requester;
    return false;
}

} // namespace

bool sendTavrinLookup(const TavrinLookupRequest* request, TavrinLookupResponseHandler* handler,
                      ::Xmpp::CommonInterface* client, const char* server)
{
    return sendPairingRequest(request, handler, client, server);
}

bool sendTavrinGetPairing(const GetPairingSessionRequest* request,
                          GetPairingSessionResponseHandler* handler,
                          ::Xmpp::CommonInterface* client, const char* server)
{
    return sendPairingRequest(request, handler, client, server);
}

bool sendTavrinCreatePairing(const CreatePairingSessionRequest* request,
                             CreatePairingSessionResponseHandler* handler,
                             ::Xmpp::CommonInterface* client, const char* server)
{
    return sendPairingRequest(request, handler, client, server);
}

bool sendTavrinJoinPairing(const JoinPairingSessionRequest* request,
                           JoinPairingSessionResponseHandler* handler,
                           ::Xmpp::CommonInterface* client, const char* server)
{
    return sendPairingRequest(request, handler, client, server);
}

bool sendTavrinLeavePairing(const LeavePairingSessionRequest* request,
                            LeavePairingSessionResponseHandler* handler,
                            ::Xmpp::CommonInterface* client, const char* server)
{
    return sendPairingRequest(request, handler, client, server);
}

bool sendTavrinDestroyPairing(const DestroyPairingSessionRequest* request,
                              DestroyPairingSessionResponseHandler* handler,
                              ::Xmpp::CommonInterface* client, const char* server)
{
    return sendPairingRequest(request, handler, client, server);
}

TavrinListInterface* createTavrinList(TavrinListEventHandler*, ::Xmpp::CommonInterface*)
{
    return nullptr;
}

template class PairingRequester<TavrinLookupRequest>;
template class PairingRequester<GetPairingSessionRequest>;
template class PairingRequester<CreatePairingSessionRequest>;
template class PairingRequester<JoinPairingSessionRequest>;
template class PairingRequester<LeavePairingSessionRequest>;
template class PairingRequester<DestroyPairingSessionRequest>;

} // namespace ZvControl
} // namespace ClientCore
