#include "protocols/xmpp/xmpp_common.h"

#include "common/logging/logging_interface.h"
#include "protocols/zv_namespace.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_thread.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/xmpp/component_lookup.h"
#include "protocols/xmpp/pubsub_service.h"
#include "protocols/xmpp/xmpp_lock.h"
#include "protocols/xmpp/xmpp_network.h"
#include "protocols/xmpp/xmpp_network_logger.h"
#include "protocols/xmpp/xmpp_ping.h"
#include "protocols/xmpp/xmpp_xml.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <expat.h>
#include <set>

namespace Xmpp {

const char CAPS_NODE[] = ZV_SERVER_NAMESPACE_BASE;

namespace {

// The process-wide clean-up thread and the set of live connection objects it ticks.
std::atomic<unsigned> g_objectsCreated{0};
std::atomic<bool> g_cleanupThreadStarted{false};
ZvMutex* g_xmppObjectsMutex = nullptr;
std::set<Common*>* g_liveObjects = nullptr;

const unsigned CLEANUP_TICK_MS = 1000;

uint64_t timerNow(void*)
{
    return zv_timer_now();
}

} // namespace

Common::Common(CommonEventHandler* handler, MemoryAllocator* allocator, unsigned iqPoolSize,
               NetworkFactory networkFactory)
    : m_eventHandler(handler), m_allocator(allocator), m_presenceState(PRESENCE_STATE_NONE),
      m_threadState(THREAD_STATE_IDLE), m_disconnectReason(DISCONNECT_REASON_INITIAL),
      m_closing(false), m_streamErrorKind(0), m_iqHandlers(nullptr), m_iqPool(nullptr),
      m_numIqRequests(0), m_freeRequests(nullptr), m_outstandingRequests(nullptr),
      m_requestsTaken(0), m_requestsReturned(0), m_requestsPeak(0), m_responseLimit(0),
      m_responseLimitActive(false), m_responseLimitReported(false),
      m_iqTimeout(DEFAULT_IQ_TIMEOUT_MS), m_handlerMutex(nullptr), m_responseMutex(nullptr),
      m_currentMutex(nullptr), m_depth(0), m_network(nullptr), m_serviceDiscovery(this, CAPS_NODE),
      m_logger(nullptr), m_networkLogger(nullptr), m_presenceHandler(nullptr),
      m_messageHandler(nullptr), m_presenceMutex(nullptr), m_pubsub(nullptr),
      m_reportingRequest(nullptr), m_pinger(nullptr), m_pingResponseHandler(this),
      m_keepalive(false), m_keepaliveTicks(0), m_writingDebug(false), m_clock(timerNow),
      m_clockContext(nullptr), m_manualTicks(false)
{
    std::memset(&m_current, 0, sizeof(m_current));
    std::memset(&m_presence, 0, sizeof(m_presence));
    std::memset(&m_message, 0, sizeof(m_message));
    m_status[0] = '\0';
    m_network = (networkFactory ? networkFactory : Network::createNetwork)(this, allocator);

    if (iqPoolSize) {
        unsigned long bytes = static_cast<unsigned long>(iqPoolSize) * sizeof(IqRequest);
        if (bytes <= 0xFFFFFFFFul)
            m_iqPool = static_cast<IqRequest*>(
                allocator->allocateDynamic(static_cast<unsigned>(bytes), "XMPP Iq request pool"));
    }
    if (m_iqPool) {
        m_numIqRequests = iqPoolSize;
        std::memset(m_iqPool, 0, sizeof(IqRequest) * iqPoolSize);
        for (unsigned i = 0; i + 1 < iqPoolSize; ++i)
            m_iqPool[i].nextRequest = &m_iqPool[i + 1];
        m_freeRequests = &m_iqPool[0];
    }
    m_parser.setClient(this);
    m_parser.setLimits(MAX_START_TAG_BYTES, MAX_ATTRIBUTE_VALUE_BYTES);
    m_parser.setRestrictedXml(true);
    m_handlerMutex = zv_mutex_create("m_handlerMutex", __FILE__, __LINE__);
    m_responseMutex = zv_mutex_create("m_responseMutex", __FILE__, __LINE__);
    m_currentMutex = zv_mutex_create("m_currentMutex", __FILE__, __LINE__);
    m_presenceMutex = zv_mutex_create("m_presenceMutex", __FILE__, __LINE__);
    m_pubsub = new PubSubService(this, allocator, m_handlerMutex, m_currentMutex);
    m_serviceDiscovery.registerHandlers();
    joinLiveObjects(this);
    m_pinger = createPing();
}

Common::~Common()
{
    delete m_pinger;
    delete m_pubsub;
    std::free(m_message.body);
    std::free(m_message.subject);
    zv_mutex_destroy(m_presenceMutex, __FILE__, __LINE__);
    zv_mutex_destroy(m_currentMutex, __FILE__, __LINE__);
    zv_mutex_destroy(m_responseMutex, __FILE__, __LINE__);
    zv_mutex_destroy(m_handlerMutex, __FILE__, __LINE__);
    if (m_iqPool)
        m_allocator->releaseDynamic(m_iqPool);
}

void Common::destroy()
{
    if (m_network)
        m_network->destroy();
    m_network = nullptr;
    THREAD_STATE state = m_threadState.load();
    ZV_ASSERT((state == THREAD_STATE_IDLE) || (state == THREAD_STATE_FAILURE));
    // The pinger holds a registration of its own: it goes first.
    delete m_pinger;
    m_pinger = nullptr;
    m_serviceDiscovery.deregisterHandlers();
    {
        XMPP_LOCK(lock, m_handlerMutex);
        while (m_iqHandlers) {
            IqHandlerRegistration* next = m_iqHandlers->next;
            m_allocator->releaseDynamic(m_iqHandlers);
            m_iqHandlers = next;
        }
    }
    // Senders still listed are ended with the publish-subscribe service.
    delete m_pubsub;
    m_pubsub = nullptr;
    leaveLiveObjects(this);
    delete this;
}

// ---- Clean-up thread -------------------------------------------------------------------------

void Common::joinLiveObjects(Common* common)
{
    if (g_objectsCreated.fetch_add(1) == 0) {
        g_xmppObjectsMutex = zv_mutex_create("xmppObjectsMutex", __FILE__, __LINE__);
        g_liveObjects = new std::set<Common*>;
        zv_thread_start(iqCleanupThread, nullptr);
        g_cleanupThreadStarted = true;
    } else {
        while (!g_cleanupThreadStarted)
            zv_sleep(1);
    }
    XMPP_LOCK(lock, g_xmppObjectsMutex);
    g_liveObjects->insert(common);
}

void Common::leaveLiveObjects(Common* common)
{
    XMPP_LOCK(lock, g_xmppObjectsMutex);
    g_liveObjects->erase(common);
}

void Common::iqCleanupThread(void*)
{
    for (;;) {
        zv_sleep(CLEANUP_TICK_MS);
        XMPP_LOCK(lock, g_xmppObjectsMutex);
        for (Common* common : *g_liveObjects) {
            if (common->m_manualTicks)
                continue;
            common->performIqCleanup(common->now());
            common->maybeSendPing();
        }
    }
}

void Common::setClock(Clock clock, void* context)
{
    XMPP_LOCK(lock, g_xmppObjectsMutex);
    m_clock = clock ? clock : timerNow;
    m_clockContext = clock ? context : nullptr;
    m_manualTicks = clock != nullptr;
}

void Common::cleanupTick()
{
    XMPP_LOCK(lock, g_xmppObjectsMutex);
    performIqCleanup(now());
    maybeSendPing();
}

uint64_t Common::now() const
{
    return m_clock(m_clockContext);
}

// ---- Keepalive ---------------------------------------------------------------------------------

void Common::maybeSendPing()
{
    if (!m_keepalive || m_threadState.load() <= THREAD_STATE_HANDSHAKE)
        return;
    if (++m_keepaliveTicks < KEEPALIVE_TICKS)
        return;
    sendKeepaliveNow();
}

void Common::sendKeepaliveNow()
{
    char server[257];
    unsigned long length = getServerName(server, sizeof(server) - 1);
    server[length] = '\0';
    m_keepaliveTicks = 0;
    if (m_pinger)
        m_pinger->sendPing(length ? server : nullptr, &m_pingResponseHandler);
}

void Common::PingResponseHandler::gotResponse()
{
    if (m_condition != ERROR_CONDITION_NONE)
        m_common->dropNetwork();
}

// ---- Configuration and forwarding -------------------------------------------------------------

X509* Common::getPeerCertificate()
{
    return m_network ? m_network->getPeerCertificate() : nullptr;
}

bool Common::acceptBadCertificate(bool accept)
{
    if (m_threadState.load() != THREAD_STATE_CERTIFICATE_CHECK)
        return false;
    if (m_network)
        m_network->acceptBadCertificate(accept);
    return true;
}

void Common::dropNetwork()
{
    if (m_network)
        m_network->drop();
}

void Common::outputQueueOverflowed()
{
    logMessage("XMPP output queue past %L64u bytes: the server reads nothing",
               static_cast<uint64_t>(m_maxQueuedBytes.load()));
    // RFC 6120 section 4.9.3.18: this side has no room left to go on with the stream. The
    // server is not reading, so nothing is waited for.
    sendStreamError("resource-constraint");
    if (m_network)
        m_network->endLost();
}

void Common::enableOutgoingXmlChecking(bool enable)
{
    if (m_network)
        m_network->enableOutgoingXmlChecking(enable);
}

void Common::setDnsTracing(bool enable)
{
    if (m_network)
        m_network->setDnsTracing(enable);
}

void Common::configureDscp(unsigned ipv4Dscp, unsigned ipv6Dscp)
{
    if (m_network)
        m_network->configureDscp(ipv4Dscp, ipv6Dscp);
}

IpAddress Common::getRemoteServerAddress() const
{
    if (m_network)
        return m_network->getRemoteServerAddress();
    IpAddress none;
    ipAddressMakeInvalid(&none);
    return none;
}

IpAddress CommonInterface::getRemoteServerAddress() const
{
    IpAddress none;
    ipAddressMakeInvalid(&none);
    return none;
}

void Common::logMessage(const char* format, ...) const
{
    char text[256];
    va_list args;
    va_start(args, format);
    zv_vsprintf(text, sizeof(text), format, args);
    va_end(args);
    if (m_logger)
        m_logger->messageLog(LOG_LEVEL_INFO, "%s", text);
    else
        zv_printf("%s\n", text);
}

void Common::getMessageQueueStats(NetworkMessageQueueStats* stats)
{
    if (m_network)
        m_network->getMessageQueueStats(stats);
    else
        std::memset(stats, 0, sizeof(*stats));
}

uint64_t Common::addServiceDiscoveryFeature(const char* feature, bool advertised)
{
    return m_serviceDiscovery.addFeature(feature, advertised);
}

uint64_t Common::getServiceDiscoveryMask(const ServiceDiscoveryFeature* features, unsigned count)
{
    return m_serviceDiscovery.getMask(features, count);
}

ServiceDiscoveryProviderRegistration*
Common::addServiceDiscoveryFeatureProvider(ServiceDiscoveryFeatureProvider* provider, bool announce)
{
    ServiceDiscoveryProviderRegistration* registration = m_serviceDiscovery.addProvider(provider);
    if (announce)
        transmitPresence();
    return registration;
}

void Common::removeServiceDiscoveryFeatureProvider(
    ServiceDiscoveryProviderRegistration* registration, bool announce)
{
    m_serviceDiscovery.removeProvider(registration);
    if (announce)
        transmitPresence();
}

bool Common::requestServices(const char* jid, unsigned long jidLength, const char* node,
                             unsigned long nodeLength, ServiceDiscoveryResponseHandler* handler)
{
    return m_serviceDiscovery.requestServices(jid, jidLength, node, nodeLength, handler);
}

bool Common::requestServiceItems(const char* jid, unsigned long jidLength, const char* node,
                                 unsigned long nodeLength, ServiceDiscoveryResponseHandler* handler)
{
    return m_serviceDiscovery.requestServiceItems(jid, jidLength, node, nodeLength, handler);
}

ComponentLookupInterface* Common::lookupComponent(ComponentLookupResponseHandler* handler,
                                                  const char* category, const char* type,
                                                  const char* feature, const char* domain)
{
    return new ComponentLookup(this, handler, category, type, feature, domain);
}

PingerInterface* Common::createPing()
{
    return new Ping(this);
}

// ---- Connection state ------------------------------------------------------------------------

bool Common::sendHandshakeMessage(const char* data, unsigned long length, bool hidden,
                                  bool streamHeader)
{
    if (!m_network)
        return false;
    return m_network->send(data, length,
                           streamHeader ? Network::MESSAGE_TYPE_STREAM_HEADER
                                        : Network::MESSAGE_TYPE_ORDINARY,
                           hidden);
}

void Common::handshakeComplete()
{
    {
        XMPP_LOCK(lock, m_handlerMutex);
        m_threadState = THREAD_STATE_READY;
        m_streamErrorKind = 0;
        for (IqHandlerRegistration* r = m_iqHandlers; r; r = r->next)
            r->handler->xmppConnected();
    }
    // Creates the senders' nodes and subscribes the registrations (it takes m_handlerMutex).
    m_pubsub->connectionUp();
    m_eventHandler->connected();
}

void Common::handshakeFailed(DISCONNECT_REASON reason)
{
    // The failure is recorded before it is told: a handler (or the thread it wakes) that signs
    // out at once must find the failed sign-in, not a handshake whose stream it would close
    // while this thread ends the connection.
    m_disconnectReason = reason;
    m_threadState = THREAD_STATE_FAILURE;
    m_eventHandler->disconnected(reason);
    logMessage("XMPP handshake failed for reason %u", static_cast<unsigned>(reason));
    resetParser();
}

void Common::resetParser()
{
    std::lock_guard<std::mutex> lock(m_parserResetMutex);
    m_streamErrorSent = false;
    m_parser.reset();
    m_depth = 0;
    m_stanzaStart = -1;
}

bool Common::startNetworkConnection(bool useTls, const std::string& tlsDomain)
{
    if (!m_network)
        return false;
    m_network->clearQueue();
    return m_network->start(useTls, tlsDomain);
}

void Common::startTls()
{
    m_threadState = THREAD_STATE_TLS;
    if (m_network)
        m_network->startTls();
}

bool Common::startZlib()
{
    return m_network && m_network->startZlib();
}

void Common::closeStream()
{
    static const char kClose[] = "</stream:stream>";
    // Closed once: after a stream error the stream is closed already when the user signs out.
    if (m_closing.exchange(true))
        return;
    m_streamClosed = true;
    if (m_network) {
        m_network->send(kClose, sizeof(kClose) - 1, Network::MESSAGE_TYPE_STREAM_CLOSE, false);
        m_network->awaitStreamEnd();
    }
}

void Common::closeTcp()
{
    m_closing = true;
    if (m_network)
        m_network->stop();
}

void Common::notifyConnecting()
{
    THREAD_STATE state = m_threadState.load();
    if (state != THREAD_STATE_IDLE && state != THREAD_STATE_FAILURE) {
        zv_printf("notifyConnecting in unexpected state %u\n", static_cast<unsigned>(state));
        return;
    }
    m_threadState = THREAD_STATE_CONNECTING;
}

void Common::notifyTlsNegotiationComplete(Ssl::hostnameValidationResult hostnameResult,
                                          Ssl::certificateStatus certificateStatus)
{
    if (hostnameResult == 0 && certificateStatus == 0) {
        m_threadState = THREAD_STATE_CONNECTING;
        return;
    }
    m_threadState = THREAD_STATE_CERTIFICATE_CHECK;
    m_eventHandler->badCertificate(hostnameResult, certificateStatus);
}

void Common::notifyConnect()
{
    THREAD_STATE state = m_threadState.load();
    if (state != THREAD_STATE_CONNECTING && state != THREAD_STATE_CERTIFICATE_CHECK) {
        zv_printf("notifyConnect in unexpected state %u\n", static_cast<unsigned>(state));
        return;
    }
    // The stream header is queued first: a disconnect that sees the handshake state closes a
    // stream that is open.
    tcpConnected();
    m_threadState = THREAD_STATE_HANDSHAKE;
}

void Common::notifyConnectionChanged(unsigned flags)
{
    m_eventHandler->connectionChanged(flags);
}

void Common::notifyDisconnect(DISCONNECT_REASON reason)
{
    abortMessage();
    {
        XMPP_LOCK(lock, m_currentMutex);
        discardMessageLocked();
        abortCurrentPayloadLocked();
    }

    bool tell = true;
    if (m_closing) {
        m_threadState = THREAD_STATE_IDLE;
        m_disconnectReason = m_streamErrorKind == 2   ? DISCONNECT_REASON_STREAM_ERROR
                             : m_streamErrorKind == 1 ? DISCONNECT_REASON_SYSTEM_SHUTDOWN
                                                      : DISCONNECT_REASON_NONE;
    } else if (m_threadState.load() != THREAD_STATE_FAILURE) {
        logMessage("XMPP connection dropped while session was live for reason %u",
                   static_cast<unsigned>(reason));
        m_threadState = THREAD_STATE_FAILURE;
        m_disconnectReason = reason;
    } else if (reason == DISCONNECT_REASON_NONE) {
        m_threadState = THREAD_STATE_IDLE;
        m_disconnectReason = DISCONNECT_REASON_NONE;
    } else {
        tell = false;
    }
    // The requests still waiting hear of the loss before the event handler does: an owner that
    // deletes a response handler once told of the disconnect must not be called back after it.
    failAllRequests();
    if (tell)
        m_eventHandler->disconnected(m_disconnectReason);
    m_closing = false;
    m_streamClosed = false;
    m_closingTagMatched = 0;
    resetParser();

    m_pubsub->connectionDown(m_disconnectReason);
    {
        XMPP_LOCK(lock, m_handlerMutex);
        for (IqHandlerRegistration* r = m_iqHandlers; r; r = r->next)
            r->handler->xmppDisconnected(m_disconnectReason);
    }
    if (m_network)
        m_network->reset();
    tcpDisconnected();
}

void Common::decompressionFailure()
{
    m_disconnectReason = DISCONNECT_REASON_DECOMPRESSION_FAILED;
}

// ---- Receiving -------------------------------------------------------------------------------

bool Common::dataReceived(const char* data, unsigned long length)
{
    int errorCode = 0;
    unsigned long errorOffset = 0;
    m_bytesReceived += length;
    // Once this side has closed its stream only the server's closing tag matters: stanzas are
    // not handled any more (an answer could not be sent) and nothing is parsed.
    if (m_streamClosed.load()) {
        if (!serverClosingTagSeen(data, length))
            return true;
        m_threadState = THREAD_STATE_STREAM_ENDED;
        return false;
    }
    bool parsed = m_parser.parse(data, length, false, &errorCode, &errorOffset);
    // A stanza still open after this piece is as long as the bytes since its start tag.
    if (parsed && m_stanzaStart >= 0 &&
        m_parser.documentBytes() - static_cast<unsigned long long>(m_stanzaStart) >
            m_maxStanzaBytes.load()) {
        logMessage("Stanza longer than %L64u bytes refused",
                   static_cast<uint64_t>(m_maxStanzaBytes.load()));
        parsed = false;
        errorCode = XML_ERROR_ABORTED;
        errorOffset = length;
        sendStreamError("policy-violation");
    }
    if (!parsed) {
        // Input that is not XML at all (RFC 6120 section 4.9.3.13). A refusal of our own
        // (refuse() from a callback, the stanza size) was told where it was made.
        if (m_parser.refusal() == Xml::XmlParser::REFUSAL_NONE)
            sendStreamError("not-well-formed");
        // The parser's refusals, as the stream error that tells the server.
        static const struct
        {
            Xml::XmlParser::REFUSAL refusal;
            const char* text;
            const char* condition;
        } kRefusals[] = {
            {Xml::XmlParser::REFUSAL_TOO_MANY_ATTRIBUTES, "too many attributes",
             "policy-violation"},
            {Xml::XmlParser::REFUSAL_MARKUP_TOO_LONG, "start tag too long", "policy-violation"},
            {Xml::XmlParser::REFUSAL_ATTRIBUTE_TOO_LONG, "attribute value too long",
             "policy-violation"},
            {Xml::XmlParser::REFUSAL_RESTRICTED_XML,
             "DTD, entity declaration, processing instruction or comment", "restricted-xml"},
        };
        for (const auto& r : kRefusals) {
            if (r.refusal == m_parser.refusal()) {
                logMessage("Stream refused: %s", r.text);
                sendStreamError(r.condition);
            }
        }
        logParseFailure(errorCode, errorOffset, data, length);
        m_disconnectReason = DISCONNECT_REASON_PARSE_FAILED;
        return false;
    }
    THREAD_STATE state = m_threadState.load();
    if (state == THREAD_STATE_STREAM_ENDED)
        return false;
    if (state == THREAD_STATE_FAILURE) {
        logMessage("XMPP Thread state failure 1");
        return false;
    }
    return true;
}

// The end tag as servers write it. No proper start of it recurs inside it, so a mismatch starts
// the match again, at the '<' when the mismatching byte is one.
bool Common::serverClosingTagSeen(const char* data, unsigned long length)
{
    static const char kClose[] = "</stream:stream>";
    const unsigned closeLength = sizeof(kClose) - 1;
    for (unsigned long i = 0; i < length; ++i) {
        if (data[i] == kClose[m_closingTagMatched])
            ++m_closingTagMatched;
        else
            m_closingTagMatched = data[i] == '<' ? 1 : 0;
        if (m_closingTagMatched == closeLength)
            return true;
    }
    return false;
}

// A stanza refused for its size: the parser stopped inside it, the stream error was queued.
bool Common::stanzaWithinLimit()
{
    if (m_stanzaStart < 0 ||
        m_parser.eventEnd() - m_stanzaStart <= static_cast<long long>(m_maxStanzaBytes.load()))
        return true;
    logMessage("Stanza longer than %L64u bytes refused",
               static_cast<uint64_t>(m_maxStanzaBytes.load()));
    sendStreamError("policy-violation");
    m_parser.refuse();
    return false;
}

// The first fault found is the one told.
void Common::sendStreamError(const char* condition)
{
    THREAD_STATE state = m_threadState.load();
    if (!m_network || (state != THREAD_STATE_HANDSHAKE && state < THREAD_STATE_READY))
        return;
    if (m_streamErrorSent.exchange(true))
        return;
    char text[192];
    if (condition)
        zv_sprintf(text, sizeof(text),
                   "<stream:error><%s xmlns=\"urn:ietf:params:xml:ns:xmpp-streams\"/>"
                   "</stream:error></stream:stream>",
                   condition);
    else
        zv_sprintf(text, sizeof(text), "</stream:stream>");
    m_network->send(text, std::strlen(text), Network::MESSAGE_TYPE_STREAM_CLOSE, false);
}

bool Common::handshakeTimedOut()
{
    THREAD_STATE state = m_threadState.load();
    // A stream this side has closed ends by the close's own deadline.
    if ((state != THREAD_STATE_CONNECTING && state != THREAD_STATE_TLS &&
         state != THREAD_STATE_HANDSHAKE) ||
        m_streamClosed.load())
        return false;
    logMessage("XMPP handshake took longer than %L64u ms",
               static_cast<uint64_t>(m_handshakeTimeout.load()));
    // Told only while this side's stream is open (not while TCP or TLS is being set up); the
    // transport writes it before it ends the connection.
    sendStreamError("connection-timeout");
    handshakeFailed(DISCONNECT_REASON_CONNECTION_FAILED);
    return true;
}

namespace {

// Peer bytes for a log line: printable ASCII as it is, anything else (and the backslash) as
// \xNN, so that no control byte or broken character reaches the log.
void appendEscaped(TextBuffer<char>* line, const char* data, unsigned long length)
{
    for (unsigned long i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\')
            line->write(static_cast<char>(c));
        else
            line->printf("\\x%02x", static_cast<unsigned>(c));
    }
}

} // namespace

void Common::logParseFailure(int errorCode, unsigned long offset, const char* data,
                             unsigned long length)
{
    if (offset > length)
        offset = length;
    unsigned long beforeLength = offset < 10 ? offset : 10;
    unsigned long afterLength = length - offset < 10 ? length - offset : 10;
    const char* before = data + offset - beforeLength;
    const char* after = data + offset;
    const char* errorText = XML_ErrorString(static_cast<XML_Error>(errorCode));
    char escapedBefore[48];
    TextBuffer<char> beforeText(escapedBefore, sizeof(escapedBefore));
    appendEscaped(&beforeText, before, beforeLength);
    char escapedAfter[48];
    TextBuffer<char> afterText(escapedAfter, sizeof(escapedAfter));
    appendEscaped(&afterText, after, afterLength);
    logMessage("Parsing failed in state %u (%d): %s from |%s|%s| (%d of %d bytes)",
               static_cast<unsigned>(m_threadState.load()), errorCode, errorText ? errorText : "",
               beforeText.getBuffer(), afterText.getBuffer(), static_cast<int>(offset),
               static_cast<int>(length));
    char hex[128];
    TextBuffer<char> line(hex, sizeof(hex));
    line.stringCopyTerminated("| ");
    for (unsigned long i = 0; i < beforeLength; ++i)
        line.printf("%02x ", static_cast<unsigned>(static_cast<unsigned char>(before[i])));
    line.stringCopyTerminated("| ");
    for (unsigned long i = 0; i < afterLength; ++i)
        line.printf("%02x ", static_cast<unsigned>(static_cast<unsigned char>(after[i])));
    line.stringCopyTerminated("|");
    logMessage("%s", line.getBuffer());

    XMPP_LOCK(lock, m_currentMutex);
    if (currentIqValid()) {
        logMessage("While handling iq type %u from %s", static_cast<unsigned>(m_current.type),
                   m_current.from);
        logMessage("Iq namespace: %s",
                   m_current.registration ? m_current.registration->xmlns : "unknown");
    } else if (currentPresenceValid()) {
        logMessage("While handling presence from %s", m_presence.from);
    } else if (currentMessageValid()) {
        logMessage("While handling message from %s", m_message.from);
    }
}

void Common::elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                          unsigned long nameLength, const ElementAttribute* attributes,
                          unsigned int attributeCount)
{
    ++m_depth;
    if (m_depth == 2)
        m_stanzaStart = m_parser.eventStart();
    else if (!stanzaWithinLimit())
        return;
    switch (m_threadState.load()) {
    case THREAD_STATE_HANDSHAKE:
        handshakeElementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                              attributeCount);
        break;
    case THREAD_STATE_READY:
        if (m_depth != 2)
            break;
        if (refuseOverlongId(name, nameLength, attributes, attributeCount))
            break;
        if (textIs(name, nameLength, "iq"))
            beginIq(attributes, attributeCount);
        else if (textIs(name, nameLength, "presence"))
            beginPresence(attributes, attributeCount);
        else if (textIs(name, nameLength, "message"))
            beginMessage(attributes, attributeCount);
        else if (textIs(name, nameLength, "error"))
            m_threadState = THREAD_STATE_STREAM_ERROR;
        break;
    case THREAD_STATE_IQ:
    case THREAD_STATE_IQ_ERROR:
    case THREAD_STATE_IQ_ERROR_TEXT:
        iqElementStart(nameSpace, nameSpaceLength, name, nameLength, attributes, attributeCount);
        break;
    case THREAD_STATE_PRESENCE:
    case THREAD_STATE_PRESENCE_SHOW:
    case THREAD_STATE_PRESENCE_STATUS:
    case THREAD_STATE_PRESENCE_PRIORITY:
        presenceElementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                             attributeCount);
        break;
    case THREAD_STATE_MESSAGE:
    case THREAD_STATE_MESSAGE_DELAY:
    case THREAD_STATE_MESSAGE_BODY:
    case THREAD_STATE_MESSAGE_SUBJECT:
    case THREAD_STATE_MESSAGE_THREAD:
    case THREAD_STATE_PUBSUB_EVENT:
    case THREAD_STATE_PUBSUB_ITEMS:
    case THREAD_STATE_PUBSUB_ITEM:
        messageElementStart(nameSpace, nameSpaceLength, name, nameLength, attributes,
                            attributeCount);
        break;
    case THREAD_STATE_STREAM_ERROR:
        // The condition is the first child; a descriptive text or an application's own
        // condition may follow it and changes nothing.
        if (m_depth == 3 && m_streamErrorKind == 0 && !textIs(name, nameLength, "text")) {
            logMessage("Stream error: %*.*s", static_cast<int>(nameLength),
                       static_cast<int>(nameLength), name);
            m_streamErrorKind = textIs(name, nameLength, "system-shutdown") ? 1 : 2;
        }
        break;
    default:
        break;
    }
}

void Common::bodyData(const char* text, unsigned long length)
{
    if (!stanzaWithinLimit())
        return;
    switch (m_threadState.load()) {
    case THREAD_STATE_HANDSHAKE:
        handshakeBodyData(text, length);
        break;
    case THREAD_STATE_IQ: {
        if (m_depth <= 2)
            break;
        XMPP_LOCK(lock, m_currentMutex);
        if (m_current.target)
            m_current.target->bodyData(text, length);
        break;
    }
    case THREAD_STATE_IQ_ERROR_TEXT: {
        XMPP_LOCK(lock, m_currentMutex);
        unsigned room = sizeof(m_current.errorText) - 1 - m_current.errorTextLength;
        unsigned n = length < room ? static_cast<unsigned>(length) : room;
        std::memcpy(m_current.errorText + m_current.errorTextLength, text, n);
        m_current.errorTextLength += n;
        m_current.errorText[m_current.errorTextLength] = '\0';
        break;
    }
    case THREAD_STATE_PRESENCE:
    case THREAD_STATE_PRESENCE_SHOW:
    case THREAD_STATE_PRESENCE_STATUS:
    case THREAD_STATE_PRESENCE_PRIORITY:
        presenceBodyData(text, length);
        break;
    case THREAD_STATE_MESSAGE:
    case THREAD_STATE_MESSAGE_DELAY:
    case THREAD_STATE_MESSAGE_BODY:
    case THREAD_STATE_MESSAGE_SUBJECT:
    case THREAD_STATE_MESSAGE_THREAD:
    case THREAD_STATE_PUBSUB_EVENT:
    case THREAD_STATE_PUBSUB_ITEMS:
    case THREAD_STATE_PUBSUB_ITEM:
        messageBodyData(text, length);
        break;
    default:
        break;
    }
}

void Common::elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                        unsigned long nameLength)
{
    if (!stanzaWithinLimit())
        return;
    if (m_depth == 2)
        m_stanzaStart = -1;
    switch (m_threadState.load()) {
    case THREAD_STATE_HANDSHAKE:
        if (m_depth == 1) {
            // The server ended its stream before the session was established: this side closes
            // its own (RFC 6120 section 4.4).
            logMessage("XMPP stream ended during the handshake");
            sendStreamError(nullptr);
            handshakeFailed(DISCONNECT_REASON_CONNECTION_FAILED);
            break;
        }
        handshakeElementEnd(nameSpace, nameSpaceLength, name, nameLength);
        break;
    case THREAD_STATE_READY:
        if (m_depth == 1 && textIs(name, nameLength, "stream"))
            m_threadState = THREAD_STATE_STREAM_ENDED;
        break;
    case THREAD_STATE_IQ:
    case THREAD_STATE_IQ_ERROR:
    case THREAD_STATE_IQ_ERROR_TEXT:
        iqElementEnd(nameSpace, nameSpaceLength, name, nameLength);
        break;
    case THREAD_STATE_PRESENCE:
    case THREAD_STATE_PRESENCE_SHOW:
    case THREAD_STATE_PRESENCE_STATUS:
    case THREAD_STATE_PRESENCE_PRIORITY:
        presenceElementEnd();
        break;
    case THREAD_STATE_MESSAGE:
    case THREAD_STATE_MESSAGE_DELAY:
    case THREAD_STATE_MESSAGE_BODY:
    case THREAD_STATE_MESSAGE_SUBJECT:
    case THREAD_STATE_MESSAGE_THREAD:
    case THREAD_STATE_PUBSUB_EVENT:
    case THREAD_STATE_PUBSUB_ITEMS:
    case THREAD_STATE_PUBSUB_ITEM:
        messageElementEnd(nameSpace, nameSpaceLength, name, nameLength);
        break;
    case THREAD_STATE_STREAM_ERROR:
        if (m_depth == 2 && textIs(name, nameLength, "error")) {
            m_threadState = THREAD_STATE_READY;
            // The server ends its stream after the error; this side closes its own, and the
            // connection's end is reported with the error's reason. An error without a
            // condition counts as any other error.
            if (m_streamErrorKind == 0)
                m_streamErrorKind = 2;
            closeStream();
        }
        break;
    default:
        break;
    }
    if (m_depth > 0)
        --m_depth;
}

// The stream parser is reset rather than aborted or completed: these never come.
void Common::payloadComplete()
{
    ZV_ASSERT(!"Common::payloadComplete");
}

void Common::payloadAborted()
{
    ZV_ASSERT(!"Common::payloadAborted");
}

void Common::writeDebug(TextWriter* writer)
{
    m_writingDebug = true;
    writer->printf("Thread state: %u\n", static_cast<unsigned>(m_threadState.load()));
    if (currentIqValid()) {
        writer->printf("IQ state:\n");
        writer->printf("  Type %u\n", static_cast<unsigned>(m_current.type));
        if (m_current.type == IQ_TYPE_ERROR)
            writer->printf("  Error type %u condition %u : %s\n",
                           static_cast<unsigned>(m_current.errorType),
                           static_cast<unsigned>(m_current.errorCondition), m_current.errorText);
        writer->printf("  xmlns: %s\n", m_current.xmlns);
        writer->printf("  id %s; from: %s\n", m_current.id, m_current.from);
        writer->printf("  handler: %p\n", static_cast<void*>(m_current.target));
    } else {
        writeStanzaDebug(writer);
    }
    writer->printf("IQ handlers:\n");
    {
        XMPP_LOCK(lock, m_handlerMutex);
        for (IqHandlerRegistration* r = m_iqHandlers; r; r = r->next)
            writer->printf("  %p: %s -> %p @ %s:%u\n", static_cast<void*>(r), r->xmlns,
                           static_cast<void*>(r->handler), r->file, r->line);
    }
    writer->printf("Pubsub receivers:\n");
    m_pubsub->writeDebug(writer);
    m_writingDebug = false;
}

bool Common::currentIqValid() const
{
    THREAD_STATE state = m_threadState.load();
    if (!m_writingDebug)
        ZV_ASSERT(zv_mutex_get_status(m_currentMutex) != ZvMutexStatus_DefinitelyNotLocked);
    return state >= THREAD_STATE_IQ && state <= THREAD_STATE_IQ_ERROR_TEXT;
}

} // namespace Xmpp
