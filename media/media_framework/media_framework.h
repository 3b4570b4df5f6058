// The media framework: one instance holds up to 4096 media objects, runs them on a fixed pool
// of worker threads and talks to its client through two callbacks.
//
// 1. Register the object kinds (mf_register_object, mf_object.h), then mf_init(allocator,
//    status, data, tag). The instance handle reaches the client in the "Register" status
//    (object 0); every other entry names the instance by that handle.
// 2. Received packets go in with mf_data; objects' texts come back through the status callback
//    and their outgoing bytes through the data callback, naming a channel. Both callbacks are
//    called from several threads at once.
// 3. There is no shutdown: an instance lives until the process ends. A fire status stops the
//    workers of every instance.
#pragma once

#include <cstdint>

class MemoryAllocator;
struct media_clock;
struct media_environment;
struct mf_global_context_t;
struct mf_object_t;
struct rtp_context;
struct audioframe_context;
struct media_block_allocator;
struct rtp_packet;
struct simple_network_emulator;
struct layout_info;
typedef void zv_font_job_queue_t;

static const int MAX_MEDIA_FRAMEWORK_INSTANCES = 8;
static const uint64_t MF_HANDLE_MAGIC = 0xBEEF;

enum mf_status_t : int {
    MF_STATUS_FIRE = 0,
    MF_STATUS_REGISTER = 1,
    MF_STATUS_INFO = 2,
    MF_STATUS_ERROR = 3,
    MF_STATUS_PLEA = 4,
    MF_STATUS_REPORT = 5,
    MF_STATUS_TRACE = 6,
    MF_STATUS_ASYNC_TIME = 7
};

// object is 0 for texts of the instance itself.
typedef void (*mf_status_callback_t)(uint64_t instance, uint64_t object, mf_status_t kind,
                                     const char* text);
typedef void (*mf_data_callback_t)(uint64_t instance, uint64_t object, const char* channel,
                                   uint8_t* data, unsigned length);

// ---------------------------------------------------------------------------------------------
// Process-wide settings

// Workers per instance; 0 means one per hardware thread. Set before mf_init.
extern int mf_force_num_threads;
void mf_set_debug_file_path(const char* path, const char* company);
int mf_get_sequential_keepalive_failures_before_exit();
void mf_set_sequential_keepalive_failures_before_exit(int failures);

// ---------------------------------------------------------------------------------------------
// Instances

// Failures reach the status callback as a fire status.
void mf_init(MemoryAllocator* allocator, mf_status_callback_t status, mf_data_callback_t data,
             const char* tag);
// A bad handle stops the process.
mf_global_context_t* mf_get_global_context(uint64_t instance);
// The instance of a handle of this process, or null: for handles that come from outside.
mf_global_context_t* mf_find_global_context(uint64_t instance);
bool mf_check_handle(uint64_t instance);
uint64_t mf_get_handle(mf_global_context_t* mf);

void* mf_malloc(mf_global_context_t* mf, unsigned size, const char* tag);
void mf_free(mf_global_context_t* mf, void* p);
void* mf_message_malloc(mf_global_context_t* mf, unsigned size);
void mf_message_free(mf_global_context_t* mf, void* p);
void mf_sleep(mf_global_context_t* mf, unsigned milliseconds);

float mf_get_available_cpu(mf_global_context_t* mf);
float mf_get_available_cpu_filtered_low(mf_global_context_t* mf);
float mf_get_total_cpu(mf_global_context_t* mf);

MemoryAllocator* mf_get_memory_allocator(mf_global_context_t* mf);
rtp_context* mf_get_rtp_context(mf_global_context_t* mf);
audioframe_context* mf_get_audioframe_context(mf_global_context_t* mf);
media_block_allocator* mf_get_media_block_allocator(mf_global_context_t* mf);
media_environment* mf_get_media_environment(mf_global_context_t* mf);
media_clock* mf_get_media_clock(mf_global_context_t* mf);
zv_font_job_queue_t* mf_get_font_job_queue(mf_global_context_t* mf);
uint32_t* get_object_periodic_run_filter(mf_global_context_t* mf);
uint32_t* get_object_rerun_filter(mf_global_context_t* mf);

unsigned long long mf_90khz_clock(mf_global_context_t* mf);
unsigned long long mf_90khz_clock(mf_object_t* object);
unsigned long long mf_millisecond_clock(mf_global_context_t* mf);
unsigned long long mf_native_clock_value(mf_global_context_t* mf);
unsigned long long mf_native_clock_frequency(mf_global_context_t* mf);
unsigned long long mf_high_resolution_real_time_clock(mf_global_context_t* mf);
unsigned long long mf_high_resolution_real_time_clock_frequency(mf_global_context_t* mf);

// ---------------------------------------------------------------------------------------------
// Status texts (each cut to its buffer; nothing is sent without a status callback)

void mf_infof(mf_global_context_t* mf, uint64_t object, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void mf_errorf(mf_global_context_t* mf, uint64_t object, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void mf_tracef(mf_global_context_t* mf, uint64_t object, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void mf_send_plea(mf_global_context_t* mf, uint64_t object, const char* text);
void mf_send_pleaf(mf_global_context_t* mf, uint64_t object, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void mf_send_report(mf_global_context_t* mf, uint64_t object, const char* text);
void mf_send_reportf(mf_global_context_t* mf, uint64_t object, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// instance is an mf_global_context_t*: kinds hand this to their nodes as a trace function.
void mf_trace(void* instance, uint64_t object, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Sends a fire status, then stops the workers of every instance.
void mf_catch_fire(mf_global_context_t* mf, uint64_t object, const char* text);
void mf_catch_fire(mf_status_callback_t status, const char* text);
// True once a fire status was sent.
bool mf_is_down();

// ---------------------------------------------------------------------------------------------
// Outgoing data (on the calling thread, except RTP, which leaves through transmit pacing)

void mf_dispatch_rtp(mf_global_context_t* mf, uint64_t object, rtp_packet* packet);
void mf_dispatch_layout_info(mf_global_context_t* mf, uint64_t object, layout_info* info);
void mf_dispatch_lipsync_data(mf_global_context_t* mf, uint64_t object, uint8_t* data,
                              unsigned length);
void mf_dispatch_lipsync_data(mf_global_context_t* mf, uint64_t object, uint8_t* data,
                              unsigned length, int unused);
void mf_dispatch_application_data(mf_global_context_t* mf, uint64_t object, uint8_t* data,
                                  unsigned length);
void mf_dispatch_rdp_data(mf_global_context_t* mf, uint64_t object, uint8_t* data, unsigned length);
void mf_dispatch_snapshot(mf_global_context_t* mf, uint64_t object, uint8_t* data, unsigned length);
void mf_send_zv_media_control(mf_global_context_t* mf, uint64_t object, uint32_t ssrc,
                              uint8_t* data, unsigned length);

// ---------------------------------------------------------------------------------------------
// Incoming data and diagnostics

// The client's receive threads: rtp true for RTP/RTCP packets.
void mf_data(uint64_t instance, uint64_t object, const uint8_t* data, unsigned length, bool rtp);
void mf_dump_debug(mf_global_context_t* mf);
void mf_dump_debug(uint64_t instance);
void mf_dump_debug_lines(uint64_t instance, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void mf_enable_rx_network_emulator(uint64_t instance, bool on);
simple_network_emulator* mf_get_rx_ne(uint64_t instance);
void mf_enable_tx_network_emulator(uint64_t instance, bool on);
simple_network_emulator* mf_get_tx_ne(uint64_t instance);
void mf_video_encoder_report_load(mf_global_context_t* mf, unsigned load);
