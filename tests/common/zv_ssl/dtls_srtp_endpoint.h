// A DTLS-SRTP negotiator with an outbox, for tests and benchmarks: the event handler collects
// every datagram the negotiator produces and counts completions.
#pragma once

#include "common/zv_ssl/dtls_srtp.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace zvtest {

using Datagram = std::vector<unsigned char>;

class DtlsEndpoint : public Ssl::DtlsSrtpEventHandler
{
public:
    explicit DtlsEndpoint(Ssl::DtlsSrtpInterface::FINGERPRINT_HASH hash =
                              Ssl::DtlsSrtpInterface::FINGERPRINT_HASH_SHA256,
                          LoggingInterface* logger = nullptr)
        : m_negotiator(Ssl::createDtlsSrtp(this, hash, logger))
    {
    }
    ~DtlsEndpoint() override { delete m_negotiator; }

    Ssl::DtlsSrtpInterface* operator->() { return m_negotiator; }
    Ssl::DtlsSrtpInterface* get() { return m_negotiator; }

    // Runs with the negotiator's retransmit lock held; only readPacket is allowed here.
    void packetReadyToSend() override
    {
        unsigned char buffer[2048];
        int n;
        while ((n = m_negotiator->readPacket(buffer, sizeof buffer)) > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_outbox.emplace_back(buffer, buffer + n);
            ++m_sent;
        }
    }
    void dtlsComplete() override { ++m_completions; }

    std::deque<Datagram> takeOutbox()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::deque<Datagram> out;
        out.swap(m_outbox);
        return out;
    }
    int completions() const { return m_completions; }
    int sent() const { return m_sent; }

private:
    Ssl::DtlsSrtpInterface* m_negotiator;
    std::mutex m_mutex;
    std::deque<Datagram> m_outbox;
    std::atomic<int> m_completions{0};
    std::atomic<int> m_sent{0};
};

} // namespace zvtest
