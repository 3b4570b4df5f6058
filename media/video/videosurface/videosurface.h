// The video surface: the reference-counted picture that every video stage hands on. A plain
// record from a block allocator, identified by two marker words, kept alive by strong and weak
// reference counts and released in two phases (pixel memory first, structure second). Besides
// pixels it carries metadata and attachments (hint map, pane layout, pane messages, latency
// trace).
//
// 1. videosurface_init(structure allocator, pixel allocator) once, or let the first call
//    initialise the module with a default allocator.
// 2. s = videosurface_create(fmt, width, height, flags): one strong reference; null when no
//    structure block is left or the picture is too large to allocate.
// 3. Hand it on with videosurface_reference; views (derived copies, crops, panes) share its
//    memory; scaled or converted versions are registered with videosurface_set_as_derivation
//    and found again with videosurface_find_version.
// 4. videosurface_destroy (or videosurface_safe_destroy) once per reference, from any thread.
// A writer must be the only holder. Misuse (broken markers, bad formats, bad windows) stops the
// process; being out of structure blocks gives null.
#pragma once

#include "media/video/videosurface/aspect_ratio.h"
#include "media/video/videosurface/region_of_interest.h"

#include <cstdint>

class MemoryAllocator;
struct mhint;
struct latency_trace;
struct layout_info;
struct zv_media_control_container;
struct media_clock;

enum videosurface_pixel_format_t : uint32_t {
    VIDEOSURFACE_PIXEL_FORMAT_NONE = 0,
    VIDEOSURFACE_PIXEL_FORMAT_YUV420 = 1,
    VIDEOSURFACE_PIXEL_FORMAT_RGB32 = 2,
    VIDEOSURFACE_PIXEL_FORMAT_YUV422 = 3,
    VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12 = 4,
    VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU = 5,
    VIDEOSURFACE_PIXEL_FORMAT_RGB24 = 6,
    VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE = 7,
    VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21 = 8,
    VIDEOSURFACE_PIXEL_FORMAT_JPEG = 9,
    VIDEOSURFACE_PIXEL_FORMAT_RAW = 10,
    VIDEOSURFACE_PIXEL_FORMAT_WRAPPED_PIXELBUFFER = 11,
    VIDEOSURFACE_PIXEL_FORMAT_RTP = 12,
    VIDEOSURFACE_PIXEL_FORMAT_UYVY = 13,
    VIDEOSURFACE_PIXEL_FORMAT_RGB565 = 14,
    VIDEOSURFACE_PIXEL_FORMAT_WHITEBOARD = 15
};

static const uint32_t VIDEOSURFACE_MARKER_VALUE = 0x9ab12398u;
static const uint32_t VIDEOSURFACE_MARKER_DEAD = 0xdeaddeadu;
static const int VIDEOSURFACE_MAX_DERIVEES = 16;
static const int VIDEOSURFACE_BORDER = 32;
static const int MAX_RTP_SURFACE_PACKETS = 256;
static const int MAX_DESTROY_SIZE = 24;

// videosurface_create flags.
static const unsigned VIDEOSURFACE_FLAG_ALPHA = 0x1;

// metadata.flags bits used here; other bits belong to their writers and are copied unchanged.
static const uint32_t VIDEOSURFACE_PAR_MADE_UP = 0x40;
static const uint32_t VIDEOSURFACE_LATENCY_TOLERANT = 0x80;
static const uint32_t VIDEOSURFACE_LIPSYNC_VALID = 0x400;
static const uint32_t VIDEOSURFACE_LIPSYNC_RETIMED = 0x800;
static const uint32_t VIDEOSURFACE_NO_PASSTHROUGH = 0x80000;
static const uint32_t VIDEOSURFACE_SOURCE_CREATION_TIME_SET = 0x100000;
static const uint32_t VIDEOSURFACE_SAMPLE_TIME_REPLACED = 0x200000;

// sflags: the top byte marks a sound record, the low bits the release state.
static const uint32_t SFLAG_OK = 0x5b000000u;
static const uint32_t SFLAG_OK_MASK = 0xff000000u;
static const uint32_t SFLAG_MEMORY_RELEASE_SCHEDULED = 0x01;
static const uint32_t SFLAG_MEMORY_RELEASE_STARTED = 0x04;
static const uint32_t SFLAG_MEMORY_RELEASE_FINISHED = 0x08;
static const uint32_t SFLAG_DESTROY_SCHEDULED = 0x10;
static const uint32_t SFLAG_INVALID_FOR_USE = 0x20;
static const uint32_t SFLAG_DEAD = 0xdead1234u;

// Plane bits of the synchronisation operations.
static const unsigned VIDEOSURFACE_SYNC_LUMA = 1;
static const unsigned VIDEOSURFACE_SYNC_CHROMA = 2;
static const unsigned VIDEOSURFACE_SYNC_ALPHA = 4;
static const unsigned VIDEOSURFACE_SYNC_ALL = 7;

// Reasons bit reported when no passthrough source was found and none was recorded.
static const uint32_t VIDEOSURFACE_PASSTHROUGH_REASON_NONE_FOUND = 0x40;

struct rtp_packet;

// The memory of an RTP surface.
struct videosurface_rtp_packets
{
    int32_t num_packets;
    rtp_packet* packets[MAX_RTP_SURFACE_PACKETS];
    uint32_t marker;
};

struct videosurface_metadata
{
    uint64_t sample_time;
    uint64_t source_creation_time;
    uint64_t ntp_time;
    uint64_t lipsync_ntp;
    uint64_t lipsync_uncompensated;
    uint32_t lipsync_rtp;
    uint32_t ssrc;
    uint32_t flags;
    uint32_t coded_bits;
    uint32_t history;
    uint16_t source_width;
    uint16_t source_height;
    uint32_t usage_info;
    uint32_t usage_info_extra;
    aspect_ratio source_par;
    uint32_t source_format_info;
    uint32_t choice_values[4];
    uint8_t choice_value_extra;
    uint8_t rpb_count;
    int16_t compose_offsets[6];
    aspect_ratio par;
    uint32_t compose_hint_value;
    uint8_t compose_hint;
    int16_t compose_extra[2];
    uint8_t compose_main_pane_flags[2];
    int16_t compose_main_pane[10];
    int32_t frame_number;
    region_of_interest roi;
};

struct videosurface
{
    videosurface_pixel_format_t fmt;
    int32_t width;
    int32_t height;
    uint32_t marker;
    uint32_t* rgb32;
    uint16_t* rgb565;
    int16_t stride_rgb;
    uint8_t* rgb24;
    int16_t stride_rgb24;
    uint8_t* yuv422;
    int16_t stride_yuv422;
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int16_t stride_y;
    int16_t stride_uv;
    uint8_t has_alpha;
    uint8_t* alpha;
    int16_t stride_alpha;
    uint8_t* uv;
    void* raw;
    int16_t border;
    void* mem;
    uint64_t passthrough;
    uint64_t passthrough_frame;
    uint8_t passthrough_flag;
    uint32_t passthrough_reasons;
    uint32_t passthrough_caps;
    mhint* mh;
    struct latency_trace* latency_trace;
    layout_info* layout;
    zv_media_control_container* pane_data;
    int32_t strong_reference_count;
    int32_t weak_reference_count;
    uint32_t sflags;
    int32_t op_count;
    uint32_t marker2;
    uint8_t asynchronous;
    uint8_t allow_derived;
    uint32_t checksum_state;
    uint32_t checksum;
    // Written by the producer of an asynchronous surface, read without the lock (atomically).
    volatile int32_t rows_written_luma;
    volatile int32_t rows_written_chroma;
    volatile int32_t rows_written_alpha;
    videosurface_metadata metadata;
    void* release_context;
    void (*release_callback)(void* context);
    videosurface* shared_derived_from;
    videosurface* derived_from;
    videosurface* derivees[VIDEOSURFACE_MAX_DERIVEES];
};

struct videosurface_stats
{
    uint32_t surfaces_in_use;
    uint32_t max_surfaces_in_use;
    uint64_t memory_in_use;
    uint64_t max_memory_in_use;
    uint32_t gpu_surfaces_in_use;
    uint32_t gpu_max_surfaces_in_use;
    uint64_t gpu_memory_in_use;
    uint64_t gpu_max_memory_in_use;
};

// ---------------------------------------------------------------------------------------------
// Module

// Once per process; a second call returns at once. The structure allocator also goes to
// layout_init.
void videosurface_init(MemoryAllocator* structure_allocator, MemoryAllocator* pixel_allocator);
// Initialises the module with a default allocator on first use.
void videosurface_ensure_init();
void videosurface_get_stats(videosurface_stats* stats);
// Housekeeping for the media engine's periodic tick.
void videosurface_periodic_stuff();
void videosurface_dump(videosurface* s, const char* reason);
// "YUV420" ... "WHITEBOARD"; "unknown" above 15.
const char* videosurface_pixel_format_name(videosurface_pixel_format_t fmt);
// The next history value; the label does not enter it.
unsigned videosurface_history_hash(unsigned history, unsigned value, const char* label);

// ---------------------------------------------------------------------------------------------
// Creation and validation

videosurface* videosurface_create(videosurface_pixel_format_t fmt, int width, int height,
                                  unsigned flags);
// Fatal on an inconsistent surface.
void videosurface_validate(videosurface* s);
// WHITEBOARD: always; otherwise positive sizes, at most 4096 (RAW: any size whose block the
// pixel allocator can serve), even for formats of alignment factor 2.
bool videosurface_validate_dimensions(videosurface_pixel_format_t fmt, int width, int height);
int videosurface_get_position_alignment_factor(videosurface_pixel_format_t fmt);
int videosurface_get_position_alignment_factor(const videosurface* s);
// The pixel block size videosurface_create asks for (0 for formats without pixel memory), in
// 64 bits; VIDEOSURFACE_BLOCK_TOO_LARGE for sizes the pixel allocator cannot serve.
uint64_t videosurface_block_size(videosurface_pixel_format_t fmt, int width, int height,
                                 unsigned flags);
static const uint64_t VIDEOSURFACE_BLOCK_TOO_LARGE = ~uint64_t(0);

inline bool videosurface_has_alpha(const videosurface* s)
{
    return s->has_alpha != 0;
}

// ---------------------------------------------------------------------------------------------
// References and release

// One more strong reference; s must be live and usable.
videosurface* videosurface_reference(videosurface* s);
// Drops one strong reference and releases what is no longer held.
void videosurface_destroy(videosurface* s);
// Nothing for null or a pointer to null; must_be_last asserts that this is the only reference.
void videosurface_safe_destroy(videosurface** s, bool must_be_last);
bool videosurface_has_only_one_reference(videosurface* s);
// At most once per surface; the callback runs once, just before the structure is freed,
// outside the surface lock, on the thread that frees it.
void videosurface_set_release_callback(videosurface* s, void* context,
                                       void (*callback)(void* context));

// ---------------------------------------------------------------------------------------------
// Views: derived copies share the owner's memory and hold one strong reference on the owner.

videosurface* videosurface_derived_copy(videosurface* s);
// Fatal on a bad window; the whole surface gives s with one more reference.
videosurface* videosurface_crop(videosurface* s, int x, int y, int w, int h);
// Clips and aligns the window; null when nothing is left (or for NV12_GPU).
videosurface* videosurface_safe_crop(videosurface* s, int x, int y, int w, int h);
// The pane of the surface's layout with this uid, or null; flags receives the pane's flags.
videosurface* videosurface_extract_pane(videosurface* s, unsigned uid, unsigned* flags);

// ---------------------------------------------------------------------------------------------
// Derived versions: other sizes or formats of the same picture, one level below their root.

void videosurface_set_as_derivation(videosurface* v, videosurface* o);
// One new strong reference, or null.
videosurface* videosurface_find_version(videosurface* s, int width, int height,
                                        videosurface_pixel_format_t fmt);
void videosurface_disallow_derived_surfaces(videosurface* s);

// ---------------------------------------------------------------------------------------------
// Metadata

void videosurface_propagate_metadata(videosurface* from, videosurface* to);
void videosurface_propagate_passthrough_id(videosurface* from, videosurface* to, bool allow_flag);
void videosurface_propagate_pane_data(videosurface* from, videosurface* to);
void videosurface_propagate_latency_tracer(videosurface* from, videosurface* to);
void videosurface_latency_trace(videosurface* s, unsigned point, unsigned value);
// The passthrough handle found on the surface or what it was made from, or 0.
uint64_t videosurface_get_passthrough_id(videosurface* s, uint64_t* frame, uint8_t* flag,
                                         uint32_t* reasons);
void videosurface_set_passthrough_id(videosurface* s, uint64_t handle, uint64_t frame, bool flag,
                                     uint32_t reasons);
void videosurface_set_source_creation_time(videosurface* s, media_clock* clock);
void videosurface_set_source_creation_time(videosurface* s, uint64_t time_90khz);
void videosurface_set_as_original(videosurface* s);

// ---------------------------------------------------------------------------------------------
// Asynchronous planes

void videosurface_set_asynchronous(videosurface* s);
void videosurface_set_finished(videosurface* s, unsigned planes);
// Returns once the owner's requested planes are written; null returns at once.
void videosurface_sync(videosurface* s, unsigned planes);
// Runs other work-queue jobs while it waits.
void videosurface_sync_wait(videosurface* s, unsigned planes);
void videosurface_sync_wait_luma(videosurface* s);
void videosurface_sync_wait_chroma(videosurface* s);
void videosurface_sync_wait_alpha(videosurface* s);
bool videosurface_check_sync(videosurface* s, unsigned planes);
void videosurface_check_unwritten(videosurface* s);

// ---------------------------------------------------------------------------------------------
// Borders, edge extension and macroblock reads. No lock: the caller holds the surface and is
// its only writer.

void videosurface_pad(videosurface* s, int first_row, int rows);
void videosurface_pad(videosurface* s);
void videosurface_extend_right_bottom_16(videosurface* s);
void videosurface_get_extended_mb_luma(videosurface* s, int mb_x, int mb_y, uint8_t* luma);
void videosurface_get_extended_mb_chroma(videosurface* s, int mb_x, int mb_y, uint8_t* chroma);
void videosurface_get_extended_mb(videosurface* s, int mb_x, int mb_y, uint8_t* luma,
                                  uint8_t* chroma);
