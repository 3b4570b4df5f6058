// The machine's local IP addresses, and NetworkInterface: a watcher of the local addresses that
// keeps listening TCP/TLS and UDP services running on every one of them.
//
// Enumeration: get_local_addresses(records, capacity, &firstIpv4, owner, logger) fills one
// InterfaceStatus per local address (loopback included), in the system's order.
//
// How to use NetworkInterface:
// 1. NetworkInterfaceParametersImplementation parameters; fill allocator, logger, ipv6Services;
//    NetworkInterface* ni = new NetworkInterface(&parameters); ni->setOwner(owner) (optional).
// 2. ni->configureTcpServices(...) / configureUdpServices(...): the services to run.
// 3. ni->configureAddressLocal(): starts the local-address thread, which reads the addresses
//    every 5000 ms and brings the services in line when they change (set_local_addresses does
//    the same for a list the caller gives).
// Each service runs a thread of its own. Threads are never joined: a NetworkInterface whose
// local-address thread was started lives until the process ends.
#pragma once

#include "common/data_structures/intrusive_list.h"
#include "common/ip_address/ip_address.h"

#include <atomic>
#include <cstdint>

class LoggingInterface;
class MemoryAllocator;
class NetworkSocketTcp;
class NetworkSocketUdp;
class TextWriter;
struct ZvMutex;

// One local address of one interface.
struct InterfaceStatus
{
    char name[128];
    IpAddress address;
    // The interface's index for a link-local IPv6 address (its sin6_scope_id): such an address
    // names a socket address only together with its interface. 0 for every other address.
    unsigned scopeId;
    bool ownerFlag;         // the owner's answer for this interface; false without an owner
    bool wired;             // the name does not begin with "wlan"
    bool wireless;          // the name begins with "wlan"
    bool vpn;               // the interface is point-to-point (a tunnel)
    bool reducedPreference; // cleared by the enumeration
};

// True when the names are equal (case-sensitively), the addresses and their scope ids are equal
// and all five flags are equal: the local-address watcher's test for a change.
bool interfaceStatusesEqual(const InterfaceStatus* a, const InterfaceStatus* b);

class NetworkInterfaceOwner
{
public:
    // Whether the addresses of this (non-loopback) interface are to be listed.
    virtual bool listInterface(const char* name) = 0;
    // The ownerFlag of this interface's records.
    virtual bool interfaceOwnerFlag(const char* name) = 0;

protected:
    ~NetworkInterfaceOwner() = default;
};

// Returns the number of records filled (at most capacity); 0 when the system enumeration
// fails. firstIpv4 (may be null) receives the index of the first non-loopback IPv4 record, 0
// when there is none.
unsigned get_local_addresses(InterfaceStatus* records, unsigned capacity, unsigned* firstIpv4,
                             NetworkInterfaceOwner* owner, LoggingInterface* logger);
// For every system interface address: its name, flags and address.
void write_interface_debug(TextWriter* writer);
// Kept for the callers' interface-change notices; there is no history to update.
void update_interface_history();

struct NetworkInterfaceParametersImplementation
{
    NetworkInterfaceParametersImplementation();
    MemoryAllocator* allocator;
    LoggingInterface* logger;
    bool ipv6Services; // IPv6 addresses get services too (link-local ones never)
};

// What a service's createHandler gives back: released when the service stops.
class NetworkServiceHandle
{
public:
    virtual void release() = 0;

protected:
    ~NetworkServiceHandle() = default;
};

typedef NetworkServiceHandle* (*NetworkServiceCreateHandler)(void* userData,
                                                             const IpAddress* address,
                                                             unsigned port, bool tls,
                                                             unsigned dscpOrTrafficClass);
// True when the handler takes the socket (it then owns it).
typedef bool (*NetworkServiceAcceptHandler)(void* userData, NetworkSocketTcp* socket,
                                            const IpAddress* peer, unsigned short peerPort);
typedef void (*NetworkServiceReceiveHandler)(void* userData, const unsigned char* data,
                                             unsigned length, const IpAddress* from,
                                             unsigned short fromPort);

// One TCP or TLS listening service to run on every local address.
struct NetworkServiceTcpImplementation
{
    NetworkServiceTcpImplementation();
    bool equalTo(const NetworkServiceTcpImplementation* other) const;

    uint32_t port;
    bool tls;
    // When set, the module opens no socket of its own and keeps the handle instead.
    NetworkServiceCreateHandler createHandler;
    void* userData;
    NetworkServiceAcceptHandler acceptHandler;
    void* context; // compared by equalTo, not used otherwise
    bool loopbackOnly;
    uint32_t ipv4Dscp;
    uint32_t ipv6TrafficClass;
};

// One UDP service to run on every local address.
struct NetworkServiceUdpImplementation
{
    NetworkServiceUdpImplementation();
    bool equalTo(const NetworkServiceUdpImplementation* other) const;

    uint32_t port;
    NetworkServiceReceiveHandler receiveHandler;
    void* userData;
    uint32_t ipv4Dscp;
    uint32_t ipv6TrafficClass;
};

class NetworkInterface;

struct ActiveTcpService
{
    static ActiveTcpService* activate(NetworkInterface* owner, const IpAddress* address,
                                      const NetworkServiceTcpImplementation* service);
    void deactivate();
    void release();
    static void thread_fn(void* self);

    NetworkInterface* m_interface;
    IpAddress m_address;
    NetworkServiceTcpImplementation m_service;
    LinkedListLink m_link;
    NetworkSocketTcp* m_tcpSocket;
    NetworkSocketTcp* m_tlsSocket;
    NetworkServiceHandle* m_handle;
    std::atomic<int> m_references;
    std::atomic<bool> m_stop;
    bool m_unneeded;
};

struct ActiveUdpService
{
    static ActiveUdpService* activate(NetworkInterface* owner, const IpAddress* address,
                                      const NetworkServiceUdpImplementation* service);
    void deactivate();
    void release();
    static void thread_fn(void* self);

    NetworkInterface* m_interface;
    IpAddress m_address;
    NetworkServiceUdpImplementation m_service;
    LinkedListLink m_link;
    NetworkSocketUdp* m_socket;
    std::atomic<int> m_references;
    std::atomic<bool> m_stop;
    bool m_unneeded;
};

class NetworkInterface
{
public:
    enum { MAX_ADDRESSES = 20, MAX_SERVICES = 10 };

    explicit NetworkInterface(const NetworkInterfaceParametersImplementation* parameters);
    NetworkInterface(const NetworkInterface&) = delete;
    NetworkInterface& operator=(const NetworkInterface&) = delete;

    void setOwner(NetworkInterfaceOwner* owner);
    // Null clears it. With an override, the local-address thread reports that one address.
    void setLocalAddressOverride(const IpAddress* address);
    // Starts the local-address thread; false when it cannot be started.
    bool configureAddressLocal();
    // Store at most 10 services and bring the running ones in line.
    void configureTcpServices(const NetworkServiceTcpImplementation* services, unsigned count);
    void configureUdpServices(const NetworkServiceUdpImplementation* services, unsigned count);
    unsigned getLocalAddresses(IpAddress* addresses, unsigned capacity);
    unsigned getLocalAddresses(InterfaceStatus* records, unsigned capacity);
    // Through every running UDP service, or only the one bound to `from`; true when at least
    // one send took all the bytes.
    bool sendDatagram(const unsigned char* data, unsigned length, const IpAddress* to,
                      unsigned toPort, const IpAddress* from);
    // Stores at most 20 records and brings the services in line.
    void set_local_addresses(const InterfaceStatus* records, unsigned count);

    static void local_addresses_thread_fn(void* self);

    MemoryAllocator* allocator() const { return m_allocator; }
    LoggingInterface* logger() const { return m_logger; }
    ZvMutex* mutex() const { return m_mutex; }

private:
    // Under the mutex.
    void refresh_tcp_services();
    void refresh_udp_services();
    bool servicesWanted(const IpAddress* address, const char* kind) const;

    ZvMutex* m_mutex;
    MemoryAllocator* m_allocator;
    LoggingInterface* m_logger;
    bool m_ipv6Services;
    NetworkInterfaceOwner* m_owner;
    InterfaceStatus m_addresses[MAX_ADDRESSES];
    unsigned m_numAddresses;
    NetworkServiceTcpImplementation m_tcpServices[MAX_SERVICES];
    unsigned m_numTcpServices;
    IntrusiveList m_activeTcpServices;
    NetworkServiceUdpImplementation m_udpServices[MAX_SERVICES];
    unsigned m_numUdpServices;
    IntrusiveList m_activeUdpServices;
    IpAddress m_localAddressOverride;
};
