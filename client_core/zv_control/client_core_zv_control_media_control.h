// The XMPP edge of the media sessions: the session offer with the answer's hand-back to its
// handler, the session status and DTMF messages, and (media_services.h) the handlers of the
// server's requests in the media and mediav2 namespaces.
//
// How to use: offerSession(version, &offer, handler, client, server); the handler hears
// success or failure once, on the XMPP receive thread ("no response" after the IQ time-out).
// Versions above 2 are written in the version-2 form.
#pragma once

#include "protocols/xmpp/xmpp_types.h"
#include "protocols/zv_media_messages/media_stream_messages.h"
#include "protocols/zv_media_messages_v2/media_v2_session_messages.h"

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {
namespace ZvControl {

class SessionOfferResponseHandler
{
public:
    virtual ~SessionOfferResponseHandler() = default;
    virtual void success(const ZvMediaMessagesV2::SessionOfferResponse* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

// True when the IQ went out. A null handler: nobody hears of the answer.
bool offerSession(unsigned version, const ZvMediaMessagesV2::SessionOffer* offer,
                  SessionOfferResponseHandler* handler, ::Xmpp::CommonInterface* client,
                  const char* to);

// No answer is awaited; true whatever happens.
bool sendSessionStatus(const ZvMediaMessages::MediaSessionStatusRequest* status,
                       ::Xmpp::CommonInterface* client, const char* to);
bool sendDtmf(const ZvMediaMessages::DtmfData* dtmf, ::Xmpp::CommonInterface* client,
              const char* to);

} // namespace ZvControl
} // namespace ClientCore
