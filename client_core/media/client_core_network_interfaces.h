// The registry of the machine's network interfaces as the media side sees them: one entry per
// local address, each (loopback excepted) with a UDP socket on that address and a TURN chooser
// that ranks the configured TURN servers from there. The registry's run-loop thread receives on
// those sockets and runs the choosers' deferred work.
//
// How to use:
// 1. reconfigureInterfaces(list, count, preferred) at start-up (init) and on every change of
//    the local addresses; storeTurnConfiguration when the server names its TURN servers.
// 2. With mediaMutex held: getClientCoreNetworkInterfaces()->findEntry(address) for the entry
//    of a host candidate; fillInTurnServerDetails for the chosen server's credentials.
// 3. writeTurnDebug for the diagnostics text.
#pragma once

#include "common/network_interface/network_interface.h"
#include "common/run_loop/apple_run_loop.h"
#include "protocols/ice/turn_chooser.h"

#include <vector>

class NetworkSocketUdp;
class TextWriter;
struct ZvGuid;

namespace Ice {
struct ComponentHostCandidateConfiguration;
}

namespace ZvManagementClientMessages {
struct TurnServerResponse;
}

namespace ClientCore {
namespace Media {

// Sends a chooser's probes from one interface address.
class ClientCoreTurnChooserProvider : public TurnChooserProvider
{
public:
    explicit ClientCoreTurnChooserProvider(const InterfaceStatus* interface);
    ~ClientCoreTurnChooserProvider() override;
    NetworkSocketUdp* getSocket() const { return m_socket; }
    bool TurnChooserProvider_sendData(const IpAddress* address, uint16_t port,
                                      const unsigned char* bytes, unsigned length) override;
    void TurnChooserProvider_changesPending() override;
    void TurnChooserProvider_significantChange() override;

    bool m_receiving = false; // the run loop delivers the socket's datagrams

private:
    NetworkSocketUdp* m_socket;
};

struct InterfaceEntry
{
    InterfaceStatus m_status;
    TurnChooser* m_chooser;                    // null for loopback or without a socket
    ClientCoreTurnChooserProvider* m_provider; // likewise
};

class ClientCoreNetworkInterfaces : public AppleRunLoop
{
public:
    ClientCoreNetworkInterfaces();
    ~ClientCoreNetworkInterfaces() override;

    // The rest: callers hold mediaMutex.
    void reconfigure(const InterfaceStatus* interfaces, unsigned count, unsigned preferred);
    void setLocalAddress(const IpAddress* address);
    const std::vector<InterfaceEntry*>& entries() const { return m_entries; }
    InterfaceEntry* currentEntry() const { return m_current; }
    InterfaceEntry* findEntry(const IpAddress* address) const;
    void writeDebug(TextWriter* writer) const;

    // Queues the deferred step on the run-loop thread (any thread, no lock needed).
    void queueDeferredStep();

private:
    static void deferredStep(void* self);
    static void onDatagram(NetworkSocketUdp* socket, const IpAddress* from, unsigned short fromPort,
                           const unsigned char* data, unsigned length, void* self);
    void dropEntry(InterfaceEntry* entry);

    std::vector<InterfaceEntry*> m_entries; // in the order they were added
    std::vector<ClientCoreTurnChooserProvider*> m_deletions;
    InterfaceEntry* m_current = nullptr;
};

// Created and started on first call; lives until the process ends.
ClientCoreNetworkInterfaces* getClientCoreNetworkInterfaces();

// Takes mediaMutex; makes the entry of that address the current interface, if there is one.
void setLocalAddress(const IpAddress* address);

// The TURN servers the server named (the factory's configureTurnServer; null forgets them).
// Takes effect at the next reconfiguration. Callers hold mediaMutex.
void storeTurnConfiguration(const ZvManagementClientMessages::TurnServerResponse* configuration);
// Gives every interface's chooser the stored servers (queue the deferred step afterwards).
// Callers hold mediaMutex.
void configureAllChoosers();
// Copies the named server's user name and password into the configuration; false when that
// server is not stored. Callers hold mediaMutex.
bool fillInTurnServerDetails(Ice::ComponentHostCandidateConfiguration* configuration,
                             const ZvGuid* server);
// The "TURN" part of the media debug text. Takes mediaMutex.
void writeTurnDebug(TextWriter* writer);

} // namespace Media
} // namespace ClientCore
