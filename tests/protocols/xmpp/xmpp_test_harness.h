// Test harness for the XMPP stanza core: an in-memory transport that collects what the stack
// writes and feeds it what a server would send, a connection object with a fixed account
// (user@example.com/desk on example.com), a manual clock, and a response handler that records
// every callback it receives.
#pragma once

#include "common/memory_allocator/memory_allocator.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/xmpp/iq_handler.h"
#include "protocols/xmpp/xmpp_common.h"
#include "protocols/xmpp/xmpp_network.h"
#include "protocols/xmpp/xmpp_network_logger.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace xmpptest {

// Process set-up shared by the XMPP tests: the runtime environment with mutex debugging on (so
// lock-order faults are reported), the timer origin and the random generator.
inline void initialiseRuntime()
{
    static bool done = [] {
        zv_environment_initialise_multithreading(nullptr);
        zv_environment_initialise_mutex_debug(true);
        zv_mutex_debug_deadlock_detection_set(true);
        zv_timer_init();
        ZvRandom::initialise();
        return true;
    }();
    (void)done;
}

// A heap allocator that can be told to refuse blocks of one tag, to show allocation failures.
class TestAllocator : public MemoryAllocator
{
public:
    void* allocateDynamic(unsigned size, const char* tag) override
    {
        if (m_refuseTag && std::strcmp(tag, m_refuseTag) == 0)
            return nullptr;
        // The block's size sits in front of it, so that what is live can be counted.
        unsigned char* block = static_cast<unsigned char*>(std::malloc(size + kPrefix));
        if (!block)
            return nullptr;
        std::memcpy(block, &size, sizeof(size));
        const unsigned long long live = m_liveBytes += size;
        unsigned long long peak = m_peakBytes;
        while (live > peak && !m_peakBytes.compare_exchange_weak(peak, live)) {
        }
        return block + kPrefix;
    }
    void releaseDynamic(void* block) override
    {
        if (!block)
            return;
        unsigned char* start = static_cast<unsigned char*>(block) - kPrefix;
        unsigned size;
        std::memcpy(&size, start, sizeof(size));
        m_liveBytes -= size;
        std::free(start);
    }
    // The most that dynamic blocks held at once, and what they hold now.
    unsigned long long peakBytes() const { return m_peakBytes; }
    unsigned long long liveBytes() const { return m_liveBytes; }
    void* allocateStatic(unsigned size, const char* tag) override { return std::malloc(size); }
    unsigned getAlignment() override { return 16; }
    void refuse(const char* tag) { m_refuseTag = tag; }

private:
    static const size_t kPrefix = 16; // keeps the blocks' 16-byte alignment
    std::atomic<const char*> m_refuseTag{nullptr};
    std::atomic<unsigned long long> m_liveBytes{0};
    std::atomic<unsigned long long> m_peakBytes{0};
};

// The transport half for tests: nothing leaves the process; wire() drains the queue as a
// sender would.
class MemoryTransport : public Xmpp::Network
{
public:
    MemoryTransport(Xmpp::Common* common, MemoryAllocator* allocator)
        : Network(common, allocator, false)
    {
    }
    static Xmpp::Network* create(Xmpp::Common* common, MemoryAllocator* allocator)
    {
        return new MemoryTransport(common, allocator);
    }

    void destroy() override { delete this; }
    bool start(bool, const std::string&) override { return true; }
    void startTls() override {}
    void acceptBadCertificate(bool accept) override { m_acceptedCertificate = accept ? 1 : 0; }
    X509* getPeerCertificate() override { return nullptr; }
    void stop() override { ++m_stops; }
    void drop() override { ++m_drops; }
    void endLost() override { ++m_lost; }
    void setRemoteAddress(const char*, Xmpp::DNS_TYPE) override {}
    void setRemoteAddress(const char*, unsigned short) override {}
    void configureDscp(unsigned, unsigned) override {}

    // Everything queued so far, in wire order (compressed when compression is on).
    std::string wire(bool wholeStanza = true)
    {
        std::string out;
        const unsigned char* data = nullptr;
        unsigned long length = 0;
        while (PendingMessage* message = dequeueMessage(&data, &length, wholeStanza)) {
            out.append(reinterpret_cast<const char*>(data), length);
            logTxMessage(message, length);
            releaseMessage(message);
        }
        return out;
    }

    std::atomic<int> m_ready{0};
    std::atomic<int> m_drops{0};
    std::atomic<int> m_stops{0};
    std::atomic<int> m_lost{0};
    int m_acceptedCertificate = -1;

protected:
    void messageReadyToSend() override { ++m_ready; }
};

// Records the connection's events.
class EventRecorder : public Xmpp::CommonEventHandler
{
public:
    void connected() override { m_events.push_back("connected"); }
    void disconnected(Xmpp::DISCONNECT_REASON reason) override
    {
        m_events.push_back("disconnected " + std::to_string(reason));
    }
    void badCertificate(Ssl::hostnameValidationResult hostname,
                        Ssl::certificateStatus status) override
    {
        m_events.push_back("badCertificate " + std::to_string(hostname) + " " +
                           std::to_string(status));
    }
    std::vector<std::string> m_events;
};

// A connection object for user@example.com/desk with an in-memory transport and a manual clock.
class TestConnection : public Xmpp::Common
{
public:
    // With realTime, the process-wide clean-up thread ticks this object on the real clock.
    TestConnection(Xmpp::CommonEventHandler* handler, MemoryAllocator* allocator,
                   unsigned poolSize = 3000, bool realTime = false)
        : Common(handler, allocator, poolSize, MemoryTransport::create)
    {
        if (!realTime)
            setClock(&TestConnection::clock, this);
    }

    MemoryTransport* transport() { return static_cast<MemoryTransport*>(network()); }
    void advance(uint64_t milliseconds) { m_now += milliseconds; }

    // Takes the connection to the ready state: connect, server stream header, handshake done.
    void goReady()
    {
        resetParser(); // a new connection starts a new document
        notifyConnecting();
        notifyConnect();
        receive("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
                "xmlns='jabber:client' from='example.com' version='1.0'>");
        handshakeComplete();
        transport()->wire(); // whatever the handshake queued
    }
    bool receive(const std::string& text)
    {
        return network()->dataReceived(text.data(), text.size());
    }
    std::string wire() { return transport()->wire(); }

    unsigned long getBareJid(char* out, unsigned long size) const override
    {
        return copyOut(out, size, "user@example.com", true);
    }
    unsigned long getFullJid(char* out, unsigned long size) const override
    {
        return copyOut(out, size, "user@example.com/desk", true);
    }
    unsigned long getServerName(char* out, unsigned long size) const override
    {
        return copyOut(out, size, "example.com", false);
    }

    int m_tcpConnected = 0;
    int m_tcpDisconnected = 0;

protected:
    void tcpConnected() override { ++m_tcpConnected; }
    void tcpDisconnected() override { ++m_tcpDisconnected; }
    void handshakeElementStart(const char*, unsigned long, const char*, unsigned long,
                               const ElementAttribute*, unsigned int) override
    {
    }

private:
    static uint64_t clock(void* context) { return static_cast<TestConnection*>(context)->m_now; }
    static unsigned long copyOut(char* out, unsigned long size, const char* text, bool terminate)
    {
        unsigned long length = std::strlen(text);
        if (length + (terminate ? 1 : 0) > size)
            return 0;
        std::memcpy(out, text, length + (terminate ? 1 : 0));
        return length;
    }
    std::atomic<uint64_t> m_now{100000};
};

// A response handler that records what reaches it, in order.
class RecordingHandler : public Xmpp::IqResponseHandler
{
public:
    void resultReceived(void* userData) override
    {
        IqResponseHandler::resultReceived(userData);
        record("result");
    }
    void errorReceived(void* userData, Xmpp::ERROR_TYPE type, Xmpp::ERROR_CONDITION condition,
                       const char* text) override
    {
        IqResponseHandler::errorReceived(userData, type, condition, text);
        record("error");
    }
    void elementStart(const char*, unsigned long, const char* name, unsigned long nameLength,
                      const ElementAttribute*, unsigned int) override
    {
        record("<" + std::string(name, nameLength) + ">");
    }
    void bodyData(const char* text, unsigned long length) override
    {
        record(std::string(text, length));
    }
    void gotResponse() override
    {
        // Counted last: a test that sees the count may delete the handler at once.
        record("gotResponse " + std::to_string(m_condition));
        ++m_gotResponse;
    }
    std::string events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string all;
        for (const std::string& e : m_events)
            all += (all.empty() ? "" : " ") + e;
        return all;
    }
    std::atomic<int> m_gotResponse{0};

private:
    void record(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(e);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// A wire logger that keeps the protocol notes.
class NoteLogger : public Xmpp::NetworkLogger
{
public:
    void logMessage(const char* format, ...) override
    {
        char text[512];
        va_list args;
        va_start(args, format);
        zv_vsprintf(text, sizeof(text), format, args);
        va_end(args);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notes.push_back(text);
    }
    void dataRx(const char*, unsigned long, unsigned long) override {}
    void dataTx(const char* data, unsigned long length, unsigned long) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tx.push_back(std::string(data, length));
    }
    std::vector<std::string> m_notes;
    std::vector<std::string> m_tx;
    std::mutex m_mutex;
};

// The value of attribute name in the first element of text, or "" when absent.
inline std::string attributeOf(const std::string& text, const std::string& name)
{
    std::string key = " " + name + "=\"";
    size_t at = text.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    return text.substr(at, text.find('"', at) - at);
}

} // namespace xmpptest
