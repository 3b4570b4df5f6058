// What the control client needs from the client-core media side: the candidate servers whose
// round-trip times it measures for the server choice, the start of the media-session machinery
// and the handlers of the server's media requests. The media side implements these; the control
// client only calls them (test programs link a fake of their own:
// tests/fakes/fake_media_services.h).
#pragma once

#include "common/ip_address/ip_address.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/xmpp/iq_handler.h"

#include <string>

namespace Xmpp {
class CommonInterface;
}

namespace ClientCore {

namespace ZvControl {

class DisplayManager;

// Creates the media sessions' locks and thread and keeps the two flags and the display manager
// (null allowed); called once at set-up.
void mediaSessionsInit(bool flagA, bool flagB, DisplayManager* displayManager);

// The handler of the server's requests in the media namespace (version 1) on one connection;
// configureControlOnClient creates and registers it, deleteControlHandlers deregisters and
// deletes it.
class MediaMessageHandler : public ::Xmpp::IqRequestHandler
{
public:
    explicit MediaMessageHandler(::Xmpp::CommonInterface* client);
    ~MediaMessageHandler() override;
    void requestReceived() override;
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override;
    void payloadAborted() override;

private:
    struct State; // the media side's own
    State* m_state;
};

// The same for the version 2 media namespace.
class MediaMessageV2Handler : public ::Xmpp::IqRequestHandler
{
public:
    explicit MediaMessageV2Handler(::Xmpp::CommonInterface* client);
    ~MediaMessageV2Handler() override;
    void requestReceived() override;
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void bodyData(const char* text, unsigned long length) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    void payloadComplete() override;
    void payloadAborted() override;

private:
    struct State; // the media side's own
    State* m_state;
};

} // namespace ZvControl

namespace Media {

// At most this many candidates are measured; further ones are ignored.
enum { MAX_CANDIDATE_SERVERS = 32 };

// Forgets every candidate server (mix halls and TURN servers).
void clearCandidateServers();
// Adds one address of a mix hall under its JID and starts measuring it.
void addCandidateMixhall(const std::string& jid, const IpAddress& address, unsigned short port);
// Adds a TURN server unless one with the same id is listed, and starts measuring it.
void addCandidateTurnServer(const ZvGuid& id, const char* host, unsigned short port);
// The smallest measured round-trip time in milliseconds; -1 while none is known.
int getCandidateServerRTT(const ZvGuid& id);
// The smallest round-trip time over all addresses listed under the mix hall's JID; -1 when none
// is known.
int getCandidateServerRTT(const std::string& jid);

} // namespace Media

} // namespace ClientCore
