// The in-process pipe transport and the pipe frame formats.
#include "media/media_framework/mf_pipe_shared_mem.h"

#include "common/text_utils/zv_printf.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/mf_pipe_source.h"
#include "media/media_framework/mf_wire.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils_draw.h"
#include "platform/spin_lock/spin_lock.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

const char* const mf_pipe_type = "shared_mem";

namespace {

struct mf_pipe_transport
{
    std::atomic<mf_pipe_rx_fn> meta_rx{nullptr};
    std::atomic<mf_pipe_rx_fn> surface_rx{nullptr};
    PlatformSpinLock lock = PLATFORM_SPIN_LOCK_INIT;
    std::atomic<bool> checksumming{false};
};

mf_pipe_transport g_pipeTransport;

} // namespace

void mf_pipe_lowlevel_init(mf_pipe_rx_fn meta_rx, mf_pipe_rx_fn surface_rx)
{
    g_pipeTransport.meta_rx.store(meta_rx);
    g_pipeTransport.surface_rx.store(surface_rx);
    platform_spin_lock_init(&g_pipeTransport.lock);
}

bool mf_pipe_meta_tx(const uint64_t* destinations, int count, uint64_t source_instance,
                     uint64_t pipe_handle, const void* frame, uint32_t length, uint32_t* bytes)
{
    mf_pipe_rx_fn rx = g_pipeTransport.meta_rx.load();
    platform_spin_lock(&g_pipeTransport.lock);
    for (int i = 0; i < count && rx != nullptr; i++) {
        rx(destinations[i], source_instance, pipe_handle, frame, length);
    }
    platform_spin_unlock(&g_pipeTransport.lock);
    *bytes = uint32_t(count) * length;
    return true;
}

bool mf_pipe_surface_tx(const uint64_t* destinations, int count, uint64_t source_instance,
                        uint64_t pipe_handle, const void* plane, uint32_t row_length, uint32_t rows,
                        uint32_t stride, uint32_t* bytes)
{
    size_t size = size_t(row_length) * rows;
    uint8_t* buf = static_cast<uint8_t*>(malloc(size != 0 ? size : 1));
    zv_media_assertf(buf != nullptr, "buf != NULL");
    const uint8_t* from = static_cast<const uint8_t*>(plane);
    for (uint32_t r = 0; r < rows; r++) {
        memcpy(buf + size_t(r) * row_length, from + size_t(r) * stride, row_length);
    }
    mf_pipe_rx_fn rx = g_pipeTransport.surface_rx.load();
    platform_spin_lock(&g_pipeTransport.lock);
    for (int i = 0; i < count && rx != nullptr; i++) {
        rx(destinations[i], source_instance, pipe_handle, buf, uint32_t(size));
    }
    platform_spin_unlock(&g_pipeTransport.lock);
    free(buf);
    *bytes = uint32_t(size) * uint32_t(count);
    return true;
}

bool mf_pipe_backchannel_tx(uint64_t destination_key, uint64_t source_instance,
                            uint64_t pipe_handle, const mf_pipe_backchannel_data* record)
{
    mf_pipe_source_backchannel_rx(source_instance, pipe_handle, destination_key, record);
    return true;
}

void mf_pipe_lowlevel_poll(unsigned) {}

void mf_pipe_enable_checksumming(bool on)
{
    zv_printf("%s mf_pipe checksumming\n", on ? "enabling" : "disabling");
    g_pipeTransport.checksumming.store(on);
}

bool mf_pipe_checksumming_enabled()
{
    return g_pipeTransport.checksumming.load();
}

uint32_t mf_pipe_meta_hash(const uint8_t* frame)
{
    alignas(4) uint8_t copy[MF_PIPE_META_LENGTH - 8];
    memcpy(copy, frame + 8, sizeof copy);
    return zv_media_util_block_hash(copy, int(sizeof copy));
}

void mf_pipe_meta_build(uint8_t frame[MF_PIPE_META_LENGTH], videosurface* surface, bool checksum)
{
    memset(frame, 0, MF_PIPE_META_LENGTH);
    mf_wire_put32(frame, MF_PIPE_META_MARKER);
    mf_wire_put16(frame + 8, uint32_t(surface->width));
    mf_wire_put16(frame + 10, uint32_t(surface->height));
    if (checksum) {
        mf_wire_put32(frame + 12, 1);
        mf_wire_put32(frame + 16, videosurface_checksum_full(surface, true));
    }
    size_t block = sizeof(surface->metadata) < MF_PIPE_META_BLOCK_LENGTH
                       ? sizeof(surface->metadata)
                       : MF_PIPE_META_BLOCK_LENGTH;
    memcpy(frame + MF_PIPE_META_BLOCK_OFFSET, &surface->metadata, block);
    mf_wire_put32(frame + 200, MF_PIPE_FORMAT_YUV420);
    mf_wire_put32(frame + 4, mf_pipe_meta_hash(frame));
}

mf_pipe_meta_fields mf_pipe_meta_read(const uint8_t* frame)
{
    mf_pipe_meta_fields f;
    f.marker = mf_wire_get32(frame);
    f.hash = mf_wire_get32(frame + 4);
    f.width = mf_wire_get16(frame + 8);
    f.height = mf_wire_get16(frame + 10);
    f.checksum_present = mf_wire_get32(frame + 12);
    f.checksum = mf_wire_get32(frame + 16);
    f.format = mf_wire_get32(frame + 200);
    return f;
}
