#include "media/video/mhint/mhint.h"

#include "common/zv_environment/zv_thread.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"

#include <cstdio>
#include <cstring>

namespace {

zv_media_once s_mhint_once;
media_block_allocator* s_mhint_allocator;

media_block_allocator* mhintAllocator()
{
    zv_media_once_run(&s_mhint_once, [] {
        s_mhint_allocator = media_block_allocator_create(zv_media_get_default_allocator(),
                                                         "mhint block allocator", 4, 0);
        media_environment* env = nullptr;
        ensure_media_environment(&env);
        media_environment_register_block_allocator(env, s_mhint_allocator);
    });
    return s_mhint_allocator;
}

void mhintFree(mhint* mh, const char* tag)
{
    zv_media_marker_destroy(mh->marker, tag);
    media_block_allocator* allocator = mhintAllocator();
    media_block_free(allocator, mh->mbs);
    media_block_free(allocator, mh);
}

} // namespace

mhint* mhint_create(int width, int height, bool clear)
{
    media_block_allocator* allocator = mhintAllocator();
    mhint* mh = static_cast<mhint*>(media_block_alloc(allocator, sizeof(mhint)));
    zv_media_assertf(mh != nullptr, "mh!=0");
    std::memset(mh, 0, sizeof(*mh));
    mh->width = static_cast<int16_t>(width);
    mh->height = static_cast<int16_t>(height);
    mh->mb_width = static_cast<int16_t>((width + 15) / 16);
    mh->mb_height = static_cast<int16_t>((height + 15) / 16);
    mh->mb_stride = mh->mb_width;
    mh->num_mbs = mh->mb_width * mh->mb_height;
    size_t entries = static_cast<size_t>(mh->num_mbs) * sizeof(mhint_mb);
    void* mem = media_block_alloc(
        allocator, static_cast<unsigned>(entries + sizeof(uint32_t) + MHINT_SPARE_BYTES));
    zv_media_assertf(mem != nullptr, "mem!=0");
    mh->mbs = static_cast<mhint_mb*>(mem);
    if (clear) {
        std::memset(mh->mbs, 0, entries);
    }
    mh->marker = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(mem) + entries);
    zv_media_marker_init(mh->marker);
    __atomic_store_n(&mh->reference_count, 1, __ATOMIC_RELEASE);
    return mh;
}

mhint* mhint_reference(mhint* mh)
{
    if (mh == nullptr) {
        return nullptr;
    }
    int prev = __atomic_fetch_add(&mh->reference_count, 1, __ATOMIC_ACQ_REL);
    zv_media_marker_check(mh->marker, "mhint reference");
    zv_media_assertf(prev > 0, "prev>0");
    return mh;
}

void mhint_destroy(mhint* mh)
{
    int prev = __atomic_fetch_sub(&mh->reference_count, 1, __ATOMIC_ACQ_REL);
    zv_media_assertf(prev > 0, "prev>0");
    if (prev == 1) {
        mhintFree(mh, "mhint destroy");
    }
}

void mhint_safe_destroy(mhint** pmh)
{
    if (pmh == nullptr || *pmh == nullptr) {
        return;
    }
    mhint* mh = *pmh;
    zv_media_marker_check(mh->marker, "mhint safe destroy deref");
    int prev = __atomic_fetch_sub(&mh->reference_count, 1, __ATOMIC_ACQ_REL);
    zv_media_assertf(prev > 0, "prev>0");
    *pmh = nullptr;
    if (prev == 1) {
        mhintFree(mh, "mhint safe destroy");
    }
}

void mhint_clear(mhint* mh)
{
    if (mh == nullptr) {
        return;
    }
    std::memset(mh->mbs, 0, static_cast<size_t>(mh->mb_height) * mh->mb_stride * sizeof(mhint_mb));
}

void mhint_set_reference_sample_time(mhint* mh, uint64_t t)
{
    mh->reference_sample_time = t;
}

uint64_t mhint_get_reference_sample_time(mhint* mh)
{
    return mh ? mh->reference_sample_time : 0;
}

void mhint_check(mhint* mh)
{
    if (mh == nullptr) {
        return;
    }
    zv_media_assertf(__atomic_load_n(&mh->reference_count, __ATOMIC_ACQUIRE) > 0,
                     "mh->reference_count>0");
    zv_media_marker_check(mh->marker, "mhint check");
}

mhint_mb* mh_mb_ptr(mhint* mh, int n)
{
    zv_media_assertf((n >= 0) && (n < mh->num_mbs), "(n>=0)&&(n<mh->num_mbs)");
    return &mh->mbs[n];
}

void mhint_compare(mhint* a, mhint* b)
{
    std::printf("mhint_compare: %p %p\n", static_cast<void*>(a), static_cast<void*>(b));
    if (a == nullptr || b == nullptr) {
        return;
    }
    zv_media_assertf(a->width == b->width, "mhint compare: width error");
    zv_media_assertf(a->height == b->height, "mhint compare: height error");
    if (a->surface_sample_time != b->surface_sample_time) {
        std::printf("mhint compare: surface_sample_time error\n");
    }
    if (a->reference_sample_time != b->reference_sample_time) {
        std::printf("mhint compare: reference_surface_sample_time error\n");
    }
    if (a->intra_frame != b->intra_frame) {
        std::printf("mhint compare: intra_frame error\n");
    }
    if (a->is_reference != b->is_reference) {
        std::printf("mhint compare: is_reference error\n");
    }
    for (int y = 0; y < a->mb_height; ++y) {
        for (int x = 0; x < a->mb_width; ++x) {
            const mhint_mb& ma = a->mbs[x + y * a->mb_stride];
            const mhint_mb& mb = b->mbs[x + y * b->mb_stride];
            if (ma.flags != mb.flags) {
                std::printf("mhint compare: (%d,%d) flags error\n", x, y);
            }
            if (ma.mode != mb.mode) {
                std::printf("mhint compare: (%d,%d) mode error\n", x, y);
            }
        }
    }
    std::printf("mhint compare: ok\n");
}
