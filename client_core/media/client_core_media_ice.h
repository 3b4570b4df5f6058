// What the ICE layer needs of the client's media side: the thread that runs ICE time-outs under
// mediaMutex (iceInit), and a process-wide TURN chooser with two sockets of its own that
// measures the round-trip times of the candidate servers named during sign-in (the functions
// of media_services.h: clearCandidateServers, addCandidateMixhall, addCandidateTurnServer,
// getCandidateServerRTT).
#pragma once

#include "protocols/ice/ice.h"
#include "protocols/ice/turn_chooser.h"

class NetworkSocketUdp;
struct ZvNativeSemaphoreImplementation;

namespace ClientCore {
namespace Media {

// Runs Ice::runTimeoutFunction under mediaMutex whenever the ICE layer asks.
class IceThreadHelper : public Ice::IceThreadHelper
{
public:
    IceThreadHelper(); // starts the thread
    ~IceThreadHelper() override;
    void notifyTimeout() override;

private:
    static void timeoutThread(void* self);
    ZvNativeSemaphoreImplementation* m_semaphore;
};

// Starts the time-out thread and initialises the ICE layer (from init).
void iceInit();

// The candidate-server chooser's sockets: IPv4 and IPv6, each on the unspecified address.
class ServerChooserProvider : public TurnChooserProvider
{
public:
    ServerChooserProvider();
    ~ServerChooserProvider() override;
    bool TurnChooserProvider_sendData(const IpAddress* address, uint16_t port,
                                      const unsigned char* bytes, unsigned length) override;
    void TurnChooserProvider_changesPending() override;
    void TurnChooserProvider_significantChange() override;
    NetworkSocketUdp* ipv4Socket() const { return m_ipv4; }
    NetworkSocketUdp* ipv6Socket() const { return m_ipv6; }

private:
    NetworkSocketUdp* m_ipv4;
    NetworkSocketUdp* m_ipv6;
};

} // namespace Media
} // namespace ClientCore
