// Start-up of the media side, on its own so that programs that only talk to the media side do
// not link the framework's device kinds.
#include "client_core/media/client_core_media.h"
#include "client_core/media/client_core_media_audio.h"
#include "client_core/media/client_core_media_ice.h"
#include "client_core/media/client_core_media_private.h"
#include "client_core/media/client_core_media_safe_pointers.h"
#include "client_core/media/client_core_media_status_reports.h"
#include "client_core/media/client_core_media_video.h"
#include "client_core/media/media_factory.h"
#include "common/memory_allocator/memory_allocator_provider_advanced.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_environment/zv_thread.h"
#include "media/media_framework/kinds/mf_kinds.h"
#include "media/media_framework/kinds/mf_video_io.h"
#include "media/media_framework/mf_objects.h"
#include "media/media_framework/mf_remote.h"
#include "media/rtcp/rtcp.h"

namespace ClientCore {
namespace Media {

void init(const InterfaceStatus* interfaces, unsigned count, unsigned preferred,
          MemoryAllocator* allocator, LoggingInterface* logger, bool remoteCamera)
{
    prepareMediaState(remoteCamera);

    statusInit();
    ZV_ASSERT(zv_thread_start(statusThreadFn, nullptr));

    mediaLoggingInterface = logger;
    mediaMemoryAllocator = allocator;

    mf_load();
    mf_load_io();

    MemoryAllocator* frameworkAllocator = MemoryAllocatorProviderAdvanced::Create(
        MemoryAllocatorProviderBasic::Create(16), "MediaFrameworkAllocator");
    if (remoteCamera) {
        zv_printf("ClientCore::Media launching in remote camera mode\n");
        mf_remote_init(MF_REMOTE_HYBRID, frameworkAllocator, mfStatusCallback, mfDataCallback,
                       "client_core_mf");
        waitForInstance(false);
        zv_printf("Local Media Framework Instance Initialised\n");
        waitForInstance(true);
        zv_printf("Remote Media Framework Instance Initialised\n");
    } else {
        mf_init(frameworkAllocator, mfStatusCallback, mfDataCallback, "client_core_mf");
        waitForInstance(false);
    }

    audioInit();
    videoInit(remoteCamera);
    // BFCP has nothing to start.
    iceInit();

    reconfigureInterfaces(interfaces, count, preferred);

    Rtcp::enableLogging(logger);

    videoSafePointers = safePointerTableCreate(allocator, 10, "VideoSessionSafePointers");
    ZV_ASSERT(videoSafePointers != nullptr);
    audioSafePointers = safePointerTableCreate(allocator, 10, "AudioSessionSafePointers");
    ZV_ASSERT(audioSafePointers != nullptr);
    setMediaReady();
}

} // namespace Media
} // namespace ClientCore
