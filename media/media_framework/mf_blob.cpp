// The blob store: a 512-slot open-addressed table under one spin lock, holding blocks of a
// 64-byte header followed by the data.
#include "media/media_framework/mf_blob.h"

#include "common/zv_media_log/zv_media_log.h"
#include "media/audio/wav_file/zv_wav_file.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/spin_lock/spin_lock.h"

#include <cstring>
#include <thread>
#include <vector>

std::atomic<uint32_t> blob_limit{MAX_BLOB};

namespace {

static_assert(sizeof(mf_blob) <= MF_BLOB_HEADER_SIZE, "blob header");

struct mf_blob_slot
{
    uint64_t handle;
    mf_blob* blob;
};

struct mf_blob_store
{
    media_environment* environment;
    media_block_allocator* allocator;
    PlatformSpinLock lock;
    uint32_t num_blob;
    uint32_t max_num_blob;
    uint32_t creation_failures;
    mf_blob_slot slots[MAX_BLOB];
};

std::atomic<int> g_blobStarted{0};
std::atomic<bool> g_blobReady{false};
std::atomic<mf_blob_store*> g_blobStore{nullptr};

mf_blob_store* blob_store()
{
    return g_blobStore.load(std::memory_order_acquire);
}

unsigned blob_first_slot(uint64_t h)
{
    return unsigned((h ^ (h >> 9) ^ (h >> 18) ^ (h >> 27)) & (MAX_BLOB - 1));
}

// Under the lock: the slot holding the handle, or -1.
int blob_find_slot(mf_blob_store* store, uint64_t handle)
{
    unsigned first = blob_first_slot(handle);
    for (unsigned n = 0; n < unsigned(MAX_BLOB); n++) {
        unsigned i = (first + n) % MAX_BLOB;
        if (store->slots[i].handle == handle) {
            return int(i);
        }
    }
    return -1;
}

// The registered blob of a handle, under the lock; null when none.
mf_blob* blob_lookup_locked(mf_blob_store* store, uint64_t handle)
{
    int slot = blob_find_slot(store, handle);
    return slot < 0 ? nullptr : store->slots[slot].blob;
}

// Under the lock: whether a slot holds a blob under the handle.
bool blob_handle_in_use(mf_blob_store* store, uint64_t handle)
{
    for (const mf_blob_slot& slot : store->slots) {
        if (slot.blob != nullptr && slot.handle == handle) {
            return true;
        }
    }
    return false;
}

// Under the lock. False when the store is full or the handle is in use (the caller frees the
// new block; the blob stored under the handle stays as it is).
bool blob_register(mf_blob_store* store, mf_blob* blob)
{
    if (store->num_blob >= unsigned(MAX_BLOB) || store->num_blob >= blob_limit.load()) {
        store->creation_failures++;
        return false;
    }
    if (blob_handle_in_use(store, blob->handle)) {
        zv_media_logf(3, 3, "blob handle %L64u reused %p\n", blob->handle,
                      static_cast<void*>(blob_lookup_locked(store, blob->handle)));
        return false;
    }
    unsigned first = blob_first_slot(blob->handle);
    for (unsigned n = 0; n < unsigned(MAX_BLOB); n++) {
        mf_blob_slot* slot = &store->slots[(first + n) % MAX_BLOB];
        if (slot->blob == nullptr) {
            slot->handle = blob->handle;
            slot->blob = blob;
            store->num_blob++;
            if (store->num_blob > store->max_num_blob) {
                store->max_num_blob = store->num_blob;
            }
            return true;
        }
    }
    zv_media_assertf(false, "blob store: no free slot");
    return false;
}

mf_blob* blob_allocate(mf_blob_store* store, uint64_t handle, uint32_t length)
{
    auto* block = static_cast<uint8_t*>(
        media_block_alloc(store->allocator, unsigned(MF_BLOB_HEADER_SIZE + length)));
    if (block == nullptr) {
        return nullptr;
    }
    auto* blob = reinterpret_cast<mf_blob*>(block);
    memset(block, 0, MF_BLOB_HEADER_SIZE);
    blob->handle = handle;
    blob->reference_count = 1;
    blob->data = block + MF_BLOB_HEADER_SIZE;
    blob->data_size = length;
    return blob;
}

} // namespace

void mf_blob_init(media_environment* environment)
{
    int expected = 0;
    if (g_blobStarted.compare_exchange_strong(expected, 1)) {
        if (environment == nullptr) {
            ensure_media_environment(&environment);
        }
        auto* store = new mf_blob_store();
        memset(static_cast<void*>(store), 0, sizeof *store);
        store->environment = environment;
        store->allocator =
            media_block_allocator_create(environment->allocator, "blob block allocator", 4, 0);
        platform_spin_lock_init(&store->lock);
        g_blobStore.store(store, std::memory_order_release);
        g_blobReady.store(true, std::memory_order_release);
        return;
    }
    while (!g_blobReady.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void mf_blob_create(uint64_t handle, const uint8_t* data, uint32_t length, blob_format fmt)
{
    mf_blob_store* store = blob_store();
    if (store == nullptr) {
        return;
    }
    mf_blob* blob = blob_allocate(store, handle, length);
    if (blob == nullptr) {
        zv_media_logf(3, 3, "Could not allocate blob %L64u %d\n", handle, int(length));
        return;
    }
    blob->fmt = fmt;
    if (length > 0) {
        memcpy(blob->data, data, length);
    }
    platform_spin_lock(&store->lock);
    bool registered = blob_register(store, blob);
    platform_spin_unlock(&store->lock);
    if (!registered) {
        media_block_free(store->allocator, blob);
    }
}

bool mf_blob_set_argb_data(uint64_t handle, int width, int height, int stride)
{
    mf_blob* blob = mf_blob_lookup(handle);
    if (blob == nullptr) {
        return false;
    }
    // Rows are read stride pixels apart: the data must hold every row at that stride.
    if (blob->fmt != BLOB_FORMAT_IMAGE_ARGB || blob->image.surf != nullptr || width <= 0 ||
        height <= 0 || width > 65535 || height > 65535 || stride < width ||
        uint64_t(stride) * uint64_t(height) * 4 > blob->data_size) {
        return false;
    }
    videosurface* rgb = videosurface_create_from_raw_rgb(
        width, height, reinterpret_cast<const unsigned int*>(blob->data), stride, true, nullptr,
        nullptr);
    if (rgb == nullptr) {
        return false;
    }
    rgb->metadata.flags |= 2;
    videosurface* yuv = videosurface_convert(rgb, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    videosurface_destroy(rgb);
    if (yuv == nullptr) {
        return false;
    }
    blob->image.surf = yuv;
    blob->image.width = uint16_t(width);
    blob->image.height = uint16_t(height);
    blob->image.stride = uint32_t(stride);
    return true;
}

void mf_blob_set_wav_data(uint64_t handle)
{
    mf_blob* blob = mf_blob_lookup(handle);
    if (blob == nullptr || blob->fmt != BLOB_FORMAT_AUDIO_WAV) {
        return;
    }
    wav_file_info info;
    wav_file_parse(blob->data, int(blob->data_size), &info);
    if (info.error != 0 || !info.valid) {
        zv_media_logf(6, 2, "Could not parse WAV blob error %d\n", int(info.error));
        blob->audio.samples = nullptr;
        blob->audio.sample_count = 0;
        blob->audio.channels = 0;
        blob->audio.sample_rate = 0;
        return;
    }
    blob->audio.samples = reinterpret_cast<const int16_t*>(info.data);
    blob->audio.sample_count = info.data_length / 2;
    blob->audio.channels = info.channels;
    blob->audio.sample_rate = info.sample_rate;
}

void mf_blob_set_pcm16_data(uint64_t handle, int sample_rate, int channels)
{
    mf_blob* blob = mf_blob_lookup(handle);
    if (blob == nullptr || blob->fmt != BLOB_FORMAT_AUDIO_PCM16) {
        return;
    }
    blob->audio.samples = reinterpret_cast<const int16_t*>(blob->data);
    blob->audio.sample_count = blob->data_size / 2;
    blob->audio.sample_rate = uint32_t(sample_rate);
    blob->audio.channels = uint16_t(channels);
}

void mf_blob_create_wav(uint64_t handle, int sample_rate, const int16_t* samples, int count)
{
    if (count <= 0) {
        return;
    }
    uint32_t data_bytes = uint32_t(count) * 2;
    std::vector<uint8_t> image(44 + data_bytes);
    uint8_t* p = image.data();
    auto put32 = [](uint8_t* at, uint32_t v) {
        for (int i = 0; i < 4; i++) {
            at[i] = uint8_t(v >> (8 * i));
        }
    };
    auto put16 = [](uint8_t* at, uint16_t v) {
        at[0] = uint8_t(v);
        at[1] = uint8_t(v >> 8);
    };
    memcpy(p, "RIFF", 4);
    put32(p + 4, 36 + data_bytes);
    memcpy(p + 8, "WAVE", 4);
    memcpy(p + 12, "fmt ", 4);
    put32(p + 16, 16);
    put16(p + 20, 1);
    put16(p + 22, 1);
    put32(p + 24, uint32_t(sample_rate));
    put32(p + 28, uint32_t(sample_rate) * 2);
    put16(p + 32, 2);
    put16(p + 34, 16);
    memcpy(p + 36, "data", 4);
    put32(p + 40, data_bytes);
    for (int i = 0; i < count; i++) {
        put16(p + 44 + 2 * i, uint16_t(samples[i]));
    }
    mf_blob_create(handle, image.data(), uint32_t(image.size()), BLOB_FORMAT_AUDIO_WAV);
    mf_blob_set_wav_data(handle);
}

void mf_blob_copy(uint64_t source, uint64_t handle)
{
    mf_blob_store* store = blob_store();
    if (store == nullptr || !mf_blob_try_reference(source)) {
        return;
    }
    mf_blob* copy = blob_allocate(store, handle, 0);
    if (copy == nullptr) {
        zv_media_logf(3, 3, "Could not allocate blob %L64u %d\n", handle, 0);
        mf_blob_destroy(source);
        return;
    }
    copy->data = nullptr;
    copy->source_handle = source;
    copy->fmt = BLOB_FORMAT_NONE;
    platform_spin_lock(&store->lock);
    bool registered = blob_register(store, copy);
    platform_spin_unlock(&store->lock);
    if (!registered) {
        media_block_free(store->allocator, copy);
        mf_blob_destroy(source);
    }
}

void mf_blob_destroy(uint64_t handle)
{
    mf_blob_store* store = blob_store();
    if (store == nullptr) {
        return;
    }
    for (;;) {
        platform_spin_lock(&store->lock);
        int slot = blob_find_slot(store, handle);
        mf_blob* blob = slot < 0 ? nullptr : store->slots[slot].blob;
        if (blob == nullptr) {
            platform_spin_unlock(&store->lock);
            return;
        }
        zv_media_assertf(blob->reference_count > 0, "blob %L64u has no reference", handle);
        if (--blob->reference_count > 0) {
            platform_spin_unlock(&store->lock);
            return;
        }
        uint64_t source = blob->source_handle;
        videosurface* surface = blob->fmt == BLOB_FORMAT_IMAGE_ARGB ? blob->image.surf : nullptr;
        store->slots[slot].handle = 0;
        store->slots[slot].blob = nullptr;
        zv_media_assertf(store->num_blob > 0, "blob count");
        store->num_blob--;
        platform_spin_unlock(&store->lock);
        media_block_free(store->allocator, blob);
        if (surface != nullptr) {
            videosurface_destroy(surface);
        }
        if (source == 0) {
            return;
        }
        handle = source;
    }
}

void mf_blob_reference(uint64_t handle)
{
    bool referenced = mf_blob_try_reference(handle);
    zv_media_assertf(referenced, "mf_blob_reference: no blob %L64u", handle);
}

bool mf_blob_try_reference(uint64_t handle)
{
    mf_blob_store* store = blob_store();
    if (store == nullptr) {
        return false;
    }
    platform_spin_lock(&store->lock);
    mf_blob* blob = blob_lookup_locked(store, handle);
    bool found = blob != nullptr && blob->reference_count > 0;
    if (found) {
        blob->reference_count++;
    }
    platform_spin_unlock(&store->lock);
    return found;
}

mf_blob* mf_blob_lookup(uint64_t handle)
{
    mf_blob_store* store = blob_store();
    if (store == nullptr) {
        return nullptr;
    }
    platform_spin_lock(&store->lock);
    mf_blob* blob = blob_lookup_locked(store, handle);
    platform_spin_unlock(&store->lock);
    return blob;
}

mf_blob* mf_blob_lookup_original(uint64_t handle)
{
    mf_blob_store* store = blob_store();
    if (store == nullptr) {
        return nullptr;
    }
    platform_spin_lock(&store->lock);
    mf_blob* blob = blob_lookup_locked(store, handle);
    // A chain is at most as long as the table (each link is a registered blob).
    for (int n = 0; blob != nullptr && blob->source_handle != 0 && n < MAX_BLOB; n++) {
        blob = blob_lookup_locked(store, blob->source_handle);
    }
    if (blob != nullptr && blob->source_handle != 0) {
        blob = nullptr;
    }
    platform_spin_unlock(&store->lock);
    return blob;
}

videosurface* mf_blob_get_videosurface(uint64_t handle)
{
    mf_blob_store* store = blob_store();
    if (store == nullptr) {
        return nullptr;
    }
    videosurface* surface = nullptr;
    platform_spin_lock(&store->lock);
    mf_blob* blob = blob_lookup_locked(store, handle);
    for (int n = 0; blob != nullptr && blob->source_handle != 0 && n < MAX_BLOB; n++) {
        blob = blob_lookup_locked(store, blob->source_handle);
    }
    if (blob != nullptr && blob->fmt == BLOB_FORMAT_IMAGE_ARGB && blob->image.surf != nullptr) {
        surface = videosurface_reference(blob->image.surf);
    }
    platform_spin_unlock(&store->lock);
    return surface;
}

uint32_t mf_get_num_blobs()
{
    mf_blob_store* store = blob_store();
    return store == nullptr ? 0 : store->num_blob;
}

uint32_t mf_get_max_blobs()
{
    mf_blob_store* store = blob_store();
    return store == nullptr ? 0 : store->max_num_blob;
}

uint32_t mf_get_blob_creation_failures()
{
    mf_blob_store* store = blob_store();
    return store == nullptr ? 0 : store->creation_failures;
}
