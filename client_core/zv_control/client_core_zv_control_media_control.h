// The XMPP edge of the media sessions: the session offer with the answer's hand-back to its
// handler, the stream requests (advertisement, selection, configuration, back-channel
// advertisement), the session status and DTMF messages, and (media_services.h) the handlers of
// the server's requests in the media and mediav2 namespaces.
//
// How to use: offerSession(version, &offer, handler, client, server); the handler hears
// success or failure once, on the XMPP receive thread ("no response" after the IQ time-out).
// Versions above 2 are written in the version-2 form. The stream requests work alike; a null
// handler means the answer is only read and logged. A request whose text does not fit its
// buffer is not sent (false, one line).
#pragma once

#include "protocols/xmpp/xmpp_types.h"
#include "protocols/zv_management_client_messages/resource_connection_messages.h"
#include "protocols/zv_media_messages/media_stream_messages.h"
#include "protocols/zv_media_messages_v2/media_v2_session_messages.h"
#include "protocols/zv_media_messages_v2/media_v2_stream_messages.h"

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

// The result handlers of the stream requests and the media connection requests.
template <typename Response> class RequestResultHandler
{
public:
    virtual ~RequestResultHandler() = default;
    virtual void success(const Response* response) = 0;
    virtual void failure(::Xmpp::ERROR_CONDITION condition) = 0;
};

class AdvertiseMediaResponseHandler
    : public RequestResultHandler<ZvMediaMessages::ClientStreamAdvertisementResponse>
{
};
class RequestMediaResponseHandler
    : public RequestResultHandler<ZvMediaMessages::StreamSelectionResponse>
{
};
class ConfigureMediaResponseHandler
    : public RequestResultHandler<ZvMediaMessages::StreamConfigurationResponse>
{
};
class ConnectMediaResponseHandler
    : public RequestResultHandler<ZvManagementClientMessages::ResourceConnectionCreateResponse>
{
};
class DisconnectMediaResponseHandler
    : public RequestResultHandler<ZvManagementClientMessages::ResourceConnectionDestroyResponse>
{
};
class ConfigureConnectionResponseHandler
    : public RequestResultHandler<ZvManagementClientMessages::ResourceConnectionConfigureResponse>
{
};

// Stream requests of a media session; true when the IQ went out.
bool advertiseMedia(const ZvMediaMessages::ClientStreamAdvertisement* advertisement,
                    AdvertiseMediaResponseHandler* handler, ::Xmpp::CommonInterface* client,
                    const char* to);
bool advertiseMediaV2(const ZvMediaMessagesV2::StreamAdvertisement* advertisement,
                      AdvertiseMediaResponseHandler* handler, ::Xmpp::CommonInterface* client,
                      const char* to);
bool backChannelAdvertise(const ZvMediaMessagesV2::BackChannelStreamAdvertisement* advertisement,
                          AdvertiseMediaResponseHandler* handler, ::Xmpp::CommonInterface* client,
                          const char* to);
bool requestMedia(const ZvMediaMessages::StreamSelection* selection,
                  RequestMediaResponseHandler* handler, ::Xmpp::CommonInterface* client,
                  const char* to);
bool requestMediaV2(const ZvMediaMessagesV2::StreamSelection* selection,
                    RequestMediaResponseHandler* handler, ::Xmpp::CommonInterface* client,
                    const char* to);
bool configureMedia(const ZvMediaMessages::StreamConfiguration* configuration,
                    ConfigureMediaResponseHandler* handler, ::Xmpp::CommonInterface* client,
                    const char* to);

// True when the IQ went out. A null handler: nobody hears of the answer.
bool offerSession(unsigned version, const ZvMediaMessagesV2::SessionOffer* offer,
                  SessionOfferResponseHandler* handler, ::Xmpp::CommonInterface* client,
                  const char* to);

// No answer is awaited; true when the IQ went out.
bool sendSessionStatus(const ZvMediaMessages::MediaSessionStatusRequest* status,
                       ::Xmpp::CommonInterface* client, const char* to);
bool sendDtmf(const ZvMediaMessages::DtmfData* dtmf, ::Xmpp::CommonInterface* client,
              const char* to);

} // namespace ZvControl
} // namespace ClientCore
