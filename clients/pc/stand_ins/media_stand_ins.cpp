// The media factory and the media connection and endpoint requests, not built yet: calls
// connect without media.
#include "client_core/media/media_factory.h"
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
namespace Media {

namespace {

// No media objects exist: every handle is unknown.
class StandInMediaFactory : public MediaFactoryInterface
{
public:
    void configureTurnServer(const ZvManagementClientMessages::TurnServerResponse*) override {}
    void deconfigureTurnServer() override {}
    bool audioMuted() override { return false; }
    bool videoMuted() override { return false; }
    RxVideoInterface* getRxVideo(unsigned long) override { return nullptr; }
    RxWhiteboard* getRxWhiteboard(unsigned long) override { return nullptr; }
    TxWhiteboard* getTxWhiteboard(unsigned long) override { return nullptr; }
    void releaseMediaObject(MediaInterface*) override {}
};

StandInMediaFactory g_standInFactory;

} // namespace

MediaFactoryInterface* defaultMediaFactory()
{
    return &g_standInFactory;
}

void setAudioEventHandler(AudioEventHandler*) {}
void setVideoEventHandler(VideoEventHandler*) {}
void muteAudioSource(bool) {}
void muteAudioSink(bool) {}
void muteVideo(bool) {}
bool audioMuted()
{
    return false;
}
bool videoMuted()
{
    return false;
}
void configureScreenScraper(const ScreenScraperConfiguration*) {}

} // namespace Media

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
