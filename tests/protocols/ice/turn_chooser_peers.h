// The chooser's side towards the tests: a provider that sends the probes from a loopback socket,
// feeds answers back and runs processChanges on its own thread; and a chooser set up with it.
#pragma once

#include "common/zv_environment/zv_mutex.h"
#include "protocols/ice/turn_chooser.h"
#include "protocols/ice/turn_chooser_impl.h"
#include "tests/protocols/ice/ice_test_runtime.h"
#include "tests/protocols/ice/turn_test_peers.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zvtest {

inline int chooserSocket(unsigned short* port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// The provider: one socket for the probes, a thread feeding answers back and a thread running
// processChanges whenever the chooser asks for it.
class ChooserProvider : public TurnChooserProvider
{
public:
    explicit ChooserProvider(TurnChooser* chooser) : m_chooser(chooser)
    {
        m_fd = chooserSocket(&m_port);
        m_receiver = std::thread([this] { receive(); });
        m_worker = std::thread([this] { work(); });
    }
    ~ChooserProvider() override
    {
        m_stopping = true;
        m_changed.notify_all();
        m_receiver.join();
        m_worker.join();
        close(m_fd);
    }
    bool TurnChooserProvider_sendData(const IpAddress* address, uint16_t port,
                                      const unsigned char* bytes, unsigned length) override
    {
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        char text[64] = {};
        ipAddressToString(text, sizeof text - 1, address);
        if (inet_pton(AF_INET, text, &to.sin_addr) != 1)
            return false;
        to.sin_port = htons(port);
        return sendto(m_fd, bytes, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               ssize_t(length);
    }
    void TurnChooserProvider_changesPending() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending = true;
        m_changed.notify_all();
    }
    void TurnChooserProvider_significantChange() override { ++m_significant; }

    unsigned short m_port = 0;
    std::atomic<unsigned> m_significant{0};

private:
    void receive()
    {
        while (!m_stopping) {
            pollfd ready = {m_fd, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0)
                continue;
            unsigned char buffer[2048];
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0)
                m_chooser->dataReceived(buffer, unsigned(n));
        }
    }
    void work()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            m_changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return m_pending; });
            if (!m_pending)
                continue;
            m_pending = false;
            lock.unlock();
            m_chooser->processChanges();
            lock.lock();
        }
    }

    TurnChooser* m_chooser;
    int m_fd = -1;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_pending = false;
    std::thread m_receiver;
    std::thread m_worker;
};

inline Ice::ServerConfiguration serverConfig(uint8_t id, const char* host, unsigned short port,
                                             bool orvik = false, bool msEdge = false)
{
    Ice::ServerConfiguration c = {};
    memset(&c.guid, 0, sizeof c.guid);
    reinterpret_cast<unsigned char*>(&c.guid)[0] = id;
    c.turn = 1;
    c.msEdge = msEdge;
    c.orvik = orvik;
    snprintf(c.hostName, sizeof c.hostName, "%s", host);
    c.port = port;
    return c;
}

struct ChooserRig
{
    ChooserRig()
    {
        zvtest::iceRuntime();
        chooser = TurnChooser::create();
        provider.reset(new ChooserProvider(chooser));
        chooser->configureProvider(provider.get());
        TurnChooserConfiguration configuration = {};
        configuration.localAddress = ipv4("127.0.0.1");
        chooser->configure(&configuration);
    }
    ~ChooserRig()
    {
        // Detached first: the chooser's timers may still signal changes while the provider
        // stops its threads.
        chooser->configureProvider(nullptr);
        provider.reset();
        chooser->destroy();
    }
    TurnChooserImplementation* impl() { return static_cast<TurnChooserImplementation*>(chooser); }
    std::vector<TurnChooserResult> results(uint8_t id, TurnChooserServerStatus* status = nullptr)
    {
        Ice::ServerConfiguration key = serverConfig(id, "", 0);
        TurnChooserResult out[8] = {};
        unsigned count = 0;
        TurnChooserServerStatus s = chooser->getResultsByGuid(&key.guid, &count, out, 8);
        if (status != nullptr)
            *status = s;
        return std::vector<TurnChooserResult>(out, out + count);
    }
    Turnserver* server(uint8_t id)
    {
        for (LinkedListLink* l = impl()->m_servers.first(); l; l = l->next()) {
            Turnserver* s = ZV_LIST_ENTRY(l, Turnserver, m_allLink);
            if (reinterpret_cast<const unsigned char*>(&s->m_configuration.guid)[0] == id)
                return s;
        }
        return nullptr;
    }
    template <typename Fn> auto locked(Fn fn)
    {
        zv_mutex_lock(impl()->m_mutex, __FILE__, __LINE__);
        auto result = fn();
        zv_mutex_unlock(impl()->m_mutex, __FILE__, __LINE__);
        return result;
    }

    TurnChooser* chooser = nullptr;
    std::unique_ptr<ChooserProvider> provider;
};

} // namespace zvtest
