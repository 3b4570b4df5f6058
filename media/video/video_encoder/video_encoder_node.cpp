#include "media/video/video_encoder/video_encoder_node.h"

#include "common/zv_media_log/zv_media_log.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/media_common/zv_media_util/media_debug_file_name.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/video_passthrough/video_passthrough.h"
#include "media/video/videofile/videofile.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Frame skipping of the codecs that allow it (on at start); read when a codec is configured.
static bool g_video_encoder_frame_skipping = true;
bool allow_rtp_retransmission = false;

void video_encoder_enable_frame_skipping(bool on)
{
    g_video_encoder_frame_skipping = on;
    std::printf("%s video encoder frame skipping\n", on ? "enabling" : "disabling");
}

namespace {

const uint32_t VENC_RETRANSMISSION_FLAGS = 0x2002;
const uint32_t VENC_FEATURE_LAYOUT = 0x200;
const uint32_t VENC_SURFACE_RTX_WANTED = 0x80;
const int VENC_RTX_COUNTER_ON = 5;
// What the pushed pictures decided for the builder's reliable transmission.
const uint8_t VENC_RELIABLE_UNCHANGED = 0;
const uint8_t VENC_RELIABLE_ON = 1;
const uint8_t VENC_RELIABLE_OFF = 2;

void venc_trace(video_encoder* enc, const char* format, ...) __attribute__((format(printf, 2, 3)));

void venc_trace(video_encoder* enc, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    zv_trace_vprintf(&enc->trace, format, args);
    va_end(args);
}

// The codec's own trace lines come here (user1 is the node) and go to the node's trace.
void venc_codec_trace(uint64_t user1, uint64_t, const char* format, ...)
{
    auto* enc = reinterpret_cast<video_encoder*>(static_cast<uintptr_t>(user1));
    if (!enc) {
        return;
    }
    va_list args;
    va_start(args, format);
    zv_trace_vprintf(&enc->trace, format, args);
    va_end(args);
}

void venc_check(const video_encoder* enc)
{
    zv_media_assertf(enc->marker == VIDEO_ENCODER_MARKER, "enc->marker==ENCODER_MARKER");
}

bool venc_has_few_panes(videosurface* s)
{
    return !s->layout || s->layout->num_panes < 2;
}

// Reliable transmission follows the pictures with hysteresis: on from the seventh wanted picture
// in a row, off from the seventh unwanted one, at once and for good when the codec needs it.
void venc_set_reliable(video_encoder* enc, bool on)
{
    if (enc->builder) {
        rtp_packet_builder_set_reliable_transmission(enc->builder, on, enc->rtx_id);
    }
}

// Runs on the producer's thread under the node's lock; the builder learns the outcome on the
// worker's next run (venc_apply_reliable), since the codec writes into it there.
void venc_decide_rtx(video_encoder* enc, videosurface* s)
{
    bool both = (enc->local_flags & VENC_RETRANSMISSION_FLAGS) == VENC_RETRANSMISSION_FLAGS &&
                (enc->remote_flags & VENC_RETRANSMISSION_FLAGS) == VENC_RETRANSMISSION_FLAGS;
    bool surface_bit = (s->metadata.flags & VENC_SURFACE_RTX_WANTED) != 0;
    bool wanted = allow_rtp_retransmission && enc->rtx_enabled && both;
    if (!enc->rtx_allowed_on_main_video) {
        wanted = wanted && surface_bit && s->layout && s->layout->num_panes < 2;
    }
    if (enc->codec_wants_rtx) {
        wanted = true;
    }
    int before = enc->rtx_counter;
    if (wanted) {
        if (enc->codec_wants_rtx || enc->rtx_counter > VENC_RTX_COUNTER_ON) {
            enc->pending_reliable = VENC_RELIABLE_ON;
        } else {
            enc->rtx_counter++;
        }
    } else {
        if (enc->rtx_counter > 0) {
            enc->rtx_counter--;
        } else {
            enc->pending_reliable = VENC_RELIABLE_OFF;
        }
    }
    if ((wanted && before == VENC_RTX_COUNTER_ON) || (!wanted && before == 1)) {
        std::printf("rtp_rtx %s %x:%x %d %d %d %d %s\n", enc->name, enc->local_flags,
                    enc->remote_flags, both, surface_bit, venc_has_few_panes(s),
                    enc->rtx_allowed_on_main_video, enc->rtx_counter ? "ENABLED" : "DISABLED");
    }
}

// Under the recording lock: record_input_video may change the file from the worker.
void venc_record(video_encoder* enc, videosurface* s)
{
    if (!enc->recording) {
        return;
    }
    // The file holds pictures of the size its name gives; others cannot be written to it.
    if (s->width == videofile_width(enc->recording) &&
        s->height == videofile_height(enc->recording) &&
        s->fmt != VIDEOSURFACE_PIXEL_FORMAT_WHITEBOARD && s->fmt != VIDEOSURFACE_PIXEL_FORMAT_RTP) {
        videosurface* yuv = videosurface_convert(s, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
        if (yuv) {
            videofile_write_frame(enc->recording, yuv);
            videosurface_destroy(yuv);
        }
    }
}

int venc_push(void* context, videosurface* s)
{
    auto* enc = static_cast<video_encoder*>(context);
    if (!s) {
        return enc->queue_length;
    }
    platform_spin_lock(&enc->record_lock);
    venc_record(enc, s);
    platform_spin_unlock(&enc->record_lock);
    platform_spin_lock(&enc->lock);
    venc_check(enc);
    venc_decide_rtx(enc, s);
    enc->frames_in++;
    int limit = (enc->frames_in & 1) ? 3 : 2;
    if (enc->queue_length >= limit) {
        enc->frames_dropped++;
        venc_trace(enc, "[%s] dropped frame [%d]", enc->name, enc->queue_length);
        videosurface_destroy(enc->queue[0]);
        for (int i = 1; i < enc->queue_length; i++) {
            enc->queue[i - 1] = enc->queue[i];
        }
        enc->queue_length--;
    }
    enc->queue[enc->queue_length++] = videosurface_reference(s);
    int length = enc->queue_length;
    platform_spin_unlock(&enc->lock);
    return length;
}

// The producer asks from its own thread: the codec and what the node learnt from it are read
// under the node's lock, which configure holds to change the codec.
void venc_backchannel(void* context, video_backchannel_data* data)
{
    auto* enc = static_cast<video_encoder*>(context);
    std::memset(data, 0, sizeof *data);
    platform_spin_lock(&enc->lock);
    if (enc->codec && enc->fns->client_backchannel_data) {
        data->client_backchannel_present = enc->fns->client_backchannel_data(
            enc->codec, data->client_backchannel_data, sizeof data->client_backchannel_data);
    }
    static_assert(offsetof(video_backchannel_data, client_backchannel_present) ==
                      VIDEO_ENCODER_RECEIVER_FEEDBACK_SIZE,
                  "the codec's block leads the backchannel record");
    std::memcpy(static_cast<void*>(data), &enc->feedback, VIDEO_ENCODER_RECEIVER_FEEDBACK_SIZE);
    data->from_encoder = 1;
    data->low_delay_permitted = 0;
    data->width_alignment = enc->width_alignment;
    data->height_alignment = enc->height_alignment;
    if (!data->consumer_count_given) {
        data->consumer_count_given = 1;
        data->number_of_consumers = 1;
    }
    data->receiver_can_compose =
        ((enc->local_flags & enc->remote_flags) & VENC_FEATURE_LAYOUT) != 0;
    data->passthrough = enc->passthrough;
    platform_spin_unlock(&enc->lock);
}

void venc_input_notify(void* context, int connected, int phase)
{
    auto* enc = static_cast<video_encoder*>(context);
    if (connected == 0 && phase == 1 && enc->rtx_enabled) {
        venc_set_reliable(enc, false);
    }
}

void venc_output(uint64_t user, const video_encoder_output* out)
{
    auto* enc = reinterpret_cast<video_encoder*>(static_cast<uintptr_t>(user));
    uint32_t latency = static_cast<uint32_t>(media_clock_90khz(enc->clock) - enc->capture_time);
    enc->latency_max = latency > enc->latency_max ? latency : enc->latency_max;
    enc->latency_sum += latency;
    enc->latency_count++;
    if (out->local_flags != enc->local_flags) {
        venc_trace(enc, "%s VENC FF local 0x%x->0x%x", enc->name, enc->local_flags,
                   out->local_flags);
    }
    if (out->remote_flags != enc->remote_flags) {
        venc_trace(enc, "%s FF remote 0x%x->0x%x", enc->name, enc->remote_flags, out->remote_flags);
    }
    if (out->passthrough_joined != enc->passthrough) {
        venc_trace(enc, "%s passthrough 0x%x", enc->name, out->passthrough_joined);
    }
    platform_spin_lock(&enc->lock);
    enc->local_flags = out->local_flags;
    enc->remote_flags = out->remote_flags;
    enc->feedback = out->receiver_feedback;
    enc->passthrough = out->passthrough_joined;
    platform_spin_unlock(&enc->lock);
    enc->passthrough_failure_flags = enc->passthrough ? 0 : out->passthrough_flags;
    if (out->key_frame) {
        enc->iframes++;
    }
    // Coded bytes belong in the packet builder; a codec handing them here is a fault of ours.
    zv_media_assertf(out->length == 0, "0");
}

void venc_destroy_codec(video_encoder* enc)
{
    platform_spin_lock(&enc->lock);
    void* codec = enc->codec;
    const video_encoder_fns* fns = enc->fns;
    enc->codec = nullptr;
    platform_spin_unlock(&enc->lock);
    if (codec) {
        fns->destroy(codec);
    }
}

void venc_set_codec_trace(video_encoder* enc)
{
    if (!enc->codec || !enc->fns->control) {
        return;
    }
    video_encoder_control_parameters control{};
    control.set_trace = 1;
    control.trace_user[0] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(enc));
    control.trace = enc->trace.trace ? venc_codec_trace : nullptr;
    enc->fns->control(enc->codec, &control);
}

// The reliable-transmission change the pushed pictures decided, given to the builder on the
// worker.
void venc_apply_reliable(video_encoder* enc)
{
    platform_spin_lock(&enc->lock);
    uint8_t pending = enc->pending_reliable;
    enc->pending_reliable = VENC_RELIABLE_UNCHANGED;
    uint16_t id = enc->rtx_id;
    platform_spin_unlock(&enc->lock);
    if (pending != VENC_RELIABLE_UNCHANGED && enc->builder) {
        rtp_packet_builder_set_reliable_transmission(enc->builder, pending == VENC_RELIABLE_ON, id);
    }
}

videosurface* venc_take(video_encoder* enc)
{
    platform_spin_lock(&enc->lock);
    videosurface* s = nullptr;
    if (enc->queue_length > 0) {
        s = enc->queue[0];
        for (int i = 1; i < enc->queue_length; i++) {
            enc->queue[i - 1] = enc->queue[i];
        }
        enc->queue_length--;
        enc->queue[enc->queue_length] = nullptr;
    }
    platform_spin_unlock(&enc->lock);
    return s;
}

// A new reference in a format the codec takes, or null when the picture has no such form.
videosurface* venc_accepted_form(video_encoder* enc, videosurface* s)
{
    uint32_t mask = enc->accepted_formats & ~(1u << VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU);
    if (s->fmt < 32 && (mask & (1u << s->fmt))) {
        return videosurface_reference(s);
    }
    if (enc->accepted_formats & (1u << VIDEOSURFACE_PIXEL_FORMAT_YUV420)) {
        return videosurface_convert(s, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    }
    int i = 0;
    while (i < 32 && !(mask & (1u << i))) {
        i++;
    }
    zv_media_assertf(i != 32, "i!=32");
    return videosurface_convert(s, static_cast<videosurface_pixel_format_t>(i));
}

} // namespace

video_encoder* video_encoder_create(media_environment* env, rtp_packet_builder* builder,
                                    const char* name)
{
    ensure_media_environment(&env);
    if (!env->default_block_allocator) {
        return nullptr;
    }
    auto* enc = static_cast<video_encoder*>(
        media_block_alloc(env->default_block_allocator, sizeof(video_encoder)));
    if (!enc) {
        return nullptr;
    }
    std::memset(static_cast<void*>(enc), 0, sizeof *enc);
    enc->environment = env;
    enc->allocator = env->default_block_allocator;
    enc->clock = env->clock;
    enc->builder = builder;
    enc->marker = VIDEO_ENCODER_MARKER;
    platform_spin_lock_init(&enc->lock);
    platform_spin_lock_init(&enc->record_lock);
    std::snprintf(enc->name, sizeof enc->name, "%s", name ? name : "");
    video_input_init(&enc->input);
    enc->input.consumer_context = enc;
    enc->input.notify_context = enc;
    enc->input.push = venc_push;
    enc->input.backchannel = venc_backchannel;
    enc->input.notify = venc_input_notify;
    return enc;
}

void video_encoder_destroy(video_encoder* enc)
{
    if (!enc) {
        return;
    }
    venc_check(enc);
    if (enc->snapshot_active) {
        enc->snapshot_active = false;
        enc->snapshot.do_snapshot(&enc->snapshot, nullptr);
    }
    for (int i = 0; i < enc->queue_length; i++) {
        videosurface_destroy(enc->queue[i]);
    }
    enc->queue_length = 0;
    if (enc->current) {
        videosurface_destroy(enc->current);
    }
    videofile_close(enc->recording);
    venc_destroy_codec(enc);
    video_input_destroy(&enc->input);
    enc->marker = VIDEO_ENCODER_MARKER_DEAD;
    media_block_free(enc->allocator, enc);
}

video_input* video_encoder_get_input(video_encoder* enc)
{
    return &enc->input;
}

void video_encoder_configure(video_encoder* enc, unsigned payload_type,
                             const video_codec_info* info)
{
    enc->accepted_formats = info->accepted_pixel_formats;
    platform_spin_lock(&enc->lock);
    enc->width_alignment = info->width_alignment;
    enc->height_alignment = info->height_alignment;
    platform_spin_unlock(&enc->lock);
    const video_encoder_fns* fns = video_encoder_find_codec_fns(info->name);
    if (!fns || !fns->create) {
        std::printf("video encoder could not find codec %s\n", info->name ? info->name : "");
    }
    venc_destroy_codec(enc);
    platform_spin_lock(&enc->lock);
    enc->fns = fns && fns->create ? fns : nullptr;
    platform_spin_unlock(&enc->lock);
    if (enc->fns) {
        video_encoder_parameters params{};
        params.output = venc_output;
        params.output_user = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(enc));
        params.cabac_requested = info->use_cabac;
        params.discardable_requested = info->use_discardable_frames;
        params.frame_skip_allowed = g_video_encoder_frame_skipping && info->frame_skipping_allowed;
        params.tip_restricted_option = info->tip_restricted_media;
        params.trailing_byte = info->tip_video_refresh_byte;
        params.packetization_forced = info->packetization_mode;
        params.builder = enc->builder;
        params.environment = enc->environment;
        params.codec_name = info->name;
        params.name = enc->name;
        void* codec = enc->fns->create(&params);
        if (codec && info->bit_rate) {
            video_encoder_ratecontrol_parameters rate{0, info->bit_rate};
            enc->fns->ratecontrol(codec, &rate);
        }
        platform_spin_lock(&enc->lock);
        enc->codec = codec;
        platform_spin_unlock(&enc->lock);
        venc_set_codec_trace(enc);
    }
    if (enc->builder) {
        rtp_packet_builder_set_payload_type(enc->builder, payload_type);
    }
    enc->payload_type = static_cast<uint8_t>(payload_type);
    platform_spin_lock(&enc->lock);
    enc->codec_wants_rtx = info->reliable_transmission;
    platform_spin_unlock(&enc->lock);
}

bool video_encoder_process(video_encoder* enc, unsigned throttle_level)
{
    if (enc->builder && rtp_packet_builder_in_packet(enc->builder)) {
        zv_media_logf(4, 3, "video encoder %s has packet pre-encode", enc->name);
    }
    venc_apply_reliable(enc);
    if (!enc->codec) {
        return true;
    }
    if (!enc->current) {
        enc->current = venc_take(enc);
        if (!enc->current) {
            return true;
        }
        enc->current_taken_ms = media_clock_millisecond(enc->clock);
    }
    videosurface* s = enc->current;
    if (s->metadata.lipsync_uncompensated && enc->builder) {
        rtp_packet_builder_set_lipsync_uncompensated_delay(
            enc->builder, static_cast<int64_t>(s->metadata.lipsync_uncompensated));
    }
    if (enc->snapshot_active) {
        enc->snapshot_active = false;
        enc->snapshot.do_snapshot(&enc->snapshot, s);
    }
    enc->capture_time = s->metadata.source_creation_time;
    videosurface* converted = venc_accepted_form(enc, s);
    enc->current = nullptr;
    videosurface_destroy(s);
    if (!converted) {
        // No form the codec takes: the picture is lost like one dropped from the queue.
        enc->frames_dropped++;
        venc_trace(enc, "[%s] dropped frame: no accepted format", enc->name);
        return true;
    }
    video_encoder_input input{converted, throttle_level};
    enc->fns->encode(enc->codec, &input);
    videosurface_destroy(converted);
    if (!enc->builder) {
        return true;
    }
    if (rtp_packet_builder_in_packet(enc->builder)) {
        zv_media_logf(4, 3, "video encoder %s has packet post-encode", enc->name);
    }
    if (enc->send_time_id) {
        uint64_t t = media_clock_ntp(enc->clock);
        uint8_t bytes[3] = {static_cast<uint8_t>(t >> 30), static_cast<uint8_t>(t >> 22),
                            static_cast<uint8_t>(t >> 14)};
        rtp_packet_builder_configure_rfc5285_header_extension(enc->builder, enc->send_time_id,
                                                              bytes, 3);
    }
    return true;
}

void video_encoder_ratecontrol(video_encoder* enc, video_encoder_ratecontrol_parameters* params)
{
    if (enc->codec) {
        enc->fns->ratecontrol(enc->codec, params);
    }
}

void video_encoder_control(video_encoder* enc, video_encoder_control_parameters* params)
{
    if (enc->codec && enc->fns->control) {
        enc->fns->control(enc->codec, params);
    }
}

void video_encoder_zv_media_control(video_encoder* enc, const uint8_t* bytes, int length)
{
    if (length < 8 || !enc->codec || !enc->fns->media_control) {
        return;
    }
    enc->fns->media_control(enc->codec, bytes, length);
}

void video_encoder_application_data(video_encoder* enc, const char* bytes, int length)
{
    if (enc->codec && enc->fns->application_data) {
        enc->fns->application_data(enc->codec, bytes, length);
    }
}

void video_encoder_get_media_control_feature_flags(video_encoder* enc, uint32_t* local,
                                                   uint32_t* remote)
{
    if (local) {
        *local = enc->local_flags;
    }
    if (remote) {
        *remote = enc->remote_flags;
    }
}

void video_encoder_snapshot(video_encoder* enc, const snapshot_data* snapshot)
{
    if (enc->snapshot_active) {
        enc->snapshot_active = false;
        enc->snapshot.do_snapshot(&enc->snapshot, nullptr);
    }
    enc->snapshot = *snapshot;
    enc->snapshot_active = snapshot->do_snapshot != nullptr;
}

bool video_encoder_record_input_video(video_encoder* enc, const char* name)
{
    if (!enc) {
        return false;
    }
    videofile* opened = nullptr;
    bool refused = false;
    if (name && name[0]) {
        char path[1024];
        unsigned width = 0;
        unsigned height = 0;
        unsigned rate = 0;
        refused = !media_debug_file_name(name, path, sizeof path) ||
                  !videofile_parse_name(name, &width, &height, &rate);
        if (refused) {
            zv_media_logf(4, 2, "video encoder %s: recording name refused\n", enc->name);
        } else {
            opened = videofile_open(enc->environment, path, VIDEOFILE_FLAG_WRITE, 0);
        }
    }
    // Producers write from their own threads: the file changes under the recording lock.
    platform_spin_lock(&enc->record_lock);
    videofile* closing = enc->recording;
    enc->recording = opened;
    platform_spin_unlock(&enc->record_lock);
    videofile_close(closing);
    return !refused && (opened != nullptr || !name || !name[0]);
}

void video_encoder_set_trace(video_encoder* enc, const zv_trace_stuff* trace)
{
    enc->trace = *trace;
    venc_set_codec_trace(enc);
}

int video_encoder_get_report(video_encoder* enc, char* buffer, int size, bool reset)
{
    unsigned room = static_cast<unsigned>(size);
    unsigned n = 0;
    n += zv_text_append(buffer + n, room - n, "EncoderFramesIn %u\n", enc->frames_in);
    n += zv_text_append(buffer + n, room - n, "EncoderFramesDropped %u\n", enc->frames_dropped);
    n += zv_text_append(buffer + n, room - n, "EncoderMode %s\n",
                        enc->passthrough ? "Passthrough" : "Normal");
    if (enc->iframes) {
        n += zv_text_append(buffer + n, room - n, "IFrames %u\n", enc->iframes);
    }
    if (enc->passthrough_failure_flags) {
        n += zv_text_append(buffer + n, room - n, "PassthroughFailureReason [0x%x],",
                            enc->passthrough_failure_flags);
        if (n < room) {
            int written = video_passthrough_write_failure_flags(
                enc->passthrough_failure_flags, buffer + n, static_cast<int>(room - n));
            n += static_cast<unsigned>(written);
            if (n < room && n > 0) {
                buffer[n - 1] = '\n';
            }
        }
    }
    if (enc->frames_in >= 6) {
        enc->overload = enc->frames_dropped * 100 / enc->frames_in;
    }
    if (reset) {
        enc->frames_in = 0;
        enc->frames_dropped = 0;
        enc->iframes = 0;
    }
    return static_cast<int>(n);
}

unsigned video_encoder_get_overload(video_encoder* enc)
{
    return enc->overload;
}

void video_encoder_get_latency(video_encoder* enc, unsigned* average, unsigned* maximum)
{
    *average = enc->latency_count ? enc->latency_sum / enc->latency_count : enc->latency_sum;
    *maximum = enc->latency_max;
    enc->latency_sum = 0;
    enc->latency_count = 0;
    enc->latency_max = 0;
}

void video_encoder_set_receiver_has_known_good_lipsync(video_encoder* enc, bool known)
{
    if (enc) {
        enc->receiver_has_known_good_lipsync = known;
    }
}

bool video_encoder_set_send_time_header_extension_id(video_encoder* enc, unsigned id)
{
    if (!enc) {
        return false;
    }
    if (id > 14) {
        zv_media_logf(4, 2, "video encoder %s: send-time header extension ID %u refused\n",
                      enc->name, id);
        return false;
    }
    if (enc->builder && enc->send_time_id && enc->send_time_id != id) {
        rtp_packet_builder_configure_rfc5285_header_extension(enc->builder, enc->send_time_id,
                                                              nullptr, 0);
    }
    enc->send_time_id = static_cast<uint16_t>(id);
    return true;
}

void video_encoder_set_rtx(video_encoder* enc, bool set_enabled, bool enabled, bool set_id,
                           unsigned id, bool set_allowed_on_main_video, bool allowed_on_main_video)
{
    if (!enc) {
        return;
    }
    platform_spin_lock(&enc->lock);
    if (set_enabled) {
        enc->rtx_enabled = enabled;
    }
    if (set_id) {
        enc->rtx_id = static_cast<uint16_t>(id);
    }
    if (set_allowed_on_main_video) {
        enc->rtx_allowed_on_main_video = allowed_on_main_video;
    }
    platform_spin_unlock(&enc->lock);
}
