#include "media/video/camera/hotswap.h"

#include "common/zv_environment/zv_thread.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/camera/camera.h"
#include "platform/spin_lock/spin_lock.h"

#include <assert.h>
#include <new>

namespace {

const char* const kHotswapSource = "media/video/camera/hotswap";
const unsigned HOTSWAP_PERIOD_MS = 2000;

struct HotswapTable
{
    PlatformSpinLock lock;
    hotswap entries[OSX_MAX_HOTSWAP];
};

zv_media_once g_hotswapMicrologOnce;
zv_media_once g_hotswapTableOnce;
struct zv_media_microlog* g_hotswapMicrolog = nullptr;
HotswapTable* g_hotswapTable = nullptr;

// Calls every listener of one kind, under the table lock so that a destroy waits for them.
void callListeners(HotswapTable* table, bool video)
{
    platform_spin_lock(&table->lock);
    for (hotswap& entry : table->entries) {
        if (entry.hotswap_callback && entry.video == video) {
            entry.hotswap_callback(entry.context);
        }
    }
    platform_spin_unlock(&table->lock);
}

void hotswapThreadFn(void* argument)
{
    HotswapTable* table = static_cast<HotswapTable*>(argument);
    media_clock* clock = get_default_media_clock();
    unsigned audio = 0;
    unsigned video = 0;
    for (;;) {
        unsigned newAudio = 0;
        unsigned newVideo = 0;
        osx_av_device_hash(&newAudio, &newVideo);
        if (newVideo != video) {
            zv_media_microlog(g_hotswapMicrolog, "hotswap video hash %x->%x\n", video, newVideo);
            callListeners(table, true);
        }
        if (newAudio != audio) {
            zv_media_microlog(g_hotswapMicrolog, "hotswap audio hash %x->%x\n", audio, newAudio);
            callListeners(table, false);
        }
        audio = newAudio;
        video = newVideo;
        media_clock_sleep(clock, HOTSWAP_PERIOD_MS);
    }
}

void hotswap_osx_init()
{
    zv_media_once_run(&g_hotswapTableOnce, [] {
        HotswapTable* table =
            static_cast<HotswapTable*>(zv_calloc(sizeof(HotswapTable), "hotswap"));
        if (!table) {
            __assert_fail("h!=0", kHotswapSource, __LINE__, __func__);
        }
        new (table) HotswapTable();
        platform_spin_lock_init(&table->lock);
        g_hotswapTable = table;
        if (!zv_thread_start(hotswapThreadFn, table)) {
            __assert_fail("zv_thread_start(hotswapThreadFn)", kHotswapSource, __LINE__, __func__);
        }
    });
}

} // namespace

hotswap* hotswap_notify_create(void* context, void (*callback)(void*), bool video)
{
    zv_media_once_run(&g_hotswapMicrologOnce, [] {
        g_hotswapMicrolog = zv_media_microlog_create("hotswap", nullptr);
        zv_media_microlog_print_to_console(g_hotswapMicrolog, true);
        zv_media_debug_attach_microlog(ZV_MEDIA_DEBUG_SLOT_HOTSWAP, g_hotswapMicrolog);
        zv_media_microlog(g_hotswapMicrolog, "hotswap_microlog microlog start\n");
    });
    hotswap_osx_init();
    HotswapTable* table = g_hotswapTable;
    platform_spin_lock(&table->lock);
    int i = 0;
    while (i < OSX_MAX_HOTSWAP && table->entries[i].hotswap_callback != nullptr) {
        ++i;
    }
    if (!(i != OSX_MAX_HOTSWAP)) {
        __assert_fail("i!=OSX_MAX_HOTSWAP", kHotswapSource, __LINE__, __func__);
    }
    hotswap* entry = &table->entries[i];
    entry->context = context;
    entry->video = video;
    entry->hotswap_callback = callback;
    int used = 0;
    for (const hotswap& e : table->entries) {
        used += e.hotswap_callback ? 1 : 0;
    }
    platform_spin_unlock(&table->lock);
    zv_media_microlog(g_hotswapMicrolog, "hotswap new registration; now %d entries\n", used);
    return entry;
}

void hotswap_notify_destroy(hotswap* e)
{
    HotswapTable* table = g_hotswapTable;
    if (!table) {
        __assert_fail("e->hotswap_callback!=0", kHotswapSource, __LINE__, __func__);
    }
    platform_spin_lock(&table->lock);
    if (!(e->hotswap_callback != nullptr)) {
        __assert_fail("e->hotswap_callback!=0", kHotswapSource, __LINE__, __func__);
    }
    e->hotswap_callback = nullptr;
    platform_spin_unlock(&table->lock);
}
