// The pairing requests: looking a room device (a tavrin) up by its numeric id or its JID, and
// getting, creating, joining, leaving and destroying the pairing session that binds a device to
// a meetroom. The device list is not kept by the client (createTavrinList makes nothing).
//
// How to use (the client-core models do this):
// 1. Fill the request record (protocols/zv_tavrin_messages/tavrin_messages.h) and call the
//    operation with a result handler (may be null), the client and the server's JID; false when
//    nothing was sent (the handler is then never called).
// 2. The handler receives exactly one success or failure: on the XMPP receive thread, or on the
//    IQ clean-up thread after a time-out or a lost connection. It must outlive the request; the
//    record handed to success lives only during the call.
// Every request goes out as an IQ set.
#pragma once

#include "protocols/zv_tavrin_messages/tavrin_response_handlers.h"

#include <string>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

// Result handlers, implemented by the models.

class TavrinLookupResponseHandler
{
public:
    virtual ~TavrinLookupResponseHandler() = default;
    virtual void success(const ZvTavrinMessages::TavrinLookupResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class GetPairingSessionResponseHandler
{
public:
    virtual ~GetPairingSessionResponseHandler() = default;
    virtual void success(const ZvTavrinMessages::GetPairingSessionResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class CreatePairingSessionResponseHandler
{
public:
    virtual ~CreatePairingSessionResponseHandler() = default;
    virtual void success(const ZvTavrinMessages::CreatePairingSessionResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class JoinPairingSessionResponseHandler
{
public:
    virtual ~JoinPairingSessionResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class LeavePairingSessionResponseHandler
{
public:
    virtual ~LeavePairingSessionResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class DestroyPairingSessionResponseHandler
{
public:
    virtual ~DestroyPairingSessionResponseHandler() = default;
    virtual void success() = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

// One requester per request in flight: it reads the answer, prints the operation's console
// line, calls the caller's handler and deletes itself. Request is the request record; the
// answer's record and the handler follow from it (pairing_requests.cpp).
template <typename Request> struct PairingOperation;

template <typename Request>
class PairingRequester
    : public ZvTavrinMessages::ResponseHandler<typename PairingOperation<Request>::Response>
{
public:
    typedef typename PairingOperation<Request>::Handler Handler;
    explicit PairingRequester(Handler* handler) : m_handler(handler) {}
    void gotResponse() override;

private:
    Handler* m_handler;
};

typedef PairingRequester<ZvTavrinMessages::TavrinLookupRequest> TavrinLookup;
typedef PairingRequester<ZvTavrinMessages::GetPairingSessionRequest> GetPairing;
typedef PairingRequester<ZvTavrinMessages::CreatePairingSessionRequest> CreatePairing;
typedef PairingRequester<ZvTavrinMessages::JoinPairingSessionRequest> JoinPairing;
typedef PairingRequester<ZvTavrinMessages::LeavePairingSessionRequest> LeavePairing;
typedef PairingRequester<ZvTavrinMessages::DestroyPairingSessionRequest> DestroyPairing;

// The operations. A request whose strings do not fit the 512-byte message is not sent.
bool sendTavrinLookup(const ZvTavrinMessages::TavrinLookupRequest* request,
                      TavrinLookupResponseHandler* handler, ::Xmpp::CommonInterface* client,
                      const char* server);
bool sendTavrinGetPairing(const ZvTavrinMessages::GetPairingSessionRequest* request,
                          GetPairingSessionResponseHandler* handler,
                          ::Xmpp::CommonInterface* client, const char* server);
bool sendTavrinCreatePairing(const ZvTavrinMessages::CreatePairingSessionRequest* request,
                             CreatePairingSessionResponseHandler* handler,
                             ::Xmpp::CommonInterface* client, const char* server);
bool sendTavrinJoinPairing(const ZvTavrinMessages::JoinPairingSessionRequest* request,
                           JoinPairingSessionResponseHandler* handler,
                           ::Xmpp::CommonInterface* client, const char* server);
bool sendTavrinLeavePairing(const ZvTavrinMessages::LeavePairingSessionRequest* request,
                            LeavePairingSessionResponseHandler* handler,
                            ::Xmpp::CommonInterface* client, const char* server);
bool sendTavrinDestroyPairing(const ZvTavrinMessages::DestroyPairingSessionRequest* request,
                              DestroyPairingSessionResponseHandler* handler,
                              ::Xmpp::CommonInterface* client, const char* server);

// The device list: the client keeps none. The interfaces exist for the models, which implement
// the handler; it is never called.
class TavrinListInterface;
// One device of the list, as a replacement list receiver would report it.
class TavrinListEntryInterface
{
public:
    virtual ~TavrinListEntryInterface() = default;
    virtual std::string getName() const = 0;
    virtual std::string getJid() const = 0;
};

class TavrinListEventHandler
{
public:
    virtual ~TavrinListEventHandler() = default;
    virtual void tavrinListServerChanged(const char* server) = 0;
    virtual void tavrinAdded(const TavrinListEntryInterface* entry) = 0;
    virtual void tavrinRemoved(const TavrinListEntryInterface* entry) = 0;
    virtual void tavrinModified(const TavrinListEntryInterface* entry) = 0;
};

// Makes nothing: always null.
TavrinListInterface* createTavrinList(TavrinListEventHandler* handler,
                                      ::Xmpp::CommonInterface* client);

} // namespace ZvControl
} // namespace ClientCore
