#include "platform/image_library/scaler_cache.h"

extern "C" {
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace {

// Enough for the luma and chroma sizes of a few scaling paths running on one thread.
const int SCALER_CACHE_SLOTS = 12;

struct ScalerSlot
{
    image_scaler_key key;
    SwsContext* context;
    unsigned long last_use;
};

struct ThreadScalers
{
    ScalerSlot slots[SCALER_CACHE_SLOTS] = {};
    unsigned long clock = 0;
    unsigned char* scratch = nullptr;
    unsigned long scratch_size = 0;

    ~ThreadScalers()
    {
        for (ScalerSlot& slot : slots) {
            sws_freeContext(slot.context);
        }
        av_free(scratch);
    }
};

thread_local ThreadScalers t_scalers;

bool scalerKeysEqual(const image_scaler_key& a, const image_scaler_key& b)
{
    return a.src_w == b.src_w && a.src_h == b.src_h && a.src_fmt == b.src_fmt &&
           a.dst_w == b.dst_w && a.dst_h == b.dst_h && a.dst_fmt == b.dst_fmt &&
           a.flags == b.flags && a.bt709 == b.bt709;
}

SwsContext* scalerMake(const image_scaler_key& key)
{
    SwsContext* c = sws_getContext(key.src_w, key.src_h, key.src_fmt, key.dst_w, key.dst_h,
                                   key.dst_fmt, key.flags, nullptr, nullptr, nullptr);
    if (c != nullptr && key.bt709) {
        const int* table = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(c, table, 0, table, 1, 0, 1 << 16, 1 << 16);
    }
    return c;
}

} // namespace

SwsContext* image_scaler_context(const image_scaler_key& key)
{
    ThreadScalers& t = t_scalers;
    ++t.clock;
    ScalerSlot* victim = &t.slots[0];
    for (ScalerSlot& slot : t.slots) {
        if (slot.context != nullptr && scalerKeysEqual(slot.key, key)) {
            slot.last_use = t.clock;
            return slot.context;
        }
        if (slot.context == nullptr ||
            (victim->context != nullptr && slot.last_use < victim->last_use)) {
            victim = &slot;
        }
    }
    SwsContext* c = scalerMake(key);
    if (c == nullptr) {
        return nullptr;
    }
    sws_freeContext(victim->context);
    victim->key = key;
    victim->context = c;
    victim->last_use = t.clock;
    return c;
}

unsigned char* image_scaler_scratch(unsigned long size)
{
    ThreadScalers& t = t_scalers;
    if (size > t.scratch_size) {
        av_free(t.scratch);
        t.scratch = static_cast<unsigned char*>(av_malloc(size));
        t.scratch_size = t.scratch ? size : 0;
    }
    return t.scratch;
}
