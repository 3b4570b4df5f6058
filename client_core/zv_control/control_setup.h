// The set-up of the server control client: its process-wide initialisation and, per XMPP
// connection, the handlers of the requests that the server sends to the client (media, media
// version 2, management-client and meetroom namespaces).
//
// How to use:
// 1. init(consoleLogging, true, true) once at start-up, before any request.
// 2. handlers = configureControlOnClient(client) when the models are created for a
//    connection; every handler is registered on that connection.
// 3. deleteControlHandlers(handlers) when the connection's models are torn down: the handlers
//    are deregistered before they are deleted, so a request arriving afterwards finds none
//    (the connection answers it service-unavailable).
#pragma once

namespace Xmpp {
class CommonInterface;
struct IqHandlerRegistration;
} // namespace Xmpp

namespace ClientCore {
namespace ZvControl {

class DisplayManager;
class ManagementMessageHandler;
class MediaMessageHandler;
class MediaMessageV2Handler;
class MeetroomMessageHandler;

// One connection's request handlers with their registrations; owned by the caller of
// configureControlOnClient until deleteControlHandlers.
struct ControlHandlers
{
    ::Xmpp::CommonInterface* m_client;
    MediaMessageHandler* m_mediaHandler;
    ::Xmpp::IqHandlerRegistration* m_mediaRegistration;
    MediaMessageV2Handler* m_mediaV2Handler;
    ::Xmpp::IqHandlerRegistration* m_mediaV2Registration;
    ManagementMessageHandler* m_managementHandler;
    ::Xmpp::IqHandlerRegistration* m_managementRegistration;
    MeetroomMessageHandler* m_meetroomHandler;
    ::Xmpp::IqHandlerRegistration* m_meetroomRegistration;
};

// Sets the console logging of the lists, starts the media sessions (the two flags are passed
// through to them) and creates the locks of the lookups and the meetroom walls. Once per process.
void init(bool consoleLogging, bool mediaFlagA, bool mediaFlagB);
// Starts the media sessions with a display manager instead.
void init(DisplayManager* displayManager);

ControlHandlers* configureControlOnClient(::Xmpp::CommonInterface* client);
// Null does nothing.
void deleteControlHandlers(ControlHandlers* handlers);

// The connection is up: nothing to do.
void xmppConnected(::Xmpp::CommonInterface* client);

} // namespace ZvControl
} // namespace ClientCore
