#include "media/media_framework/zv_media_app_init.h"

#include "common/crash_report/crash_handler.h"
#include "common/zv_debugout/zv_debugout.h"
#include "media/ipp/ipp_stuff.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/work_queue/work_queue.h"
#include "media/media_common/zv_media_util/zv_media_app_flag.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/graph/graph.h"

namespace {

zv_media_once g_appOnce;
const unsigned MEDIA_APP_TRACE_ENTRIES = 128;

} // namespace

void zv_media_app_init(int clock_mode)
{
    zv_media_environment_init(clock_mode);
    zv_media_once_run(&g_appOnce, [] {
        zv_media_util_set_media_app();
        work_queue_init(nullptr);
        ipp_init(nullptr);
        zv_debugout_thread_init("media app thread", zv_media_get_default_allocator(),
                                MEDIA_APP_TRACE_ENTRIES);
        dbgout("Start!");
        enable_crash_handler(false);
    });
    check_graph_config();
}
