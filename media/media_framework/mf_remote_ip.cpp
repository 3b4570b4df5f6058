// The remote link over TCP: the link thread, frames, the token handshake and connection loss.
//
// Handshake, before any frame: each end sends a 32-byte random nonce, then
// HMAC-SHA256(token, role ‖ master nonce ‖ slave nonce) with role 'M' from the master and 'S'
// from the slave, and checks the other's. A master runs it without blocking inside its poll loop
// (a peer gets 5 s); a slave runs it blocking right after connecting.
#include "media/media_framework/mf_remote.h"

#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_thread.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "platform/native_runtime/counting_semaphore.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

void mf_remote_set_my_host(uint8_t host);

namespace {

const uint32_t HS_NONCE = 32;
const uint32_t HS_MAC = 32;
const uint64_t HS_DEADLINE_MS = 5000;
const int RECV_TIMEOUT_S = 5;
const uint32_t RX_BUFFER = 16384;

enum hs_state_t { HS_WAIT_NONCE, HS_WAIT_MAC, HS_DONE };

struct mf_remote_connection
{
    int fd = -1;
    std::atomic<bool> open{false};
    std::atomic<int> host{255}; // 255 until the peer's first frame
    std::atomic<bool> host_known{false};
    char peer[64] = {0};
    std::mutex send_lock;
    std::atomic<int> hs{HS_DONE};
    uint8_t my_nonce[HS_NONCE] = {0};
    uint8_t hs_buf[HS_NONCE + HS_MAC] = {0};
    uint32_t hs_have = 0;
    uint64_t opened_ms = 0;
    // Bytes read ahead of the frame being taken (link thread only).
    uint8_t rx[RX_BUFFER];
    uint32_t rx_start = 0;
    uint32_t rx_end = 0;
};

struct mf_remote_link
{
    mf_remote_mode_t mode = MF_REMOTE_LOCAL;
    uint8_t token[MF_REMOTE_TOKEN_LENGTH] = {0};
    mf_remote_connection main;
    mf_remote_connection slaves[MF_REMOTE_MAX_SLAVES];
    std::atomic<int> slave_count{0};
    PlatformSemaphore* started = nullptr;
    bool listening = false;
};

mf_remote_link g_link;

bool isMaster()
{
    return g_link.mode == MF_REMOTE_MASTER || g_link.mode == MF_REMOTE_HYBRID;
}

void fail(const char* operation)
{
    zv_printf("mf_remote: %s: %s\n", operation, strerror(errno));
}

void peerText(const sockaddr_in& address, char* out, size_t size)
{
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    snprintf(out, size, "%s", text);
}

// Writes everything; false on failure or a closed connection.
bool sendAll(int fd, const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        ssize_t n = send(fd, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        length -= size_t(n);
    }
    return true;
}

// Writes every vector completely; false on failure or a closed connection.
bool sendVectors(int fd, iovec* vectors, int count)
{
    while (count > 0) {
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = size_t(count);
        ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        size_t done = size_t(n);
        while (count > 0 && done >= vectors->iov_len) {
            done -= vectors->iov_len;
            vectors++;
            count--;
        }
        if (count > 0) {
            vectors->iov_base = static_cast<uint8_t*>(vectors->iov_base) + done;
            vectors->iov_len -= done;
        }
    }
    return true;
}

// Reads exactly length bytes: 1 done, 0 closed, -1 error or time-out.
int recvAll(int fd, void* data, size_t length)
{
    uint8_t* p = static_cast<uint8_t*>(data);
    while (length > 0) {
        ssize_t n = recv(fd, p, length, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            return 0;
        }
        if (n < 0) {
            fail("recv");
            return -1;
        }
        p += n;
        length -= size_t(n);
    }
    return 1;
}

void closeConnection(mf_remote_connection* c, bool report)
{
    std::lock_guard<std::mutex> hold(c->send_lock);
    if (c->fd >= 0) {
        close(c->fd);
        c->fd = -1;
    }
    bool was_open = c->open.exchange(false);
    if (report && was_open) {
        zv_printf("mf_remote: connection to %s closed\n", c->peer);
    }
}

// A lost connection: the master's ends the slave; a slave's goes to the death callback.
void connectionLost(mf_remote_connection* c)
{
    bool authenticated = c->hs == HS_DONE;
    closeConnection(c, true);
    if (c == &g_link.main) {
        zv_printf("mf_remote: master connection is dead!\n");
        exit(1);
    }
    if (authenticated) {
        mf_remote_slave_dead(uint8_t(c->host.load()));
    }
}

void handshakeMac(const uint8_t* master_nonce, const uint8_t* slave_nonce, uint8_t role,
                  uint8_t out[32])
{
    mf_remote_handshake_mac(g_link.token, role, master_nonce, slave_nonce, out);
}

// Master side: takes what the peer sent so far; false when the peer failed.
bool handshakeStep(mf_remote_connection* c)
{
    uint32_t need = c->hs == HS_WAIT_NONCE ? HS_NONCE : HS_NONCE + HS_MAC;
    ssize_t n = recv(c->fd, c->hs_buf + c->hs_have, need - c->hs_have, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        mf_remote_log("peer %s left before the token check", c->peer);
        return false;
    }
    c->hs_have += n > 0 ? uint32_t(n) : 0;
    if (c->hs == HS_WAIT_NONCE && c->hs_have == HS_NONCE) {
        uint8_t mac[HS_MAC];
        handshakeMac(c->my_nonce, c->hs_buf, 'M', mac);
        if (!sendAll(c->fd, mac, sizeof mac)) {
            return false;
        }
        c->hs = HS_WAIT_MAC;
    } else if (c->hs == HS_WAIT_MAC && c->hs_have == HS_NONCE + HS_MAC) {
        uint8_t expected[HS_MAC];
        handshakeMac(c->my_nonce, c->hs_buf, 'S', expected);
        if (CRYPTO_memcmp(expected, c->hs_buf + HS_NONCE, HS_MAC) != 0) {
            mf_remote_log("peer %s failed the token check", c->peer);
            return false;
        }
        c->hs = HS_DONE;
    }
    return true;
}

// Slave side, blocking: false when the master failed the check.
bool slaveHandshake(mf_remote_connection* c)
{
    uint8_t mine[HS_NONCE], theirs[HS_NONCE], mac[HS_MAC], expected[HS_MAC];
    if (RAND_bytes(mine, int(sizeof mine)) != 1 || !sendAll(c->fd, mine, sizeof mine) ||
        recvAll(c->fd, theirs, sizeof theirs) != 1) {
        return false;
    }
    handshakeMac(theirs, mine, 'S', mac);
    if (!sendAll(c->fd, mac, sizeof mac) || recvAll(c->fd, mac, sizeof mac) != 1) {
        return false;
    }
    handshakeMac(theirs, mine, 'M', expected);
    return CRYPTO_memcmp(expected, mac, HS_MAC) == 0;
}

void setRecvTimeout(int fd, int seconds)
{
    timeval tv{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Reads exactly length bytes through the connection's read-ahead buffer, so that a burst of
// small frames costs one recv: 1 done, 0 closed, -1 error or time-out.
int connRead(mf_remote_connection* c, uint8_t* p, size_t length)
{
    while (length > 0) {
        if (c->rx_start == c->rx_end) {
            if (length >= RX_BUFFER) {
                return recvAll(c->fd, p, length);
            }
            c->rx_start = c->rx_end = 0;
            ssize_t n = recv(c->fd, c->rx, RX_BUFFER, 0);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n == 0) {
                return 0;
            }
            if (n < 0) {
                fail("recv");
                return -1;
            }
            c->rx_end = uint32_t(n);
        }
        size_t take = c->rx_end - c->rx_start;
        take = take < length ? take : length;
        memcpy(p, c->rx + c->rx_start, take);
        c->rx_start += uint32_t(take);
        p += take;
        length -= take;
    }
    return 1;
}

bool readAhead(const mf_remote_connection* c)
{
    return c->rx_start != c->rx_end;
}

// Receives one frame; false when the connection must close.
bool receiveFrame(mf_remote_connection* c)
{
    uint8_t head[3];
    if (connRead(c, head, sizeof head) != 1) {
        return false;
    }
    uint32_t length = uint32_t(head[0]) | uint32_t(head[1]) << 8;
    uint8_t host = head[2];
    if (length < 1 + 20) {
        mf_remote_log("bad frame length %u from %s", length, c->peer);
        return false;
    }
    if (host == 255 || (c != &g_link.main && host == MF_HOST_MASTER)) {
        mf_remote_log("frame from %s with host %d refused", c->peer, int(host));
        return false;
    }
    if (c->host_known && host != c->host.load()) {
        mf_remote_log("%s changed its host from %d to %d: refused", c->peer, c->host.load(),
                      int(host));
        return false;
    }
    if (!c->host_known) {
        zv_printf("mf_remote: slave %s is now host %x\n", c->peer, unsigned(host));
        c->host.store(host);
        c->host_known = true;
    }
    uint8_t* buf = static_cast<uint8_t*>(malloc(length));
    zv_media_assertf(buf != nullptr, "buf != NULL");
    bool ok = connRead(c, buf, length - 1) == 1 && mf_remote_packet_in(host, buf, length - 1);
    free(buf);
    return ok;
}

mf_remote_connection* freeSlaveEntry()
{
    int count = g_link.slave_count.load();
    for (int i = 0; i < count; i++) {
        if (!g_link.slaves[i].open.load()) {
            return &g_link.slaves[i];
        }
    }
    if (count < MF_REMOTE_MAX_SLAVES) {
        g_link.slave_count.store(count + 1);
        return &g_link.slaves[count];
    }
    return nullptr;
}

void acceptSlave()
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    int fd = accept4(g_link.main.fd, reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC);
    if (fd < 0) {
        fail("accept");
        return;
    }
    mf_remote_connection* c = freeSlaveEntry();
    char peer[64];
    peerText(address, peer, sizeof peer);
    if (c == nullptr) {
        mf_remote_log("%d slaves connected: %s refused", MF_REMOTE_MAX_SLAVES, peer);
        close(fd);
        return;
    }
    std::lock_guard<std::mutex> hold(c->send_lock);
    c->fd = fd;
    c->host.store(255);
    c->host_known = false;
    snprintf(c->peer, sizeof c->peer, "%s", peer);
    c->hs = HS_WAIT_NONCE;
    c->hs_have = 0;
    c->rx_start = c->rx_end = 0;
    c->opened_ms = zv_millisecond_clock();
    setRecvTimeout(fd, RECV_TIMEOUT_S);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    zv_printf("mf_remote: new slave from %s\n", c->peer);
    if (RAND_bytes(c->my_nonce, int(sizeof c->my_nonce)) != 1 ||
        !sendAll(fd, c->my_nonce, sizeof c->my_nonce)) {
        close(fd);
        c->fd = -1;
        return;
    }
    c->open.store(true);
}

bool startListening()
{
    mf_remote_connection* c = &g_link.main;
    c->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c->fd < 0) {
        fail("socket");
        return false;
    }
    int one = 1;
    if (setsockopt(c->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        fail("setsockopt");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(mf_remote_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(c->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        fail("bind");
        close(c->fd);
        c->fd = -1;
        return false;
    }
    if (listen(c->fd, 10) != 0) {
        fail("listen");
        close(c->fd);
        c->fd = -1;
        return false;
    }
    snprintf(c->peer, sizeof c->peer, "listener");
    c->host.store(MF_HOST_MASTER);
    c->host_known = true;
    c->open.store(true);
    return true;
}

// The slave's start: MF_HOST, MF_MASTER, connect (retrying while refused) and the handshake.
void startSlave()
{
    const char* host_text = getenv("MF_HOST");
    if (host_text == nullptr) {
        zv_printf("mf_remote: MF_HOST environment variable not set\n");
        exit(1);
    }
    zv_printf("mf_remote: setting host %s\n", host_text);
    uint8_t host = uint8_t(atoi(host_text));
    if (host == 0) {
        zv_printf("mf_remote: invalid MF_HOST identifier %s\n", host_text);
        exit(1);
    }
    const char* master = getenv("MF_MASTER");
    if (master == nullptr) {
        zv_printf("mf_remote: MF_MASTER environment variable not set\n");
        exit(1);
    }
    zv_printf("mf_remote: setting master to %s\n", master);
    char address_text[64];
    snprintf(address_text, sizeof address_text, "%s", master);
    uint16_t port = mf_remote_port;
    char* colon = strchr(address_text, ':');
    if (colon != nullptr) {
        *colon = 0;
        long value = strtol(colon + 1, nullptr, 10);
        port = value > 0 && value < 65536 ? uint16_t(value) : 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (port == 0 || inet_pton(AF_INET, address_text, &address.sin_addr) != 1) {
        zv_printf("mf_remote: failed to parse master address %s\n", master);
        exit(1);
    }
    mf_remote_set_my_host(host);
    mf_remote_connection* c = &g_link.main;
    snprintf(c->peer, sizeof c->peer, "%s", address_text);
    for (;;) {
        c->fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (c->fd < 0) {
            fail("socket");
            exit(1);
        }
        if (connect(c->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            break;
        }
        if (errno != ECONNREFUSED) {
            fail("connect");
            exit(1);
        }
        close(c->fd);
        zv_printf("mf_remote: connection refused! retrying...\n");
        zv_sleep(1000);
    }
    int one = 1;
    setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setRecvTimeout(c->fd, RECV_TIMEOUT_S);
    if (!slaveHandshake(c)) {
        zv_printf("mf_remote: master %s failed the token check\n", master);
        exit(1);
    }
    setRecvTimeout(c->fd, 0);
    c->host.store(MF_HOST_MASTER);
    c->host_known = true;
    c->open.store(true);
}

void masterLoop()
{
    for (;;) {
        pollfd fds[1 + MF_REMOTE_MAX_SLAVES];
        mf_remote_connection* owners[1 + MF_REMOTE_MAX_SLAVES];
        int n = 0;
        fds[n] = {g_link.main.fd, POLLIN, 0};
        owners[n++] = &g_link.main;
        int count = g_link.slave_count.load();
        uint64_t now = zv_millisecond_clock();
        for (int i = 0; i < count; i++) {
            mf_remote_connection* c = &g_link.slaves[i];
            if (!c->open.load()) {
                continue;
            }
            if (c->hs != HS_DONE && now - c->opened_ms > HS_DEADLINE_MS) {
                mf_remote_log("peer %s gave no token in time", c->peer);
                connectionLost(c);
                continue;
            }
            fds[n] = {c->fd, POLLIN, 0};
            owners[n++] = c;
        }
        int ready = poll(fds, nfds_t(n), 1000);
        if (ready < 0) {
            if (errno != EINTR) {
                fail("poll");
                zv_sleep(10);
            }
            continue;
        }
        if (fds[0].revents & POLLIN) {
            acceptSlave();
        }
        for (int i = 1; i < n; i++) {
            if (fds[i].revents == 0) {
                continue;
            }
            mf_remote_connection* c = owners[i];
            bool ok = c->hs != HS_DONE ? handshakeStep(c) : receiveFrame(c);
            while (ok && c->hs == HS_DONE && readAhead(c)) {
                ok = receiveFrame(c);
            }
            if (!ok) {
                connectionLost(c);
            }
        }
    }
}

void linkThread(void*)
{
    if (isMaster()) {
        g_link.listening = startListening();
        platform_semaphore_post(g_link.started);
        if (g_link.listening) {
            masterLoop();
        }
        return;
    }
    startSlave();
    platform_semaphore_post(g_link.started);
    while (receiveFrame(&g_link.main)) {
    }
    connectionLost(&g_link.main);
}

} // namespace

void mf_remote_handshake_mac(const uint8_t* token, uint8_t role, const uint8_t* master_nonce,
                             const uint8_t* slave_nonce, uint8_t out[32])
{
    uint8_t input[1 + 2 * HS_NONCE];
    input[0] = role;
    memcpy(input + 1, master_nonce, HS_NONCE);
    memcpy(input + 1 + HS_NONCE, slave_nonce, HS_NONCE);
    unsigned size = 32;
    HMAC(EVP_sha256(), token, int(MF_REMOTE_TOKEN_LENGTH), input, sizeof input, out, &size);
}

bool mf_remote_start_rx_thread(mf_remote_mode_t mode, const uint8_t* token)
{
    g_link.mode = mode;
    memcpy(g_link.token, token, MF_REMOTE_TOKEN_LENGTH);
    g_link.started = platform_semaphore_create(0);
    zv_media_assertf(g_link.started != nullptr, "mf_remote: semaphore");
    bool started = zv_thread_start(linkThread, nullptr);
    zv_media_assertf(started, "mf_remote: link thread");
    platform_semaphore_wait(g_link.started);
    platform_semaphore_destroy(g_link.started);
    g_link.started = nullptr;
    if (isMaster() && !g_link.listening) {
        mf_remote_log("not listening: the local instance runs without the link");
    }
    return !isMaster() || g_link.listening;
}

bool mf_remote_send(uint8_t where, const mf_remote_iovec_t* pieces, int count)
{
    uint64_t total = 0;
    for (int i = 0; i < count; i++) {
        total += pieces[i].length;
    }
    if (total > MF_REMOTE_MAX_PACKET) {
        mf_remote_log("packet of %u bytes for host %x too long: not sent", unsigned(total),
                      unsigned(where));
        return false;
    }
    mf_remote_connection* c = nullptr;
    if (isMaster()) {
        int slaves = g_link.slave_count.load();
        for (int i = 0; i < slaves && c == nullptr && where != MF_HOST_MASTER; i++) {
            mf_remote_connection* s = &g_link.slaves[i];
            if (s->open.load() && s->hs == HS_DONE && s->host_known && s->host.load() == where) {
                c = s;
            }
        }
    } else if (where == MF_HOST_MASTER && g_link.main.open.load()) {
        c = &g_link.main;
    }
    if (c == nullptr) {
        zv_printf("mf_remote: send to unknown host %x\n", unsigned(where));
        return false;
    }
    std::lock_guard<std::mutex> hold(c->send_lock);
    if (c->fd < 0 || !c->open.load()) {
        return false;
    }
    uint32_t length = uint32_t(total) + 1;
    uint8_t head[3] = {uint8_t(length), uint8_t(length >> 8), mf_remote_my_host()};
    // One gathered write per frame: the pieces are not copied.
    iovec vectors[1 + 8];
    int used = 0;
    vectors[used++] = {head, sizeof head};
    for (int i = 0; i < count && used < 9; i++) {
        if (pieces[i].length != 0) {
            vectors[used++] = {const_cast<void*>(pieces[i].base), size_t(pieces[i].length)};
        }
    }
    zv_media_assertf(used <= 9 && count <= 8, "mf_remote_send: too many pieces");
    bool ok = sendVectors(c->fd, vectors, used);
    if (!ok) {
        // The link thread sees the connection end and runs the loss handling.
        fail("send");
        shutdown(c->fd, SHUT_RDWR);
    }
    return ok;
}

void mf_remote_ip_receive_all(int fd)
{
    static mf_remote_connection connection;
    mf_remote_connection* c = &connection;
    c->fd = fd;
    c->open.store(true);
    c->host.store(255);
    c->host_known = false;
    c->hs = HS_DONE;
    c->rx_start = c->rx_end = 0;
    snprintf(c->peer, sizeof c->peer, "socketpair");
    while (receiveFrame(c)) {
    }
    c->open.store(false);
}
