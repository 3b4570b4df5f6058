#include "scripted_xmpp_server.h"

#include "tests/common/zv_ssl/test_pki.h"
#include "tests/support/test_support.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace xmpptest {

namespace {

const char CLIENT_CLOSE[] = "</stream:stream>";
// How long a step waits for the client: generous, for a sanitizer build on a loaded machine.
const auto EXPECT_LIMIT = std::chrono::seconds(60);

} // namespace

ScriptedXmppServer::ScriptedXmppServer(const std::vector<ServerStep>& script) : m_script(script)
{
    // TLS writes go through write(2): a client that has already hung up must give EPIPE here,
    // not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // A server that holds the stream reads nothing: a small receive buffer keeps the bytes the
    // kernel holds for it (and the test's work to fill them) small, set before the connection
    // so that its window is small from the start.
    for (const ServerStep& step : m_script) {
        int size = 64 * 1024;
        if (step.kind == ServerStep::KIND_HOLD && m_listener >= 0)
            (void)::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
    if (m_listener < 0 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listener, 1) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail("cannot listen");
        m_done = true;
        return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

ScriptedXmppServer::~ScriptedXmppServer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_ssl)
        SSL_free(m_ssl);
    if (m_tlsContext)
        SSL_CTX_free(m_tlsContext);
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_listener >= 0)
        ::close(m_listener);
}

bool ScriptedXmppServer::waitDone(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_done; });
}

std::string ScriptedXmppServer::received()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

bool ScriptedXmppServer::waitReceived(const std::string& text, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, limit,
                              [&] { return m_received.find(text) != std::string::npos; });
}

std::string ScriptedXmppServer::failure()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

bool ScriptedXmppServer::closeSeen(std::chrono::steady_clock::time_point* at)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closeSeen && at)
        *at = m_closeSeenAt;
    return m_closeSeen;
}

void ScriptedXmppServer::fail(const std::string& why)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failure.empty())
        m_failure = why;
}

void ScriptedXmppServer::run()
{
    if (accept()) {
        for (const ServerStep& step : m_script) {
            bool going = true;
            switch (step.kind) {
            case ServerStep::KIND_EXPECT:
                going = pump(PUMP_EXPECT, step.text);
                break;
            case ServerStep::KIND_SEND:
                going = pump(PUMP_SEND, substituteId(step.text));
                break;
            case ServerStep::KIND_STARTTLS:
                going = beginTls();
                break;
            case ServerStep::KIND_FLOOD:
                going = pump(PUMP_FLOOD, step.text);
                break;
            case ServerStep::KIND_ENDLESS:
                going = pump(PUMP_ENDLESS, step.text);
                break;
            case ServerStep::KIND_SILENCE:
                going = pump(PUMP_SILENCE, "");
                break;
            case ServerStep::KIND_MUTE:
                going = mute();
                break;
            case ServerStep::KIND_HOLD:
                going = hold(step.text) && pump(PUMP_ANSWER_CLOSE, "");
                break;
            }
            if (!going)
                break;
        }
    }
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done = true;
    m_changed.notify_all();
}

// Waits as long as the test runs: a client may take a while to set up (its first TLS
// initialisation reads the system's trust store).
bool ScriptedXmppServer::accept()
{
    while (!m_stop) {
        pollfd p = {m_listener, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        m_fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return m_fd >= 0;
    }
    fail("no connection");
    return false;
}

bool ScriptedXmppServer::beginTls()
{
    static zvtest::TempDir folder;
    static zvtest::TestPki pki(folder.path());
    static const zvtest::Minted& leaf = pki.mint("localhost", {"localhost", {"localhost"}});
    m_tlsContext = SSL_CTX_new(TLS_server_method());
    if (!m_tlsContext ||
        SSL_CTX_use_certificate_file(m_tlsContext, leaf.certificatePath.c_str(),
                                     SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_tlsContext, leaf.keyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
        fail("no TLS context");
        return false;
    }
    m_ssl = SSL_new(m_tlsContext);
    SSL_set_fd(m_ssl, m_fd);
    const auto limit = std::chrono::steady_clock::now() + EXPECT_LIMIT;
    while (!m_stop && std::chrono::steady_clock::now() < limit) {
        int result = SSL_accept(m_ssl);
        if (result == 1) {
            m_pending.clear();
            return true;
        }
        int error = SSL_get_error(m_ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            break;
        pollfd p = {m_fd, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        ::poll(&p, 1, 20);
    }
    fail("TLS handshake failed");
    return false;
}

int ScriptedXmppServer::readSome(char* buffer, int size)
{
    if (m_ssl) {
        int n = SSL_read(m_ssl, buffer, size);
        if (n > 0)
            return n;
        int error = SSL_get_error(m_ssl, n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return IO_AGAIN;
        return error == SSL_ERROR_ZERO_RETURN ? IO_CLOSED : IO_ERROR;
    }
    ssize_t n = ::recv(m_fd, buffer, static_cast<size_t>(size), 0);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? IO_AGAIN : IO_ERROR;
    return static_cast<int>(n);
}

int ScriptedXmppServer::writeSome(const char* data, int size)
{
    if (m_ssl) {
        int n = SSL_write(m_ssl, data, size);
        if (n > 0)
            return n;
        int error = SSL_get_error(m_ssl, n);
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? IO_AGAIN : IO_ERROR;
    }
    ssize_t n = ::send(m_fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? IO_AGAIN : IO_ERROR;
    return static_cast<int>(n);
}

bool ScriptedXmppServer::pump(PUMP mode, const std::string& text)
{
    const auto limit = std::chrono::steady_clock::now() + EXPECT_LIMIT;
    size_t sent = 0;
    for (;;) {
        if (m_stop)
            return false;
        if (mode == PUMP_SEND && sent == text.size())
            return true;
        if (mode == PUMP_EXPECT) {
            size_t at = m_pending.find(text);
            if (at != std::string::npos) {
                // The id of the client's last IQ up to here, for an answer that must match it.
                std::string seen = m_pending.substr(0, at + text.size());
                for (const char* marker : {"id=\"", "id='"}) {
                    size_t id = seen.rfind(marker);
                    if (id != std::string::npos) {
                        id += 4;
                        m_lastId = seen.substr(id, seen.find_first_of("'\"", id) - id);
                    }
                }
                m_pending.erase(0, at + text.size());
                return true;
            }
            if (std::chrono::steady_clock::now() > limit) {
                fail("expected " + text);
                return false;
            }
        }
        const bool flooding = mode == PUMP_FLOOD || mode == PUMP_ENDLESS;
        const bool wantWrite = flooding || (mode == PUMP_SEND && sent < text.size());
        pollfd p = {m_fd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
        if (!(m_ssl && SSL_pending(m_ssl) > 0))
            ::poll(&p, 1, 20);
        else
            p.revents = POLLIN;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[16384];
            int n = readSome(buffer, sizeof(buffer));
            if (n == IO_CLOSED || n == IO_ERROR)
                return false;
            if (n > 0) {
                m_pending.append(buffer, static_cast<size_t>(n));
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.append(buffer, static_cast<size_t>(n));
                m_changed.notify_all();
                if (flooding && !m_closeSeen && m_pending.find(CLIENT_CLOSE) != std::string::npos) {
                    m_closeSeen = true;
                    m_closeSeenAt = std::chrono::steady_clock::now();
                }
            }
        }
        if (mode == PUMP_ANSWER_CLOSE && m_pending.find(CLIENT_CLOSE) != std::string::npos) {
            writeSome(CLIENT_CLOSE, sizeof(CLIENT_CLOSE) - 1);
            return false;
        }
        if (mode == PUMP_FLOOD && m_closeSeen) {
            // A server that hears the close answers it, whatever it was sending.
            writeSome(CLIENT_CLOSE, sizeof(CLIENT_CLOSE) - 1);
            return false;
        }
        if (wantWrite && (p.revents & POLLOUT)) {
            if (flooding && sent == text.size())
                sent = 0;
            size_t left = text.size() - sent;
            int n = writeSome(text.data() + sent, static_cast<int>(left < 65536 ? left : 65536));
            if (n == IO_ERROR) {
                // A client that ends the connection with this side's bytes unread resets it:
                // what it sent before (its stream error) still waits to be read.
                drain();
                return false;
            }
            if (n > 0)
                sent += static_cast<size_t>(n);
        }
    }
}

// POLLRDHUP comes with the client's FIN even while its bytes lie unread, and POLLHUP or POLLERR
// with its reset: nothing needs to be read to see the end.
bool ScriptedXmppServer::mute()
{
    while (!m_stop) {
        pollfd p = {m_fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 20) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
            drain();
            return false;
        }
    }
    return false;
}

bool ScriptedXmppServer::hold(const std::string& text)
{
    size_t sent = 0;
    while (!m_stop && !m_released) {
        pollfd p = {m_fd, static_cast<short>(POLLOUT | POLLRDHUP), 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) {
            drain();
            return false;
        }
        if (sent == text.size())
            sent = 0;
        size_t left = text.size() - sent;
        int n = writeSome(text.data() + sent, static_cast<int>(left < 65536 ? left : 65536));
        if (n == IO_ERROR) {
            drain();
            return false;
        }
        if (n > 0) {
            sent += static_cast<size_t>(n);
            m_bytesSent += static_cast<unsigned long long>(n);
        }
    }
    return !m_stop;
}

void ScriptedXmppServer::drain()
{
    char buffer[16384];
    for (;;) {
        int n = readSome(buffer, sizeof(buffer));
        if (n == IO_AGAIN) {
            pollfd p = {m_fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                return;
            continue;
        }
        if (n <= 0)
            return;
        m_pending.append(buffer, static_cast<size_t>(n));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(buffer, static_cast<size_t>(n));
        m_changed.notify_all();
    }
}

std::string ScriptedXmppServer::substituteId(const std::string& text)
{
    std::string out = text;
    size_t at = out.find("{id}");
    if (at != std::string::npos)
        out.replace(at, 4, m_lastId);
    return out;
}

} // namespace xmpptest
