#include "protocols/xmpp/xmpp_client.h"

#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_assert.h"
#include "protocols/xmpp/roster.h"
#include "protocols/xmpp/xmpp_jid.h"
#include "protocols/xmpp/xmpp_network.h"
#include "protocols/xmpp/xmpp_network_logger.h"
#include "protocols/xmpp/xmpp_xml.h"

#include <cstring>
#include <openssl/crypto.h>

namespace Xmpp {

namespace {

const char STREAMS_NAMESPACE[] = "http://etherx.jabber.org/streams";
const char TLS_NAMESPACE[] = "urn:ietf:params:xml:ns:xmpp-tls";
const char SASL_NAMESPACE[] = "urn:ietf:params:xml:ns:xmpp-sasl";
const char BIND_NAMESPACE[] = "urn:ietf:params:xml:ns:xmpp-bind";
const char SESSION_NAMESPACE[] = "urn:ietf:params:xml:ns:xmpp-session";
const char COMPRESS_FEATURE_NAMESPACE[] = "http://jabber.org/features/compress";
const char COMPRESS_NAMESPACE[] = "http://jabber.org/protocol/compress";

const char CLIENT_IDENTITY_NAME[] = "Orvik";

// True when the element has this name in this namespace (both compared exactly).
bool elementIs(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
               unsigned long nameLength, const char* expectedNamespace, const char* expectedName)
{
    return textIs(name, nameLength, expectedName) &&
           textIs(nameSpace ? nameSpace : "", nameSpace ? nameSpaceLength : 0, expectedNamespace);
}

unsigned long copyTerminated(char* out, unsigned long size, const char* text, unsigned long length)
{
    if (size == 0)
        return 0;
    unsigned long n = length < size - 1 ? length : size - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

} // namespace

ClientInterface* createClient(CommonEventHandler* handler, MemoryAllocator* allocator,
                              unsigned iqPoolSize)
{
    Client* client = new Client(handler, allocator, iqPoolSize);
    if (!client->isValid()) {
        client->destroy();
        return nullptr;
    }
    return client;
}

Client::Client(CommonEventHandler* handler, MemoryAllocator* allocator, unsigned iqPoolSize,
               NetworkFactory networkFactory)
    : Common(handler, allocator, iqPoolSize, networkFactory), m_handshakeState(HANDSHAKE_IDLE),
      m_tlsNegotiated(false), m_authenticated(false), m_compressionStarted(false),
      m_compressionRefused(false), m_useTls(false), m_requireTls(false), m_scratchLength(0),
      m_textLength(0), m_textOverflow(false), m_plain(this)
{
    clearStreamFeatures();
    m_scratch[0] = '\0';
    m_resource[0] = '\0';
}

Client::~Client()
{
    OPENSSL_cleanse(&m_password[0], m_password.size());
}

// ---- Account and configuration ------------------------------------------------------------------

void Client::setJid(const std::string& jid)
{
    m_jid = jid;
    setServerAddress(domain().c_str());
}

void Client::setPassword(const std::string& password)
{
    OPENSSL_cleanse(&m_password[0], m_password.size());
    m_password = password;
}

void Client::setClientType(CLIENT_TYPE type)
{
    static const char* const kTypes[] = {nullptr, "phone", "handheld", "web", "pc", "script"};
    ZV_ASSERT(type != CLIENT_TYPE_UNKNOWN);
    unsigned index = static_cast<unsigned>(type);
    if (index == 0 || index >= sizeof(kTypes) / sizeof(kTypes[0]))
        return;
    serviceDiscovery()->addIdentity("client", kTypes[index], CLIENT_IDENTITY_NAME);
}

void Client::setServerAddress(const char* domain)
{
    if (network())
        network()->setRemoteAddress(domain, DNS_TYPE_CLIENT);
}

void Client::setServerAddressAndPort(const char* host, unsigned short port)
{
    if (network())
        network()->setRemoteAddress(host, port);
}

std::string Client::domain() const
{
    const char* domain = nullptr;
    unsigned long length = 0;
    splitJid(nullptr, nullptr, &domain, &length, nullptr, nullptr, m_jid.data(), m_jid.size());
    return domain ? std::string(domain, length) : std::string();
}

unsigned long Client::getBareJid(char* out, unsigned long size) const
{
    return copyTerminated(out, size, m_jid.data(), m_jid.size());
}

unsigned long Client::getFullJid(char* out, unsigned long size) const
{
    std::string full;
    {
        std::lock_guard<std::mutex> lock(m_resourceMutex);
        full = m_jid + "/" + m_resource;
    }
    copyTerminated(out, size, full.data(), full.size());
    return full.size();
}

unsigned long Client::getServerName(char* out, unsigned long size) const
{
    std::string name = domain();
    if (size < name.size())
        return 0;
    std::memcpy(out, name.data(), name.size());
    return name.size();
}

unsigned long Client::getResource(char* out, unsigned long size) const
{
    std::lock_guard<std::mutex> lock(m_resourceMutex);
    return copyTerminated(out, size, m_resource, std::strlen(m_resource));
}

bool Client::sendMessage(const char* to, unsigned long toLength, CHAT_TYPE type, const char* body,
                         unsigned long bodyLength)
{
    return Common::sendMessage(nullptr, 0, to, toLength, type, body, bodyLength);
}

RosterInterface* Client::createRoster(RosterEventHandler* handler)
{
    return new Roster(this, handler, xmppConnected());
}

// ---- Connection --------------------------------------------------------------------------------

void Client::logon(bool useTls, bool requireTls)
{
    m_useTls = useTls;
    m_requireTls = requireTls;
    char server[128];
    unsigned long length = getServerName(server, sizeof(server) - 1);
    server[length] = '\0';
    startNetworkConnection(false, server);
}

void Client::disconnect()
{
    THREAD_STATE state = threadState();
    // From the handshake on, this side's stream is open: it is closed before the connection.
    if (state >= THREAD_STATE_HANDSHAKE)
        closeStream();
    else if (state > THREAD_STATE_STREAM_ENDED)
        closeTcp();
    else {
        // A connection that has just failed may still be ending on its receive thread, which
        // sends its own notice first.
        if (network())
            network()->waitUntilStopped();
        notifyDisconnect(DISCONNECT_REASON_NONE);
    }
}

void Client::tcpConnected()
{
    sendStreamHeader();
}

void Client::tcpDisconnected()
{
    m_handshakeState = HANDSHAKE_IDLE;
    m_tlsNegotiated = false;
    m_authenticated = false;
    m_compressionStarted = false;
    m_compressionRefused = false;
    clearStreamFeatures();
    std::lock_guard<std::mutex> lock(m_resourceMutex);
    m_resource[0] = '\0';
}

void Client::clearStreamFeatures()
{
    m_offerZlib = m_offerLzw = false;
    m_offerPlain = m_offerDigestMd5 = m_offerCramMd5 = m_offerNtlm = m_offerScramSha1 = false;
    m_offerStartTls = m_offerBind = m_offerSession = false;
}

void Client::sendStreamHeader()
{
    m_handshakeState = HANDSHAKE_IDLE;
    clearStreamFeatures();
    std::string server = domain();
    char data[1024];
    TextBuffer<char> header(data, sizeof(data));
    header.stringCopyTerminated("<?xml version=\"1.0\"?>");
    header.stringCopyTerminated("<stream:stream xmlns:stream=\"http://etherx.jabber.org/streams\" "
                                "version=\"1.0\" xmlns=\"jabber:client\" to=\"");
    // The domain comes from the user's JID: escaped so that it cannot end the attribute.
    header.writeAsEscapedXml(server.data(), static_cast<unsigned>(server.size()));
    header.stringCopyTerminated("\">");
    if (header.getRequestedLength() != header.getLength()) {
        zv_printf("Stream header too long for domain %s\n", server.c_str());
        return;
    }
    sendHandshakeMessage(header.getBuffer(), header.getLength(), false, true);
}

// ---- Choosing the next step --------------------------------------------------------------------

void Client::chooseNextStep()
{
    NetworkLogger* logger = networkLogger();
    if (!m_tlsNegotiated && m_offerStartTls && m_useTls) {
        if (logger)
            logger->logMessage("Starting TLS");
        static const char kStartTls[] = "<starttls xmlns=\"urn:ietf:params:xml:ns:xmpp-tls\"/>";
        sendHandshakeMessage(kStartTls, sizeof(kStartTls) - 1, false, false);
        m_handshakeState = HANDSHAKE_TLS_REQUESTED;
        return;
    }
    if (!m_tlsNegotiated && m_requireTls) {
        // RFC 6120 section 4.9.3.12: without TLS the stream breaks this side's policy.
        endStream(DISCONNECT_REASON_CERTIFICATE_REJECTED, "policy-violation");
        return;
    }
    if (!m_compressionStarted && !m_compressionRefused && m_offerZlib) {
        if (logger)
            logger->logMessage("Starting compression");
        static const char kCompress[] = "<compress xmlns=\"http://jabber.org/protocol/compress\">"
                                        "<method>zlib</method></compress>";
        sendHandshakeMessage(kCompress, sizeof(kCompress) - 1, false, false);
        m_handshakeState = HANDSHAKE_COMPRESS_REQUESTED;
        return;
    }
    if (!m_authenticated &&
        (m_offerPlain || m_offerDigestMd5 || m_offerCramMd5 || m_offerNtlm || m_offerScramSha1)) {
        if (!m_offerPlain) {
            // Only mechanisms this client does not speak: waiting would leave the connection
            // open for nothing.
            zv_printf("No supported SASL mechanism offered\n");
            // RFC 6120 section 4.9.3.22: a mandatory feature this side does not support.
            endStream(DISCONNECT_REASON_AUTHENTICATION_FAILED, "unsupported-feature");
            return;
        }
        std::string user = m_jid.substr(0, m_jid.find('@'));
        m_plain.setCredentials("", user, m_password);
        m_handshakeState = HANDSHAKE_AUTH_REQUESTED;
        m_plain.startHandshake();
        // The encoded response holds the password: it is not kept once sent.
        m_plain.setCredentials("", "", "");
        return;
    }
    if (m_offerBind) {
        sendBindRequest();
        return;
    }
}

void Client::endStream(DISCONNECT_REASON reason, const char* streamError)
{
    // RFC 6120 sections 4.4 and 4.9: the stream error when there is one, then the closing tag;
    // the connection ends once the bytes read so far are handled.
    sendStreamError(streamError);
    handshakeFailed(reason);
}

void Client::sendBindRequest()
{
    generateId(m_scratch, IQ_ID_LENGTH);
    m_scratchLength = IQ_ID_LENGTH;
    m_scratch[m_scratchLength] = '\0';
    m_handshakeState = HANDSHAKE_BIND_REQUESTED;
    unsigned handle = sendIqForced(m_scratch, m_scratchLength, IQ_TYPE_SET, nullptr, nullptr);
    static const char kBind[] = "<bind xmlns=\"urn:ietf:params:xml:ns:xmpp-bind\"/>";
    sendIqData(handle, kBind, sizeof(kBind) - 1);
    sendIqFooter(handle);
}

// ---- The server's stream ----------------------------------------------------------------------

void Client::collectText(const char* text, unsigned long length)
{
    if (m_textLength + length >= sizeof(m_text)) {
        m_textOverflow = true;
        return;
    }
    std::memcpy(m_text + m_textLength, text, length);
    m_textLength += static_cast<unsigned>(length);
}

void Client::handshakeElementStart(const char* ns, unsigned long nsLength, const char* name,
                                   unsigned long nameLength, const ElementAttribute* attributes,
                                   unsigned int attributeCount)
{
    const int n = static_cast<int>(nameLength);
    switch (m_handshakeState) {
    case HANDSHAKE_IDLE:
        if (elementIs(ns, nsLength, name, nameLength, STREAMS_NAMESPACE, "stream")) {
            m_handshakeState = HANDSHAKE_STREAM;
        } else {
            // Printed and ignored: the handshake's deadline ends a stream that never opens.
            zv_printf("Got bad element %*.*s in idle state\n", n, n, name);
        }
        break;
    case HANDSHAKE_STREAM:
        if (elementIs(ns, nsLength, name, nameLength, STREAMS_NAMESPACE, "features")) {
            m_handshakeState = HANDSHAKE_FEATURES;
        } else {
            // A second stream header, a stanza, a stream error: printed and ignored. A server
            // that ends its stream after its error ends the handshake (Common::elementEnd).
            zv_printf("Got bad element start %*.*s in stream state\n", n, n, name);
        }
        break;
    case HANDSHAKE_FEATURES:
        if (elementIs(ns, nsLength, name, nameLength, TLS_NAMESPACE, "starttls")) {
            m_offerStartTls = true;
            m_handshakeState = HANDSHAKE_STARTTLS;
        } else if (elementIs(ns, nsLength, name, nameLength, COMPRESS_FEATURE_NAMESPACE,
                             "compression")) {
            m_handshakeState = HANDSHAKE_COMPRESSION;
        } else if (elementIs(ns, nsLength, name, nameLength, SASL_NAMESPACE, "mechanisms")) {
            m_handshakeState = HANDSHAKE_MECHANISMS;
        } else if (elementIs(ns, nsLength, name, nameLength, BIND_NAMESPACE, "bind")) {
            m_offerBind = true;
            m_handshakeState = HANDSHAKE_BIND_FEATURE;
        } else if (elementIs(ns, nsLength, name, nameLength, SESSION_NAMESPACE, "session")) {
            m_offerSession = true;
            m_handshakeState = HANDSHAKE_SESSION_FEATURE;
        }
        break;
    case HANDSHAKE_COMPRESSION:
        if (textIs(name, nameLength, "method")) {
            m_textLength = 0;
            m_textOverflow = false;
            m_handshakeState = HANDSHAKE_METHOD;
        }
        break;
    case HANDSHAKE_MECHANISMS:
        if (textIs(name, nameLength, "mechanism")) {
            m_textLength = 0;
            m_textOverflow = false;
            m_handshakeState = HANDSHAKE_MECHANISM;
        }
        break;
    case HANDSHAKE_TLS_REQUESTED:
        if (streamDepth() != 2 ||
            elementIs(ns, nsLength, name, nameLength, TLS_NAMESPACE, "proceed"))
            break;
        if (elementIs(ns, nsLength, name, nameLength, TLS_NAMESPACE, "failure") ||
            elementIs(ns, nsLength, name, nameLength, STREAMS_NAMESPACE, "error")) {
            // RFC 6120 section 5.4.2.2: the server ends its stream after refusing; this side
            // ends its own.
            zv_printf("STARTTLS refused by the server\n");
            sendStreamError(nullptr);
        } else {
            // A plaintext answer where TLS was due: the server is told, and nothing else goes
            // out in the clear.
            zv_printf("Unexpected element %*.*s received when expecting proceed\n", n, n, name);
            sendStreamError("unsupported-stanza-type");
        }
        handshakeFailed(m_requireTls ? DISCONNECT_REASON_CERTIFICATE_REJECTED
                                     : DISCONNECT_REASON_CONNECTION_FAILED);
        break;
    case HANDSHAKE_AUTH_REQUESTED:
        if (streamDepth() != 2 ||
            elementIs(ns, nsLength, name, nameLength, SASL_NAMESPACE, "success") ||
            elementIs(ns, nsLength, name, nameLength, SASL_NAMESPACE, "failure"))
            break;
        zv_printf("Unexpected element %*.*s received when expecting authentication result\n", n, n,
                  name);
        break;
    case HANDSHAKE_COMPRESS_REQUESTED:
        if (elementIs(ns, nsLength, name, nameLength, COMPRESS_NAMESPACE, "compressed")) {
            m_handshakeState = HANDSHAKE_COMPRESSED;
        } else if (elementIs(ns, nsLength, name, nameLength, COMPRESS_NAMESPACE, "failure")) {
            m_handshakeState = HANDSHAKE_COMPRESS_FAILED;
        } else {
            zv_printf("Unexpected element %*.*s received when expecting compression result\n", n, n,
                      name);
        }
        break;
    case HANDSHAKE_BIND_REQUESTED: {
        if (!textIs(name, nameLength, "iq")) {
            zv_printf("Unexpected element %*.*s received when expecting bind response\n", n, n,
                      name);
            break;
        }
        const XmlAttribute* type = findAttribute(attributes, attributeCount, "type");
        const XmlAttribute* id = findAttribute(attributes, attributeCount, "id");
        if (!id || id->m_valueLength != m_scratchLength ||
            std::memcmp(id->m_value, m_scratch, m_scratchLength) != 0)
            zv_printf("Unexpected IQ response received with wrong ID to bind\n");
        else
            forgetRequest(m_scratch, m_scratchLength); // answered here, not through the pool
        // Printed and accepted, as an answer with the wrong id is: the session starts with the
        // resource the answer carries, if any.
        if (!type || !textIs(type->m_value, type->m_valueLength, "result"))
            zv_printf("Bind failure\n");
        m_handshakeState = HANDSHAKE_BIND_ANSWER;
        break;
    }
    case HANDSHAKE_BIND_ANSWER:
        if (elementIs(ns, nsLength, name, nameLength, BIND_NAMESPACE, "bind"))
            m_handshakeState = HANDSHAKE_BIND;
        break;
    case HANDSHAKE_BIND:
        if (textIs(name, nameLength, "jid")) {
            m_scratchLength = 0;
            m_scratch[0] = '\0';
            m_handshakeState = HANDSHAKE_JID;
        }
        break;
    default:
        break;
    }
}

void Client::handshakeBodyData(const char* text, unsigned long length)
{
    switch (m_handshakeState) {
    case HANDSHAKE_METHOD:
    case HANDSHAKE_MECHANISM:
        collectText(text, length);
        break;
    case HANDSHAKE_JID:
        if (length >= SCRATCH_SIZE - m_scratchLength) {
            zv_printf("Out of scratch buffer when receiving JID in bind response\n");
            break;
        }
        std::memcpy(m_scratch + m_scratchLength, text, length);
        m_scratchLength += static_cast<unsigned>(length);
        m_scratch[m_scratchLength] = '\0';
        break;
    default:
        break;
    }
}

void Client::handshakeElementEnd(const char* ns, unsigned long nsLength, const char* name,
                                 unsigned long nameLength)
{
    const int n = static_cast<int>(nameLength);
    switch (m_handshakeState) {
    case HANDSHAKE_STREAM:
        zv_printf("Got bad element end %*.*s in stream state\n", n, n, name);
        break;
    case HANDSHAKE_FEATURES:
        if (elementIs(ns, nsLength, name, nameLength, STREAMS_NAMESPACE, "features")) {
            m_handshakeState = HANDSHAKE_STREAM;
            chooseNextStep();
        }
        break;
    case HANDSHAKE_STARTTLS:
        if (elementIs(ns, nsLength, name, nameLength, TLS_NAMESPACE, "starttls"))
            m_handshakeState = HANDSHAKE_FEATURES;
        break;
    case HANDSHAKE_COMPRESSION:
        if (elementIs(ns, nsLength, name, nameLength, COMPRESS_FEATURE_NAMESPACE, "compression"))
            m_handshakeState = HANDSHAKE_FEATURES;
        break;
    case HANDSHAKE_METHOD:
        if (textIs(name, nameLength, "method")) {
            if (!m_textOverflow && textIs(m_text, m_textLength, "zlib"))
                m_offerZlib = true;
            else if (!m_textOverflow && textIs(m_text, m_textLength, "lzw"))
                m_offerLzw = true;
            m_handshakeState = HANDSHAKE_COMPRESSION;
        }
        break;
    case HANDSHAKE_MECHANISMS:
        if (elementIs(ns, nsLength, name, nameLength, SASL_NAMESPACE, "mechanisms"))
            m_handshakeState = HANDSHAKE_FEATURES;
        break;
    case HANDSHAKE_MECHANISM:
        if (textIs(name, nameLength, "mechanism")) {
            if (!m_textOverflow) {
                if (textIs(m_text, m_textLength, "PLAIN"))
                    m_offerPlain = true;
                else if (textIs(m_text, m_textLength, "DIGEST-MD5"))
                    m_offerDigestMd5 = true;
                else if (textIs(m_text, m_textLength, "CRAM-MD5"))
                    m_offerCramMd5 = true;
                else if (textIs(m_text, m_textLength, "NTLM"))
                    m_offerNtlm = true;
                else if (textIs(m_text, m_textLength, "SCRAM-SHA-1"))
                    m_offerScramSha1 = true;
            }
            m_handshakeState = HANDSHAKE_MECHANISMS;
        }
        break;
    case HANDSHAKE_BIND_FEATURE:
        if (elementIs(ns, nsLength, name, nameLength, BIND_NAMESPACE, "bind"))
            m_handshakeState = HANDSHAKE_FEATURES;
        break;
    case HANDSHAKE_SESSION_FEATURE:
        if (elementIs(ns, nsLength, name, nameLength, SESSION_NAMESPACE, "session"))
            m_handshakeState = HANDSHAKE_FEATURES;
        break;
    case HANDSHAKE_TLS_REQUESTED:
        if (elementIs(ns, nsLength, name, nameLength, TLS_NAMESPACE, "proceed")) {
            startTls();
            resetParser();
            m_tlsNegotiated = true;
            m_handshakeState = HANDSHAKE_IDLE;
        }
        break;
    case HANDSHAKE_AUTH_REQUESTED:
        if (elementIs(ns, nsLength, name, nameLength, SASL_NAMESPACE, "success")) {
            m_authenticated = true;
            resetParser();
            sendStreamHeader();
        } else if (elementIs(ns, nsLength, name, nameLength, SASL_NAMESPACE, "failure")) {
            zv_printf("Authentication failed\n");
            m_handshakeState = HANDSHAKE_IDLE;
            // Nothing is wrong with the stream: it is closed without an error.
            endStream(DISCONNECT_REASON_AUTHENTICATION_FAILED, nullptr);
        }
        break;
    case HANDSHAKE_COMPRESSED:
        if (textIs(name, nameLength, "compressed")) {
            m_compressionStarted = true;
            startZlib();
            resetParser();
            sendStreamHeader();
        }
        break;
    case HANDSHAKE_COMPRESS_FAILED:
        if (textIs(name, nameLength, "failure")) {
            // The server sends no new features after refusing: go on without compression.
            m_compressionRefused = true;
            m_handshakeState = HANDSHAKE_STREAM;
            chooseNextStep();
        }
        break;
    case HANDSHAKE_BIND_ANSWER:
        if (textIs(name, nameLength, "iq")) {
            m_handshakeState = HANDSHAKE_BOUND;
            zv_printf("Handshake complete: logged on as %s/%s\n", m_jid.c_str(), m_resource);
            handshakeComplete();
        }
        break;
    case HANDSHAKE_BIND:
        if (elementIs(ns, nsLength, name, nameLength, BIND_NAMESPACE, "bind"))
            m_handshakeState = HANDSHAKE_BIND_ANSWER;
        break;
    case HANDSHAKE_JID:
        if (textIs(name, nameLength, "jid")) {
            takeResource();
            m_handshakeState = HANDSHAKE_BIND;
        }
        break;
    default:
        break;
    }
}

void Client::takeResource()
{
    const char* resource = nullptr;
    unsigned long length = 0;
    splitJid(static_cast<const char**>(nullptr), nullptr, &resource, &length, m_scratch,
             m_scratchLength);
    if (!resource || length == 0) {
        zv_printf("No resource found in provided jid\n");
        return;
    }
    if (length >= RESOURCE_SIZE) {
        zv_printf("resource too long\n");
        return;
    }
    std::lock_guard<std::mutex> lock(m_resourceMutex);
    std::memcpy(m_resource, resource, length);
    m_resource[length] = '\0';
}

// ---- SASL transport ------------------------------------------------------------------------

std::string Client::getHeaderValue(unsigned long, const std::string&) const
{
    return std::string();
}

void Client::sendSaslInitiation(const AuthClient::HeaderList&, const char* mechanism,
                                const unsigned char* data, unsigned long length)
{
    std::string text = "<auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" mechanism=\"";
    text += mechanism;
    if (length) {
        text += "\">";
        text.append(reinterpret_cast<const char*>(data), length);
        text += "</auth>";
    } else {
        text += "\"/>";
    }
    sendHandshakeMessage(text.data(), text.size(), true, false);
    OPENSSL_cleanse(&text[0], text.size());
}

void Client::sendSaslResponse(const AuthClient::HeaderList&, const unsigned char* data,
                              unsigned long length)
{
    std::string text = "<response xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\">";
    text.append(reinterpret_cast<const char*>(data), length);
    text += "</response>";
    sendHandshakeMessage(text.data(), text.size(), true, false);
    OPENSSL_cleanse(&text[0], text.size());
}

void Client::sendSaslAbort(const AuthClient::HeaderList&)
{
    static const char kAbort[] = "<abort xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\"/>";
    sendHandshakeMessage(kAbort, sizeof(kAbort) - 1, false, false);
}

} // namespace Xmpp
