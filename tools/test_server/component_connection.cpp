#include "tools/test_server/component_connection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ZvTestServer {

std::string componentHandshake(const std::string& streamId, const std::string& secret)
{
    const std::string input = streamId + secret;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

ComponentConnection::ComponentConnection(const std::string& jid, const std::string& secret)
    : m_jid(jid), m_secret(secret), m_fd(-1),
      m_builder(
          1,
          [this](const XmlElement& stanza) {
              if (stanza.m_name == "handshake" && !m_handshakeAccepted) {
                  m_handshakeAccepted = true;
              } else if (stanza.m_name == "error") {
                  m_streamError = stanza.toXml();
              } else if (m_callback) {
                  (*m_callback)(stanza);
              }
          },
          [this](const XmlElement& root) {
              m_streamId = root.attribute("id");
              m_streamOpen = true;
          }),
      m_streamOpen(false), m_callback(nullptr), m_handshakeAccepted(false)
{
    m_parser.setClient(&m_builder);
}

ComponentConnection::~ComponentConnection()
{
    close();
}

bool ComponentConnection::feed(const char* data, unsigned long length)
{
    int code = 0;
    unsigned long offset = 0;
    return m_parser.parse(data, length, false, &code, &offset);
}

bool ComponentConnection::connect(unsigned short port, std::string* error)
{
    // A connection again (after the server restarted) starts a new stream.
    close();
    m_parser.reset();
    m_builder.reset();
    m_streamId.clear();
    m_streamOpen = false;
    m_handshakeAccepted = false;
    m_streamError.clear();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        *error = m_jid + ": cannot connect to the component port";
        close();
        return false;
    }
    send("<stream:stream xmlns='jabber:component:accept' "
         "xmlns:stream='http://etherx.jabber.org/streams' to='" +
         xmlEscape(m_jid) + "'>");
    // The answer comes as soon as the server has read the stream; the deadline only ends a wait
    // for a server that never answers, and a loaded two-core machine took more than five
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool handshakeSent = false;
    StanzaCallback ignore = [](const XmlElement&) {};
    m_callback = &ignore;
    while (!m_handshakeAccepted && m_streamError.empty()) {
        if (m_streamOpen && !handshakeSent) {
            send("<handshake>" + componentHandshake(m_streamId, m_secret) + "</handshake>");
            handshakeSent = true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p = {m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) {
            *error = m_jid + ": no handshake answer";
            break;
        }
        char buffer[4096];
        ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n <= 0 || !feed(buffer, n)) {
            *error = m_jid + ": the server closed the component stream";
            break;
        }
    }
    m_callback = nullptr;
    if (!m_streamError.empty())
        *error = m_jid + ": " + m_streamError;
    if (!m_handshakeAccepted) {
        close();
        return false;
    }
    return true;
}

bool ComponentConnection::readAvailable(const StanzaCallback& callback)
{
    if (m_fd < 0)
        return false;
    char buffer[16384];
    ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0)
        return false;
    m_callback = &callback;
    bool ok = feed(buffer, n);
    m_callback = nullptr;
    return ok && m_streamError.empty();
}

bool ComponentConnection::send(const std::string& xml)
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (m_fd < 0)
        return false;
    size_t done = 0;
    while (done < xml.size()) {
        ssize_t n = ::send(m_fd, xml.data() + done, xml.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

void ComponentConnection::close()
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    if (m_fd >= 0) {
        const char end[] = "</stream:stream>";
        (void)::send(m_fd, end, sizeof(end) - 1, MSG_NOSIGNAL);
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace ZvTestServer
