#include "tools/media_peer/media_peer.h"

#include "tools/media_peer/media_peer_dtls.h"
#include "tools/media_peer/media_peer_rtx.h"
#include "tools/media_peer/media_peer_srtp.h"

#include <agent.h>
#include <glib-unix.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace MediaPeer {

namespace {

const unsigned SDES_KEY_SALT_LENGTH = 30;
const size_t MAX_PACKET = 1500 + SRTP_TRAILER_ROOM;

bool isTerminal(STATE state)
{
    return state == STATE_CONNECTED || state >= STATE_FAILED_ICE;
}

// RFC 5764 section 5.1.2: the first byte tells STUN, DTLS and RTP/RTCP apart.
bool isDtls(uint8_t first)
{
    return first >= 20 && first <= 63;
}

bool isRtpOrRtcp(const uint8_t* bytes, size_t length)
{
    return length >= 8 && bytes[0] >= 128 && bytes[0] <= 191;
}

// RFC 5761 section 4: payload types 64-95 (with the marker bit: 192-223) are RTCP.
bool isRtcp(const uint8_t* bytes)
{
    return bytes[1] >= 192 && bytes[1] <= 223;
}

std::string base64(const std::vector<uint8_t>& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), bytes.data(), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

bool unbase64(const std::string& text, std::vector<uint8_t>* out)
{
    if (text.empty() || text.size() % 4 != 0)
        return false;
    std::vector<uint8_t> bytes(text.size() / 4 * 3);
    int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            int(text.size()));
    if (n < 0)
        return false;
    size_t padding = text[text.size() - 1] == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
    bytes.resize(size_t(n) - padding);
    *out = bytes;
    return true;
}

bool socketAddress(const std::string& address, uint16_t port, sockaddr_storage* out,
                   socklen_t* length)
{
    addrinfo hints = {};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    memcpy(out, found->ai_addr, found->ai_addrlen);
    *length = found->ai_addrlen;
    freeaddrinfo(found);
    return true;
}

int boundSocket(const std::string& address, uint16_t port)
{
    sockaddr_storage storage;
    socklen_t length;
    if (!socketAddress(address, port, &storage, &length))
        return -1;
    int fd = socket(storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

uint16_t boundPort(int fd)
{
    sockaddr_storage storage;
    socklen_t length = sizeof storage;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return 0;
    return storage.ss_family == AF_INET
               ? ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port)
               : ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

Candidate fromNice(const NiceCandidate* c)
{
    Candidate out;
    char text[NICE_ADDRESS_STRING_LEN];
    nice_address_to_string(&c->addr, text);
    out.address = text;
    out.port = uint16_t(nice_address_get_port(&c->addr));
    out.foundation = c->foundation;
    out.component = c->component_id;
    out.priority = c->priority;
    switch (c->type) {
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE:
        out.type = CANDIDATE_TYPE_SERVER_REFLEXIVE;
        break;
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE:
        out.type = CANDIDATE_TYPE_PEER_REFLEXIVE;
        break;
    case NICE_CANDIDATE_TYPE_RELAYED:
        out.type = CANDIDATE_TYPE_RELAYED;
        break;
    default:
        out.type = CANDIDATE_TYPE_HOST;
        break;
    }
    return out;
}

NiceCandidate* toNice(const Candidate& c, unsigned stream)
{
    static const NiceCandidateType TYPES[] = {
        NICE_CANDIDATE_TYPE_HOST, NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE,
        NICE_CANDIDATE_TYPE_PEER_REFLEXIVE, NICE_CANDIDATE_TYPE_RELAYED};
    NiceCandidate* out = nice_candidate_new(TYPES[c.type]);
    out->stream_id = stream;
    out->component_id = c.component;
    out->transport = NICE_CANDIDATE_TRANSPORT_UDP;
    nice_address_set_from_string(&out->addr, c.address.c_str());
    nice_address_set_port(&out->addr, c.port);
    out->priority = c.priority;
    g_strlcpy(out->foundation, c.foundation.c_str(), sizeof out->foundation);
    return out;
}

std::string describe(const NiceCandidate* c)
{
    char text[NICE_ADDRESS_STRING_LEN];
    nice_address_to_string(&c->addr, text);
    Candidate plain = fromNice(c);
    return std::string(text) + ":" + std::to_string(nice_address_get_port(&c->addr)) + " " +
           candidateTypeName(plain.type);
}

} // namespace

struct Peer::Impl
{
    struct Component
    {
        Dtls dtls;
        Srtp srtp;
        bool iceUp = false;
    };
    struct Outgoing
    {
        unsigned component;
        std::vector<uint8_t> bytes;
    };

    Options options;
    mutable std::mutex mutex;
    std::condition_variable changed;
    STATE state = STATE_GATHERING;
    Counters counters;
    TakenPackets taken;                             // the reliable streams' last packets, plain
    std::chrono::steady_clock::time_point remoteAt; // when the far end's record was applied
    double firstMediaMs = -1;                       // from then to the first RTP taken
    PacketHandler handler;
    std::string pair;
    bool gathered = false;
    bool closed = false;
    Record local;
    bool remoteSet = false;
    Record remote;
    bool dtlsClient = false;
    DtlsCertificate certificate;
    std::vector<uint8_t> sdesLocal;
    std::vector<uint8_t> sdesRemote;
    Component components[2];
    unsigned componentCount = 1;
    std::vector<Outgoing> outbox; // datagrams to send once the lock is released

    GMainContext* context = nullptr;
    NiceAgent* agent = nullptr;
    unsigned stream = 0;
    std::thread thread;
    std::atomic<bool> quit{false};
    // Asks the loop to close the agent: the loop's own turn starts the close, so no GLib source
    // is made on one thread and freed on the other.
    std::atomic<bool> closeRequested{false};
    GSource* timer = nullptr;
    int sinkSocket = -1;
    sockaddr_storage sinkRtp = {}, sinkRtcp = {};
    socklen_t sinkRtpLength = 0, sinkRtcpLength = 0;
    int sourceSockets[2] = {-1, -1};
    GSource* sourceWatches[2] = {nullptr, nullptr};
    uint16_t sourcePort = 0;

    bool setUp(std::string* error);
    bool setUpModeSockets(std::string* error);
    void tearDown();

    void setState(STATE next)
    {
        if (state != next && !(isTerminal(state) && state != STATE_CONNECTED) &&
            state != STATE_STOPPED) {
            state = next;
            changed.notify_all();
        }
    }
    bool keysReady() const;
    void refreshState();
    void startDtls(unsigned component);
    void dtlsProgress(unsigned component);
    void sendOutbox(std::unique_lock<std::mutex>& lock);
    bool queuePacket(const uint8_t* bytes, size_t length);
    // Where an RTP packet's retransmission header element lies (0: none), by its payload type.
    size_t retransmissionElement(const uint8_t* bytes, size_t length) const
    {
        auto id = options.retransmissionElements.find(bytes[1] & 0x7fu);
        return id == options.retransmissionElements.end()
                   ? 0
                   : retransmissionElementAt(bytes, length, id->second);
    }
    void received(unsigned component, const uint8_t* bytes, size_t length);
    void sourceReadable(int fd);

    static void onReceive(NiceAgent*, guint, guint component, guint length, gchar* bytes,
                          gpointer self)
    {
        static_cast<Impl*>(self)->received(component, reinterpret_cast<const uint8_t*>(bytes),
                                           length);
    }
    static void onGatheringDone(NiceAgent*, guint, gpointer self);
    static void onStateChanged(NiceAgent*, guint, guint component, guint state, gpointer self);
    static void onSelectedPair(NiceAgent*, guint, guint component, NiceCandidate* local,
                               NiceCandidate* remote, gpointer self);
    static gboolean onTimer(gpointer self);
    static gboolean onSourceReadable(gint fd, GIOCondition, gpointer self)
    {
        static_cast<Impl*>(self)->sourceReadable(fd);
        return G_SOURCE_CONTINUE;
    }
    void closeAgent() { nice_agent_close_async(agent, &Impl::onClosed, this); }
    static void onClosed(GObject*, GAsyncResult*, gpointer self);
};

void Peer::Impl::onGatheringDone(NiceAgent*, guint, gpointer self)
{
    Impl* impl = static_cast<Impl*>(self);
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->gathered = true;
    impl->changed.notify_all();
}

void Peer::Impl::onStateChanged(NiceAgent*, guint, guint component, guint state, gpointer self)
{
    Impl* impl = static_cast<Impl*>(self);
    std::unique_lock<std::mutex> lock(impl->mutex);
    if (component < 1 || component > impl->componentCount)
        return;
    if (state == NICE_COMPONENT_STATE_CONNECTED || state == NICE_COMPONENT_STATE_READY) {
        impl->components[component - 1].iceUp = true;
        if (impl->options.keying == KEYING_DTLS && impl->dtlsClient &&
            impl->state == STATE_CONNECTING)
            impl->startDtls(component);
    } else if (state == NICE_COMPONENT_STATE_FAILED) {
        impl->setState(STATE_FAILED_ICE);
    }
    impl->refreshState();
    impl->sendOutbox(lock);
}

void Peer::Impl::onSelectedPair(NiceAgent*, guint, guint component, NiceCandidate* local,
                                NiceCandidate* remote, gpointer self)
{
    Impl* impl = static_cast<Impl*>(self);
    std::lock_guard<std::mutex> lock(impl->mutex);
    if (component == 1)
        impl->pair = describe(local) + " -> " + describe(remote);
    impl->changed.notify_all();
}

gboolean Peer::Impl::onTimer(gpointer self)
{
    Impl* impl = static_cast<Impl*>(self);
    std::unique_lock<std::mutex> lock(impl->mutex);
    for (unsigned c = 1; c <= impl->componentCount; ++c) {
        if (impl->components[c - 1].dtls.started() &&
            impl->components[c - 1].dtls.done() == DTLS_DONE_NO) {
            impl->components[c - 1].dtls.timeout();
            impl->dtlsProgress(c);
        }
    }
    impl->sendOutbox(lock);
    return G_SOURCE_CONTINUE;
}

void Peer::Impl::onClosed(GObject*, GAsyncResult*, gpointer self)
{
    Impl* impl = static_cast<Impl*>(self);
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->closed = true;
    impl->changed.notify_all();
}

bool Peer::Impl::keysReady() const
{
    for (unsigned c = 0; c < componentCount; ++c)
        if (!components[c].iceUp ||
            (options.keying != KEYING_NONE && !components[c].srtp.configured()))
            return false;
    return true;
}

void Peer::Impl::refreshState()
{
    if (state == STATE_CONNECTING && keysReady())
        setState(STATE_CONNECTED);
}

void Peer::Impl::startDtls(unsigned component)
{
    Component& c = components[component - 1];
    if (c.dtls.started())
        return;
    std::string error;
    auto sender = [this, component](const uint8_t* bytes, size_t length) {
        outbox.push_back(Outgoing{component, std::vector<uint8_t>(bytes, bytes + length)});
    };
    if (!c.dtls.start(certificate, dtlsClient, options.srtpProfiles, remote.fingerprintHash,
                      remote.fingerprint, sender, &error)) {
        setState(STATE_FAILED_DTLS);
        return;
    }
    dtlsProgress(component);
}

// Called under the lock after the DTLS association of `component` moved.
void Peer::Impl::dtlsProgress(unsigned component)
{
    Component& c = components[component - 1];
    switch (c.dtls.done()) {
    case DTLS_DONE_NO:
        return;
    case DTLS_DONE_FAILED:
        setState(STATE_FAILED_DTLS);
        return;
    case DTLS_DONE_WRONG_FINGERPRINT:
        setState(STATE_FAILED_FINGERPRINT);
        return;
    case DTLS_DONE_KEYS:
        break;
    }
    if (!c.srtp.configured()) {
        std::string error;
        const DtlsKeys& keys = c.dtls.keys();
        if (!c.srtp.configure(keys.profile, keys.localKeySalt, keys.remoteKeySalt, &error))
            setState(STATE_FAILED_DTLS);
    }
    refreshState();
}

void Peer::Impl::sendOutbox(std::unique_lock<std::mutex>& lock)
{
    // A DTLS server may answer before its own ICE component has a pair to send on (the far end
    // started first); its answer waits here rather than for the far end's retransmission.
    std::vector<Outgoing> sending;
    std::vector<Outgoing> waiting;
    for (Outgoing& o : outbox)
        (components[o.component - 1].iceUp ? sending : waiting).push_back(std::move(o));
    outbox.swap(waiting);
    if (sending.empty())
        return;
    NiceAgent* a = agent;
    unsigned s = stream;
    lock.unlock();
    for (const Outgoing& o : sending)
        nice_agent_send(a, s, o.component, guint(o.bytes.size()),
                        reinterpret_cast<const gchar*>(o.bytes.data()));
    lock.lock();
}

// Under the lock: protects one packet into the outbox.
bool Peer::Impl::queuePacket(const uint8_t* bytes, size_t length)
{
    if (state != STATE_CONNECTED || !isRtpOrRtcp(bytes, length) ||
        length > MAX_PACKET - SRTP_TRAILER_ROOM)
        return false;
    bool rtcp = isRtcp(bytes);
    unsigned component = rtcp && componentCount == 2 ? 2 : 1;
    std::vector<uint8_t> packet(length + SRTP_TRAILER_ROOM);
    memcpy(packet.data(), bytes, length);
    const size_t element = rtcp ? 0 : retransmissionElement(packet.data(), length);
    const RetransmissionMarks marks =
        element ? takeRetransmissionMarks(packet.data(), element) : RetransmissionMarks();
    if (options.keying != KEYING_NONE &&
        !components[component - 1].srtp.protect(packet.data(), &length, rtcp))
        return false;
    packet.resize(length);
    if (marks.any()) {
        putRetransmissionMarks(packet.data(), element, marks);
        ++counters.resendsSent;
    }
    outbox.push_back(Outgoing{component, std::move(packet)});
    ++counters.sent;
    changed.notify_all();
    return true;
}

void Peer::Impl::received(unsigned component, const uint8_t* bytes, size_t length)
{
    if (length == 0 || component < 1 || component > componentCount)
        return;
    std::unique_lock<std::mutex> lock(mutex);
    if (isDtls(bytes[0])) {
        Component& c = components[component - 1];
        if (c.dtls.started()) {
            c.dtls.receive(bytes, length);
            dtlsProgress(component);
        }
        sendOutbox(lock);
        return;
    }
    if (!isRtpOrRtcp(bytes, length) || length > MAX_PACKET - SRTP_TRAILER_ROOM) {
        ++counters.otherReceived;
        return;
    }
    if (state != STATE_CONNECTED)
        return;
    bool rtcp = isRtcp(bytes);
    std::vector<uint8_t> packet(bytes, bytes + length);
    const size_t element = rtcp ? 0 : retransmissionElement(packet.data(), length);
    const RetransmissionMarks marks =
        element ? takeRetransmissionMarks(packet.data(), element) : RetransmissionMarks();
    bool replayed = false;
    if (options.keying != KEYING_NONE &&
        !components[component - 1].srtp.unprotect(packet.data(), &length, rtcp, &replayed)) {
        if (!(replayed && marks.any() && taken.find(packet.data(), length, &packet))) {
            ++counters.unprotectFailures;
            changed.notify_all(); // a test may wait for the failure
            return;
        }
        ++counters.resendsRepeated;
        length = packet.size();
    }
    packet.resize(length);
    if (element)
        taken.keep(packet.data(), packet.size());
    // The header is not encrypted: the element is where it was.
    if (marks.any()) {
        putRetransmissionMarks(packet.data(), element, marks);
        ++counters.resendsReceived;
    }
    PacketHandler h = handler;
    lock.unlock();
    // The handler may send through this peer (or another one): it runs without the lock. The
    // counters move after it, so a test that waits for them also sees what its handler kept.
    if (h)
        h(packet.data(), packet.size(), rtcp);
    lock.lock();
    ++(rtcp ? counters.rtcpReceived : counters.rtpReceived);
    if (!rtcp && firstMediaMs < 0)
        firstMediaMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - remoteAt)
                .count();
    changed.notify_all();

    if (options.mode == MODE_REFLECT) {
        if (queuePacket(packet.data(), packet.size()))
            ++counters.reflected;
        sendOutbox(lock);
    } else if (options.mode == MODE_SINK) {
        const sockaddr_storage* to = rtcp ? &sinkRtcp : &sinkRtp;
        socklen_t toLength = rtcp ? sinkRtcpLength : sinkRtpLength;
        if (toLength == 0)
            return;
        lock.unlock();
        ssize_t sent = sendto(sinkSocket, packet.data(), packet.size(), 0,
                              reinterpret_cast<const sockaddr*>(to), toLength);
        lock.lock();
        if (sent == ssize_t(packet.size()))
            ++counters.sunk;
        changed.notify_all();
    }
}

void Peer::Impl::sourceReadable(int fd)
{
    uint8_t bytes[MAX_PACKET];
    for (;;) {
        ssize_t n = recv(fd, bytes, sizeof bytes, 0);
        if (n < 0)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        if (queuePacket(bytes, size_t(n)))
            ++counters.sourced;
        changed.notify_all();
        sendOutbox(lock);
    }
}

bool Peer::Impl::setUpModeSockets(std::string* error)
{
    if (options.mode == MODE_SINK) {
        if (options.sinkRtpPort == 0 ||
            !socketAddress(options.sinkAddress, options.sinkRtpPort, &sinkRtp, &sinkRtpLength) ||
            (options.sinkRtcpPort != 0 && !socketAddress(options.sinkAddress, options.sinkRtcpPort,
                                                         &sinkRtcp, &sinkRtcpLength))) {
            *error = "sink mode needs a numeric sink address and RTP port";
            return false;
        }
        sinkSocket = socket(sinkRtp.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (sinkSocket < 0) {
            *error = "sink socket";
            return false;
        }
    } else if (options.mode == MODE_SOURCE) {
        // RTP on an even port and RTCP on the one above, as ffmpeg sends them.
        for (unsigned attempt = 0; attempt < 50 && sourceSockets[1] < 0; ++attempt) {
            if (sourceSockets[0] >= 0)
                close(sourceSockets[0]);
            sourceSockets[0] = boundSocket(options.localAddress, options.sourcePort);
            uint16_t port = sourceSockets[0] >= 0 ? boundPort(sourceSockets[0]) : 0;
            if (port == 0 && options.sourcePort != 0)
                break; // the port asked for is taken
            if (port == 0 || port == 65535)
                continue;
            sourceSockets[1] = boundSocket(options.localAddress, uint16_t(port + 1));
            if (sourceSockets[1] < 0 && options.sourcePort != 0)
                break;
            sourcePort = port;
        }
        if (sourceSockets[1] < 0) {
            *error = "source ports";
            return false;
        }
        for (unsigned i = 0; i < 2; ++i) {
            sourceWatches[i] = g_unix_fd_source_new(sourceSockets[i], G_IO_IN);
            g_source_set_callback(sourceWatches[i], G_SOURCE_FUNC(onSourceReadable), this, nullptr);
            g_source_attach(sourceWatches[i], context);
        }
    }
    return true;
}

bool Peer::Impl::setUp(std::string* error)
{
    if (options.keying == KEYING_DTLS && !dtlsCreateCertificate(&certificate, error))
        return false;
    if (options.keying == KEYING_SDES) {
        sdesLocal.resize(SDES_KEY_SALT_LENGTH);
        if (RAND_bytes(sdesLocal.data(), int(sdesLocal.size())) != 1) {
            *error = "random key";
            return false;
        }
    }
    componentCount = options.rtcpMux ? 1 : 2;
    context = g_main_context_new();
    if (!setUpModeSockets(error))
        return false;
    agent = nice_agent_new(context, NICE_COMPATIBILITY_RFC5245);
    if (agent == nullptr) {
        *error = "libnice agent";
        return false;
    }
    g_object_set(agent, "controlling-mode", options.controlling ? TRUE : FALSE, "upnp", FALSE,
                 "ice-tcp", FALSE, "force-relay", options.relayOnly ? TRUE : FALSE, NULL);
    NiceAddress address;
    nice_address_init(&address);
    if (!nice_address_set_from_string(&address, options.localAddress.c_str())) {
        *error = "local address " + options.localAddress;
        return false;
    }
    nice_agent_add_local_address(agent, &address);
    stream = nice_agent_add_stream(agent, componentCount);
    if (stream == 0) {
        *error = "libnice stream";
        return false;
    }
    for (unsigned c = 1; c <= componentCount; ++c) {
        if (!options.turnAddress.empty() &&
            !nice_agent_set_relay_info(agent, stream, c, options.turnAddress.c_str(),
                                       options.turnPort, options.turnUser.c_str(),
                                       options.turnPassword.c_str(), NICE_RELAY_TYPE_TURN_UDP)) {
            *error = "TURN server " + options.turnAddress;
            return false;
        }
        nice_agent_attach_recv(agent, stream, c, context, &Impl::onReceive, this);
    }
    g_signal_connect(agent, "candidate-gathering-done", G_CALLBACK(&Impl::onGatheringDone), this);
    g_signal_connect(agent, "component-state-changed", G_CALLBACK(&Impl::onStateChanged), this);
    g_signal_connect(agent, "new-selected-pair-full", G_CALLBACK(&Impl::onSelectedPair), this);
    timer = g_timeout_source_new(50);
    g_source_set_callback(timer, &Impl::onTimer, this, nullptr);
    g_source_attach(timer, context);

    thread = std::thread([this] {
        g_main_context_push_thread_default(context);
        while (!quit.load()) {
            g_main_context_iteration(context, TRUE);
            if (closeRequested.exchange(false))
                closeAgent();
        }
        g_main_context_pop_thread_default(context);
    });
    if (!nice_agent_gather_candidates(agent, stream)) {
        *error = "gathering did not start";
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::milliseconds(options.gatherTimeoutMs),
                          [this] { return gathered; })) {
        *error = "gathering timed out";
        return false;
    }

    gchar* ufrag = nullptr;
    gchar* password = nullptr;
    nice_agent_get_local_credentials(agent, stream, &ufrag, &password);
    local.ufrag = ufrag != nullptr ? ufrag : "";
    local.password = password != nullptr ? password : "";
    g_free(ufrag);
    g_free(password);
    for (unsigned c = 1; c <= componentCount; ++c) {
        GSList* list = nice_agent_get_local_candidates(agent, stream, c);
        for (GSList* at = list; at != nullptr; at = at->next) {
            Candidate candidate = fromNice(static_cast<NiceCandidate*>(at->data));
            if (!options.relayOnly || candidate.type == CANDIDATE_TYPE_RELAYED)
                local.candidates.push_back(candidate);
        }
        g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
    }
    if (local.candidates.empty()) {
        *error = options.relayOnly ? "no relayed candidate" : "no candidate";
        return false;
    }
    if (options.keying == KEYING_DTLS) {
        local.fingerprintHash = "sha-256";
        local.fingerprint = certificate.fingerprint;
        local.setup = options.setup;
    } else if (options.keying == KEYING_SDES) {
        Crypto crypto;
        crypto.tag = options.sdesTag;
        crypto.suite = options.srtpProfiles.rfind("SRTP_AES128_CM_SHA1_32", 0) == 0
                           ? "AES_CM_128_HMAC_SHA1_32"
                           : "AES_CM_128_HMAC_SHA1_80";
        crypto.keyText = base64(sdesLocal);
        local.cryptos.push_back(crypto);
    }
    local.rtcpMux = options.rtcpMux;
    state = STATE_WAITING_REMOTE;
    return true;
}

void Peer::Impl::tearDown()
{
    if (agent != nullptr && thread.joinable()) {
        // Lets libnice release its TURN allocations while the loop still runs. Started from the
        // loop's thread, so the completion comes back on the loop.
        closeRequested = true;
        g_main_context_wakeup(context);
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(3), [this] { return closed; });
    }
    if (thread.joinable()) {
        quit = true;
        g_main_context_wakeup(context);
        thread.join();
    }
    for (GSource*& watch : sourceWatches)
        if (watch != nullptr) {
            g_source_destroy(watch);
            g_source_unref(watch);
            watch = nullptr;
        }
    if (timer != nullptr) {
        g_source_destroy(timer);
        g_source_unref(timer);
        timer = nullptr;
    }
    if (agent != nullptr)
        g_object_unref(agent);
    agent = nullptr;
    for (int& fd : sourceSockets)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    if (sinkSocket >= 0)
        close(sinkSocket);
    sinkSocket = -1;
    if (context != nullptr)
        g_main_context_unref(context);
    context = nullptr;
    dtlsFreeCertificate(&certificate);
}

std::unique_ptr<Peer> Peer::create(const Options& options, std::string* error)
{
    std::unique_ptr<Impl> impl(new Impl());
    impl->options = options;
    if (!impl->setUp(error)) {
        impl->tearDown();
        return nullptr;
    }
    return std::unique_ptr<Peer>(new Peer(std::move(impl)));
}

Peer::Peer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Peer::~Peer()
{
    stop();
}

Record Peer::localRecord() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->local;
}

bool Peer::setRemote(const Record& remote, std::string* error)
{
    Impl* impl = m_impl.get();
    std::unique_lock<std::mutex> lock(impl->mutex);
    if (impl->remoteSet || impl->state != STATE_WAITING_REMOTE) {
        *error = "the remote record was already given";
        return false;
    }
    if (remote.ufrag.empty() || remote.password.empty()) {
        *error = "no ICE credentials";
        return false;
    }
    unsigned usable = 0;
    for (const Candidate& c : remote.candidates)
        if (c.component == 1)
            ++usable;
    if (usable == 0) {
        *error = "no candidate for component 1";
        return false;
    }
    impl->remoteSet = true;
    impl->remoteAt = std::chrono::steady_clock::now();
    impl->remote = remote;
    impl->setState(STATE_CONNECTING);

    const Options& o = impl->options;
    if (o.keying == KEYING_DTLS) {
        if (remote.fingerprint.empty()) {
            *error = "no fingerprint";
            impl->setState(STATE_FAILED_FINGERPRINT);
        } else if (o.setup == SETUP_HOLDCONN || remote.setup == SETUP_HOLDCONN) {
            *error = "setup holdconn: no DTLS";
            impl->setState(STATE_FAILED_KEYS);
        } else {
            // RFC 4145 section 4: "active" opens the connection, "passive" waits for it.
            impl->dtlsClient = o.setup == SETUP_ACTIVE ||
                               (o.setup == SETUP_ACTPASS && remote.setup != SETUP_ACTIVE);
            // A server is ready at once for a handshake the far end starts early.
            if (!impl->dtlsClient)
                for (unsigned c = 1; c <= impl->componentCount; ++c)
                    impl->startDtls(c);
        }
    } else if (o.keying == KEYING_SDES) {
        const std::string ourSuite = impl->local.cryptos[0].suite;
        for (const Crypto& c : remote.cryptos)
            if (c.tag == o.sdesTag && c.suite == ourSuite &&
                unbase64(c.keyText, &impl->sdesRemote) &&
                impl->sdesRemote.size() == SDES_KEY_SALT_LENGTH)
                break;
            else
                impl->sdesRemote.clear();
        std::string keyError;
        bool ok = !impl->sdesRemote.empty();
        for (unsigned c = 0; ok && c < impl->componentCount; ++c)
            ok = impl->components[c].srtp.configure(srtpProfileFromSuite(ourSuite), impl->sdesLocal,
                                                    impl->sdesRemote, &keyError);
        if (!ok) {
            *error = "no usable crypto line with tag " + std::to_string(o.sdesTag);
            impl->setState(STATE_FAILED_KEYS);
        }
    }

    NiceAgent* agent = impl->agent;
    unsigned stream = impl->stream;
    unsigned components = impl->componentCount;
    lock.unlock();
    nice_agent_set_remote_credentials(agent, stream, remote.ufrag.c_str(), remote.password.c_str());
    for (unsigned component = 1; component <= components; ++component) {
        GSList* list = nullptr;
        for (const Candidate& c : remote.candidates)
            if (c.component == component)
                list = g_slist_append(list, toNice(c, stream));
        if (list != nullptr)
            nice_agent_set_remote_candidates(agent, stream, component, list);
        g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
    }
    lock.lock();
    impl->sendOutbox(lock);
    return true;
}

void Peer::addRemoteCandidates(const std::vector<Candidate>& candidates)
{
    Impl* impl = m_impl.get();
    NiceAgent* agent;
    unsigned stream, components;
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (!impl->remoteSet)
            return;
        agent = impl->agent;
        stream = impl->stream;
        components = impl->componentCount;
    }
    for (unsigned component = 1; component <= components; ++component) {
        GSList* list = nullptr;
        for (const Candidate& c : candidates)
            if (c.component == component)
                list = g_slist_append(list, toNice(c, stream));
        if (list == nullptr)
            continue;
        nice_agent_set_remote_candidates(agent, stream, component, list);
        // The far end's old sockets are gone, and ICE keeps its selected pair while that pair
        // is nominated: sending moves to the new candidate on the address it used, or the first.
        NiceCandidate* chosen = static_cast<NiceCandidate*>(list->data);
        NiceCandidate* local = nullptr;
        NiceCandidate* remote = nullptr;
        if (nice_agent_get_selected_pair(agent, stream, component, &local, &remote))
            for (GSList* item = list; item != nullptr; item = item->next) {
                auto* candidate = static_cast<NiceCandidate*>(item->data);
                if (nice_address_equal_no_port(&candidate->addr, &remote->addr)) {
                    chosen = candidate;
                    break;
                }
            }
        nice_agent_set_selected_remote_candidate(agent, stream, component, chosen);
        g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(&nice_candidate_free));
    }
}

bool Peer::waitConnected(unsigned ms)
{
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    m_impl->changed.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return isTerminal(m_impl->state); });
    return m_impl->state == STATE_CONNECTED;
}

bool Peer::waitCounters(const std::function<bool(const Counters&)>& condition, unsigned ms)
{
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, std::chrono::milliseconds(ms),
                                    [&] { return condition(m_impl->counters); });
}

STATE Peer::state() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->state;
}

Counters Peer::counters() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->counters;
}

double Peer::firstMediaMs() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->firstMediaMs;
}

bool Peer::send(const uint8_t* bytes, size_t length)
{
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    bool queued = m_impl->queuePacket(bytes, length);
    m_impl->sendOutbox(lock);
    return queued;
}

void Peer::setPacketHandler(PacketHandler handler)
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->handler = std::move(handler);
}

uint16_t Peer::sourcePort() const
{
    return m_impl->sourcePort;
}

std::string Peer::selectedPair() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->pair;
}

std::vector<uint8_t> Peer::keyingMaterial() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    if (m_impl->options.keying == KEYING_SDES && !m_impl->sdesRemote.empty()) {
        std::vector<uint8_t> out(m_impl->sdesLocal);
        out.insert(out.end(), m_impl->sdesRemote.begin(), m_impl->sdesRemote.end());
        return out;
    }
    if (m_impl->components[0].dtls.done() == DTLS_DONE_KEYS)
        return m_impl->components[0].dtls.keys().material;
    return std::vector<uint8_t>();
}

void Peer::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        if (m_impl->state == STATE_STOPPED && m_impl->context == nullptr)
            return;
        m_impl->state = STATE_STOPPED;
        m_impl->changed.notify_all();
    }
    m_impl->tearDown();
}

const char* modeName(MODE mode)
{
    static const char* const NAMES[] = {"reflect", "sink", "source"};
    return unsigned(mode) < 3 ? NAMES[mode] : "?";
}

const char* stateName(STATE state)
{
    static const char* const NAMES[] = {"gathering",          "waiting-remote", "connecting",
                                        "connected",          "failed-ice",     "failed-dtls",
                                        "failed-fingerprint", "failed-keys",    "stopped"};
    return unsigned(state) <= STATE_STOPPED ? NAMES[state] : "?";
}

} // namespace MediaPeer
