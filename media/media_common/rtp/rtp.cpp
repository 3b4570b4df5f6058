#include "media/media_common/rtp/rtp.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/memory_allocator/memory_allocator_provider.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/latency_trace/latency_trace.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

const unsigned RTP_FIRST_TRANSMIT_INDEX = 30;
// Bytes a pool packet offers behind its RTP data (SRTP tag, trailers, rewrites).
const int RTP_COPY_SLACK = 48;
const int RTP_HEADER_BYTES = 12;

zv_media_once g_rtpDefaultOnce;
std::atomic<rtp_context*> g_rtpDefault{nullptr};

inline uint16_t readBe16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t readBe32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline void writeBe32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

rtp_context* contextOrDefault(rtp_context* ctx)
{
    return ctx ? ctx : get_default_rtp_context();
}

void checkPacketMarker(rtp_packet* pkt)
{
    if (pkt->marker != RTP_PACKET_MARKER_ALIVE) {
        do_zv_media_assertf_fileline(0, __FILE__, __LINE__, "bad RTP marker %x", pkt->marker);
    }
}

// A pool packet able to hold capacity bytes at data, with every field zero but the common ones.
rtp_packet* allocPacket(rtp_context* ctx, int capacity)
{
    uint64_t before = ctx->packets_in_use.fetch_add(1);
    // The peak may lag under contention; relaxed accesses keep it tear-free.
    if (__atomic_load_n(&ctx->peak_packets_in_use, __ATOMIC_RELAXED) < before) {
        __atomic_store_n(&ctx->peak_packets_in_use, before, __ATOMIC_RELAXED);
    }
    unsigned bytes = static_cast<unsigned>(sizeof(rtp_packet) + RTP_PACKET_PREFIX_ROOM +
                                           (capacity > 0 ? capacity : 0));
    void* block = media_block_alloc(ctx->packet_pool, bytes);
    zv_media_assertf(block != nullptr, "%s", "pkt!=0");
    std::memset(block, 0, sizeof(rtp_packet));
    rtp_packet* pkt = new (block) rtp_packet;
    pkt->reference_count.store(1, std::memory_order_relaxed);
    pkt->marker = RTP_PACKET_MARKER_ALIVE;
    pkt->release = rtp_release_standard;
    pkt->owner = ctx;
    pkt->max_prefix_bytes = RTP_PACKET_PREFIX_ROOM;
    pkt->data = reinterpret_cast<uint8_t*>(block) + sizeof(rtp_packet) + RTP_PACKET_PREFIX_ROOM;
    pkt->capacity = capacity;
    return pkt;
}

void markInvalid(rtp_packet* pkt)
{
    pkt->flags = RTP_PACKET_PARSED | RTP_PACKET_INVALID;
    pkt->marker = RTP_PACKET_MARKER_ALIVE;
}

// The one-byte header elements of the packet's extension (RFC 5285 section 4.2): elements
// [start, end) of the extension body, or false when the packet has none.
bool rfc5285Body(rtp_packet* pkt, const uint8_t** body, int* size)
{
    rtp_packet_process_header(pkt, false);
    if (!(pkt->flags & RTP_PACKET_VALID) || (pkt->flags & RTP_PACKET_IS_FEC) ||
        pkt->extension_words == 0) {
        return false;
    }
    const uint8_t* ext = pkt->data + pkt->extension_offset;
    if (pkt->extension_offset + 4 > pkt->length || readBe16(ext) != RTP_RFC5285_ONE_BYTE_PROFILE) {
        return false;
    }
    // The parser has checked that the whole extension lies inside the packet.
    *body = ext + 4;
    *size = 4 * readBe16(ext + 2);
    return true;
}

// Finds the first element with the id: its data offset and size in the body, or -1. Padding
// bytes are skipped one at a time and id 15 ends the walk (RFC 5285 section 4.2); an element
// running past the body's end ends it too.
int rfc5285Find(const uint8_t* body, int body_size, int id, int* element_size)
{
    int pos = 0;
    while (pos < body_size) {
        uint8_t b = body[pos];
        if (b == 0) {
            ++pos;
            continue;
        }
        int element_id = b >> 4;
        if (element_id == 15) {
            return -1;
        }
        int size = (b & 0x0F) + 1;
        if (pos + 1 + size > body_size) {
            return -1;
        }
        if (element_id == id) {
            *element_size = size;
            return pos + 1;
        }
        pos += 1 + size;
    }
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Context

rtp_context* rtp_init(MemoryAllocator* allocator, media_clock* clock, const char* name)
{
    if (!allocator) {
        MemoryAllocatorProvider::initialise();
        allocator = MemoryAllocatorProviderBasic::Create(16);
    }
    void* memory = allocator->allocateDynamic(sizeof(rtp_context), name);
    zv_media_assertf(memory != nullptr, "%s", "ctx!=0");
    zv_media_assertf((reinterpret_cast<uintptr_t>(memory) & 7) == 0, "%s", "rtp context alignment");
    std::memset(memory, 0, sizeof(rtp_context));
    rtp_context* ctx = new (memory) rtp_context;
    ctx->allocator = allocator;
    ctx->packet_pool = media_block_allocator_create(allocator, "rtp packets", 16, 131072);
    media_environment_register_block_allocator(nullptr, ctx->packet_pool);
    ctx->clock = clock;
    ctx->next_transmit_index.store(RTP_FIRST_TRANSMIT_INDEX);
    platform_spin_lock_init(&ctx->pacing_scheduler_lock);
    platform_spin_lock_init(&ctx->pacing_hold_queue_lock);
    ctx->pacing_slot_clock = clock ? media_clock_90khz(clock) : 0;
    ctx->pacing_last_run = ctx->pacing_slot_clock;
    return ctx;
}

namespace {

// The default media environment builds its own context with rtp_init; it is handed over while
// the program starts, before anything media runs.
[[maybe_unused]] const bool g_environmentRtpInitSet =
    (media_environment_set_rtp_init(rtp_init), true);

} // namespace

rtp_context* get_default_rtp_context()
{
    rtp_context* ctx = g_rtpDefault.load(std::memory_order_acquire);
    if (ctx) {
        return ctx;
    }
    zv_media_once_run(&g_rtpDefaultOnce, [] {
        g_rtpDefault.store(rtp_init(nullptr, get_default_media_clock(), "default rtp context"),
                           std::memory_order_release);
    });
    return g_rtpDefault.load(std::memory_order_acquire);
}

media_clock* rtp_get_media_clock(rtp_context* ctx)
{
    return contextOrDefault(ctx)->clock;
}

unsigned long long rtp_90khz_clock(rtp_context* ctx)
{
    return media_clock_90khz(rtp_get_media_clock(ctx));
}

unsigned long long rtp_millisecond_clock(rtp_context* ctx)
{
    return media_clock_millisecond(rtp_get_media_clock(ctx));
}

unsigned long long rtp_microsecond_clock(rtp_context* ctx)
{
    return media_clock_microsecond(rtp_get_media_clock(ctx));
}

void rtp_stats(rtp_context* ctx, unsigned* in_use, unsigned* peak)
{
    ctx = contextOrDefault(ctx);
    if (in_use) {
        *in_use = static_cast<unsigned>(ctx->packets_in_use.load());
    }
    if (peak) {
        *peak = static_cast<unsigned>(__atomic_load_n(&ctx->peak_packets_in_use, __ATOMIC_RELAXED));
    }
}

void rtp_periodic_stuff(rtp_context* ctx)
{
    media_block_allocator_periodic_stuff(contextOrDefault(ctx)->packet_pool);
}

void rtp_release_standard(rtp_context* ctx, rtp_packet* pkt)
{
    zv_media_assertf(ctx != nullptr, "%s", "ctx!=0");
    ctx->packets_in_use.fetch_sub(1);
    pkt->~rtp_packet();
    media_block_free(ctx->packet_pool, pkt);
}

// ---------------------------------------------------------------------------------------------
// Creation

rtp_packet* rtp_packet_create(rtp_context* ctx, unsigned payload_type, bool marker,
                              unsigned sequence_number, unsigned timestamp, unsigned ssrc,
                              const void* payload, int payload_length)
{
    if (payload_length < 0) {
        payload_length = 0;
    }
    rtp_packet* pkt =
        allocPacket(contextOrDefault(ctx), payload_length + RTP_HEADER_BYTES + RTP_COPY_SLACK);
    uint8_t* d = pkt->data;
    d[0] = 0x80;
    d[1] = static_cast<uint8_t>((payload_type & 0x7F) | (marker ? 0x80 : 0));
    d[2] = static_cast<uint8_t>(sequence_number >> 8);
    d[3] = static_cast<uint8_t>(sequence_number);
    writeBe32(d + 4, timestamp);
    writeBe32(d + 8, ssrc);
    if (payload_length > 0) {
        std::memcpy(d + RTP_HEADER_BYTES, payload, payload_length);
    }
    pkt->length = payload_length + RTP_HEADER_BYTES;
    rtp_packet_process_header(pkt, false);
    pkt->x_timestamp = timestamp;
    return pkt;
}

rtp_packet* rtp_packet_create_copy(rtp_context* ctx, const void* bytes, int length,
                                   const char* name, bool keep_padding)
{
    (void)name;
    if (length < 0) {
        length = 0;
    }
    rtp_packet* pkt = allocPacket(contextOrDefault(ctx), length + RTP_COPY_SLACK);
    if (length > 0) {
        std::memcpy(pkt->data, bytes, length);
    }
    pkt->length = length;
    rtp_packet_process_header(pkt, keep_padding);
    pkt->x_timestamp = pkt->timestamp;
    return pkt;
}

rtp_packet* rtp_packet_create_copy(rtp_context* ctx, rtp_packet* src, const char* name)
{
    (void)name;
    int length = src->length > 0 ? src->length : 0;
    rtp_packet* pkt = allocPacket(contextOrDefault(ctx), length + RTP_COPY_SLACK);
    if (length > 0) {
        std::memcpy(pkt->data, src->data, length);
    }
    pkt->length = length;
    if (src->flags & RTP_PACKET_PARSED) {
        // The source's parse is reused: parsing the bytes again could take a FEC payload for a
        // second prefix.
        pkt->sequence_number = src->sequence_number;
        pkt->payload_type = src->payload_type;
        pkt->header_length = src->header_length;
        pkt->extension_words = src->extension_words;
        pkt->extension_offset = src->extension_offset;
        pkt->csrc_count = src->csrc_count;
        pkt->ssrc = src->ssrc;
        pkt->timestamp = src->timestamp;
    } else {
        rtp_packet_process_header(pkt, true);
    }
    zv_media_assertf(src->used_prefix_bytes <= pkt->max_prefix_bytes, "%s",
                     "pkt->used_prefix_bytes<=p2->max_prefix_bytes");
    if (src->used_prefix_bytes > 0) {
        std::memcpy(pkt->data - src->used_prefix_bytes, src->data - src->used_prefix_bytes,
                    src->used_prefix_bytes);
        pkt->used_prefix_bytes = src->used_prefix_bytes;
    }
    pkt->fec_mask = src->fec_mask;
    pkt->pacing_stream_id = src->pacing_stream_id;
    pkt->pacing_bandwidth = src->pacing_bandwidth;
    pkt->copied_value = src->copied_value;
    pkt->flags = src->flags;
    pkt->capture_time = src->capture_time;
    pkt->trailing_clear_bytes = src->trailing_clear_bytes;
    pkt->x_timestamp = src->timestamp;
    return pkt;
}

rtp_packet* rtp_packet_create_empty_packet(rtp_context* ctx, int size)
{
    return allocPacket(contextOrDefault(ctx), (size > 0 ? size : 0) + RTP_COPY_SLACK);
}

rtp_packet* rtp_packet_create_invalid_packet(rtp_context* ctx)
{
    rtp_packet* pkt = rtp_packet_create_empty_packet(ctx, 0);
    pkt->flags = RTP_PACKET_INVALID;
    return pkt;
}

void rtp_packet_placement_allocate(rtp_packet* pkt, void* buffer, int length)
{
    std::memset(static_cast<void*>(pkt), 0, sizeof(rtp_packet));
    new (pkt) rtp_packet;
    pkt->reference_count.store(1, std::memory_order_relaxed);
    pkt->marker = RTP_PACKET_MARKER_ALIVE;
    pkt->data = static_cast<uint8_t*>(buffer);
    pkt->length = length;
    pkt->capacity = length;
    rtp_packet_process_header(pkt, false);
    pkt->x_timestamp = pkt->timestamp;
}

// ---------------------------------------------------------------------------------------------
// References

rtp_packet* rtp_packet_reference(rtp_packet* pkt)
{
    if (!pkt) {
        return nullptr;
    }
    checkPacketMarker(pkt);
    int32_t old = pkt->reference_count.fetch_add(1);
    if (old < 0) {
        do_zv_media_assertf_fileline(0, __FILE__, __LINE__, "bad RTP packet reference count %d",
                                     old);
    }
    return pkt;
}

void rtp_packet_destroy(rtp_packet* pkt)
{
    if (!pkt) {
        return;
    }
    checkPacketMarker(pkt);
    // A holder of the only reference shares the packet with no one, so nothing can change the
    // count meanwhile: a plain store spares the locked instruction on the way out of most
    // packets. The acquire orders the release after the other holders' last accesses.
    int32_t old = pkt->reference_count.load(std::memory_order_acquire);
    if (old == 1) {
        pkt->reference_count.store(0, std::memory_order_relaxed);
    } else {
        old = pkt->reference_count.fetch_sub(1);
    }
    if (old <= 0) {
        do_zv_media_assertf_fileline(0, __FILE__, __LINE__, "bad RTP packet reference count %d",
                                     old);
        return;
    }
    if (old != 1) {
        return;
    }
    if (pkt->tracer) {
        latency_trace_safe_destroy(&pkt->tracer);
    }
    if (pkt->release) {
        pkt->marker = RTP_PACKET_MARKER_DEAD;
        pkt->release(pkt->owner, pkt);
    }
}

void rtp_packet_safe_destroy(rtp_packet** pkt)
{
    if (pkt && *pkt) {
        rtp_packet_destroy(*pkt);
        *pkt = nullptr;
    }
}

void rtp_packet_validate(rtp_packet* pkt)
{
    checkPacketMarker(pkt);
    int32_t count = pkt->reference_count.load();
    if (count <= 0) {
        do_zv_media_assertf_fileline(0, __FILE__, __LINE__, "bad RTP ref count %d\n", count);
    }
}

// ---------------------------------------------------------------------------------------------
// Header fields and extensions

void rtp_packet_process_header(rtp_packet* pkt, bool keep_padding)
{
    if (!pkt || (pkt->flags & RTP_PACKET_PARSED)) {
        return;
    }
    zv_media_assertf(pkt->data != nullptr, "%s", "data!=0");
    uint8_t* d = pkt->data;
    if (pkt->length >= RTP_FEC_PREFIX_LENGTH + 1 && d[0] == RTP_FEC_PREFIX_BYTE) {
        zv_media_assertf(pkt->used_prefix_bytes == 0, "%s", "pkt->used_prefix_bytes==0");
        pkt->data += RTP_FEC_PREFIX_LENGTH;
        pkt->max_prefix_bytes = RTP_FEC_PREFIX_LENGTH;
        pkt->used_prefix_bytes = RTP_FEC_PREFIX_LENGTH;
        pkt->length -= RTP_FEC_PREFIX_LENGTH;
        pkt->capacity -= RTP_FEC_PREFIX_LENGTH;
        pkt->flags = RTP_PACKET_PARSED | RTP_PACKET_VALID | RTP_PACKET_IS_FEC;
        return;
    }
    if (pkt->length >= 1 && d[0] < 0x40) {
        pkt->flags = RTP_PACKET_PARSED | RTP_PACKET_VALID | RTP_PACKET_IS_FEC;
        return;
    }
    pkt->flags = 0;
    if (pkt->length < RTP_HEADER_BYTES || (d[0] >> 6) != 2) {
        markInvalid(pkt);
        return;
    }
    if ((d[0] & 0x20) && !keep_padding) {
        int pad = d[pkt->length - 1];
        if (pkt->length < pad + RTP_HEADER_BYTES) {
            markInvalid(pkt);
            return;
        }
        pkt->length -= pad;
        d[0] &= static_cast<uint8_t>(~0x20);
    }
    int csrc_count = d[0] & 0x0F;
    int header_length = RTP_HEADER_BYTES + 4 * csrc_count;
    if (pkt->length < header_length) {
        markInvalid(pkt);
        return;
    }
    pkt->csrc_count = static_cast<uint8_t>(csrc_count);
    pkt->payload_type = d[1] & 0x7F;
    pkt->sequence_number = readBe16(d + 2);
    pkt->timestamp = readBe32(d + 4);
    pkt->ssrc = readBe32(d + 8);
    pkt->extension_words = 0;
    if (d[0] & 0x10) {
        if (pkt->length < header_length + 4) {
            markInvalid(pkt);
            return;
        }
        int words = readBe16(d + header_length + 2);
        int total = header_length + 4 + 4 * words;
        // The header length is kept in 8 bits: a longer header cannot be described.
        if (pkt->length < total || total > 255) {
            markInvalid(pkt);
            return;
        }
        pkt->extension_offset = static_cast<uint8_t>(header_length);
        pkt->extension_words = static_cast<uint8_t>(words);
        header_length = total;
    }
    pkt->header_length = static_cast<uint8_t>(header_length);
    pkt->flags = RTP_PACKET_PARSED | RTP_PACKET_VALID |
                 ((d[1] & 0x80) ? static_cast<uint32_t>(RTP_PACKET_MARKER) : 0u);
}

void rtp_packet_rewrite_sequence_number(rtp_packet* pkt, unsigned sequence_number)
{
    if (pkt->length >= RTP_HEADER_BYTES) {
        pkt->data[2] = static_cast<uint8_t>(sequence_number >> 8);
        pkt->data[3] = static_cast<uint8_t>(sequence_number);
    }
}

void rtp_packet_rewrite_payload_type(rtp_packet* pkt, unsigned payload_type)
{
    if (pkt->length >= RTP_HEADER_BYTES) {
        pkt->payload_type = static_cast<uint8_t>(payload_type & 0x7F);
        pkt->data[1] = static_cast<uint8_t>((pkt->data[1] & 0x80) | (payload_type & 0x7F));
    }
}

int rtp_packet_get_csrc(rtp_packet* pkt, unsigned* out)
{
    rtp_packet_process_header(pkt, false);
    int count = pkt->csrc_count;
    if (count > 15 || pkt->length < RTP_HEADER_BYTES + 4 * count) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        out[i] = readBe32(pkt->data + RTP_HEADER_BYTES + 4 * i);
    }
    return count;
}

int rtp_packet_get_rfc5285(rtp_packet* pkt, int id, void* out, int out_size)
{
    const uint8_t* body;
    int body_size;
    if (!rfc5285Body(pkt, &body, &body_size)) {
        return 0;
    }
    int size = 0;
    int at = rfc5285Find(body, body_size, id, &size);
    if (at < 0 || size > out_size) {
        return 0;
    }
    std::memcpy(out, body + at, size);
    return size;
}

bool rtp_packet_rewrite_rfc5285(rtp_packet* pkt, int id, const void* data, int size)
{
    const uint8_t* body;
    int body_size;
    if (!rfc5285Body(pkt, &body, &body_size)) {
        return false;
    }
    int found_size = 0;
    int at = rfc5285Find(body, body_size, id, &found_size);
    if (at < 0) {
        return true;
    }
    if (found_size != size) {
        return false;
    }
    std::memcpy(const_cast<uint8_t*>(body) + at, data, size);
    return true;
}

void rtp_packet_latency_trace(rtp_packet* pkt, int point, unsigned value)
{
    if (pkt && pkt->tracer) {
        latency_trace(pkt->tracer, point, value);
    }
}

void dump_rtp_packet(rtp_packet* pkt, const char* label)
{
    if (!pkt) {
        printf("pkt [%s] NULL **********\n", label);
        return;
    }
    if ((pkt->flags & (RTP_PACKET_PARSED | RTP_PACKET_VALID)) !=
        (RTP_PACKET_PARSED | RTP_PACKET_VALID)) {
        printf("pkt [%s] BAD FLAGS %x **********\n", label, pkt->flags);
        return;
    }
    printf("===================================================================\n");
    printf("pkt [%s] len %d prefix %d %s\n", label, pkt->length, pkt->used_prefix_bytes,
           (pkt->flags & RTP_PACKET_IS_FEC) ? "FEC" : "");
    printf("\tprefix: ");
    for (int i = pkt->used_prefix_bytes; i > 0; --i) {
        printf("%2.2x ", pkt->data[-i]);
    }
    printf("\n\tdata: ");
    for (int i = 0; i < pkt->length && i < 32; ++i) {
        printf("%2.2x ", pkt->data[i]);
    }
    printf("\n");
}
