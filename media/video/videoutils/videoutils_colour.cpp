// Named colours and the registry of ARGB colours. The registry is made once (the first caller
// claims it, others wait for the ready word), grows by doubling under its spin lock and never
// shrinks: colour indices stay valid for the life of the process.
#include "common/zv_environment/zv_thread.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/videoutils/videoutils.h"
#include "platform/spin_lock/spin_lock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

struct vuColourEntry
{
    uint32_t argb;
    uint32_t yuv;
};

struct vuColourRegistry
{
    std::atomic<int> claim;
    std::atomic<int> ready;
    PlatformSpinLock lock;
    vuColourEntry* entries;
    int count;
    int capacity;
};

const int VU_REGISTRY_FIRST_SIZE = 32;

vuColourRegistry s_registry = {{0}, {0}, PLATFORM_SPIN_LOCK_INIT, nullptr, 0, 0};

// Named colours: the word for RGB formats, then for the others.
const uint32_t VU_NAMED_COLOURS[8][2] = {
    {0, 0},
    {0xff000000u, 0xff808000u},
    {0xffffffffu, 0xff8080ffu},
    {0xffff0000u, 0xffff544eu},
    {0xff363e46u, 0xff7c8444u},
    {0xff808080u, 0xff808080u},
    {0xff00ff00u, 0xff0000ffu},
    {0xff000023u, 0xff7f8f12u},
};

vuColourRegistry* vuRegistry()
{
    vuColourRegistry* r = &s_registry;
    int expected = 0;
    if (r->claim.compare_exchange_strong(expected, 1)) {
        r->entries = static_cast<vuColourEntry*>(
            zv_malloc(sizeof(vuColourEntry) * VU_REGISTRY_FIRST_SIZE, "colour registry"));
        zv_media_assertf(r->entries != nullptr, "registry");
        r->capacity = VU_REGISTRY_FIRST_SIZE;
        zv_barrier();
        r->ready.store(1, std::memory_order_release);
    } else {
        while (r->ready.load(std::memory_order_acquire) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return r;
}

bool vuIsRgbFormat(videosurface_pixel_format_t format)
{
    return format == VIDEOSURFACE_PIXEL_FORMAT_RGB32 || format == VIDEOSURFACE_PIXEL_FORMAT_RGB24;
}

[[noreturn]] void vuUnknownColour(int index)
{
    std::printf("unknown colour %d\n", index);
    std::fflush(stdout);
    zv_media_assertf(0, "0");
    zv_media_die();
}

} // namespace

int videoutil_colour_argb(unsigned int argb)
{
    vuColourRegistry* r = vuRegistry();
    platform_spin_lock(&r->lock);
    for (int i = 0; i < r->count; ++i) {
        if (r->entries[i].argb == argb) {
            platform_spin_unlock(&r->lock);
            return VIDEOSURFACE_COLOUR_REGISTERED + i;
        }
    }
    if (r->count == r->capacity) {
        vuColourEntry* grown = static_cast<vuColourEntry*>(
            zv_malloc(sizeof(vuColourEntry) * r->capacity * 2, "colour registry"));
        zv_media_assertf(grown != nullptr, "registry");
        std::memcpy(grown, r->entries, sizeof(vuColourEntry) * r->count);
        zv_free(r->entries);
        r->entries = grown;
        r->capacity *= 2;
    }
    unsigned char y;
    unsigned char u;
    unsigned char v;
    convert_rgb_to_yuv_one(static_cast<unsigned char>(argb >> 16),
                           static_cast<unsigned char>(argb >> 8), static_cast<unsigned char>(argb),
                           &y, &u, &v);
    int index = r->count++;
    r->entries[index].argb = argb;
    r->entries[index].yuv = y | u << 8 | v << 16 | (argb & 0xff000000u);
    platform_spin_unlock(&r->lock);
    return VIDEOSURFACE_COLOUR_REGISTERED + index;
}

unsigned int videosurface_get_colour(videosurface_pixel_format_t format, int index)
{
    int column = vuIsRgbFormat(format) ? 0 : 1;
    if (index >= VIDEOSURFACE_COLOUR_BLACK && index <= VIDEOSURFACE_COLOUR_DARK_BLUE) {
        return VU_NAMED_COLOURS[index][column];
    }
    if (index < VIDEOSURFACE_COLOUR_REGISTERED) {
        vuUnknownColour(index);
    }
    vuColourRegistry* r = vuRegistry();
    platform_spin_lock(&r->lock);
    int at = index - VIDEOSURFACE_COLOUR_REGISTERED;
    bool known = at < r->count;
    uint32_t word = known ? (column == 0 ? r->entries[at].argb : r->entries[at].yuv) : 0;
    platform_spin_unlock(&r->lock);
    if (!known) {
        vuUnknownColour(index);
    }
    return word;
}
