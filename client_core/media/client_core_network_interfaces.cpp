#include "client_core/media/client_core_network_interfaces.h"

#include "client_core/media/client_core_media.h"
#include "client_core/media/media_factory.h"
#include "client_core/media/media_stand_in.h"
#include "common/network_socket/network_socket.h"
#include "common/text_utils/text_writer.h"
#include "common/zv_environment/zv_mutex.h"
#include "protocols/ice/ice_component.h"
#include "protocols/zv_management_client_messages/turn_server_messages.h"

#include <algorithm>
#include <cstring>

namespace ClientCore {
namespace Media {

namespace {

// The last TURN configuration the server gave (under mediaMutex).
struct TurnStore
{
    bool m_configured = false;
    ZvManagementClientMessages::TurnServerResponse m_response;
};

TurnStore& turnStore()
{
    static TurnStore* s = new TurnStore;
    return *s;
}

unsigned storedServerCount()
{
    const TurnStore& store = turnStore();
    if (!store.m_configured)
        return 0;
    return std::min<unsigned>(store.m_response.m_count,
                              ZvManagementClientMessages::TurnServerResponse::MAX_SERVERS);
}

// One ServerConfiguration per stored server, in the stored order.
std::vector<Ice::ServerConfiguration> turnServerList()
{
    std::vector<Ice::ServerConfiguration> servers;
    for (unsigned i = 0; i < storedServerCount(); ++i) {
        const auto& stored = turnStore().m_response.m_servers[i];
        Ice::ServerConfiguration server;
        memset(&server, 0, sizeof server);
        server.guid = stored.m_guid;
        server.turn = 1;
        server.msEdge = 0;
        server.orvik = 1;
        size_t length = strnlen(stored.m_serverAddress, sizeof stored.m_serverAddress);
        length = std::min(length, sizeof server.hostName - 1);
        memcpy(server.hostName, stored.m_serverAddress, length);
        server.port = stored.m_port;
        servers.push_back(server);
    }
    return servers;
}

void lockMedia()
{
    zv_mutex_lock(mediaMutex, __FILE__, __LINE__);
}

void unlockMedia()
{
    zv_mutex_unlock(mediaMutex, __FILE__, __LINE__);
}

} // namespace

ClientCoreTurnChooserProvider::ClientCoreTurnChooserProvider(const InterfaceStatus* interface)
    : m_socket(NetworkSocket::createUdp(0, &interface->address, interface->scopeId))
{
}

ClientCoreTurnChooserProvider::~ClientCoreTurnChooserProvider()
{
    if (m_socket)
        m_socket->destroy();
}

bool ClientCoreTurnChooserProvider::TurnChooserProvider_sendData(const IpAddress* address,
                                                                 uint16_t port,
                                                                 const unsigned char* bytes,
                                                                 unsigned length)
{
    if (m_socket == nullptr)
        return false;
    return m_socket->sendTo(bytes, length, address, port, 0) == int(length);
}

void ClientCoreTurnChooserProvider::TurnChooserProvider_changesPending()
{
    getClientCoreNetworkInterfaces()->queueDeferredStep();
}

void ClientCoreTurnChooserProvider::TurnChooserProvider_significantChange() {}

ClientCoreNetworkInterfaces::ClientCoreNetworkInterfaces() = default;

ClientCoreNetworkInterfaces::~ClientCoreNetworkInterfaces()
{
    for (InterfaceEntry* entry : m_entries)
        if (entry->m_provider && entry->m_provider->getSocket())
            entry->m_provider->getSocket()->shutdown();
    stop();
    for (InterfaceEntry* entry : m_entries) {
        if (entry->m_chooser)
            entry->m_chooser->destroy();
        delete entry->m_provider;
        delete entry;
    }
    for (ClientCoreTurnChooserProvider* provider : m_deletions)
        delete provider;
}

void ClientCoreNetworkInterfaces::dropEntry(InterfaceEntry* entry)
{
    if (entry->m_chooser)
        entry->m_chooser->destroy();
    if (entry->m_provider)
        m_deletions.push_back(entry->m_provider);
    if (m_current == entry)
        m_current = nullptr;
    delete entry;
}

void ClientCoreNetworkInterfaces::reconfigure(const InterfaceStatus* interfaces, unsigned count,
                                              unsigned preferred)
{
    std::vector<Ice::ServerConfiguration> servers = turnServerList();

    // Entries whose socket the system closed. Only a socket that was receiving can have been
    // closed: a fresh one waits for the deferred step to attach it.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        InterfaceEntry* entry = *it;
        ClientCoreTurnChooserProvider* provider = entry->m_provider;
        if (provider && provider->m_receiving && provider->getSocket()->socketIsClosed()) {
            if (entry->m_chooser)
                entry->m_chooser->destroy();
            entry->m_chooser = nullptr;
            entry->m_provider = nullptr;
            m_deletions.push_back(provider);
            it = m_entries.erase(it);
            if (m_current == entry)
                m_current = nullptr;
            delete entry;
        } else {
            ++it;
        }
    }

    for (unsigned i = 0; i < count; ++i) {
        InterfaceEntry* kept = nullptr;
        for (InterfaceEntry* entry : m_entries)
            if (interfaceStatusesEqual(&entry->m_status, &interfaces[i])) {
                kept = entry;
                break;
            }
        if (kept == nullptr) {
            kept = new InterfaceEntry{interfaces[i], nullptr, nullptr};
            if (!ipAddressIsLoopback(&interfaces[i].address)) {
                auto* provider = new ClientCoreTurnChooserProvider(&interfaces[i]);
                TurnChooser* chooser = provider->getSocket() ? TurnChooser::create() : nullptr;
                if (chooser == nullptr) {
                    delete provider;
                } else {
                    kept->m_provider = provider;
                    kept->m_chooser = chooser;
                    chooser->configureProvider(provider);
                    TurnChooserConfiguration configuration;
                    configuration.localAddress = interfaces[i].address;
                    chooser->configure(&configuration);
                    chooser->configure(servers.data(), unsigned(servers.size()));
                }
            }
            m_entries.push_back(kept);
        }
        if (i == preferred)
            m_current = kept;
    }

    // Entries whose address is gone (names and flags are not compared here).
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        bool present = false;
        for (unsigned i = 0; i < count && !present; ++i)
            present = ipAddressesEqual(&(*it)->m_status.address, &interfaces[i].address);
        if (present) {
            ++it;
            continue;
        }
        InterfaceEntry* entry = *it;
        bool wasCurrent = m_current == entry;
        it = m_entries.erase(it);
        dropEntry(entry);
        if (wasCurrent)
            m_current = m_entries.empty() ? nullptr : m_entries.front();
    }
}

void ClientCoreNetworkInterfaces::setLocalAddress(const IpAddress* address)
{
    if (InterfaceEntry* entry = findEntry(address))
        m_current = entry;
}

InterfaceEntry* ClientCoreNetworkInterfaces::findEntry(const IpAddress* address) const
{
    for (InterfaceEntry* entry : m_entries)
        if (ipAddressesEqual(&entry->m_status.address, address))
            return entry;
    return nullptr;
}

void ClientCoreNetworkInterfaces::queueDeferredStep()
{
    performFunction(deferredStep, this);
}

void ClientCoreNetworkInterfaces::deferredStep(void* self)
{
    auto* registry = static_cast<ClientCoreNetworkInterfaces*>(self);
    lockMedia();
    for (ClientCoreTurnChooserProvider* provider : registry->m_deletions)
        delete provider;
    registry->m_deletions.clear();
    for (InterfaceEntry* entry : registry->m_entries) {
        if (entry->m_chooser == nullptr)
            continue;
        entry->m_chooser->processChanges();
        NetworkSocketUdp* socket = entry->m_provider->getSocket();
        if (!entry->m_provider->m_receiving) {
            socket->setAppleSocketCallback(onDatagram, registry, registry);
            entry->m_provider->m_receiving = socket->callbackDefined();
        }
    }
    unlockMedia();
}

void ClientCoreNetworkInterfaces::onDatagram(NetworkSocketUdp* socket, const IpAddress*,
                                             unsigned short, const unsigned char* data,
                                             unsigned length, void* self)
{
    auto* registry = static_cast<ClientCoreNetworkInterfaces*>(self);
    lockMedia();
    for (InterfaceEntry* entry : registry->m_entries) {
        if (entry->m_provider && entry->m_provider->getSocket() == socket) {
            if (entry->m_chooser)
                entry->m_chooser->dataReceived(data, length);
            break;
        }
    }
    unlockMedia();
}

void ClientCoreNetworkInterfaces::writeDebug(TextWriter* writer) const
{
    for (const InterfaceEntry* entry : m_entries) {
        if (entry->m_chooser == nullptr) {
            writer->printf("Local interface %I not doing TURN server choosing\n",
                           &entry->m_status.address);
            continue;
        }
        ZvGuid guid;
        TurnChooserResult result;
        if (entry->m_chooser->getBestResult(&guid, &result))
            writer->printf("Local interface %I best TURN server %I:%u\n", &entry->m_status.address,
                           &result.address, unsigned(result.port));
        else
            writer->printf("Local interface %I no TURN server found\n", &entry->m_status.address);
    }
}

ClientCoreNetworkInterfaces* getClientCoreNetworkInterfaces()
{
    static ClientCoreNetworkInterfaces* registry = [] {
        auto* r = new ClientCoreNetworkInterfaces;
        r->start();
        return r;
    }();
    return registry;
}

void setLocalAddress(const IpAddress* address)
{
    lockMedia();
    getClientCoreNetworkInterfaces()->setLocalAddress(address);
    unlockMedia();
}

void reconfigureInterfaces(const InterfaceStatus* interfaces, unsigned count, unsigned preferred)
{
    if (MediaStandIn* standIn = mediaStandIn())
        return standIn->reconfigureInterfaces(interfaces, count, preferred);
    ClientCoreNetworkInterfaces* registry = getClientCoreNetworkInterfaces();
    lockMedia();
    registry->reconfigure(interfaces, count, preferred);
    interfacesChangedForAllSessions();
    unlockMedia();
    registry->queueDeferredStep();
}

void storeTurnConfiguration(const ZvManagementClientMessages::TurnServerResponse* configuration)
{
    TurnStore& store = turnStore();
    store.m_configured = configuration != nullptr;
    if (configuration)
        store.m_response = *configuration;
}

void configureAllChoosers()
{
    std::vector<Ice::ServerConfiguration> servers = turnServerList();
    for (InterfaceEntry* entry : getClientCoreNetworkInterfaces()->entries())
        if (entry->m_chooser)
            entry->m_chooser->configure(servers.data(), unsigned(servers.size()));
}

bool fillInTurnServerDetails(Ice::ComponentHostCandidateConfiguration* configuration,
                             const ZvGuid* server)
{
    for (unsigned i = 0; i < storedServerCount(); ++i) {
        const auto& stored = turnStore().m_response.m_servers[i];
        if (memcmp(&stored.m_guid, server, sizeof *server) != 0)
            continue;
        size_t user = std::min(strnlen(stored.m_userName, sizeof stored.m_userName),
                               sizeof configuration->username);
        size_t password = std::min(strnlen(stored.m_password, sizeof stored.m_password),
                                   sizeof configuration->password);
        memcpy(configuration->username, stored.m_userName, user);
        configuration->usernameLength = user;
        memcpy(configuration->password, stored.m_password, password);
        configuration->passwordLength = password;
        return true;
    }
    return false;
}

void writeTurnDebug(TextWriter* writer)
{
    lockMedia();
    writer->printf("\n=========== TURN ============\n\n");
    for (unsigned i = 0; i < storedServerCount(); ++i) {
        const auto& stored = turnStore().m_response.m_servers[i];
        char address[sizeof stored.m_serverAddress + 1];
        size_t length = strnlen(stored.m_serverAddress, sizeof stored.m_serverAddress);
        memcpy(address, stored.m_serverAddress, length);
        address[length] = 0;
        writer->printf("TURN server %s:%u\n", address, unsigned(stored.m_port));
    }
    writer->printf("\n");
    getClientCoreNetworkInterfaces()->writeDebug(writer);
    unlockMedia();
}

} // namespace Media
} // namespace ClientCore
