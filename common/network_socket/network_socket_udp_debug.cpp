// The UDP impairment wrapper: drop decisions per direction, a queue of delayed datagrams, and
// delivery through the wrapped socket's run-loop callback.
#include "common/network_socket/network_socket_udp_debug.h"

#include "common/network_socket/network_socket_private.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_timer/zv_timer.h"

#include <stdlib.h>
#include <string.h>

namespace {

const unsigned kPendingDataMax = 4096;

struct PendingDatagram
{
    PendingDatagram* next;
    uint64_t due;
    IpAddress to;
    unsigned short toPort;
    unsigned int length;
    unsigned char data[kPendingDataMax];
};

class NetworkSocketUdpDebugImplementation : public NetworkSocketUdpDebug
{
public:
    typedef NetworkSocketUdpDebugOptions TestOptions;

    explicit NetworkSocketUdpDebugImplementation(NetworkSocketUdp* socket) : m_socket(socket)
    {
        memset(&m_tx, 0, sizeof m_tx);
        memset(&m_rx, 0, sizeof m_rx);
    }
    ~NetworkSocketUdpDebugImplementation() override
    {
        m_socket->destroy();
        while (m_head != nullptr) {
            PendingDatagram* next = m_head->next;
            network_socket_release(m_head);
            m_head = next;
        }
    }

    unsigned short getPortNumber() const override { return m_socket->getPortNumber(); }
    bool getLocalAddress(IpAddress* address) const override
    {
        return m_socket->getLocalAddress(address);
    }
    void shutdown() override {}
    void destroy() override { network_socket_delete(this); }
    int send(const unsigned char* data, unsigned int length) override
    {
        IpAddress none;
        ipAddressMakeInvalid(&none);
        return sendTo(data, length, &none, 0, 0);
    }
    int receive(unsigned char* buffer, unsigned int size) override
    {
        return m_socket->receive(buffer, size);
    }

    int receiveFrom(unsigned char* buffer, unsigned int size, IpAddress* from,
                    unsigned short* fromPort) override;
    int sendTo(const unsigned char* data, unsigned int length, const IpAddress* to,
               unsigned short toPort, int flags) override;
    bool connect(const IpAddress* address, unsigned short port) override
    {
        return m_socket->connect(address, port);
    }
    int configureDontFragment(bool on) override { return m_socket->configureDontFragment(on); }
    NetworkSocketUdp* getRealNetworkSocket() override { return m_socket; }
    int getFd() const override { return m_socket->getFd(); }
    void setAppleSocketCallback(NetworkSocketUdpCallback callback, void* userData,
                                AppleRunLoop* runLoop) override;

    void configureTxDelay(unsigned int milliseconds) override { m_tx.delay = milliseconds; }
    void configureRxDelay(unsigned int milliseconds) override
    {
        zv_printf("Todo: RX delay on UDP debug socket");
        m_rx.delay = milliseconds;
    }
    void configureTxDropPercentage(unsigned char afterPassed, unsigned char afterDropped) override
    {
        m_tx.percentageAfterPass = afterPassed;
        m_tx.percentageAfterDrop = afterDropped;
    }
    void configureRxDropPercentage(unsigned char afterPassed, unsigned char afterDropped) override
    {
        m_rx.percentageAfterPass = afterPassed;
        m_rx.percentageAfterDrop = afterDropped;
    }
    void configureTxPipeSize(unsigned int bitsPerSecond) override { m_tx.pipeSize = bitsPerSecond; }
    void configureRxPipeSize(unsigned int bitsPerSecond) override { m_rx.pipeSize = bitsPerSecond; }
    void txDropBurst(unsigned int packets) override { m_tx.dropBurst = packets; }
    void rxDropBurst(unsigned int packets) override { m_rx.dropBurst = packets; }
    void configureTxMtu(unsigned short bytes) override { m_tx.mtu = bytes; }
    void configureRxMtu(unsigned short bytes) override { m_rx.mtu = bytes; }

private:
    static void deliver(NetworkSocketUdp* socket, const IpAddress* from, unsigned short fromPort,
                        const unsigned char* data, unsigned int length, void* self);
    int sendNow(const unsigned char* data, unsigned int length, const IpAddress* to,
                unsigned short toPort);
    void flush();

    NetworkSocketUdp* m_socket; // owned
    PendingDatagram* m_head = nullptr;
    PendingDatagram* m_tail = nullptr;
    unsigned int m_pendingCount = 0;
    TestOptions m_tx;
    TestOptions m_rx;
    NetworkSocketUdpCallback m_callback = nullptr;
    void* m_userData = nullptr;
};

int NetworkSocketUdpDebugImplementation::sendNow(const unsigned char* data, unsigned int length,
                                                 const IpAddress* to, unsigned short toPort)
{
    if (network_socket_udp_debug_drop(&m_tx, length, zv_timer_now()))
        return 0;
    if (ipAddressIsValid(to))
        return m_socket->sendTo(data, length, to, toPort, 0);
    return m_socket->send(data, length);
}

void NetworkSocketUdpDebugImplementation::flush()
{
    uint64_t now = zv_timer_now();
    PendingDatagram* previous = nullptr;
    PendingDatagram* entry = m_head;
    while (entry != nullptr) {
        PendingDatagram* next = entry->next;
        if (entry->due > now) {
            previous = entry;
            entry = next;
            continue;
        }
        sendNow(entry->data, entry->length, &entry->to, entry->toPort);
        if (previous == nullptr)
            m_head = next;
        else
            previous->next = next;
        if (m_tail == entry)
            m_tail = previous;
        m_pendingCount--;
        network_socket_release(entry);
        entry = next;
    }
}

int NetworkSocketUdpDebugImplementation::sendTo(const unsigned char* data, unsigned int length,
                                                const IpAddress* to, unsigned short toPort, int)
{
    if (m_tx.delay == 0) {
        flush();
        return sendNow(data, length, to, toPort);
    }
    if (length > kPendingDataMax) {
        zv_printf("debug udp socket: data too big for buffer\n");
        return int(length);
    }
    PendingDatagram* entry = static_cast<PendingDatagram*>(
        network_socket_allocate(sizeof(PendingDatagram), "UdpDebugPendingData"));
    if (entry != nullptr) {
        entry->next = nullptr;
        entry->due = zv_timer_now() + m_tx.delay;
        entry->to = *to;
        entry->toPort = toPort;
        entry->length = length;
        memcpy(entry->data, data, length);
        if (m_tail != nullptr)
            m_tail->next = entry;
        else
            m_head = entry;
        m_tail = entry;
        m_pendingCount++;
    }
    flush();
    return int(length);
}

int NetworkSocketUdpDebugImplementation::receiveFrom(unsigned char* buffer, unsigned int size,
                                                     IpAddress* from, unsigned short* fromPort)
{
    int rc = m_socket->receiveFrom(buffer, size, from, fromPort);
    while (rc > 0 && network_socket_udp_debug_drop(&m_rx, unsigned(rc), zv_timer_now()))
        rc = m_socket->receiveFrom(buffer, size, from, fromPort);
    return rc;
}

void NetworkSocketUdpDebugImplementation::setAppleSocketCallback(NetworkSocketUdpCallback callback,
                                                                 void* userData,
                                                                 AppleRunLoop* runLoop)
{
    if (callback == nullptr || runLoop == nullptr) {
        m_socket->setAppleSocketCallback(nullptr, nullptr, nullptr);
        m_callback = nullptr;
        m_userData = nullptr;
        return;
    }
    m_callback = callback;
    m_userData = userData;
    m_socket->setAppleSocketCallback(&NetworkSocketUdpDebugImplementation::deliver, this, runLoop);
}

// Runs on the run-loop thread; uses only the receive options and the stored callback.
void NetworkSocketUdpDebugImplementation::deliver(NetworkSocketUdp* socket, const IpAddress* from,
                                                  unsigned short fromPort,
                                                  const unsigned char* data, unsigned int length,
                                                  void* self)
{
    NetworkSocketUdpDebugImplementation* wrapper =
        static_cast<NetworkSocketUdpDebugImplementation*>(self);
    if (socket != wrapper->m_socket || wrapper->m_callback == nullptr)
        return;
    if (network_socket_udp_debug_drop(&wrapper->m_rx, length, zv_timer_now()))
        return;
    wrapper->m_callback(wrapper, from, fromPort, data, length, wrapper->m_userData);
}

} // namespace

bool network_socket_udp_debug_drop(NetworkSocketUdpDebugOptions* options, unsigned int length,
                                   uint64_t now)
{
    if (options->dropBurst > 0) {
        options->dropBurst--;
        return true;
    }
    if (options->mtu != 0 && options->mtu < length)
        return true;
    // A two-state loss model: the chance of a drop depends on whether the previous datagram
    // was dropped, which makes losses cluster (a simplified Gilbert-Elliott channel).
    unsigned percentage =
        options->lastDropped ? options->percentageAfterDrop : options->percentageAfterPass;
    if (unsigned(rand() % 100) < percentage) {
        options->lastDropped = true;
        return true;
    }
    options->lastDropped = false;
    if (options->pipeSize == 0)
        return false;
    // Token bucket: pipe size / 8000 bytes per millisecond, holding at most 200 ms of traffic.
    uint64_t refill = (now - options->creditTime) * options->pipeSize / 8000;
    uint64_t cap = options->pipeSize / 40;
    uint64_t credit = options->credit + refill;
    options->credit = uint32_t(credit < cap ? credit : cap);
    options->creditTime = now;
    if (options->credit < length)
        return true;
    options->credit -= length;
    return false;
}

NetworkSocketUdpDebug* NetworkSocket::createUdpDebug(NetworkSocketUdp* socket)
{
    if (socket == nullptr)
        return nullptr;
    return network_socket_new<NetworkSocketUdpDebugImplementation>("NetworkSocketUdpDebug", socket);
}
