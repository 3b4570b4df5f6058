// ClientCore::ZvControl: the entry points of the media-session machinery that the server control
// client starts and registers (the media sessions of calls live in the client core media).
//
// How to use:
// 1. ClientCore::ZvControl::init calls mediaSessionsInit once, before any call has media.
// 2. configureControlOnClient makes one MediaMessageHandler and one MediaMessageV2Handler per
//    XMPP client and registers them for the /media and /mediav2 namespaces; deleteControlHandlers
//    deregisters and deletes them.
// Implemented by the client core media; tests link the fake in tests/support/fakes/.
#pragma once

#include "protocols/xmpp/iq_handler.h"

namespace Xmpp {
class ClientInterface;
}

namespace ClientCore {
namespace ZvControl {

class DisplayManager;

// Creates the media-session locks and the semaphore of the media-sessions thread, starts that
// thread and keeps the two flags and the display manager (null allowed).
void mediaSessionsInit(bool mediaInfo, bool clientRendersVideo, DisplayManager* displayManager);

// Handles the server-initiated IQs of the /media namespace for one XMPP client.
class MediaMessageHandler : public Xmpp::IqRequestHandler
{
public:
    explicit MediaMessageHandler(Xmpp::ClientInterface* client);
    ~MediaMessageHandler() override;
    void requestReceived() override;
};

// Handles the server-initiated IQs of the /mediav2 namespace for one XMPP client.
class MediaMessageV2Handler : public Xmpp::IqRequestHandler
{
public:
    explicit MediaMessageV2Handler(Xmpp::ClientInterface* client);
    ~MediaMessageV2Handler() override;
    void requestReceived() override;
};

} // namespace ZvControl
} // namespace ClientCore
