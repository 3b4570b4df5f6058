// HubSession: the signed-in session as the models send with it: the XMPP client and media
// factory, the servers the session found, the shared client state and the server's lists, and
// the user's settings. Lock rule: what is set at construction (the client, the media factory,
// the names, the marker, the endpoint mode, the branding) is read without a lock; what session
// steps change on network threads (the servers, the protocol, the client state, the device list,
// the favourites, low traffic) is read with the events mutex held, except for the functions that
// say they take it.
#pragma once

#include "client_core/branding/branding_data.h"

#include <cstdint>
#include <string>

namespace Xmpp {
class ClientInterface;
}

namespace ZvManagementClientMessages {
struct UserProfile;
}

namespace ClientCore {
namespace Media {
class MediaFactoryInterface;
}
namespace Xmpp {
class ClientStateInterface;
class RosterListInterface;
} // namespace Xmpp
namespace ZvControl {
class ContactListInterface;
class DeviceList;
} // namespace ZvControl

namespace Models {

class HubSession
{
public:
    virtual ::Xmpp::ClientInterface* getXmppClient() const = 0;
    virtual ClientCore::Media::MediaFactoryInterface* mediaFactory() const = 0;
    virtual const char* clientName() const = 0;
    virtual const char* clientVersion() const = 0;
    virtual uint8_t participationMarker() const = 0;
    virtual bool useGenericEndpointList() const = 0;
    virtual bool runningAsGuest() const = 0;
    virtual void getBrandingOptions(Branding::BrandingData* out) const = 0;
    virtual std::string performTranslation(const std::string& text) const = 0;

    // UI thread: the XMPP session ended without being asked to and is not back yet.
    virtual bool connectionLost() const = 0;

    // Take the events mutex: a copy of the management server; low traffic in force.
    virtual std::string managementServer() const = 0;
    virtual void getManagementServerAddress(char* out, unsigned long size) const = 0;
    virtual bool lowTrafficInForce() const = 0;

    // Events mutex held.
    virtual const char* managementServerHeld() const = 0;
    virtual const char* controlServer() const = 0;
    virtual const char* serverStatusServer() const = 0;
    // Where meetroom wall requests go (the meetroom list's server, else the management server).
    virtual std::string meetroomRequestServer() const = 0;
    virtual uint32_t serverProtocol() const = 0;
    virtual bool lowTrafficInForceHeld() const = 0;
    virtual ClientCore::Xmpp::ClientStateInterface* clientState() const = 0;
    virtual ZvControl::DeviceList* deviceList() const = 0;
    virtual ZvControl::ContactListInterface* favouritesList() const = 0;
    // Null until construction has made it; the receive thread may read it without the mutex.
    virtual ClientCore::Xmpp::RosterListInterface* rosterList() const = 0;
    virtual void getUserProfile(ZvManagementClientMessages::UserProfile* out) const = 0;
    // The message boards' read state, published on the user's personal node (UI thread).
    virtual void writeMessageBoardReadState() = 0;

protected:
    ~HubSession() = default;
};

} // namespace Models
} // namespace ClientCore
