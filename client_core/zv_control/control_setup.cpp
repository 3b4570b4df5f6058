#include "client_core/zv_control/control_setup.h"

#include "client_core/media/media_services.h"
#include "client_core/zv_control/control_request.h"
#include "client_core/zv_control/lookups.h"
#include "client_core/zv_control/management_message_handler.h"
#include "client_core/zv_control/meetroom_message_handler.h"
#include "client_core/zv_control/meetroom_wall.h"
#include "protocols/xmpp/xmpp_common_interface.h"
#include "protocols/zv_namespace.h"

namespace ClientCore {
namespace ZvControl {

void init(bool console, bool mediaFlagA, bool mediaFlagB)
{
    consoleLogging = console;
    mediaSessionsInit(mediaFlagA, mediaFlagB, nullptr);
    conferenceLookupInit();
    brandingLookupInit();
    meetroomWallInit();
}

void init(DisplayManager* displayManager)
{
    mediaSessionsInit(true, false, displayManager);
}

ControlHandlers* configureControlOnClient(::Xmpp::CommonInterface* client)
{
    ControlHandlers* handlers = new ControlHandlers();
    handlers->m_client = client;
    client->addServiceDiscoveryFeature(ZV_NAMESPACE_MEDIA, true);
    handlers->m_mediaHandler = new MediaMessageHandler(client);
    handlers->m_mediaRegistration =
        XMPP_REGISTER_IQ_HANDLER(client, handlers->m_mediaHandler, ZV_NAMESPACE_MEDIA);
    handlers->m_mediaV2Handler = new MediaMessageV2Handler(client);
    handlers->m_mediaV2Registration =
        XMPP_REGISTER_IQ_HANDLER(client, handlers->m_mediaV2Handler, ZV_NAMESPACE_MEDIA_V2);
    handlers->m_managementHandler = new ManagementMessageHandler(client);
    handlers->m_managementRegistration = XMPP_REGISTER_IQ_HANDLER(
        client, handlers->m_managementHandler, ZV_NAMESPACE_MANAGEMENT_CLIENT);
    handlers->m_meetroomHandler = new MeetroomMessageHandler(client);
    handlers->m_meetroomRegistration =
        XMPP_REGISTER_IQ_HANDLER(client, handlers->m_meetroomHandler, ZV_NAMESPACE_MEETROOM);
    return handlers;
}

void deleteControlHandlers(ControlHandlers* handlers)
{
    if (!handlers)
        return;
    ::Xmpp::CommonInterface* client = handlers->m_client;
    // Deregistering waits for a callback in progress and aborts a request being read, so each
    // handler is deleted unused.
    client->deregisterIqHandler(handlers->m_mediaRegistration);
    delete handlers->m_mediaHandler;
    client->deregisterIqHandler(handlers->m_mediaV2Registration);
    delete handlers->m_mediaV2Handler;
    client->deregisterIqHandler(handlers->m_managementRegistration);
    delete handlers->m_managementHandler;
    client->deregisterIqHandler(handlers->m_meetroomRegistration);
    delete handlers->m_meetroomHandler;
    delete handlers;
}

void xmppConnected(::Xmpp::CommonInterface*) {}

} // namespace ZvControl
} // namespace ClientCore
