// A UDP socket on 127.0.0.1 for the live RTCP tests: sends to one peer port (as an RTCP
// session's network sender) and hands every datagram it receives, with the kernel's arrival
// time in microseconds (wall clock: only differences mean anything), to a callback on its own
// thread.
#pragma once

#include "media/rtcp/rtcp.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class RtcpUdpEndpoint : public Rtcp::NetworkSender
{
public:
    using Receive = std::function<void(const uint8_t*, size_t, unsigned long long arrivalUs)>;
    // port 0: any free port. The socket is made in the calling thread's network namespace.
    explicit RtcpUdpEndpoint(unsigned short port = 0);
    ~RtcpUdpEndpoint() override;
    bool ok() const { return m_fd >= 0; }
    unsigned short port() const { return m_port; }
    void setPeer(unsigned short port) { m_peer = port; }
    // Starts the receive thread (in the calling thread's namespace).
    void start(Receive receive);
    void stop();
    bool sendMessage(const unsigned char* bytes, size_t length) override;
    bool sendTo(unsigned short port, const void* bytes, size_t length);

private:
    int m_fd = -1;
    unsigned short m_port = 0;
    std::atomic<unsigned short> m_peer{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Microseconds of the monotonic clock.
unsigned long long rtcpTestNowUs();
