// The TLS socket: an OpenSSL connection over a socket BIO on the TCP descriptor, with the
// handshake run non-blocking under a time budget and the server's identity checked after it.
#include "common/network_socket/network_socket_tls.h"

#include "common/logging/logging_interface.h"
#include "common/network_socket/network_socket_private.h"
#include "common/network_socket/network_socket_tcp.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_ssl/ssl_validate.h"
#include "common/zv_timer/zv_timer.h"

#include <assert.h>
#include <errno.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <syslog.h>

namespace {

// Total time a handshake may take, client or server side.
const uint64_t kHandshakeBudgetMs = 5000;
const unsigned kErrorLineSize = 300;
// The peer's address as text, for the host-name check when no server name was given.
const unsigned kAddressTextSize = IP_ADDRESS_STRING_MAX + 1;

class NetworkSocketTlsImplementation : public NetworkSocketStream<NetworkSocketTls>
{
public:
    NetworkSocketTlsImplementation(int fd, ssl_ctx_st* context)
        : NetworkSocketStream(fd), m_context(context)
    {
    }
    ~NetworkSocketTlsImplementation() override
    {
        // Frees the BIO with it.
        if (m_ssl != nullptr)
            SSL_free(m_ssl);
        if (m_sni != nullptr)
            network_socket_release(m_sni);
    }

    void shutdown() override
    {
        if (m_ssl != nullptr && m_established)
            SSL_shutdown(m_ssl);
        m_socket.shutdown();
    }
    void destroy() override { network_socket_delete(this); }
    int send(const unsigned char* data, unsigned int length) override;
    int receive(unsigned char* buffer, unsigned int size) override;

    bool connect(const IpAddress* address, unsigned short port) override;
    NetworkSocketTcp* accept(IpAddress* peer, unsigned short* peerPort) override;

    ssl_st* ssl() const override { return m_ssl; }
    bool set_sni(const char* hostName) override;
    Ssl::hostnameValidationResult validateRemoteHostname(const char* hostName,
                                                         bool checkXmppAddress) override
    {
        if (m_ssl == nullptr)
            return Ssl::HOSTNAME_VALIDATION_CERTIFICATE_ERROR;
        return Ssl::validate_remote_hostname(hostName, m_ssl, checkXmppAddress);
    }
    Ssl::certificateStatus peerCertificateStatus() override
    {
        if (m_ssl == nullptr)
            return Ssl::CERTIFICATE_STATUS_NO_CERT;
        return Ssl::validate_peer_certificate(m_ssl);
    }
    x509_st* getPeerCertificate() override
    {
        return m_ssl != nullptr ? SSL_get1_peer_certificate(m_ssl) : nullptr;
    }
    void debug(bool on) override { m_debug = on; }

    // Runs the handshake of either side on the connected descriptor; true when TLS is up.
    bool handshake(bool client);

    bool m_established = false; // TLS is up and the peer's identity checked
    ssl_st* m_ssl = nullptr;
    ssl_ctx_st* m_context;
    char* m_sni = nullptr;
    bool m_debug = false;

private:
    void reportClosed(const char* reason);
    bool checkServerIdentity();
};

void NetworkSocketTlsImplementation::reportClosed(const char* reason)
{
    char line[kErrorLineSize];
    zv_sprintf(line, sizeof line, "connection to %#I:%u closed: %s", &m_remoteAddress,
               unsigned(m_remotePort), reason);
    if (network_socket_logging_interface != nullptr)
        network_socket_logging_interface->messageWarning("%s", line);
    else
        zv_printf("%s\n", line);
}

// The exit lines name the event's own code and the connection's state.
void infoCallback(const SSL* ssl, int where, int ret)
{
    const char* state = SSL_state_string_long(ssl);
    if (where & SSL_CB_HANDSHAKE_START)
        syslog(LOG_INFO, "SSL_CB_HANDSHAKE_START");
    if (where & SSL_CB_HANDSHAKE_DONE)
        syslog(LOG_INFO, "SSL_CB_HANDSHAKE_DONE");
    if ((where & SSL_CB_EXIT) != 0 && ret <= 0) {
        bool failure = ret == 0;
        if ((where & SSL_ST_CONNECT) != 0)
            syslog(failure ? LOG_INFO : LOG_ERR,
                   failure ? "SSL_CB_CONNECT_EXIT :Failure code = %d , Failure = %s"
                           : "SSL_CB_CONNECT_EXIT: Error code = %d , Error = %s",
                   where, state);
        else if ((where & SSL_ST_ACCEPT) != 0)
            syslog(failure ? LOG_INFO : LOG_ERR,
                   failure ? "SSL_CB_ACCEPT_EXIT: Failure code = %d , Failure = %s"
                           : "SSL_CB_ACCEPT_EXIT: Error code = %d , Error = %s",
                   where, state);
        else
            syslog(LOG_ERR,
                   failure ? "SSL_CB_EXIT: Failure code = %d , Failure = %s"
                           : "SSL_CB_EXIT: Error code = %d , Error = %s",
                   where, state);
    }
    if (where & SSL_CB_ALERT) {
        syslog(LOG_INFO, "SSL_CB_ALERT, Alert error code = %d", ret);
        syslog(LOG_INFO, "TLS alert %s : %s", SSL_alert_type_string_long(ret),
               SSL_alert_desc_string_long(ret));
        if (where & SSL_CB_READ) {
            syslog(LOG_INFO, "SSL_CB_READ_ALERT");
            syslog(LOG_INFO, "Alert = %s:%s", SSL_alert_type_string(ret),
                   SSL_alert_desc_string(ret));
        }
        if (where & SSL_CB_WRITE) {
            syslog(LOG_INFO, "SSL_CB_WRITE_ALERT");
            syslog(LOG_INFO, "Alert = %s:%s", SSL_alert_type_string(ret),
                   SSL_alert_desc_string(ret));
        }
    }
}

// The client accepts the server only when the context's store trusts its chain and its
// certificate names the host: the server name given with set_sni, else the address dialled.
bool NetworkSocketTlsImplementation::checkServerIdentity()
{
    if (Ssl::validate_peer_certificate(m_ssl) != Ssl::CERTIFICATE_STATUS_OK) {
        reportClosed("certificate not trusted");
        return false;
    }
    char address[kAddressTextSize];
    const char* name = m_sni;
    if (name == nullptr || name[0] == '\0') {
        unsigned long length = ipAddressToString(address, sizeof address - 1, &m_remoteAddress);
        address[length] = '\0';
        name = address;
    }
    if (Ssl::validate_remote_hostname(name, m_ssl, false) != Ssl::HOSTNAME_VALIDATION_OK) {
        reportClosed("host name mismatch");
        return false;
    }
    return true;
}

bool NetworkSocketTlsImplementation::handshake(bool client)
{
    if (m_ssl != nullptr) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    m_established = false;
    if (!m_connected)
        return false;
    int fd = m_socket.fd();
    int flags = ::fcntl(fd, F_GETFL);
    bool wasBlocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
    if (flags < 0 || (wasBlocking && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)) {
        reportClosed("failed to set blocking mode");
        return false;
    }
    BIO* bio = BIO_new_socket(fd, BIO_NOCLOSE);
    m_ssl = bio != nullptr ? Ssl::createSsl(m_context) : nullptr;
    if (m_ssl == nullptr) {
        BIO_free(bio);
        if (wasBlocking)
            ::fcntl(fd, F_SETFL, flags);
        return false;
    }
    if (m_debug)
        SSL_set_info_callback(m_ssl, infoCallback);
    SSL_set_mode(m_ssl, SSL_MODE_AUTO_RETRY);
    if (client && m_sni != nullptr && m_sni[0] != '\0')
        SSL_set_tlsext_host_name(m_ssl, m_sni);
    SSL_set_bio(m_ssl, bio, bio);

    const char* reason = nullptr;
    uint64_t remaining = kHandshakeBudgetMs;
    for (;;) {
        ERR_clear_error();
        int rc = client ? SSL_connect(m_ssl) : SSL_accept(m_ssl);
        int error = SSL_get_error(m_ssl, rc);
        if (error == SSL_ERROR_NONE)
            break;
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            reason = "TLS handshake error";
            break;
        }
        pollfd pfd = {fd, short(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        uint64_t start = zv_timer_now();
        int ready = ::poll(&pfd, 1, int(remaining));
        uint64_t elapsed = zv_timer_now() - start;
        if (ready < 0 && errno != EINTR) {
            reason = "poll error";
            break;
        }
        if (ready == 0 || elapsed >= remaining) {
            reason = "timeout";
            break;
        }
        remaining -= elapsed;
    }
    if (reason == nullptr && client && !checkServerIdentity())
        reason = "";
    if (wasBlocking && ::fcntl(fd, F_SETFL, flags) != 0 && reason == nullptr)
        reason = "failed to restore blocking mode";
    if (reason != nullptr) {
        if (reason[0] != '\0')
            reportClosed(reason);
        return false;
    }
    m_established = true;
    return true;
}

bool NetworkSocketTlsImplementation::connect(const IpAddress* address, unsigned short port)
{
    return connectStream(address, port) && handshake(true);
}

NetworkSocketTcp* NetworkSocketTlsImplementation::accept(IpAddress* peer, unsigned short* peerPort)
{
    NetworkSocketTlsImplementation* socket =
        acceptStream<NetworkSocketTlsImplementation>("NetworkSocketTls", peer, peerPort, m_context);
    if (socket == nullptr)
        return nullptr;
    socket->m_debug = m_debug;
    // A client that connects and then stays silent must not hold the accepting thread: the
    // server handshake has the same budget as the client's.
    if (!socket->handshake(false)) {
        socket->destroy();
        return nullptr;
    }
    return socket;
}

bool NetworkSocketTlsImplementation::set_sni(const char* hostName)
{
    if (hostName == nullptr)
        return false;
    unsigned length = unsigned(strlen(hostName));
    char* copy = static_cast<char*>(network_socket_allocate(length + 1, "NetworkSocketTlsSni"));
    if (copy == nullptr)
        return false;
    memcpy(copy, hostName, length + 1);
    if (m_sni != nullptr)
        network_socket_release(m_sni);
    m_sni = copy;
    return true;
}

int NetworkSocketTlsImplementation::send(const unsigned char* data, unsigned int length)
{
    if (!m_established) {
        zv_printf("Socket not yet connected for send\n");
        return -1;
    }
    if (length == 0)
        return 0;
    ERR_clear_error();
    int rc = SSL_write(m_ssl, data, int(length));
    if (rc <= 0)
        return rc;
    // Partial writes are off: a positive result is the whole buffer.
    assert((uint32_t)rc == length);
    return rc;
}

int NetworkSocketTlsImplementation::receive(unsigned char* buffer, unsigned int size)
{
    if (m_ssl == nullptr || !m_established)
        return -1;
    for (;;) {
        ERR_clear_error();
        int rc = SSL_read(m_ssl, buffer, int(size));
        if (rc > 0)
            return rc;
        switch (SSL_get_error(m_ssl, rc)) {
        case SSL_ERROR_WANT_READ:
            // With auto-retry on, this only comes back when the descriptor itself said "try
            // again" (a receive time-out or a non-blocking descriptor): the caller decides.
            if (NetworkSocket::lastErrorTemporary())
                return -1;
            continue;
        case SSL_ERROR_SYSCALL:
            if (rc != 0)
                reportClosed("syscall error");
            return -1;
        case SSL_ERROR_ZERO_RETURN:
            return -1;
        case SSL_ERROR_SSL:
            // OpenSSL 3 reports a peer that closed without a close-notify as a protocol
            // error; older releases gave a system-call error with result 0. Both are the
            // plain end of the stream here.
            if (ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
                return -1;
            reportClosed("unknown error");
            return -1;
        default:
            reportClosed("unknown error");
            return -1;
        }
    }
}

} // namespace

NetworkSocketTls* NetworkSocket::createTls(unsigned short port, const IpAddress* address,
                                           ssl_ctx_st* context)
{
    int fd = network_socket_open_stream(port, address, "TLS");
    if (fd < 0)
        return nullptr;
    NetworkSocketTlsImplementation* socket =
        network_socket_new<NetworkSocketTlsImplementation>("NetworkSocketTls", fd, context);
    if (socket == nullptr)
        NetworkSocketImplementation closer(fd);
    return socket;
}

NetworkSocketTls* NetworkSocket::createTls(NetworkSocketTcp* tcp, ssl_ctx_st* context)
{
    NetworkSocketTcpImplementation* source = static_cast<NetworkSocketTcpImplementation*>(tcp);
    NetworkSocketTlsImplementation* socket =
        network_socket_new<NetworkSocketTlsImplementation>("NetworkSocketTls", -1, context);
    if (socket == nullptr)
        return nullptr;
    socket->m_remoteAddress = source->m_remoteAddress;
    socket->m_remotePort = source->m_remotePort;
    socket->m_connected = source->m_connected;
    // The descriptor moves over: the TCP object goes without closing it.
    socket->m_socket.adopt(source->m_socket.release());
    source->destroy();
    if (socket->m_connected)
        socket->handshake(true);
    return socket;
}
