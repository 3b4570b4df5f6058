// The stanza layer of the XMPP client: Xmpp::Common owns the incoming stream parser and the
// transport, sorts every incoming stanza and hands it on, keeps the IQ request pool (answers,
// errors, time-outs and losses), routes incoming requests to registered handlers, and keeps the
// connection state seen by the rest of the program.
//
// How to use (the client class derives from it and implements the handshake hooks):
// 1. Construct with the event handler, an allocator and the size of the IQ pool (3000 in the
//    client); isValid() says whether the transport and the pool could be made.
// 2. The transport reports progress with notifyConnecting / notifyTlsNegotiationComplete /
//    notifyConnect / notifyDisconnect and hands received text to dataReceived.
// 3. The client drives the handshake through the hooks and calls handshakeComplete(); from then
//    on IQs can be sent and are answered (CommonInterface).
// 4. destroy() ends the object; the state must then be idle or failed.
// Threads: parsing, dispatch and every handler callback for incoming data run on the receive
// thread; requests are sent from any thread; one process-wide thread ticks every second to time
// out requests and send keepalive pings. Locks, outer first: xmppObjectsMutex, m_handlerMutex,
// m_currentMutex, m_responseMutex, the transport's m_txMutex.
#pragma once

#include "common/xml/xml_parser.h"
#include "protocols/xmpp/iq_handler.h"
#include "protocols/xmpp/service_discovery.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/xmpp/xmpp_presence.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class MemoryAllocator;
struct ZvMutex;

namespace Xmpp {

class Network;
class PubSubService;

// The node URI of this client's entity capabilities (the server namespace base).
extern const char CAPS_NODE[];

enum THREAD_STATE {
    THREAD_STATE_IDLE = 0,
    THREAD_STATE_FAILURE = 1,
    THREAD_STATE_STREAM_ENDED = 2,
    THREAD_STATE_CONNECTING = 3,
    THREAD_STATE_TLS = 4,
    THREAD_STATE_CERTIFICATE_CHECK = 5,
    THREAD_STATE_HANDSHAKE = 6,
    THREAD_STATE_READY = 7,
    THREAD_STATE_IQ = 8,
    THREAD_STATE_IQ_ERROR = 9,
    THREAD_STATE_IQ_ERROR_TEXT = 10,
    THREAD_STATE_PRESENCE = 11,
    THREAD_STATE_PRESENCE_SHOW = 12,
    THREAD_STATE_PRESENCE_STATUS = 13,
    THREAD_STATE_PRESENCE_PRIORITY = 14,
    THREAD_STATE_MESSAGE = 15,
    THREAD_STATE_MESSAGE_DELAY = 16,
    THREAD_STATE_MESSAGE_BODY = 17,
    THREAD_STATE_MESSAGE_SUBJECT = 18,
    THREAD_STATE_MESSAGE_THREAD = 19,
    THREAD_STATE_PUBSUB_EVENT = 20,
    THREAD_STATE_PUBSUB_ITEMS = 21,
    THREAD_STATE_PUBSUB_ITEM = 22,
    THREAD_STATE_STREAM_ERROR = 23,
};

struct IqHandlerRegistration
{
    const char* xmlns; // the caller's string, not copied
    IqRequestHandler* handler;
    const char* file;
    unsigned line;
    IqHandlerRegistration* previous;
    IqHandlerRegistration* next;
};

class Common : public Xml::XmlParserClient, public virtual CommonInterface
{
public:
    static const unsigned long long DEFAULT_IQ_TIMEOUT_MS = 15000;
    static const unsigned KEEPALIVE_TICKS = 15;
    // Room for the id of a peer's stanza, which answers echo whole: 1023 characters and the
    // terminator. A stanza with a longer id is refused (refuseOverlongId).
    static const unsigned STANZA_ID_SIZE = 1024;
    // Bounds of the incoming stream. A stanza holds a whole roster push or list item; a start
    // tag and an attribute value hold names, addresses, ids and tokens.
    static const unsigned long long DEFAULT_HANDSHAKE_TIMEOUT_MS = 30000;
    // RFC 6120 section 4.4 leaves the wait for the other side's closing tag to the implementation.
    static const unsigned long long DEFAULT_STREAM_CLOSE_TIMEOUT_MS = 3000;
    static const unsigned long DEFAULT_MAX_STANZA_BYTES = 1024 * 1024;
    // A broken stream that the server does not close within one keepalive period is taken as
    // lost: a hung server or a dead path closes nothing.
    static const unsigned long long DEFAULT_DROP_TIMEOUT_MS = KEEPALIVE_TICKS * 1000ull;
    // Many times the largest stanza this side writes, and bounded: a server that stops reading
    // must not fill the client's memory with the answers it is owed.
    static const unsigned long long DEFAULT_MAX_QUEUED_BYTES = 4 * 1024 * 1024;
    static const unsigned long MAX_START_TAG_BYTES = 128 * 1024;
    static const unsigned long MAX_ATTRIBUTE_VALUE_BYTES = 64 * 1024;

    // Makes the transport of a new connection object; the default is Network::createNetwork.
    typedef Network* (*NetworkFactory)(Common* common, MemoryAllocator* allocator);
    // A source of the current time in zv_timer_now units (milliseconds).
    typedef uint64_t (*Clock)(void* context);

    // One slot of the IQ request pool (all zero when free).
    struct IqRequest
    {
        char id[64];  // an id that fits, terminated
        char* longId; // an id of 64 characters or more: this request's own copy, else null
        char jid[322];
        IqResponseHandler* handler;
        void* userData;
        unsigned sendHandle;
        uint64_t deadline; // 0 until the request is queued whole
        uint64_t started;
        IqRequest* nextRequest;

        const char* idText() const { return longId ? longId : id; }
    };

    bool isValid() const { return m_network && m_iqPool; }
    Network* network() const { return m_network; }
    NetworkLogger* networkLogger() const { return m_networkLogger; }
    THREAD_STATE threadState() const { return m_threadState.load(); }
    DISCONNECT_REASON lastDisconnectReason() const { return m_disconnectReason; }
    ServiceDiscovery* serviceDiscovery() { return &m_serviceDiscovery; }

    bool networkConnected() const { return m_threadState.load() > THREAD_STATE_STREAM_ENDED; }
    bool xmppConnected() const { return m_threadState.load() > THREAD_STATE_HANDSHAKE; }
    bool readyToSendMessages() const { return xmppConnected(); }

    // Replaces the clock of this object's IQ deadlines. An object with its own clock is not
    // ticked by the process-wide clean-up thread: the owner ticks it with cleanupTick(), which
    // lets tests step time-outs and keepalive pings without waiting.
    void setClock(Clock clock, void* context);
    void cleanupTick();
    uint64_t now() const;

    // CommonInterface.
    void destroy() override;
    X509* getPeerCertificate() override;
    bool acceptBadCertificate(bool accept) override;
    void setNetworkLogger(NetworkLogger* logger) override { m_networkLogger = logger; }
    void dropNetwork() override;
    void setLogger(LoggingInterface* logger) override { m_logger = logger; }
    void enableOutgoingXmlChecking(bool enable) override;
    void setDnsTracing(bool enable) override;
    void setIqTimeout(unsigned long long milliseconds) override { m_iqTimeout = milliseconds; }
    void logMessage(const char* format, ...) const override;
    void configureDscp(unsigned ipv4Dscp, unsigned ipv6Dscp) override;
    IpAddress getRemoteServerAddress() const override;

    bool sendIq(const char* from, unsigned long fromLength, const char* to, unsigned long toLength,
                const char* id, unsigned long idLength, IQ_TYPE type, const char* payload,
                unsigned long payloadLength, IqResponseHandler* handler, void* userData) override;
    bool sendIq(const char* to, unsigned long toLength, const char* id, unsigned long idLength,
                IQ_TYPE type, const char* payload, unsigned long payloadLength,
                IqResponseHandler* handler, void* userData) override;
    bool sendIq(const char* id, unsigned long idLength, IQ_TYPE type, const char* payload,
                unsigned long payloadLength, IqResponseHandler* handler, void* userData) override;
    unsigned sendIqHeader(const char* from, unsigned long fromLength, const char* to,
                          unsigned long toLength, const char* id, unsigned long idLength,
                          IQ_TYPE type, IqResponseHandler* handler, void* userData) override;
    unsigned sendIqHeader(const char* to, unsigned long toLength, const char* id,
                          unsigned long idLength, IQ_TYPE type, IqResponseHandler* handler,
                          void* userData) override;
    unsigned sendIqHeader(const char* id, unsigned long idLength, IQ_TYPE type,
                          IqResponseHandler* handler, void* userData) override;
    bool sendIqData(unsigned handle, const char* data, unsigned long length) override;
    bool sendIqFooter(unsigned handle) override;
    bool sendIqError(const char* from, unsigned long fromLength, const char* to,
                     unsigned long toLength, const char* id, unsigned long idLength,
                     ERROR_CONDITION condition) override;

    void enableKeepalivePings(bool enable) override { m_keepalive = enable; }
    void sendKeepaliveNow() override;

    IqHandlerRegistration* registerIqHandlerImpl(IqRequestHandler* handler, const char* xmlns,
                                                 const char* file, unsigned line) override;
    void deregisterIqHandler(IqHandlerRegistration* registration) override;

    uint64_t addServiceDiscoveryFeature(const char* feature, bool advertised) override;
    uint64_t getServiceDiscoveryMask(const ServiceDiscoveryFeature* features,
                                     unsigned count) override;
    ServiceDiscoveryProviderRegistration*
    addServiceDiscoveryFeatureProvider(ServiceDiscoveryFeatureProvider* provider,
                                       bool announce) override;
    void removeServiceDiscoveryFeatureProvider(ServiceDiscoveryProviderRegistration* registration,
                                               bool announce) override;
    bool requestServices(const char* jid, unsigned long jidLength, const char* node,
                         unsigned long nodeLength,
                         ServiceDiscoveryResponseHandler* handler) override;
    bool requestServiceItems(const char* jid, unsigned long jidLength, const char* node,
                             unsigned long nodeLength,
                             ServiceDiscoveryResponseHandler* handler) override;

    void getCurrentIq(const char** from, unsigned long* fromLength, const char** to,
                      unsigned long* toLength, IQ_TYPE* type, const char** id,
                      unsigned long* idLength) override;

    ComponentLookupInterface* lookupComponent(ComponentLookupResponseHandler* handler,
                                              const char* category, const char* type,
                                              const char* feature, const char* domain) override;
    PingerInterface* createPing() override;
    void writeDebug(TextWriter* writer) override;
    void getMessageQueueStats(NetworkMessageQueueStats* stats) override;
    void getIqRequestsStats(IqRequestsStats* stats) override;
    void setResponsePointerLimit(unsigned limit) override;
    void clearResponsePointerLimit() override;
    void setHandshakeTimeout(unsigned long long milliseconds) override
    {
        m_handshakeTimeout = milliseconds;
    }
    void setMaxStanzaSize(unsigned long bytes) override { m_maxStanzaBytes = bytes; }
    void setStreamCloseTimeout(unsigned long long milliseconds) override
    {
        m_streamCloseTimeout = milliseconds;
    }
    void setDropTimeout(unsigned long long milliseconds) override { m_dropTimeout = milliseconds; }
    void setMaxQueuedBytes(unsigned long long bytes) override { m_maxQueuedBytes = bytes; }
    unsigned long long handshakeTimeout() const { return m_handshakeTimeout; }
    unsigned long long streamCloseTimeout() const { return m_streamCloseTimeout; }
    unsigned long long dropTimeout() const { return m_dropTimeout; }
    unsigned long long maxQueuedBytes() const { return m_maxQueuedBytes; }
    // The transport refused a message for the bound of its queue (once per connection, on the
    // sender's thread, no lock of the stack held): the stream ends with a stream error and the
    // connection is reported lost.
    void outputQueueOverflowed();

    // Presence and messages (xmpp_common_presence.cpp).
    bool sendPresence(const char* to, unsigned long toLength, const char* id,
                      unsigned long idLength, const char* type) override;
    bool sendPresenceProbe(const char* to, unsigned long toLength, const char* id,
                           unsigned long idLength) override;
    bool sendPresenceSubscriptionRequest(const char* to, unsigned long toLength, const char* id,
                                         unsigned long idLength) override;
    bool sendPresenceSubscriptionResponse(const char* to, unsigned long toLength, const char* id,
                                          unsigned long idLength, bool accept) override;
    bool suspendRxPresence(bool suspend) override;
    bool flushRxPresence() override;
    void enablePresence(PresenceEventHandler* handler) override { m_presenceHandler = handler; }
    void setPresence(PRESENCE_STATE state, const char* status) override;
    void transmitPresence() override;
    bool sendUnavailablePresence() override;
    void enableMessaging(MessageEventHandler* handler) override { m_messageHandler = handler; }
    // A message with a body, XML-escaped on the way out; only while the session is up. A null
    // or empty from leaves the attribute out. The first form takes a terminated body.
    bool sendMessage(const char* from, unsigned long fromLength, const char* to,
                     unsigned long toLength, CHAT_TYPE type, const char* body);
    bool sendMessage(const char* from, unsigned long fromLength, const char* to,
                     unsigned long toLength, CHAT_TYPE type, const char* body,
                     unsigned long bodyLength);

    // Publish-subscribe, kept by the connection's PubSubService.
    PubSubSenderInterface* createPubSubSender(const char* service, const char* node,
                                              const PubSubConfiguration* configuration,
                                              bool reconfigureIfExists,
                                              bool alwaysRecreate) override;
    PubSubSenderInterface* createPepSender(const char* node,
                                           const PubSubConfiguration* configuration,
                                           bool reconfigureIfExists, bool alwaysRecreate,
                                           const char* service) override;
    PubSubReceiverRegistrationInterface* addPubSubReceiveImpl(PubSubReceiverHandler* handler,
                                                              const char* node, const char* service,
                                                              unsigned maxItems, const char* file,
                                                              unsigned line) override;
    void removePubSubReceive(PubSubReceiverRegistrationInterface* registration,
                             bool unsubscribe) override;

    // Used by the transport and the client.
    bool sendHandshakeMessage(const char* data, unsigned long length, bool hidden,
                              bool streamHeader);
    void handshakeComplete();
    void handshakeFailed(DISCONNECT_REASON reason);
    void resetParser();
    bool startNetworkConnection(bool useTls, const std::string& tlsDomain);
    void startTls();
    bool startZlib();
    // Ends this side's stream: the transport then closes the connection on the server's closing
    // tag, or after the stream close timeout. Nothing received after it is handled.
    void closeStream();
    void closeTcp();
    void notifyConnecting();
    void notifyConnect();
    // Both answers 0: the certificate was accepted.
    void notifyTlsNegotiationComplete(Ssl::hostnameValidationResult hostnameResult,
                                      Ssl::certificateStatus certificateStatus);
    void notifyDisconnect(DISCONNECT_REASON reason);
    void notifyConnectionChanged(unsigned flags);
    bool dataReceived(const char* data, unsigned long length);
    void decompressionFailure();
    // The transport's handshake timer ran out (receive thread): true when the handshake was
    // still running and has now failed, so the transport ends the connection.
    bool handshakeTimedOut();
    // Bytes handed to dataReceived so far (after decompression); receive thread only.
    unsigned long long bytesReceived() const { return m_bytesReceived; }

    // IQ time-outs and keepalive, normally called once a second by the clean-up thread.
    void performIqCleanup(uint64_t now);
    void maybeSendPing();

    // Xml::XmlParserClient: the whole incoming stream.
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override;
    void payloadAborted() override;

protected:
    Common(CommonEventHandler* handler, MemoryAllocator* allocator, unsigned iqPoolSize,
           NetworkFactory networkFactory = nullptr);
    ~Common() override;

    // Hooks of the client class.
    virtual void tcpConnected() = 0;
    virtual void tcpDisconnected() = 0;
    virtual void handshakeElementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                       const char* name, unsigned long nameLength,
                                       const ElementAttribute* attributes,
                                       unsigned int attributeCount) = 0;
    virtual void handshakeBodyData(const char* text, unsigned long length) {}
    virtual void handshakeElementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                     const char* name, unsigned long nameLength)
    {
    }

    // RFC 6120 section 4.9: the stream error with this condition, then this side's closing tag
    // (only the closing tag when the condition is null); the transport ends the connection once
    // they are written. Only while this side's stream is open, and once.
    void sendStreamError(const char* condition);

    // For IQs that must go out before the session is ready (resource binding).
    // Returns the slot of an outstanding request that was answered outside the IQ pool (the
    // handshake reads its own answers); nothing when no request has that id.
    void forgetRequest(const char* id, unsigned long idLength);
    unsigned sendIqForced(const char* id, unsigned long idLength, IQ_TYPE type,
                          IqResponseHandler* handler, void* userData);

    bool currentIqValid() const;
    bool currentPresenceValid() const;
    bool currentMessageValid() const;
    // Element depth of the incoming stream: 1 the stream element, 2 a stanza or a handshake
    // element, 3 their children.
    int streamDepth() const { return m_depth; }

    CommonEventHandler* m_eventHandler;
    MemoryAllocator* m_allocator;
    PRESENCE_STATE m_presenceState;

private:
    class PingResponseHandler : public IqResponseHandler
    {
    public:
        explicit PingResponseHandler(Common* common) : m_common(common) {}
        void elementStart(const char*, unsigned long, const char*, unsigned long,
                          const ElementAttribute*, unsigned int) override
        {
        }
        void gotResponse() override;

    private:
        Common* m_common;
    };

    // The stanza being parsed; cleared when a stanza begins.
    struct CurrentIq
    {
        char from[322];
        char to[322];
        char id[STANZA_ID_SIZE];
        IQ_TYPE type;
        char xmlns[256];
        ERROR_TYPE errorType;
        ERROR_CONDITION errorCondition;
        char errorText[512];
        unsigned errorTextLength;
        bool errorDelivered;
        IqResponseHandler* responseHandler;
        IqHandlerRegistration* registration;
        void* userData;
        Xml::XmlParserClient* target;
    };

    // The presence being parsed; cleared when a presence begins.
    struct CurrentPresence
    {
        char from[322];
        char id[STANZA_ID_SIZE];
        unsigned type; // 0 none, 1 other, 2 subscribe, 3 unavailable
        char show[16];
        char status[256];
        char priority[5];
        bool capsHashIsSha1;
        char capsNode[128];
        char capsVer[64];
    };
    // The message being parsed; cleared when a message begins.
    struct CurrentMessage
    {
        char from[322];
        char to[322];
        char id[STANZA_ID_SIZE];
        bool chat;
        CHAT_STATE chatState;
        char* body;
        unsigned long bodyLength;
        char* subject;
        unsigned long subjectLength;
        bool bodyDropped; // an allocation failed: the rest of the text is not kept
        bool subjectDropped;
        char thread[128];
        long timeStamp;
        bool pubSubFeed; // the children also go to the publish-subscribe event reader
    };

    Common(const Common&) = delete;
    Common& operator=(const Common&) = delete;

    unsigned sendIqInternal(const char* from, unsigned long fromLength, const char* to,
                            unsigned long toLength, const char* id, unsigned long idLength,
                            IQ_TYPE type, const char* payload, unsigned long payloadLength,
                            IqResponseHandler* handler, void* userData, bool complete, bool force);
    IqRequest* takeRequest(const char* id, unsigned long idLength, const char* to,
                           unsigned long toLength, IqResponseHandler* handler, void* userData);
    void returnRequest(IqRequest* request);
    void returnRequestLocked(IqRequest* request);
    bool unlinkOutstandingLocked(IqRequest* request);
    void dumpPoolLocked();
    void activateResponsePointer(unsigned handle);
    bool matchResponse(IqResponseHandler** handler, void** userData);
    bool answerFromExpectedSender(const IqRequest* request) const;
    void failAllRequests();

    // A stanza whose id does not fit STANZA_ID_SIZE: answered with bad-request (unless it is an
    // answer or an error itself) and skipped. False for any other element.
    bool refuseOverlongId(const char* name, unsigned long nameLength,
                          const ElementAttribute* attributes, unsigned int attributeCount);
    void beginIq(const ElementAttribute* attributes, unsigned int attributeCount);
    void iqElementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                        unsigned long nameLength, const ElementAttribute* attributes,
                        unsigned int attributeCount);
    void iqElementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength);
    void deliverErrorLocked();
    void abortCurrentPayloadLocked();
    void beginPresence(const ElementAttribute* attributes, unsigned int attributeCount);
    void presenceElementStart(const char* nameSpace, unsigned long nameSpaceLength,
                              const char* name, unsigned long nameLength,
                              const ElementAttribute* attributes, unsigned int attributeCount);
    void presenceBodyData(const char* text, unsigned long length);
    void presenceElementEnd();
    void beginMessage(const ElementAttribute* attributes, unsigned int attributeCount);
    void messageElementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                             unsigned long nameLength, const ElementAttribute* attributes,
                             unsigned int attributeCount);
    void messageBodyData(const char* text, unsigned long length);
    void messageElementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                           unsigned long nameLength);
    // Frees the body and subject of an unfinished message (current-stanza lock held).
    void discardMessageLocked();
    // Ends an unfinished message's event delivery when the stream breaks (no lock held).
    void abortMessage();
    void writeStanzaDebug(TextWriter* writer);
    void logParseFailure(int errorCode, unsigned long offset, const char* data,
                         unsigned long length);
    // False (and the parser stops) once the open stanza has grown past the size limit.
    bool stanzaWithinLimit();
    // After this side's closing tag: true once the server's own has arrived in the bytes read.
    bool serverClosingTagSeen(const char* data, unsigned long length);

    static void iqCleanupThread(void* unused);
    static void joinLiveObjects(Common* common);
    static void leaveLiveObjects(Common* common);

    std::atomic<THREAD_STATE> m_threadState;
    DISCONNECT_REASON m_disconnectReason;
    // Set by the thread that signs out, read by the receive thread when the connection ends.
    std::atomic<bool> m_closing;
    unsigned m_streamErrorKind;                 // 0 none, 1 system-shutdown, 2 any other
    std::atomic<bool> m_streamErrorSent{false}; // by this side, on the current stream
    std::atomic<bool> m_streamClosed{false};    // this side's closing tag is queued
    unsigned m_closingTagMatched = 0;           // of the server's closing tag, receive thread

    IqHandlerRegistration* m_iqHandlers;
    IqRequest* m_iqPool;
    unsigned m_numIqRequests;
    IqRequest* m_freeRequests;
    IqRequest* m_outstandingRequests;
    unsigned m_requestsTaken;
    unsigned m_requestsReturned;
    unsigned m_requestsPeak;
    unsigned m_responseLimit;
    bool m_responseLimitActive;
    bool m_responseLimitReported;
    std::atomic<unsigned long long> m_iqTimeout;

    ZvMutex* m_handlerMutex;
    ZvMutex* m_responseMutex;
    ZvMutex* m_currentMutex;
    Xml::XmlParser m_parser;
    // Serialises parser resets: the receive thread resets at its end, and a disconnect on another
    // thread after the connection has already dropped resets again. Taken by nothing else.
    std::mutex m_parserResetMutex;
    int m_depth;
    long long m_stanzaStart = -1; // byte index of the open stanza's start tag, -1 between them
    unsigned long long m_bytesReceived = 0;
    std::atomic<unsigned long> m_maxStanzaBytes{DEFAULT_MAX_STANZA_BYTES};
    std::atomic<unsigned long long> m_handshakeTimeout{DEFAULT_HANDSHAKE_TIMEOUT_MS};
    std::atomic<unsigned long long> m_streamCloseTimeout{DEFAULT_STREAM_CLOSE_TIMEOUT_MS};
    std::atomic<unsigned long long> m_dropTimeout{DEFAULT_DROP_TIMEOUT_MS};
    std::atomic<unsigned long long> m_maxQueuedBytes{DEFAULT_MAX_QUEUED_BYTES};
    Network* m_network;
    ServiceDiscovery m_serviceDiscovery;
    LoggingInterface* m_logger;
    // Set from the application's thread while the receive thread may be logging.
    std::atomic<NetworkLogger*> m_networkLogger;

    CurrentIq m_current;
    CurrentPresence m_presence;
    CurrentMessage m_message;
    std::atomic<PresenceEventHandler*> m_presenceHandler;
    std::atomic<MessageEventHandler*> m_messageHandler;
    // Own presence status; the state is m_presenceState. Both under m_presenceMutex, a leaf lock.
    ZvMutex* m_presenceMutex;
    char m_status[256];
    PubSubService* m_pubsub;
    IqRequest* m_reportingRequest;

    PingerInterface* m_pinger;
    PingResponseHandler m_pingResponseHandler;
    std::atomic<bool> m_keepalive;
    std::atomic<unsigned> m_keepaliveTicks;
    bool m_writingDebug;

    Clock m_clock;
    void* m_clockContext;
    std::atomic<bool> m_manualTicks;
};

} // namespace Xmpp
