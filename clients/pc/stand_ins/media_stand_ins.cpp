// The media connection and room-device endpoint requests, not built yet: calls connect without
// them.
#include "client_core/media/media_session.h"
#include "client_core/zv_control/media_services.h"
#include "protocols/xmpp/xmpp_common_interface.h"

#include <cstdio>

namespace {

void mediaNotBuilt(const char* what)
{
    printf("%s: not built yet\n", what);
    fflush(stdout);
}

} // namespace

namespace ClientCore {

namespace ZvControl {

bool connectMedia(const ZvGuid*, const ZvGuid*,
                  const ZvManagementClientMessages::ResourceConnectionParameters*,
                  ConnectMediaResponseHandler*, Xmpp::CommonInterface*, const char*)
{
    mediaNotBuilt("Media connections");
    return false;
}

bool disconnectMedia(const ZvGuid*, DisconnectMediaResponseHandler*, Xmpp::CommonInterface*,
                     const char*)
{
    mediaNotBuilt("Media connections");
    return false;
}

bool configureConnection(const ZvGuid*,
                         const ZvManagementClientMessages::ResourceConnectionParameters*,
                         ConfigureConnectionResponseHandler*, Xmpp::CommonInterface*, const char*)
{
    mediaNotBuilt("Media connections");
    return false;
}

bool sendResourceCreate(const ZvManagementClientMessages::ResourceCreateRequest*,
                        SipEndpointCreateResponseHandler*, Xmpp::CommonInterface*, const char*)
{
    mediaNotBuilt("Room-device endpoints");
    return false;
}

bool sendResourceModify(const ZvManagementClientMessages::ResourceModifyRequest*,
                        SipEndpointCreateResponseHandler*, Xmpp::CommonInterface*, const char*)
{
    mediaNotBuilt("Room-device endpoints");
    return false;
}

bool sendResourceDestroy(const ZvManagementClientMessages::ResourceDestroyRequest*,
                         SipEndpointCreateResponseHandler*, Xmpp::CommonInterface*, const char*)
{
    mediaNotBuilt("Room-device endpoints");
    return false;
}

} // namespace ZvControl
} // namespace ClientCore
