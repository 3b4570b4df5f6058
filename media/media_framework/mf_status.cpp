// Status texts, the framework's own reports, outgoing data channels and incoming data.
#include "common/memory_allocator/memory_allocator.h"
#include "common/zv_media_log/zv_media_log.h"
#include "media/audio/audio_codec/audio_codec.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_diagnostics/media_diagnostics.h"
#include "media/media_common/misc/simple_network_emulator.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/media_framework/mf_blob.h"
#include "media/media_framework/mf_internal.h"
#include "media/media_framework/mf_pipe_sink.h"
#include "media/media_framework/mf_pipe_source.h"
#include "media/video/graph/graph.h"
#include "media/video/include/video_codecs.h"
#include "media/video/include/video_encoder.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<bool> g_mfDown{false};
// The error rate limit of the media log: one line a second with the count in between.
std::atomic<uint64_t> g_mfLastErrorLine{0};
std::atomic<bool> g_mfErrorLineWritten{false};
std::atomic<int> g_mfErrorsSinceLine{0};

const unsigned MF_SHORT_TEXT = 256;
const unsigned MF_DEBUG_LINES_TEXT = 2048;
const unsigned MF_DEBUG_LINES_MAX = 100;
const unsigned MF_MAX_APPLICATION_DATA = 250;
const unsigned MF_MAX_MESSAGE_LENGTH = 0x10000000;
const unsigned MF_MAX_MEDIA_CONTROL_LENGTH = 1150;
const int MF_LAYOUT_INFO_BYTES = 512;

void mf_count_error(mf_global_context_t* mf, const char* text)
{
    g_mfErrorsSinceLine.fetch_add(1);
    uint64_t now = media_clock_millisecond(mf->clock);
    uint64_t last = g_mfLastErrorLine.load();
    bool first = !g_mfErrorLineWritten.load();
    if (!first && now - last <= 1000) {
        return;
    }
    if (!g_mfLastErrorLine.compare_exchange_strong(last, now)) {
        return; // another thread writes this second's line
    }
    g_mfErrorLineWritten.store(true);
    int count = g_mfErrorsSinceLine.exchange(0);
    zv_media_logf(ZV_MEDIA_LOG_MF, ZV_MEDIA_LOG_LEVEL_ERROR, "mf sad (%d): %s\n", count, text);
}

void mf_send_data(mf_global_context_t* mf, uint64_t object, const char* channel, uint8_t* data,
                  unsigned length)
{
    if (mf->data_callback != nullptr) {
        mf->data_callback(mf->handle, object, channel, data, length);
    }
}

void mf_rx_emulator_deliver(void* context, unsigned char* packet, int length, unsigned char* extra,
                            int extra_length)
{
    auto* mf = static_cast<mf_global_context_t*>(context);
    zv_media_assertf(extra_length == 8, "mf rx emulator metadata %d", extra_length);
    uint64_t handle;
    memcpy(&handle, extra, 8);
    mf_object_t* object = mf_find_object(mf, handle);
    if (object == nullptr) {
        mf_tracef(mf, 0, "Unknown Object handle %llx was sent data.\n", (unsigned long long)handle);
        return;
    }
    mf_object_post_data(mf, object, packet, unsigned(length), true);
}

void mf_append_cpu(mf_global_context_t* mf, char* text, unsigned* used)
{
    const struct zv_cpu_info& cpu = mf->cpu_usage.cpu_info;
    *used += zv_text_append(
        text + *used, MF_REPORT_LENGTH - *used,
        "\nCpu %s\nCpuProcessors %d\nCpuThreads %d\nCpuFrequency %d"
        "\nCpuRating %d\nCpuFeatures %s\nCpuVirtualized %s",
        cpu.id_text ? cpu.id_text : "", cpu.physical_cores, cpu.logical_processors, cpu.mhz,
        int(cpu.score), cpu.feature_text ? cpu.feature_text : "", cpu.virtualized ? "Yes" : "No");
    if (cpu.hypervisor_vendor != nullptr) {
        *used += zv_text_append(text + *used, MF_REPORT_LENGTH - *used, "\nVMVendor %s",
                                cpu.hypervisor_vendor);
    }
}

unsigned mf_append(char* text, unsigned used, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

unsigned mf_append(char* text, unsigned used, const char* format, ...)
{
    if (used >= MF_REPORT_LENGTH - 1) {
        return used;
    }
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text + used, MF_REPORT_LENGTH - used, format, args);
    va_end(args);
    if (n < 0) {
        return used;
    }
    return used + unsigned(n) < MF_REPORT_LENGTH - 1 ? used + unsigned(n) : MF_REPORT_LENGTH - 1;
}

unsigned mf_percent(uint64_t part, uint64_t whole, unsigned* hundredths)
{
    uint64_t share = whole != 0 ? part * 10000 / whole : 0;
    *hundredths = unsigned(share % 100);
    return unsigned(share / 100);
}

void mf_send_general_status(mf_global_context_t* mf)
{
    static thread_local char text[MF_REPORT_LENGTH];
    uint64_t frequency = media_clock_native_clock_frequency(mf->clock);
    uint64_t now = media_clock_native_clock_value(mf->clock);
    uint64_t period = now - mf->last_general_status;
    mf->last_general_status = now;
    unsigned used =
        mf_append(text, 0, "Report\nReportPeriod %d\nNumObjects %d/%d\n",
                  int(period * 1000 / frequency), int(mf->live_objects.load()), MF_MAX_OBJECTS);
    used +=
        mf_load_management_get_report(&mf->load_management, text + used, MF_REPORT_LENGTH - used);
    used = mf_append(text, used, "ProcessCPU %.3f\n", double(mf_get_process_cpu_usage(mf)));
    unsigned rtp_in_use = 0, rtp_peak = 0;
    rtp_stats(mf->rtp, &rtp_in_use, &rtp_peak);
    used = mf_append(text, used, "RtpPacketsInUse %d\nMaxRtpPacketsInUse %d\n", int(rtp_in_use),
                     int(rtp_peak));
    videosurface_stats surfaces = {};
    videosurface_get_stats(&surfaces);
    used =
        mf_append(text, used,
                  "VideoSurfacesInUse %d\nMaxVideoSurfacesInUse %d\nVideoSurfaceMemoryInUse "
                  "%llu\nMaxVideoSurfaceMemoryInUse %llu\nGPUVideoSurfacesInUse %u\n"
                  "GPUMaxVideoSurfacesInUse %u\nGPUVideoSurfaceMemoryInUse %llu\n"
                  "GPUMaxVideoSurfaceMemoryInUse %llu\n",
                  int(surfaces.surfaces_in_use), int(surfaces.max_surfaces_in_use),
                  (unsigned long long)surfaces.memory_in_use,
                  (unsigned long long)surfaces.max_memory_in_use, surfaces.gpu_surfaces_in_use,
                  surfaces.gpu_max_surfaces_in_use, (unsigned long long)surfaces.gpu_memory_in_use,
                  (unsigned long long)surfaces.gpu_max_memory_in_use);
    used = mf_append(text, used, "AudioFramesInUse %d\nMaxAudioFramesInUse %d\n",
                     int(__atomic_load_n(&mf->afc->num_live, __ATOMIC_RELAXED)),
                     int(__atomic_load_n(&mf->afc->max_live, __ATOMIC_RELAXED)));
    used = mf_append(text, used, "BlobsInUse %d\nMaxBlobsInUse %d\n", int(mf_get_num_blobs()),
                     int(mf_get_max_blobs()));
    const uint32_t blob_failures = mf_get_blob_creation_failures();
    if (blob_failures != 0) {
        used = mf_append(text, used, "BlobCreateFailCount %u\n", blob_failures);
    }
    uint32_t queue_drops = mf->data_queue_drops.exchange(0);
    if (queue_drops != 0) {
        used = mf_append(text, used, "DataQueueDrops %u\n", queue_drops);
    }
    uint32_t low_failures = mf->lists[MF_LIST_LOW].failed_adds.exchange(0);
    if (low_failures != 0) {
        used = mf_append(text, used, "LowPrioObjectAddFailures %d\n", int(low_failures));
    }
    uint32_t high_failures = mf->lists[MF_LIST_HIGH].failed_adds.exchange(0);
    if (high_failures != 0) {
        used = mf_append(text, used, "HighPrioObjectAddFailures %d\n", int(high_failures));
    }
    for (unsigned i = 0; i < mf->worker_count; i++) {
        mf_worker_t* worker = &mf->workers[i];
        uint32_t messages = worker->messages_handled.load();
        uint32_t passes = worker->object_passes.load();
        uint64_t busy = worker->busy_time.load();
        unsigned hundredths = 0;
        unsigned whole = mf_percent(busy, 5 * frequency, &hundredths);
        used = mf_append(text, used,
                         "Thread %u\nMessagesProcessed %u\nObjectRuns %u\nUtilization %u.%02u\n", i,
                         messages, passes, whole, hundredths);
        worker->messages_handled.fetch_sub(messages);
        worker->object_passes.fetch_sub(passes);
        worker->busy_time.fetch_sub(busy);
    }
    uint64_t source_bytes = 0, sink_bytes = 0, source_us = 0, sink_us = 0;
    uint32_t sent = 0, source_dropped = 0, posted = 0, sink_errors = 0;
    mf_pipe_source_get_stats(&source_bytes, &sent, &source_dropped, &source_us);
    mf_pipe_sink_get_stats(&sink_bytes, &posted, &sink_errors, &sink_us);
    auto per_second = [](uint64_t value, uint64_t us) {
        return us != 0 ? (unsigned long long)(value * 1000000 / us) : 0ull;
    };
    used = mf_append(text, used,
                     "PipeSourceBytesPerSecond %llu\nPipeSourceSurfacesPerSecondSent %d\n"
                     "PipeSourceSurfacesPerSecondDropped %d\nPipeSinkBytesPerSecond %llu\n"
                     "PipeSinkSurfacesPerSecondReceived %d\nPipeSinkSurfacesPerSecondDropped %d\n",
                     per_second(source_bytes, source_us), int(per_second(sent, source_us)),
                     int(per_second(source_dropped, source_us)), per_second(sink_bytes, sink_us),
                     int(per_second(posted, sink_us)), int(per_second(sink_errors, sink_us)));
    mf_remote_stats_t* remote = &mf->remote_stats;
    double native_period = period != 0 ? double(period) : 1.0;
    used =
        mf_append(text, used,
                  "RxPollTime %.3f\nTurboRxPollTime %.3f\nPipeRxPollTime %.3f\n"
                  "PipeTxTime %.3f\nNumPipeSourceObjects %d\nNumPipeSinkObjects %d\n",
                  double(remote->rx_poll_time.exchange(0)) / native_period,
                  double(remote->turbo_rx_poll_time.exchange(0)) / native_period,
                  double(remote->pipe_rx_poll_time.exchange(0)) / native_period,
                  double(remote->pipe_tx_time.exchange(0)) / native_period,
                  int(remote->pipe_source_objects.load()), int(remote->pipe_sink_objects.load()));
    MemoryAllocatorProviderStats stats = {};
    if (mf->allocator != nullptr && mf->allocator->getStats(&stats, nullptr)) {
        used = mf_append(text, used,
                         "GlobalAllocatorDynamicBytesAllocated %llu\n"
                         "GlobalAllocatorDynamicBytesFreed %llu\n"
                         "GlobalAllocatorDynamicAllocs %llu\nGlobalAllocatorDynamicFrees %llu\n",
                         (unsigned long long)stats.dynamicAllocations.bytes,
                         (unsigned long long)stats.dynamicReleases.bytes,
                         (unsigned long long)stats.dynamicAllocations.count,
                         (unsigned long long)stats.dynamicReleases.count);
    }
    mf_send_status(mf, 0, MF_STATUS_INFO, text);
    if (used >= MF_REPORT_LENGTH - 1) {
        mf_errorf(mf, 0, "mf report overflow %s", "general status");
    }

    int debug = mf_append(text, 0, "MediaDebug\n");
    if (zv_media_get_debug(text + debug, int(MF_REPORT_LENGTH) - debug) > 0) {
        mf_send_report(mf, 0, text);
    }
    if (surfaces.max_surfaces_in_use > mf->surface_count_threshold) {
        mf->surface_count_threshold += 1024;
        zv_media_logf(ZV_MEDIA_LOG_VIDEO, ZV_MEDIA_LOG_LEVEL_INFO,
                      "videosurface num high water mark %u (%u gpu hwm)",
                      surfaces.max_surfaces_in_use, surfaces.gpu_max_surfaces_in_use);
    }
    if (surfaces.max_memory_in_use > mf->surface_memory_threshold) {
        mf->surface_memory_threshold += 536870912ull;
        zv_media_logf(ZV_MEDIA_LOG_VIDEO, ZV_MEDIA_LOG_LEVEL_INFO,
                      "videosurface mem high water mark %.2fMB",
                      double(surfaces.max_memory_in_use) / 1048576.0);
    }
    if (surfaces.gpu_max_memory_in_use > mf->gpu_memory_threshold) {
        mf->gpu_memory_threshold += 536870912ull;
        zv_media_logf(ZV_MEDIA_LOG_GPU, ZV_MEDIA_LOG_LEVEL_INFO,
                      "gpu videosurface mem high water mark %.2fMB",
                      double(surfaces.gpu_max_memory_in_use) / 1048576.0);
    }
    check_graph_config();
}

} // namespace

bool mf_is_down()
{
    return g_mfDown.load(std::memory_order_relaxed);
}

void mf_send_status(mf_global_context_t* mf, uint64_t object, mf_status_t kind, const char* text)
{
    if (mf != nullptr && mf->status_callback != nullptr) {
        mf->status_callback(mf->handle, object, kind, text);
    }
}

void mf_voutputf(mf_global_context_t* mf, uint64_t object, mf_status_t kind, unsigned size,
                 const char* format, va_list args)
{
    char small[MF_SHORT_TEXT];
    static thread_local char large[MF_REPORT_LENGTH];
    char* text = size <= MF_SHORT_TEXT ? small : large;
    vsnprintf(text, size, format, args);
    if (kind == MF_STATUS_ERROR) {
        mf_count_error(mf, text);
    }
    mf_send_status(mf, object, kind, text);
}

#define MF_FORMAT_ENTRY(name, kind, size)                                                          \
    void name(mf_global_context_t* mf, uint64_t object, const char* format, ...)                   \
    {                                                                                              \
        va_list args;                                                                              \
        va_start(args, format);                                                                    \
        mf_voutputf(mf, object, kind, size, format, args);                                         \
        va_end(args);                                                                              \
    }

MF_FORMAT_ENTRY(mf_infof, MF_STATUS_INFO, MF_SHORT_TEXT)
MF_FORMAT_ENTRY(mf_errorf, MF_STATUS_ERROR, MF_SHORT_TEXT)
MF_FORMAT_ENTRY(mf_tracef, MF_STATUS_TRACE, MF_SHORT_TEXT)
MF_FORMAT_ENTRY(mf_send_pleaf, MF_STATUS_PLEA, MF_SHORT_TEXT)
MF_FORMAT_ENTRY(mf_send_reportf, MF_STATUS_REPORT, MF_REPORT_LENGTH)

void mf_send_plea(mf_global_context_t* mf, uint64_t object, const char* text)
{
    mf_send_status(mf, object, MF_STATUS_PLEA, text);
}

void mf_send_report(mf_global_context_t* mf, uint64_t object, const char* text)
{
    mf_send_status(mf, object, MF_STATUS_REPORT, text);
}

void mf_catch_fire(mf_global_context_t* mf, uint64_t object, const char* text)
{
    mf_send_status(mf, object, MF_STATUS_FIRE, text);
    g_mfDown.store(true);
}

void mf_catch_fire(mf_status_callback_t status, const char* text)
{
    if (status != nullptr) {
        status(0, 0, MF_STATUS_FIRE, text);
    }
    g_mfDown.store(true);
}

void mf_send_register_status(mf_global_context_t* mf)
{
    static thread_local char text[MF_REPORT_LENGTH];
    unsigned used =
        mf_append(text, 0,
                  "Register\nNumberOfThreads %u\nMaxObjects %u\n"
                  "MaxApplicationDataLength %d\nMaxMessageLength %d\n"
                  "MaxZvMediaControlLength %d\nPipeType %s\nUseIPP Yes\nUseGPU No\n",
                  mf->worker_count, unsigned(MF_MAX_OBJECTS), int(MF_MAX_APPLICATION_DATA),
                  int(MF_MAX_MESSAGE_LENGTH), int(MF_MAX_MEDIA_CONTROL_LENGTH), mf_pipe_type);
    used = mf_append(text, used, "VideoDecoders ");
    used += unsigned(video_decoder_get_supported_codecs(text + used, int(MF_REPORT_LENGTH - used)));
    used = mf_append(text, used, "\nVideoEncoders ");
    used += unsigned(video_encoder_get_supported_codecs(text + used, int(MF_REPORT_LENGTH - used)));
    used = mf_append(text, used, "\nAudioDecoders ");
    used += audio_decoder_get_supported_codecs(text + used, MF_REPORT_LENGTH - used);
    used = mf_append(text, used, "\nAudioEncoders ");
    used += audio_encoder_get_supported_codecs(text + used, MF_REPORT_LENGTH - used);
    mf_append_cpu(mf, text, &used);
    used = mf_append(text, used, "\n");
    mf_send_status(mf, 0, MF_STATUS_REGISTER, text);
    if (used >= MF_REPORT_LENGTH - 1) {
        mf_errorf(mf, 0, "mf report overflow %s", "Register");
    }
    mf->registered.store(true);
}

void mf_send_keepalive_status(mf_global_context_t* mf, bool general)
{
    mf_send_status(mf, 0, MF_STATUS_REGISTER, "KeepAlive\n");
    static thread_local char text[MF_REPORT_LENGTH];
    unsigned used = mf_append(text, 0, "MediaDiagnostics\n");
    if (media_diagnostic_get_messages(text + used, MF_REPORT_LENGTH - used, true) > 0) {
        mf_send_report(mf, 0, text);
    }
    if (general) {
        mf_send_general_status(mf);
    }
}

// ---------------------------------------------------------------------------------------------
// Outgoing data

void mf_dispatch_rtp(mf_global_context_t* mf, uint64_t object, rtp_packet* packet)
{
    if (packet->flags & RTP_PACKET_HAS_FLOW_ID) {
        char channel[64];
        snprintf(channel, sizeof channel, "FPRTP %04x %08x %04x", unsigned(packet->fec_mask),
                 unsigned(packet->flags), unsigned(packet->pacing_stream_id));
        uint8_t* start = packet->data - packet->used_prefix_bytes;
        mf_send_data(mf, object, channel, start,
                     unsigned(packet->length + packet->used_prefix_bytes));
        return;
    }
    packet->flow_id = object;
    mf_tx_packet_pacing_dispatch_rtp(&mf->tx_pacing, packet);
}

void mf_dispatch_layout_info(mf_global_context_t* mf, uint64_t object, layout_info* info)
{
    uint8_t bytes[MF_LAYOUT_INFO_BYTES];
    int length = layout_info_serialize(info, bytes, MF_LAYOUT_INFO_BYTES, nullptr, 0, false,
                                       "mf_dispatch_layout_info");
    if (length > 0) {
        mf_send_data(mf, object, "LayoutInfo", bytes, unsigned(length));
    }
}

void mf_dispatch_lipsync_data(mf_global_context_t* mf, uint64_t object, uint8_t* data,
                              unsigned length)
{
    mf_send_data(mf, object, "LipSyncLink", data, length);
}

void mf_dispatch_lipsync_data(mf_global_context_t* mf, uint64_t object, uint8_t* data,
                              unsigned length, int)
{
    mf_send_data(mf, object, "LipSyncLink", data, length);
}

void mf_dispatch_application_data(mf_global_context_t* mf, uint64_t object, uint8_t* data,
                                  unsigned length)
{
    mf_send_data(mf, object, "ApplicationData", data, length);
}

void mf_dispatch_rdp_data(mf_global_context_t* mf, uint64_t object, uint8_t* data, unsigned length)
{
    mf_send_data(mf, object, "RDP", data, length);
}

void mf_dispatch_snapshot(mf_global_context_t* mf, uint64_t object, uint8_t* data, unsigned length)
{
    mf_send_data(mf, object, "Snapshot", data, length);
}

void mf_send_zv_media_control(mf_global_context_t* mf, uint64_t object, uint32_t ssrc,
                              uint8_t* data, unsigned length)
{
    char channel[64];
    snprintf(channel, sizeof channel, "ZV_MEDIA_CONTROL\nSsrc %x", ssrc);
    mf_send_data(mf, object, channel, data, length);
}

// ---------------------------------------------------------------------------------------------
// Incoming data and diagnostics

void mf_data(uint64_t instance, uint64_t handle, const uint8_t* data, unsigned length, bool rtp)
{
    mf_global_context_t* mf = mf_get_global_context(instance);
    mf_object_t* object = mf_find_object(mf, handle);
    simple_network_emulator* emulator = mf->rx_emulator.load();
    if (mf->rx_emulator_enabled && emulator != nullptr) {
        unsigned kind = 0;
        if (object != nullptr) {
            kind = 1 | (object->flags == 2 ? 2u : 0u) | (object->flags == 1 ? 4u : 0u);
        }
        unsigned char extra[8];
        memcpy(extra, &handle, 8);
        simple_network_emulator_receive(emulator, const_cast<unsigned char*>(data), int(length),
                                        extra, 8, kind, handle);
        return;
    }
    if (object != nullptr) {
        mf_object_post_data(mf, object, data, length, rtp);
    } else if (!rtp) {
        mf_errorf(mf, 0, "Unknown Object handle %llx was sent data.\n", (unsigned long long)handle);
    }
}

void mf_dump_debug(mf_global_context_t* mf)
{
    if (mf == nullptr) {
        printf("mf_dump_debug: mf_context is null");
        return;
    }
    for (auto& object : mf->objects) {
        if (object.status.load() != MF_OBJECT_FREE) {
            mf_tracef(mf, 0, "mf_dump_debug: MF object %d, type %s handle %llu status %d\n",
                      int(object.slot), object.call_table.object_type,
                      (unsigned long long)object.handle, object.status.load());
        }
    }
}

void mf_dump_debug(uint64_t instance)
{
    mf_dump_debug(mf_get_global_context(instance));
}

void mf_dump_debug_lines(uint64_t instance, const char* format, ...)
{
    mf_global_context_t* mf = mf_get_global_context(instance);
    char text[MF_DEBUG_LINES_TEXT];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    char* line = text;
    for (unsigned lines = 0;; lines++) {
        if (lines == MF_DEBUG_LINES_MAX) {
            return;
        }
        char* end = strchr(line, '\n');
        if (end == nullptr) {
            break;
        }
        *end = 0;
        mf_send_status(mf, 0, MF_STATUS_TRACE, line);
        line = end + 1;
    }
    mf_send_status(mf, 0, MF_STATUS_TRACE, line);
}

void mf_enable_rx_network_emulator(uint64_t instance, bool on)
{
    mf_global_context_t* mf = mf_get_global_context(instance);
    if (on && mf->rx_emulator.load() == nullptr) {
        mf->rx_emulator.store(
            simple_network_emulator_create(&mf->environment, mf, mf_rx_emulator_deliver));
    }
    mf->rx_emulator_enabled = on;
}

simple_network_emulator* mf_get_rx_ne(uint64_t instance)
{
    return mf_get_global_context(instance)->rx_emulator.load();
}

void mf_enable_tx_network_emulator(uint64_t instance, bool on)
{
    mf_tx_packet_pacing_enable_network_emulator(&mf_get_global_context(instance)->tx_pacing, on);
}

simple_network_emulator* mf_get_tx_ne(uint64_t instance)
{
    return mf_tx_packet_pacing_get_network_emulator(&mf_get_global_context(instance)->tx_pacing);
}

void mf_video_encoder_report_load(mf_global_context_t* mf, unsigned load)
{
    mf_load_management_video_encoder_report_load(&mf->load_management, load);
}
