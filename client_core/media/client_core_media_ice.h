// What the ICE layer needs of the client's media side: the thread that runs ICE time-outs under
// mediaMutex (iceInit), and a process-wide TURN chooser with two sockets of its own that
// measures the round-trip times of the candidate servers named during sign-in (the functions
// of media_services.h: clearCandidateServers, addCandidateMixhall, addCandidateTurnServer,
// getCandidateServerRTT).
#pragma once

#include "protocols/ice/ice.h"
#include "protocols/ice/turn_chooser.h"

#include "protocols/ice/ice_component.h"

class NetworkSocketUdp;
struct ZvNativeSemaphoreImplementation;

namespace ClientCore {
namespace Media {

class RtpSession;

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

// The owner of one ICE component of an RTP session: supplies the host candidates of the
// session's socket pairs and sends STUN traffic on the session's sockets. Under mediaMutex.
class IceComponent : public Ice::ComponentOwner
{
public:
    enum { MAX_CANDIDATES = 32 };
    // Null when the session has no ICE agent or the agent refuses the component.
    static IceComponent* create(RtpSession* session, bool media);
    void destroy();
    void interfacesChanged();
    void dataReceived(const unsigned char* data, unsigned length, const IpAddress* local,
                      uint16_t localPort, const IpAddress* remote, uint16_t remotePort);
    void channelDataReceived(const unsigned char* data, unsigned length, const IpAddress* local,
                             uint16_t localPort, const IpAddress* remote, uint16_t remotePort,
                             uint16_t channel);
    void configureRemoteCandidates(const IceCandidate* candidates, unsigned count);
    // The number of local candidates; address and port (either may be null) from the first
    // host candidate.
    unsigned getLocalIceCandidates(IceCandidate* candidates, unsigned max, IpAddress* address,
                                   unsigned short* port);

    // Ice::ComponentOwner.
    bool sendData(const unsigned char* bytes, unsigned length, const IpAddress* local,
                  uint16_t localPort, const IpAddress* remote, uint16_t remotePort) override;
    void bindingReceived(const Stun::Message*, const IpAddress*, uint16_t, const IpAddress*,
                         uint16_t) override
    {
    }
    void dataIndicationReceived(const unsigned char*, unsigned, const IpAddress*, uint16_t) override
    {
    }
    bool openTcpConnection(uint32_t, bool, bool, bool, const IpAddress*, uint16_t, const IpAddress*,
                           uint16_t) override
    {
        return false;
    }
    void closeTcpConnection(uint32_t) override {}
    bool sendTcpData(uint32_t, const unsigned char*, unsigned, bool) override { return false; }
    void activeDestinationSet(const IpAddress*, uint16_t, const IpAddress*, uint16_t) override {}
    void channelBound(const IpAddress*, uint16_t, const IpAddress*, uint16_t, uint16_t) override {}

private:
    IceComponent(RtpSession* session, bool media) : m_session(session), m_media(media) {}
    ~IceComponent() = default;
    unsigned generateIceCandidates(Ice::ComponentHostCandidateConfiguration* configurations,
                                   unsigned max);

    RtpSession* m_session;
    bool m_media;
    Ice::Component* m_component = nullptr;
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
