#include "common/network_interface/network_interface.h"

#include "common/logging/logging_interface.h"
#include "common/memory_allocator/memory_allocator.h"
#include "common/network_socket/network_socket.h"
#include "common/network_socket/network_socket_tls.h"
#include "common/text_utils/text_writer.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_mutex.h"
#include "common/zv_environment/zv_thread.h"

#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <new>
#include <sys/socket.h>

namespace {

// The module's verbose tracing has no switch in the client: off.
const bool kInterfaceVerbose = false;

void interfaceLog(LoggingInterface* logger, const char* format, const IpAddress* address,
                  unsigned port = 0)
{
    if (logger != nullptr)
        logger->messageInfo(format, address, port);
}

// scopeId receives the interface index of a link-local IPv6 address, 0 for any other.
bool interfaceAddressOf(const ifaddrs* entry, IpAddress* address, unsigned* scopeId)
{
    *scopeId = 0;
    if (entry->ifa_addr == nullptr)
        return false;
    if (entry->ifa_addr->sa_family == AF_INET) {
        ipAddressFromInAddr(address,
                            &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr);
        return true;
    }
    if (entry->ifa_addr->sa_family == AF_INET6) {
        const sockaddr_in6* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
        ipAddressFromInAddr(address, &in6->sin6_addr);
        if (ipAddressIsLinkLocal(address)) {
            *scopeId = in6->sin6_scope_id;
            if (*scopeId == 0 && entry->ifa_name != nullptr)
                *scopeId = if_nametoindex(entry->ifa_name);
        }
        return true;
    }
    return false;
}

} // namespace

unsigned get_local_addresses(InterfaceStatus* records, unsigned capacity, unsigned* firstIpv4,
                             NetworkInterfaceOwner* owner, LoggingInterface* logger)
{
    if (firstIpv4 != nullptr)
        *firstIpv4 = 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    unsigned count = 0;
    bool ipv4Seen = false;
    for (const ifaddrs* entry = list; entry != nullptr && count < capacity;
         entry = entry->ifa_next) {
        IpAddress address;
        if (entry->ifa_addr == nullptr)
            continue;
        const char* name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        bool loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        if (owner != nullptr && name[0] != 0 && !loopback && !owner->listInterface(name)) {
            if (kInterfaceVerbose && logger != nullptr)
                logger->messageInfo("network interface: skipping over IP address on \"%s\"", name);
            continue;
        }
        unsigned scopeId;
        if (!interfaceAddressOf(entry, &address, &scopeId))
            continue;
        if (address.type == IpAddress::IP_ADDRESS_V4 && !ipv4Seen &&
            !ipAddressIsLoopback(&address)) {
            ipv4Seen = true;
            if (firstIpv4 != nullptr)
                *firstIpv4 = count;
        }
        InterfaceStatus* record = &records[count++];
        memset(record->name, 0, sizeof record->name);
        strncpy(record->name, name, sizeof record->name - 1);
        record->address = address;
        record->scopeId = scopeId;
        record->ownerFlag = owner != nullptr && owner->interfaceOwnerFlag(name);
        record->wireless = strncmp(name, "wlan", 4) == 0;
        record->wired = !record->wireless;
        record->vpn = (entry->ifa_flags & IFF_POINTOPOINT) != 0;
        record->reducedPreference = false;
    }
    freeifaddrs(list);
    return count;
}

void write_interface_debug(TextWriter* writer)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        IpAddress address;
        unsigned scopeId;
        if (!interfaceAddressOf(entry, &address, &scopeId))
            continue;
        writer->printf("Adapter %s\n", entry->ifa_name != nullptr ? entry->ifa_name : "");
        writer->printf("\tFlags: %x\n", entry->ifa_flags);
        writer->printf("\t%I\n", &address);
        writer->printf("\n");
    }
    freeifaddrs(list);
}

void update_interface_history() {}

NetworkInterfaceParametersImplementation::NetworkInterfaceParametersImplementation()
    : allocator(nullptr), logger(nullptr), ipv6Services(false)
{
}

NetworkServiceTcpImplementation::NetworkServiceTcpImplementation()
    : port(0), tls(false), createHandler(nullptr), userData(nullptr), acceptHandler(nullptr),
      context(nullptr), loopbackOnly(false), ipv4Dscp(0), ipv6TrafficClass(0)
{
}

bool NetworkServiceTcpImplementation::equalTo(const NetworkServiceTcpImplementation* other) const
{
    return port == other->port && tls == other->tls && createHandler == other->createHandler &&
           acceptHandler == other->acceptHandler && context == other->context &&
           userData == other->userData && loopbackOnly == other->loopbackOnly;
}

NetworkServiceUdpImplementation::NetworkServiceUdpImplementation()
    : port(0), receiveHandler(nullptr), userData(nullptr), ipv4Dscp(0), ipv6TrafficClass(0)
{
}

bool NetworkServiceUdpImplementation::equalTo(const NetworkServiceUdpImplementation* other) const
{
    return port == other->port && receiveHandler == other->receiveHandler &&
           userData == other->userData && ipv4Dscp == other->ipv4Dscp &&
           ipv6TrafficClass == other->ipv6TrafficClass;
}

// ---- TCP services ----

ActiveTcpService* ActiveTcpService::activate(NetworkInterface* owner, const IpAddress* address,
                                             const NetworkServiceTcpImplementation* service)
{
    void* memory =
        owner->allocator()->allocateDynamic(sizeof(ActiveTcpService), "ActiveTcpService");
    if (memory == nullptr)
        return nullptr;
    ActiveTcpService* active = new (memory) ActiveTcpService;
    active->m_interface = owner;
    active->m_address = *address;
    active->m_service = *service;
    active->m_tcpSocket = nullptr;
    active->m_tlsSocket = nullptr;
    active->m_handle = nullptr;
    active->m_references = 1;
    active->m_stop = false;
    active->m_unneeded = false;
    if (service->createHandler != nullptr) {
        unsigned mark = address->type == IpAddress::IP_ADDRESS_V6 ? service->ipv6TrafficClass
                                                                  : service->ipv4Dscp;
        active->m_handle =
            service->createHandler(service->userData, address, service->port, service->tls, mark);
        return active;
    }
    active->m_references++;
    if (!zv_thread_start(thread_fn, active)) {
        active->m_references--;
        active->deactivate();
        return nullptr;
    }
    return active;
}

void ActiveTcpService::deactivate()
{
    if (m_stop.exchange(true))
        return;
    m_link.unlink();
    if (m_handle != nullptr) {
        m_handle->release();
        m_handle = nullptr;
    }
    // Shutting the listening socket down ends a blocking accept. The thread publishes its
    // socket under the interface's mutex, which the caller holds.
    if (m_tcpSocket != nullptr)
        m_tcpSocket->shutdown();
    if (m_tlsSocket != nullptr)
        m_tlsSocket->shutdown();
    release();
}

void ActiveTcpService::release()
{
    if (--m_references != 0)
        return;
    if (m_tcpSocket != nullptr)
        m_tcpSocket->destroy();
    if (m_tlsSocket != nullptr)
        m_tlsSocket->destroy();
    MemoryAllocator* allocator = m_interface->allocator();
    this->~ActiveTcpService();
    allocator->releaseDynamic(this);
}

void ActiveTcpService::thread_fn(void* self)
{
    ActiveTcpService* service = static_cast<ActiveTcpService*>(self);
    LoggingInterface* logger = service->m_interface->logger();
    const char* kind = service->m_service.tls ? "TLS" : "TCP";
    unsigned port = service->m_service.port;
    NetworkSocketTcp* listening = nullptr;
    while (!service->m_stop) {
        if (listening == nullptr) {
            NetworkSocketTcp* socket =
                service->m_service.tls
                    ? NetworkSocket::createTls(uint16_t(port), &service->m_address, nullptr)
                    : NetworkSocket::createTcp(uint16_t(port), &service->m_address);
            if (socket == nullptr) {
                if (logger != nullptr)
                    logger->messageInfo("creation of %s server socket for %I:%u failed", kind,
                                        &service->m_address, port);
                zv_sleep(2000);
                continue;
            }
            if (service->m_address.type == IpAddress::IP_ADDRESS_V6) {
                if (service->m_service.ipv6TrafficClass != 0)
                    socket->setIPV6tclass(int(service->m_service.ipv6TrafficClass));
            } else if (service->m_service.ipv4Dscp != 0) {
                socket->setIPV4dscp(int(service->m_service.ipv4Dscp));
            }
            if (!socket->listen(10)) {
                if (logger != nullptr)
                    logger->messageInfo("listen on %s server socket for %I:%u failed", kind,
                                        &service->m_address, port);
                socket->destroy();
                zv_sleep(200);
                continue;
            }
            zv_mutex_lock(service->m_interface->mutex(), __FILE__, __LINE__);
            bool stopping = service->m_stop;
            if (!stopping)
                (service->m_service.tls ? service->m_tlsSocket : service->m_tcpSocket) = socket;
            zv_mutex_unlock(service->m_interface->mutex(), __FILE__, __LINE__);
            if (stopping) {
                socket->destroy();
                break;
            }
            listening = socket;
            if (logger != nullptr)
                logger->messageInfo("%s server for %I:%u now present", kind, &service->m_address,
                                    port);
        }
        IpAddress peer;
        unsigned short peerPort = 0;
        NetworkSocketTcp* accepted = listening->accept(&peer, &peerPort);
        if (accepted != nullptr) {
            bool taken = service->m_service.acceptHandler != nullptr &&
                         service->m_service.acceptHandler(service->m_service.userData, accepted,
                                                          &peer, peerPort);
            if (!taken) {
                accepted->destroy();
                zv_sleep(100);
            }
        } else if (!service->m_stop) {
            zv_sleep(100);
        }
    }
    service->release();
}

// ---- UDP services ----

ActiveUdpService* ActiveUdpService::activate(NetworkInterface* owner, const IpAddress* address,
                                             const NetworkServiceUdpImplementation* service)
{
    void* memory =
        owner->allocator()->allocateDynamic(sizeof(ActiveUdpService), "ActiveUdpService");
    if (memory == nullptr)
        return nullptr;
    ActiveUdpService* active = new (memory) ActiveUdpService;
    active->m_interface = owner;
    active->m_address = *address;
    active->m_service = *service;
    active->m_socket = nullptr;
    active->m_references = 2; // the interface's and the thread's
    active->m_stop = false;
    active->m_unneeded = false;
    interfaceLog(owner->logger(), "thread started for UDP %I:%u", address, service->port);
    if (!zv_thread_start(thread_fn, active)) {
        active->m_references--;
        active->deactivate();
        return nullptr;
    }
    return active;
}

void ActiveUdpService::deactivate()
{
    if (m_stop.exchange(true))
        return;
    m_link.unlink();
    if (m_socket != nullptr)
        m_socket->shutdown(); // ends the blocking receive
    release();
}

void ActiveUdpService::release()
{
    if (--m_references != 0)
        return;
    if (m_socket != nullptr)
        m_socket->destroy();
    MemoryAllocator* allocator = m_interface->allocator();
    this->~ActiveUdpService();
    allocator->releaseDynamic(this);
}

void ActiveUdpService::thread_fn(void* self)
{
    ActiveUdpService* service = static_cast<ActiveUdpService*>(self);
    LoggingInterface* logger = service->m_interface->logger();
    unsigned port = service->m_service.port;
    NetworkSocketUdp* socket = nullptr;
    unsigned char buffer[8192];
    while (!service->m_stop) {
        if (socket == nullptr) {
            NetworkSocketUdp* made = NetworkSocket::createUdp(uint16_t(port), &service->m_address);
            if (made == nullptr) {
                zv_printf("UDP server socket for %I:%u failed\n", &service->m_address, port);
                zv_sleep(200);
                continue;
            }
            zv_mutex_lock(service->m_interface->mutex(), __FILE__, __LINE__);
            bool stopping = service->m_stop;
            if (!stopping)
                service->m_socket = made;
            zv_mutex_unlock(service->m_interface->mutex(), __FILE__, __LINE__);
            if (stopping) {
                made->destroy();
                break;
            }
            socket = made;
            interfaceLog(logger, "UDP server for %I:%u now present", &service->m_address, port);
            if (service->m_address.type == IpAddress::IP_ADDRESS_V6) {
                if (service->m_service.ipv6TrafficClass != 0)
                    socket->setIPV6tclass(int(service->m_service.ipv6TrafficClass));
            } else if (service->m_service.ipv4Dscp != 0) {
                socket->setIPV4dscp(int(service->m_service.ipv4Dscp));
            }
        }
        IpAddress from;
        unsigned short fromPort = 0;
        int length = socket->receiveFrom(buffer, sizeof buffer, &from, &fromPort);
        if (length > 0) {
            if (service->m_service.receiveHandler != nullptr)
                service->m_service.receiveHandler(service->m_service.userData, buffer,
                                                  unsigned(length), &from, fromPort);
        } else if (!service->m_stop) {
            zv_sleep(100);
        }
    }
    service->release();
}

// ---- the interface ----

NetworkInterface::NetworkInterface(const NetworkInterfaceParametersImplementation* parameters)
    : m_mutex(zv_mutex_create("mutex", __FILE__, __LINE__)), m_allocator(parameters->allocator),
      m_logger(parameters->logger), m_ipv6Services(parameters->ipv6Services), m_owner(nullptr),
      m_addresses(), m_numAddresses(0), m_numTcpServices(0), m_numUdpServices(0)
{
    ipAddressMakeInvalid(&m_localAddressOverride);
}

void NetworkInterface::setOwner(NetworkInterfaceOwner* owner)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    m_owner = owner;
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

void NetworkInterface::setLocalAddressOverride(const IpAddress* address)
{
    if (address != nullptr)
        m_localAddressOverride = *address;
    else
        ipAddressMakeInvalid(&m_localAddressOverride);
}

bool NetworkInterface::configureAddressLocal()
{
    return zv_thread_start(local_addresses_thread_fn, this);
}

void NetworkInterface::configureTcpServices(const NetworkServiceTcpImplementation* services,
                                            unsigned count)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    m_numTcpServices = count < MAX_SERVICES ? count : unsigned(MAX_SERVICES);
    for (unsigned i = 0; i < m_numTcpServices; ++i)
        m_tcpServices[i] = services[i];
    refresh_tcp_services();
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

void NetworkInterface::configureUdpServices(const NetworkServiceUdpImplementation* services,
                                            unsigned count)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    m_numUdpServices = count < MAX_SERVICES ? count : unsigned(MAX_SERVICES);
    for (unsigned i = 0; i < m_numUdpServices; ++i)
        m_udpServices[i] = services[i];
    refresh_udp_services();
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

unsigned NetworkInterface::getLocalAddresses(IpAddress* addresses, unsigned capacity)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    unsigned n = m_numAddresses < capacity ? m_numAddresses : capacity;
    for (unsigned i = 0; i < n; ++i)
        addresses[i] = m_addresses[i].address;
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
    return n;
}

unsigned NetworkInterface::getLocalAddresses(InterfaceStatus* records, unsigned capacity)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    unsigned n = m_numAddresses < capacity ? m_numAddresses : capacity;
    for (unsigned i = 0; i < n; ++i)
        records[i] = m_addresses[i];
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
    return n;
}

bool NetworkInterface::sendDatagram(const unsigned char* data, unsigned length, const IpAddress* to,
                                    unsigned toPort, const IpAddress* from)
{
    bool sent = false;
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    for (LinkedListLink* link = m_activeUdpServices.first(); link != nullptr; link = link->next()) {
        ActiveUdpService* service = ZV_LIST_ENTRY(link, ActiveUdpService, m_link);
        if (service->m_socket == nullptr ||
            (from != nullptr && !ipAddressesEqual(from, &service->m_address)))
            continue;
        if (service->m_socket->sendTo(data, length, to, uint16_t(toPort), 0) == int(length))
            sent = true;
    }
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
    return sent;
}

void NetworkInterface::set_local_addresses(const InterfaceStatus* records, unsigned count)
{
    zv_mutex_lock(m_mutex, __FILE__, __LINE__);
    m_numAddresses = count < MAX_ADDRESSES ? count : unsigned(MAX_ADDRESSES);
    for (unsigned i = 0; i < m_numAddresses; ++i)
        m_addresses[i] = records[i];
    refresh_tcp_services();
    refresh_udp_services();
    zv_mutex_unlock(m_mutex, __FILE__, __LINE__);
}

bool NetworkInterface::servicesWanted(const IpAddress* address, const char* kind) const
{
    if (address->type != IpAddress::IP_ADDRESS_V6 ||
        (m_ipv6Services && !ipAddressIsLinkLocal(address)))
        return true;
    if (m_logger != nullptr)
        m_logger->messageInfo("ignoring IPv6 address %I for %s services", address, kind);
    return false;
}

void NetworkInterface::refresh_tcp_services()
{
    if (kInterfaceVerbose && m_logger != nullptr)
        m_logger->messageInfo("refresh TCP services; IP addresses: %u, services: %u",
                              m_numAddresses, m_numTcpServices);
    for (LinkedListLink* link = m_activeTcpServices.first(); link; link = link->next())
        ZV_LIST_ENTRY(link, ActiveTcpService, m_link)->m_unneeded = true;
    for (unsigned a = 0; a < m_numAddresses; ++a) {
        const IpAddress* address = &m_addresses[a].address;
        if (!servicesWanted(address, "TCP"))
            continue;
        for (unsigned s = 0; s < m_numTcpServices; ++s) {
            const NetworkServiceTcpImplementation* wanted = &m_tcpServices[s];
            if (wanted->loopbackOnly && !ipAddressIsLoopback(address))
                continue;
            ActiveTcpService* running = nullptr;
            for (LinkedListLink* link = m_activeTcpServices.first(); link; link = link->next()) {
                ActiveTcpService* candidate = ZV_LIST_ENTRY(link, ActiveTcpService, m_link);
                if (ipAddressesEqual(&candidate->m_address, address) &&
                    candidate->m_service.equalTo(wanted)) {
                    running = candidate;
                    break;
                }
            }
            if (running == nullptr) {
                if (kInterfaceVerbose)
                    interfaceLog(m_logger, "activating new %I:%u TCP service", address,
                                 wanted->port);
                running = ActiveTcpService::activate(this, address, wanted);
                if (running == nullptr)
                    continue;
                m_activeTcpServices.append(&running->m_link);
            }
            running->m_unneeded = false;
        }
    }
    LinkedListLink* link = m_activeTcpServices.first();
    while (link != nullptr) {
        ActiveTcpService* service = ZV_LIST_ENTRY(link, ActiveTcpService, m_link);
        link = link->next();
        if (service->m_unneeded) {
            if (kInterfaceVerbose)
                interfaceLog(m_logger, "deactivating unneeded %I:%u TCP service",
                             &service->m_address, service->m_service.port);
            service->deactivate();
        }
    }
}

void NetworkInterface::refresh_udp_services()
{
    for (LinkedListLink* link = m_activeUdpServices.first(); link; link = link->next())
        ZV_LIST_ENTRY(link, ActiveUdpService, m_link)->m_unneeded = true;
    for (unsigned a = 0; a < m_numAddresses; ++a) {
        const IpAddress* address = &m_addresses[a].address;
        if (!servicesWanted(address, "UDP"))
            continue;
        for (unsigned s = 0; s < m_numUdpServices; ++s) {
            const NetworkServiceUdpImplementation* wanted = &m_udpServices[s];
            ActiveUdpService* running = nullptr;
            for (LinkedListLink* link = m_activeUdpServices.first(); link; link = link->next()) {
                ActiveUdpService* candidate = ZV_LIST_ENTRY(link, ActiveUdpService, m_link);
                if (ipAddressesEqual(&candidate->m_address, address) &&
                    candidate->m_service.equalTo(wanted)) {
                    running = candidate;
                    break;
                }
            }
            if (running == nullptr) {
                running = ActiveUdpService::activate(this, address, wanted);
                if (running == nullptr)
                    continue;
                m_activeUdpServices.append(&running->m_link);
            }
            running->m_unneeded = false;
        }
    }
    LinkedListLink* link = m_activeUdpServices.first();
    while (link != nullptr) {
        ActiveUdpService* service = ZV_LIST_ENTRY(link, ActiveUdpService, m_link);
        link = link->next();
        if (service->m_unneeded)
            service->deactivate();
    }
}

void NetworkInterface::local_addresses_thread_fn(void* self)
{
    NetworkInterface* ni = static_cast<NetworkInterface*>(self);
    InterfaceStatus previous[MAX_ADDRESSES];
    unsigned previousCount = 0;
    InterfaceStatus current[MAX_ADDRESSES];
    for (;;) {
        unsigned count;
        if (ipAddressIsValid(&ni->m_localAddressOverride)) {
            memset(&current[0], 0, sizeof current[0]);
            current[0].address = ni->m_localAddressOverride;
            current[0].wired = true;
            count = 1;
        } else {
            zv_mutex_lock(ni->m_mutex, __FILE__, __LINE__);
            NetworkInterfaceOwner* owner = ni->m_owner;
            zv_mutex_unlock(ni->m_mutex, __FILE__, __LINE__);
            count = get_local_addresses(current, MAX_ADDRESSES, nullptr, owner, ni->m_logger);
        }
        bool same = count == previousCount;
        for (unsigned i = 0; same && i < count; ++i)
            same = interfaceStatusesEqual(&current[i], &previous[i]);
        if (!same) {
            LoggingInterface* logger = ni->m_logger;
            if (logger != nullptr) {
                if (count == 1) {
                    logger->messageInfo("local IP address available: %I", &current[0].address);
                } else if (count == 0) {
                    logger->messageInfo("no local IP addresses available");
                } else {
                    logger->messageInfo("%u local IP addresses available:", count);
                    for (unsigned i = 0; i < count; ++i)
                        logger->messageInfo("  %I", &current[i].address);
                }
            }
            memcpy(previous, current, sizeof(InterfaceStatus) * count);
            previousCount = count;
            ni->set_local_addresses(current, count);
        }
        zv_sleep(5000);
    }
}
