// The XMPP client: holds the user's JID and password, starts the connection and negotiates the
// stream with the server (RFC 6120): stream header, STARTTLS, stream compression (XEP-0138,
// zlib), SASL PLAIN and resource binding. Once the resource is bound the stanza core
// (Xmpp::Common) carries the traffic. The rest of the program holds it as Xmpp::ClientInterface.
//
// How to use:
// 1. createClient(handler, allocator, 3000); optionally enableKeepalivePings(true),
//    setNetworkLogger(...), setClientType(CLIENT_TYPE_PC).
// 2. setJid("user@domain") (the server is then found by the SRV records of the domain),
//    setPassword(...), optionally setServerAddressAndPort(host, port) to skip the SRV lookup.
// 3. logon(useTls, requireTls). The handler hears connected() once the resource is bound, or
//    disconnected(reason); a server certificate that fails validation is reported with
//    badCertificate() and the connection waits for acceptBadCertificate(bool).
// 4. disconnect() ends the connection; the stack never reconnects by itself.
// The JID, password, flags and addresses are plain fields: set them before logon(). Every
// handshake callback runs on the connection's receive thread.
#pragma once

#include "protocols/auth_client/sasl_client.h"
#include "protocols/xmpp/xmpp_common.h"

#include <mutex>
#include <string>

namespace Xmpp {

class RosterInterface;
class RosterEventHandler;

class ClientInterface : public virtual CommonInterface
{
public:
    // A bare JID, escaped by the caller; the server address becomes its domain (SRV lookup).
    virtual void setJid(const std::string& jid) = 0;
    virtual void setPassword(const std::string& password) = 0;
    // Adds the service discovery identity "client"/<type>; CLIENT_TYPE_UNKNOWN is a mistake of
    // the caller.
    virtual void setClientType(CLIENT_TYPE type) = 0;
    // The transport looks up the SRV records of the client service of the domain.
    virtual void setServerAddress(const char* domain) = 0;
    // The transport resolves the host and connects to the port directly.
    virtual void setServerAddressAndPort(const char* host, unsigned short port) = 0;
    // Copies the bound resource (cut to the buffer, terminated); returns its length.
    virtual unsigned long getResource(char* out, unsigned long size) const = 0;
    virtual void logon(bool useTls, bool requireTls) = 0;
    virtual void disconnect() = 0;
    // A chat message without "from" (the server stamps the full JID); the body is escaped on
    // the way out. False while the session is not up or when it could not be queued.
    virtual bool sendMessage(const char* to, unsigned long toLength, CHAT_TYPE type,
                             const char* body, unsigned long bodyLength) = 0;
    // A roster on this connection; the caller deletes it after the connection has ended.
    virtual RosterInterface* createRoster(RosterEventHandler* handler) = 0;
};

// The client program passes 3000 as the pool size. Null when the connection object cannot be
// made (no transport, no memory for the pool).
ClientInterface* createClient(CommonEventHandler* handler, MemoryAllocator* allocator,
                              unsigned iqPoolSize);

class Client : public virtual Common,
               public virtual ClientInterface,
               private AuthClient::ClientTransport
{
public:
    // Handshake states: where the reader is in the server's stream.
    enum HANDSHAKE_STATE {
        HANDSHAKE_IDLE = 0,                // waiting for the server's stream header
        HANDSHAKE_STREAM = 1,              // stream open, waiting for features
        HANDSHAKE_FEATURES = 2,            // inside features
        HANDSHAKE_STARTTLS = 3,            // inside the starttls feature
        HANDSHAKE_COMPRESSION = 4,         // inside the compression feature
        HANDSHAKE_METHOD = 5,              // inside one compression method
        HANDSHAKE_MECHANISMS = 6,          // inside the SASL mechanisms
        HANDSHAKE_MECHANISM = 7,           // inside one mechanism
        HANDSHAKE_BIND_FEATURE = 8,        // inside the bind feature
        HANDSHAKE_SESSION_FEATURE = 9,     // inside the session feature
        HANDSHAKE_TLS_REQUESTED = 10,      // starttls sent
        HANDSHAKE_AUTH_REQUESTED = 13,     // auth sent
        HANDSHAKE_COMPRESS_REQUESTED = 15, // compress sent
        HANDSHAKE_COMPRESSED = 16,         // inside compressed
        HANDSHAKE_COMPRESS_FAILED = 17,    // inside the compression failure
        HANDSHAKE_BIND_REQUESTED = 18,     // bind IQ sent
        HANDSHAKE_BIND_ANSWER = 19,        // inside the bind answer
        HANDSHAKE_BIND = 20,               // inside its bind element
        HANDSHAKE_JID = 21,                // inside its jid element
        HANDSHAKE_BOUND = 22,              // done: the stanza core has taken over
    };

    static const unsigned SCRATCH_SIZE = 256;
    static const unsigned RESOURCE_SIZE = 64; // 63 characters and the terminator

    // networkFactory null: the platform transport (tests pass their own).
    Client(CommonEventHandler* handler, MemoryAllocator* allocator, unsigned iqPoolSize,
           NetworkFactory networkFactory = nullptr);

    HANDSHAKE_STATE handshakeState() const { return m_handshakeState; }

    // ClientInterface.
    void setJid(const std::string& jid) override;
    void setPassword(const std::string& password) override;
    void setClientType(CLIENT_TYPE type) override;
    void setServerAddress(const char* domain) override;
    void setServerAddressAndPort(const char* host, unsigned short port) override;
    unsigned long getResource(char* out, unsigned long size) const override;
    void logon(bool useTls, bool requireTls) override;
    void disconnect() override;
    bool sendMessage(const char* to, unsigned long toLength, CHAT_TYPE type, const char* body,
                     unsigned long bodyLength) override;
    using Common::sendMessage;
    RosterInterface* createRoster(RosterEventHandler* handler) override;

    // CommonInterface operations that need the account.
    unsigned long getBareJid(char* out, unsigned long size) const override;
    unsigned long getFullJid(char* out, unsigned long size) const override;
    unsigned long getServerName(char* out, unsigned long size) const override;

protected:
    ~Client() override;

    // Hooks of the stanza core.
    void tcpConnected() override;
    void tcpDisconnected() override;
    void handshakeElementStart(const char* nameSpace, unsigned long nameSpaceLength,
                               const char* name, unsigned long nameLength,
                               const ElementAttribute* attributes,
                               unsigned int attributeCount) override;
    void handshakeBodyData(const char* text, unsigned long length) override;
    void handshakeElementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                             unsigned long nameLength) override;

private:
    // AuthClient::ClientTransport: the SASL client's messages go out as hidden handshake
    // messages; header lists are not used in XMPP.
    std::string getHeaderValue(unsigned long requestHandle, const std::string& name) const override;
    void tokenReceived(const Jwt::Jwt& token) override {}
    void authenticationFailed() override {}
    void sendSaslInitiation(const AuthClient::HeaderList& headers, const char* mechanism,
                            const unsigned char* data, unsigned long length) override;
    void sendSaslResponse(const AuthClient::HeaderList& headers, const unsigned char* data,
                          unsigned long length) override;
    void sendSaslAbort(const AuthClient::HeaderList& headers) override;

    void clearStreamFeatures();
    void sendStreamHeader();
    void chooseNextStep();
    void sendBindRequest();
    // Ends the stream during the handshake: the stream error (none when null), the closing
    // tag, and the failure with its reason.
    void endStream(DISCONNECT_REASON reason, const char* streamError);
    void takeResource();
    void collectText(const char* text, unsigned long length);
    std::string domain() const;

    HANDSHAKE_STATE m_handshakeState;
    bool m_tlsNegotiated;
    bool m_authenticated;
    bool m_compressionStarted;
    bool m_compressionRefused;
    bool m_useTls;
    bool m_requireTls;

    // Offered in the current stream.
    bool m_offerZlib;
    bool m_offerLzw;
    bool m_offerPlain;
    bool m_offerDigestMd5;
    bool m_offerCramMd5;
    bool m_offerNtlm;
    bool m_offerScramSha1;
    bool m_offerStartTls;
    bool m_offerBind;
    bool m_offerSession;

    // The bind request's id, later the JID of the bind answer.
    char m_scratch[SCRATCH_SIZE];
    unsigned m_scratchLength;
    // Text of the mechanism or method element being read: expat may deliver it in pieces.
    char m_text[32];
    unsigned m_textLength;
    bool m_textOverflow;

    std::string m_jid;
    std::string m_password;
    // Written on the receive thread (bind, disconnection), read on any thread.
    mutable std::mutex m_resourceMutex;
    char m_resource[RESOURCE_SIZE];

    AuthClient::SaslPlainClient m_plain;
};

} // namespace Xmpp
