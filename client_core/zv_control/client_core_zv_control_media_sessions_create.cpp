// createMediaSession in a file of its own: a test program that records what the models ask of
// their media sessions links its own and still takes the request handlers from here.
#include "client_core/zv_control/client_core_zv_control_media_sessions.h"

#include "client_core/media/media_services.h"
#include "client_core/zv_control/client_core_zv_control_media_sessions_map.h"
#include "common/zv_environment/zv_mutex.h"

namespace ClientCore {
namespace ZvControl {

MediaSessionInterface*
createMediaSession(const MediaSessionCreateParameters* parameters, const ZvGuid* callGuid,
                   ::Xmpp::CommonInterface* client, const char* mediaServerAddress,
                   DeviceListInterface* deviceList, MediaSessionEventHandler* handler,
                   Media::MediaFactoryInterface* factory, void* opaque, unsigned protocolVersion)
{
    if (!mediaSessionsMutex)
        mediaSessionsInit(true, true, nullptr);
    zv_mutex_lock(mediaSessionsMutex, __FILE__, __LINE__);
    MediaSession*& session = mediaSessions()[makeSessionKey(callGuid, client)];
    if (!session)
        session = new MediaSession(parameters, callGuid, client, mediaServerAddress, deviceList,
                                   handler, factory, opaque, protocolVersion);
    MediaSession* result = session;
    zv_mutex_unlock(mediaSessionsMutex, __FILE__, __LINE__);
    return result;
}

} // namespace ZvControl
} // namespace ClientCore
