// What every user of an XMPP connection sees of it: Xmpp::CommonInterface (IQ requests and
// answers, request handlers, presence, service discovery, publish-subscribe, keepalive pings,
// configuration) and the Xmpp::CommonEventHandler through which the connection reports its
// state.
//
// How to use:
// 1. Make ids with CommonInterface::generateId (16 characters for IQs).
// 2. Send a get or set with sendIq(..., handler, userData); the handler receives exactly one
//    gotResponse() (iq_handler.h). Long payloads go out with sendIqHeader / sendIqData /
//    sendIqFooter, which keep the stanza's pieces together on the wire.
// 3. Answer requests of the peer by registering an IqRequestHandler for a namespace
//    (XMPP_REGISTER_IQ_HANDLER) and replying from requestReceived with getCurrentIq + sendIq.
// Strings come as pointer and length; nothing is kept beyond the call unless said.
#pragma once

#include "common/ip_address/ip_address.h"
#include "common/zv_ssl/ssl.h"
#include "protocols/xmpp/xmpp_types.h"

#include <cstdint>
#include <string>

class LoggingInterface;
class TextWriter;
typedef struct x509_st X509;

namespace Xmpp {

class IqResponseHandler;
class IqRequestHandler;
class NetworkLogger;
class PingerInterface;
class PresenceEventHandler;
class MessageEventHandler;
class PubSubSenderInterface;
class PubSubReceiverHandler;
class PubSubReceiverRegistrationInterface;
struct PubSubConfiguration;
class ComponentLookupInterface;
class ComponentLookupResponseHandler;
class ServiceDiscoveryFeatureProvider;
class ServiceDiscoveryResponseHandler;
struct ServiceDiscoveryFeature;
struct ServiceDiscoveryProviderRegistration;
struct IqHandlerRegistration;
struct NetworkMessageQueueStats;

struct IqRequestsStats
{
    unsigned requestsTaken;
    unsigned requestsReturned;
    unsigned highestOutstanding;
};

// Implemented by the application; see each operation for its thread.
class CommonEventHandler
{
public:
    virtual ~CommonEventHandler() = default;
    // The handshake has finished and the connection is ready (receive thread).
    virtual void connected() = 0;
    // The handshake failed or the connection ended (receive thread, or the caller of
    // disconnect when nothing was connected).
    virtual void disconnected(DISCONNECT_REASON reason) = 0;
    // The server certificate failed validation; the connection waits for
    // CommonInterface::acceptBadCertificate.
    virtual void badCertificate(Ssl::hostnameValidationResult hostnameResult,
                                Ssl::certificateStatus certificateStatus) = 0;
    // Reserved: this stack never calls it.
    virtual void badOutgoingXml(const std::string& xml) {}
    // Reachability flags of the connected host changed (DNS resolver's thread).
    virtual void connectionChanged(unsigned flags) {}
};

class CommonInterface
{
public:
    // Writes n characters of the base64 alphabet, no terminator.
    static void generateId(char* out, unsigned long n);
    static const unsigned IQ_ID_LENGTH = 16;

    virtual void destroy() = 0;

    // Connection and configuration.
    virtual X509* getPeerCertificate() = 0;
    virtual bool acceptBadCertificate(bool accept) = 0;
    virtual void setNetworkLogger(NetworkLogger* logger) = 0;
    virtual void dropNetwork() = 0;
    virtual void setLogger(LoggingInterface* logger) = 0;
    virtual void enableOutgoingXmlChecking(bool enable) = 0;
    virtual void setDnsTracing(bool enable) = 0;
    virtual void setIqTimeout(unsigned long long milliseconds) = 0;
    virtual void logMessage(const char* format, ...) const = 0;
    virtual void configureDscp(unsigned ipv4Dscp, unsigned ipv6Dscp) = 0;
    virtual unsigned long getBareJid(char* out, unsigned long size) const = 0;
    virtual unsigned long getFullJid(char* out, unsigned long size) const = 0;
    // The domain of the user's JID, not terminated; 0 when it does not fit.
    virtual unsigned long getServerName(char* out, unsigned long size) const = 0;
    // The address of the connected server; invalid when none.
    virtual IpAddress getRemoteServerAddress() const;

    // IQ requests and answers. A null or empty from/to leaves the attribute out. A get or set
    // with an id of more than 1023 characters is refused (false, or handle 0): no answer to it
    // could be matched.
    virtual bool sendIq(const char* from, unsigned long fromLength, const char* to,
                        unsigned long toLength, const char* id, unsigned long idLength,
                        IQ_TYPE type, const char* payload, unsigned long payloadLength,
                        IqResponseHandler* handler, void* userData) = 0;
    virtual bool sendIq(const char* to, unsigned long toLength, const char* id,
                        unsigned long idLength, IQ_TYPE type, const char* payload,
                        unsigned long payloadLength, IqResponseHandler* handler,
                        void* userData) = 0;
    virtual bool sendIq(const char* id, unsigned long idLength, IQ_TYPE type, const char* payload,
                        unsigned long payloadLength, IqResponseHandler* handler,
                        void* userData) = 0;
    // A streamed IQ: returns its send handle (0 on failure); the payload follows with
    // sendIqData (raw, already escaped XML) and the stanza ends with sendIqFooter, which also
    // starts the request's time-out.
    virtual unsigned sendIqHeader(const char* from, unsigned long fromLength, const char* to,
                                  unsigned long toLength, const char* id, unsigned long idLength,
                                  IQ_TYPE type, IqResponseHandler* handler, void* userData) = 0;
    virtual unsigned sendIqHeader(const char* to, unsigned long toLength, const char* id,
                                  unsigned long idLength, IQ_TYPE type, IqResponseHandler* handler,
                                  void* userData) = 0;
    virtual unsigned sendIqHeader(const char* id, unsigned long idLength, IQ_TYPE type,
                                  IqResponseHandler* handler, void* userData) = 0;
    virtual bool sendIqData(unsigned handle, const char* data, unsigned long length) = 0;
    virtual bool sendIqFooter(unsigned handle) = 0;
    // An error IQ with one of the conditions 3..22 or 24.
    virtual bool sendIqError(const char* from, unsigned long fromLength, const char* to,
                             unsigned long toLength, const char* id, unsigned long idLength,
                             ERROR_CONDITION condition) = 0;

    // Presence (RFC 6121 section 4). The JID and id are written escaped; false when the stanza
    // could not be queued.
    virtual bool sendPresence(const char* to, unsigned long toLength, const char* id,
                              unsigned long idLength, const char* type) = 0;
    virtual bool sendPresenceProbe(const char* to, unsigned long toLength, const char* id,
                                   unsigned long idLength) = 0;
    virtual bool sendPresenceSubscriptionRequest(const char* to, unsigned long toLength,
                                                 const char* id, unsigned long idLength) = 0;
    // "subscribed" when accept, else "unsubscribed".
    virtual bool sendPresenceSubscriptionResponse(const char* to, unsigned long toLength,
                                                  const char* id, unsigned long idLength,
                                                  bool accept) = 0;
    // The server's presence queue ("google:queue"): hold back incoming presence, or release
    // what it holds.
    virtual bool suspendRxPresence(bool suspend) = 0;
    virtual bool flushRxPresence() = 0;

    // Keepalive pings to the server every 15 s while connected.
    virtual void enableKeepalivePings(bool enable) = 0;
    virtual void sendKeepaliveNow() = 0;

    // Handlers of incoming get and set requests, newest first. The namespace string is not
    // copied: it must stay alive while registered.
    virtual IqHandlerRegistration* registerIqHandlerImpl(IqRequestHandler* handler,
                                                         const char* xmlns, const char* file,
                                                         unsigned line) = 0;
    virtual void deregisterIqHandler(IqHandlerRegistration* registration) = 0;

    // Service discovery (XEP-0030) and entity capabilities (XEP-0115).
    virtual uint64_t addServiceDiscoveryFeature(const char* feature, bool advertised) = 0;
    virtual uint64_t getServiceDiscoveryMask(const ServiceDiscoveryFeature* features,
                                             unsigned count) = 0;
    virtual ServiceDiscoveryProviderRegistration*
    addServiceDiscoveryFeatureProvider(ServiceDiscoveryFeatureProvider* provider,
                                       bool announce) = 0;
    virtual void
    removeServiceDiscoveryFeatureProvider(ServiceDiscoveryProviderRegistration* registration,
                                          bool announce) = 0;
    virtual bool requestServices(const char* jid, unsigned long jidLength, const char* node,
                                 unsigned long nodeLength,
                                 ServiceDiscoveryResponseHandler* handler) = 0;
    virtual bool requestServiceItems(const char* jid, unsigned long jidLength, const char* node,
                                     unsigned long nodeLength,
                                     ServiceDiscoveryResponseHandler* handler) = 0;

    // The IQ being handled; any out pointer may be null. While a time-out or a lost connection
    // is being reported it describes that request (type error, to empty).
    virtual void getCurrentIq(const char** from, unsigned long* fromLength, const char** to,
                              unsigned long* toLength, IQ_TYPE* type, const char** id,
                              unsigned long* idLength) = 0;

    // Receivers of presence and messages (xmpp_presence.h); null turns reception off.
    virtual void enablePresence(PresenceEventHandler* handler) = 0;
    // Stores own presence (status cut to 255 bytes, null empties it) and announces it when the
    // session is up; otherwise it goes out with the next transmitPresence.
    virtual void setPresence(PRESENCE_STATE state, const char* status) = 0;
    // Announces the stored presence with the entity capabilities; nothing while it is 0 or the
    // session is not up.
    virtual void transmitPresence() = 0;
    virtual bool sendUnavailablePresence() = 0;
    virtual void enableMessaging(MessageEventHandler* handler) = 0;

    // Publish-subscribe (pubsub.h). A service of NULL means the user's own account (personal
    // eventing). Registrations are made and removed from any thread but not from inside their
    // own handler's callbacks.
    virtual PubSubSenderInterface* createPubSubSender(const char* service, const char* node,
                                                      const PubSubConfiguration* configuration,
                                                      bool reconfigureIfExists,
                                                      bool alwaysRecreate) = 0;
    virtual PubSubSenderInterface* createPepSender(const char* node,
                                                   const PubSubConfiguration* configuration,
                                                   bool reconfigureIfExists, bool alwaysRecreate,
                                                   const char* service) = 0;
    // NULL when memory runs out.
    virtual PubSubReceiverRegistrationInterface*
    addPubSubReceiveImpl(PubSubReceiverHandler* handler, const char* node, const char* service,
                         unsigned maxItems, const char* file, unsigned line) = 0;
    virtual void removePubSubReceive(PubSubReceiverRegistrationInterface* registration,
                                     bool unsubscribe) = 0;

    virtual ComponentLookupInterface* lookupComponent(ComponentLookupResponseHandler* handler,
                                                      const char* category, const char* type,
                                                      const char* feature, const char* domain) = 0;
    virtual PingerInterface* createPing() = 0;
    virtual void writeDebug(TextWriter* writer) = 0;
    virtual void getMessageQueueStats(NetworkMessageQueueStats* stats) = 0;
    virtual void getIqRequestsStats(IqRequestsStats* stats) = 0;
    virtual void setResponsePointerLimit(unsigned limit) = 0;
    virtual void clearResponsePointerLimit() = 0;

    // Limits on the server: the time from the TCP connection to the established session (a
    // handshake that takes longer ends with DISCONNECT_REASON_CONNECTION_FAILED), and the size
    // of one incoming stanza from its start tag to its end tag. Both apply from the next
    // connection (the size also to the running one).
    virtual void setHandshakeTimeout(unsigned long long milliseconds) = 0;
    virtual void setMaxStanzaSize(unsigned long bytes) = 0;
    // How long this side waits for the server's closing tag once it has closed its stream; then
    // it closes the connection anyway. Applies to the next close.
    virtual void setStreamCloseTimeout(unsigned long long milliseconds) = 0;
    // How long the connection waits, once dropNetwork() has broken the stream, for the server to
    // close it; then it is closed and reported lost. Applies to the next drop.
    virtual void setDropTimeout(unsigned long long milliseconds) = 0;
    // The most this side queues for the server (the bytes of the queued messages and their
    // records). A server that holds the stream past it, reading nothing, gets the stream error
    // resource-constraint and the connection is reported lost.
    virtual void setMaxQueuedBytes(unsigned long long bytes) = 0;

    virtual ~CommonInterface() = default;
};

} // namespace Xmpp

// Registers an IQ request handler with the caller's source position.
#define XMPP_REGISTER_IQ_HANDLER(common, handler, xmlns)                                           \
    (common)->registerIqHandlerImpl((handler), (xmlns), __FILE__, __LINE__)
