#include "media/video/video_decoder/video_decoder_node.h"

#include "common/zv_media_log/zv_media_log.h"
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/lipsync/lipsync.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_rx.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/include/snapshot_data.h"
#include "media/video/layout/layout_info.h"
#include "media/video/scale/scale.h"
#include "media/video/video_decoder/video_decoder_internal.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/picofont.h"
#include "media/video/videoutils/videoutils.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Scaling of decoded pictures to what each consumer shows (on at start).
static bool g_video_decoder_output_scaling = true;

void video_decoder_enable_output_scaling(bool on)
{
    g_video_decoder_output_scaling = on;
}

void video_decode_enable_surface_trace(bool) {}

namespace {

const uint32_t VDEC_FEATURE_HELLO = 0x2;
const uint32_t VDEC_FEATURE_OUT_OF_SYNC = 0x6;
const uint32_t VDEC_FEATURE_USAGE = 0x402;
const uint32_t VDEC_FEATURE_PANE_USAGE = 0x1002;
const uint32_t VDEC_FEATURE_RETRANSMISSION = 0x2002;
const uint64_t VDEC_FIR_INTERVAL_US = 250000;
const uint64_t VDEC_FIR_INTERVAL_MAX_US = 5000000;
const uint64_t VDEC_MESSAGE_REPEAT_US = 500000;
const int VDEC_USAGE_LENGTH = 36;
const int VDEC_PACKET_BATCH = 8;
const int VDEC_PICTURES_PER_RUN = 3;
const int VDEC_MAX_PANE_ENTRIES = 32;
// The receiver's packet flag: the packet does not speak for the stream's current SSRC.
const uint32_t VDEC_FOREIGN_SSRC_FLAG = 0x20;

} // namespace

// Outside the anonymous namespace: the decoder's type holds them.
struct video_decoder_output_node
{
    int32_t key;
    video_decoder_output_node* next;
    video_output output;
    uint8_t pane_enabled;
    uint32_t pane_uid;
};

struct video_decoder
{
    media_environment* environment;
    media_block_allocator* allocator;
    media_clock* clock;
    uint32_t marker;
    rtp_rx* rx;
    const video_decoder_fns* fns;
    void* codec;
    video_decoder_output_node outputs; // head, key -1
    uint32_t octets_received;
    uint8_t payload_type;
    uint32_t ssrc;
    uint16_t ack_counter;
    uint32_t rtx_value;
    uint8_t rtx_enabled;
    uint8_t rtx_element_id;
    uint16_t frames_decoded, unique_frames, lost_sync, gained_sync, fir_requests, ltr_frames,
        repair_frames, intra_frames, packets_dropped_no_output, iframes, fec_packets, fec_frames,
        super_p_frames, cached_frames, b_frames, discardable_frames;
    uint32_t passthrough_consumers, passthrough_exact_consumers;
    uint16_t source_width, source_height, actual_width, actual_height;
    uint32_t source_bit_rate;
    uint32_t par_num, par_den;
    uint8_t interlaced;
    uint32_t codec_changes;
    uint8_t prid_given;
    uint32_t prid;
    uint32_t connected_outputs;
    uint32_t runs;
    uint32_t last_layout_hash;
    uint32_t local_flags, remote_flags, confirmed_flags;
    uint8_t in_sync, seen_video, fixup_active, diagnostics_enabled, codec_wants_rtx,
        overlay_server_names, overlay, outputs_this_run;
    uint64_t first_output_timestamp;
    uint32_t smoothed_clock_rate;
    uint32_t fixup_id;
    uint32_t hello_counter;
    uint64_t last_hello_us;
    uint64_t fir_interval_us;
    uint32_t firs_since_interval_change;
    uint64_t last_fir_us;
    uint64_t last_usage_us;
    uint64_t diagnostics_id;
    lipsync_jitter_tracker jitter_tracker;
    uint64_t lipsync_link[3];
    video_decoder_fir_fn fir;
    void* fir_context;
    video_decoder_send_control_fn sender;
    void* sender_context;
    video_decoder_layout_fn layout;
    void* layout_context;
    video_decoder_data_fn application_data;
    void* application_data_context;
    video_decoder_data_fn lipsync_link_data;
    void* lipsync_link_data_context;
    uint32_t latency_max, latency_sum, latency_count;
    videosurface* last_output;
    uint32_t last_output_timestamp;
    uint8_t payload_types[VIDEO_DECODER_PAYLOAD_TYPES];
    video_codec_info codec_infos[VIDEO_DECODER_PAYLOAD_TYPES];
    zv_media_control_container* pane_server_names;
    zv_media_control_container* pending_pane_server_names;
    snapshot_data snapshot;
    bool snapshot_active;
    zv_trace_stuff trace;
    uint8_t concealment_given;
    video_error_concealment_mode_t concealment;
    uint8_t throttle;
    uint8_t behaviour;
    alignas(4) uint8_t usage[VDEC_USAGE_LENGTH];
    uint32_t last_usage_hash;
    bool usage_sent;
    layout_pane_usage pane_usage;
    uint32_t last_pane_usage_hash;
    bool pane_usage_sent;
    uint64_t last_pane_usage_us;
    bool refused_payload_type_reported;
    char name[64];
};

namespace {

void vdec_trace(video_decoder* dec, const char* format, ...) __attribute__((format(printf, 2, 3)));

void vdec_trace(video_decoder* dec, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    zv_trace_vprintf(&dec->trace, format, args);
    va_end(args);
}

// The receiver's messages, formatted and handed to the node's own trace.
void vdec_rx_message(void* user, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    zv_trace_vprintf(&static_cast<video_decoder*>(user)->trace, format, args);
    va_end(args);
}

void vdec_check(const video_decoder* dec)
{
    zv_media_assertf(dec->marker == VIDEO_DECODER_MARKER, "dec->marker==DEC_MARKER");
}

uint64_t vdec_now_us(video_decoder* dec)
{
    return media_clock_microsecond(dec->clock);
}

void vdec_put16le(uint8_t* p, unsigned v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void vdec_put32le(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

void vdec_put64le(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; i++) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

void vdec_header(uint8_t* p, unsigned type, unsigned length)
{
    p[0] = ZV_MEDIA_CONTROL_VERSION;
    p[1] = static_cast<uint8_t>(type);
    p[2] = static_cast<uint8_t>(length >> 8);
    p[3] = static_cast<uint8_t>(length);
    vdec_put32le(p + 4, 0);
}

bool vdec_both_flags(const video_decoder* dec, uint32_t mask)
{
    return (dec->local_flags & mask) == mask && (dec->remote_flags & mask) == mask;
}

void vdec_send(video_decoder* dec, const uint8_t* bytes, int length)
{
    dec->sender(dec->sender_context, bytes, length, dec->ssrc);
}

// ---------------------------------------------------------------------------------------------
// Media-control messages to the far encoder

void vdec_send_hello(video_decoder* dec)
{
    uint8_t message[24];
    vdec_header(message, ZV_MEDIA_CONTROL_HELLO, 16);
    vdec_put64le(message + 8, media_clock_90khz(dec->clock));
    vdec_put32le(message + 16, dec->local_flags);
    vdec_put32le(message + 20, dec->remote_flags);
    if (dec->sender) {
        vdec_send(dec, message, sizeof message);
        dec->last_hello_us = vdec_now_us(dec);
        dec->hello_counter++;
    }
}

bool vdec_send_usage(video_decoder* dec)
{
    if (!vdec_both_flags(dec, VDEC_FEATURE_USAGE) || !dec->sender) {
        return false;
    }
    uint64_t now = vdec_now_us(dec);
    uint8_t* u = dec->usage;
    vdec_header(u, ZV_MEDIA_CONTROL_DECODER_PREFERENCES, 28);
    unsigned hash = zv_media_util_block_hash(u, VDEC_USAGE_LENGTH);
    if (dec->usage_sent && hash == dec->last_usage_hash &&
        now - dec->last_usage_us <= VDEC_MESSAGE_REPEAT_US) {
        return true;
    }
    if (!dec->usage_sent || hash != dec->last_usage_hash) {
        const uint8_t* p = u + 8;
        vdec_trace(dec, "%s U BR %u:%u C %x:%d S %u:%ux%u", dec->name, p[1],
                   p[8] | p[9] << 8 | p[10] << 16 | static_cast<uint32_t>(p[11]) << 24, p[3],
                   p[16] | p[17] << 8, p[0], p[4] | p[5] << 8, p[6] | p[7] << 8);
    }
    dec->last_usage_hash = hash;
    dec->usage_sent = true;
    dec->last_usage_us = now;
    vdec_send(dec, u, VDEC_USAGE_LENGTH);
    return true;
}

void vdec_send_pane_usage(video_decoder* dec)
{
    if (!vdec_both_flags(dec, VDEC_FEATURE_PANE_USAGE) || !dec->sender) {
        return;
    }
    uint64_t now = vdec_now_us(dec);
    alignas(4) layout_pane_usage copy;
    std::memset(&copy, 0, sizeof copy);
    copy.flags = dec->pane_usage.flags;
    copy.num_entries = dec->pane_usage.num_entries;
    for (int i = 0; i < copy.num_entries; i++) {
        copy.entries[i] = dec->pane_usage.entries[i];
    }
    unsigned hash = zv_media_util_block_hash(reinterpret_cast<unsigned char*>(&copy),
                                             static_cast<int>(sizeof copy & ~3u));
    if (dec->pane_usage_sent && hash == dec->last_pane_usage_hash &&
        now - dec->last_pane_usage_us <= VDEC_MESSAGE_REPEAT_US) {
        return;
    }
    if (!dec->pane_usage_sent || hash != dec->last_pane_usage_hash) {
        const layout_pane_usage_entry& e = copy.entries[0];
        vdec_trace(dec, "%s U LPU F %x n %d %d/%d/%d", dec->name, copy.flags, copy.num_entries,
                   e.width, e.height, e.count);
    }
    dec->last_pane_usage_hash = hash;
    dec->pane_usage_sent = true;
    dec->last_pane_usage_us = now;
    uint8_t message[8 + 128];
    int length = layout_pane_usage_serialize(&copy, message + 8, 128);
    if (length <= 0) {
        return;
    }
    vdec_header(message, ZV_MEDIA_CONTROL_LAYOUT_PANE_USAGE, static_cast<unsigned>(length));
    vdec_send(dec, message, length + 8);
}

// Addressed to the acknowledged stream's SSRC, as the receiver's window holds it, not to the
// node's: the node learns that one only from the first packet it decodes, so while the stream's
// first packets were the lost ones the acknowledgements went to SSRC 0 and reached no sender.
void vdec_ack(void* context, uint32_t base, uint32_t ssrc, uint64_t mask)
{
    auto* dec = static_cast<video_decoder*>(context);
    if (!(dec->codec_wants_rtx || vdec_both_flags(dec, VDEC_FEATURE_RETRANSMISSION)) ||
        !dec->sender) {
        return;
    }
    uint8_t message[32];
    vdec_header(message, ZV_MEDIA_CONTROL_RTP_RETRANSMISSION_ACK, 24);
    zv_media_control_rtp_retransmission_ack ack{};
    ack.counter = dec->ack_counter++;
    ack.base = static_cast<uint16_t>(base);
    ack.ssrc = ssrc;
    ack.mask = mask;
    std::memcpy(message + 8, &ack, sizeof ack);
    dec->sender(dec->sender_context, message, sizeof message, ssrc);
}

// The usage payload: size given, bit rate given, 0, count given, width, height, bit rate, 4 zero
// bytes, count, throttle level, 9 zero bytes.
void vdec_set_usage(video_decoder* dec, bool size_given, unsigned width, unsigned height,
                    bool bit_rate_given, uint32_t bit_rate, bool count_given, unsigned count)
{
    uint8_t* p = dec->usage + 8;
    p[0] = size_given;
    p[1] = bit_rate_given;
    p[2] = 0;
    p[3] = count_given;
    vdec_put16le(p + 4, width);
    vdec_put16le(p + 6, height);
    vdec_put32le(p + 8, bit_rate);
    vdec_put16le(p + 16, count);
}

unsigned vdec_usage_width(const video_decoder* dec)
{
    return dec->usage[12] | dec->usage[13] << 8;
}

unsigned vdec_usage_height(const video_decoder* dec)
{
    return dec->usage[14] | dec->usage[15] << 8;
}

// ---------------------------------------------------------------------------------------------
// Outputs

struct vdec_consumer_wish
{
    unsigned width;
    unsigned height;
    bool size_given;
    bool no_scaling;
    bool bit_rate_given;
    uint32_t bit_rate;
    bool count_given;
    unsigned count;
};

vdec_consumer_wish vdec_ask_consumer(video_output* out)
{
    vdec_consumer_wish wish{4096, 4096, false, false, false, 0, false, 0};
    if (!out->backchannel) {
        return wish;
    }
    video_backchannel_data data;
    std::memset(&data, 0, sizeof data);
    out->backchannel(out->consumer_context, &data);
    if (data.display_size_given) {
        wish.width = data.display_width;
        wish.height = data.display_height;
        wish.size_given = true;
    }
    wish.no_scaling = data.no_scaling != 0;
    wish.bit_rate_given = data.bit_rate_given != 0;
    wish.bit_rate = data.bit_rate;
    wish.count_given = data.consumer_count_given != 0;
    wish.count = data.number_of_consumers;
    return wish;
}

// A new reference: the picture itself or a halved version no smaller than the consumer shows.
videosurface* vdec_scale_for(videosurface* picture, const vdec_consumer_wish& wish)
{
    if (!g_video_decoder_output_scaling || wish.width == 0 || wish.height == 0) {
        return videosurface_reference(picture);
    }
    int align = videosurface_get_position_alignment_factor(picture);
    int width = picture->width;
    int height = picture->height;
    for (;;) {
        int half_width = width / 2 / align * align;
        int half_height = height / 2 / align * align;
        if (half_width < static_cast<int>(wish.width) ||
            half_height < static_cast<int>(wish.height) || half_width <= 0 || half_height <= 0) {
            break;
        }
        width = half_width;
        height = half_height;
    }
    if (width == picture->width && height == picture->height) {
        return videosurface_reference(picture);
    }
    return videosurface_scale(picture, width, height);
}

void vdec_push(video_output* out, videosurface* picture, const vdec_consumer_wish& wish)
{
    if (!out->push) {
        return;
    }
    videosurface* pushed =
        wish.no_scaling ? videosurface_reference(picture) : vdec_scale_for(picture, wish);
    if (pushed) {
        out->push(out->consumer_context, pushed);
        videosurface_destroy(pushed);
    }
}

bool vdec_output_connected(const video_decoder_output_node* node)
{
    return node->output.connected_to != nullptr;
}

struct vdec_pane_entry
{
    videosurface* pane;
    bool cut;
    bool bit_rate_known;
    uint32_t bit_rate;
};

void vdec_output_panes(video_decoder* dec, videosurface* picture)
{
    bool any = false;
    for (video_decoder_output_node* n = dec->outputs.next; n && !any; n = n->next) {
        any = vdec_output_connected(n) && n->pane_enabled;
    }
    if (!any) {
        return;
    }
    vdec_pane_entry cuts[VDEC_MAX_PANE_ENTRIES];
    std::memset(cuts, 0, sizeof cuts);
    bool count_known = true;
    unsigned count_sum = 0;
    layout_pane_usage& usage = dec->pane_usage;
    for (video_decoder_output_node* n = dec->outputs.next; n; n = n->next) {
        if (!vdec_output_connected(n) || !n->pane_enabled) {
            continue;
        }
        vdec_consumer_wish wish = vdec_ask_consumer(&n->output);
        int e = 0;
        while (e < usage.num_entries && usage.entries[e].uid != n->pane_uid) {
            e++;
        }
        if (e == usage.num_entries) {
            if (usage.num_entries >= VDEC_MAX_PANE_ENTRIES) {
                vdec_trace(dec, "%s dec too many panes", dec->name);
                std::printf("video_decoder: too many panes\n");
                continue;
            }
            usage.num_entries++;
            usage.entries[e] = {n->pane_uid, static_cast<uint16_t>(wish.width),
                                static_cast<uint16_t>(wish.height),
                                static_cast<uint8_t>(wish.count_given ? wish.count : 255)};
            cuts[e].bit_rate_known = wish.bit_rate_given;
            cuts[e].bit_rate = wish.bit_rate;
        } else {
            layout_pane_usage_entry& entry = usage.entries[e];
            if (wish.width > entry.width) {
                entry.width = static_cast<uint16_t>(wish.width);
            }
            if (wish.height > entry.height) {
                entry.height = static_cast<uint16_t>(wish.height);
            }
            if (entry.count == 255 || !wish.count_given) {
                entry.count = 255;
            } else {
                entry.count = static_cast<uint8_t>(entry.count + wish.count);
            }
            cuts[e].bit_rate_known = cuts[e].bit_rate_known && wish.bit_rate_given;
            if (wish.bit_rate > cuts[e].bit_rate) {
                cuts[e].bit_rate = wish.bit_rate;
            }
        }
        if (!cuts[e].cut) {
            cuts[e].cut = true;
            cuts[e].pane = videosurface_extract_pane(picture, n->pane_uid, nullptr);
            if (cuts[e].pane && cuts[e].pane != picture) {
                videosurface_set_passthrough_id(cuts[e].pane, 0, 0, false, 0);
                cuts[e].pane->metadata.flags |= VIDEOSURFACE_NO_PASSTHROUGH;
            }
        }
        if (cuts[e].pane) {
            vdec_push(&n->output, cuts[e].pane, wish);
        }
        if (!wish.count_given) {
            count_known = false;
        }
        count_sum += wish.count;
    }
    bool bit_rate_known = true;
    uint32_t bit_rate_sum = 0;
    for (int e = 0; e < usage.num_entries; e++) {
        if (cuts[e].pane) {
            videosurface_destroy(cuts[e].pane);
        }
        bit_rate_known = bit_rate_known && cuts[e].bit_rate_known;
        bit_rate_sum += cuts[e].bit_rate;
    }
    if (bit_rate_known && bit_rate_sum < 64000) {
        bit_rate_sum = 64000;
    }
    vdec_set_usage(dec, false, 0, 0, bit_rate_known, bit_rate_known ? bit_rate_sum : 0, count_known,
                   count_known ? count_sum : 0);
}

void vdec_output_whole(video_decoder* dec, videosurface* picture)
{
    bool any = false;
    bool size_known = true;
    unsigned largest_width = 0;
    unsigned largest_height = 0;
    bool bit_rate_known = true;
    uint32_t bit_rate = 64000;
    bool count_known = true;
    unsigned count_sum = 0;
    for (video_decoder_output_node* n = dec->outputs.next; n; n = n->next) {
        if (!vdec_output_connected(n) || n->pane_enabled) {
            continue;
        }
        if (!any) {
            dec->pane_usage.num_entries = 0;
            dec->pane_usage.flags |= 2;
            any = true;
        }
        vdec_consumer_wish wish = vdec_ask_consumer(&n->output);
        vdec_push(&n->output, picture, wish);
        if (wish.size_given) {
            largest_width = wish.width > largest_width ? wish.width : largest_width;
            largest_height = wish.height > largest_height ? wish.height : largest_height;
        } else {
            size_known = false;
        }
        if (wish.bit_rate_given) {
            bit_rate = wish.bit_rate > bit_rate ? wish.bit_rate : bit_rate;
        } else {
            bit_rate_known = false;
        }
        if (!wish.count_given) {
            count_known = false;
        }
        count_sum += wish.count;
    }
    if (!any) {
        return;
    }
    // Small drops in the largest size are ignored so that one consumer's rounding does not
    // make the far encoder change its size back and forth.
    unsigned width = vdec_usage_width(dec);
    unsigned height = vdec_usage_height(dec);
    if (largest_width > width || largest_width + 6 < width) {
        width = largest_width;
    }
    if (largest_height > height || largest_height + 6 < height) {
        height = largest_height;
    }
    vdec_set_usage(dec, size_known, width, height, bit_rate_known, bit_rate_known ? bit_rate : 0,
                   count_known, count_known ? count_sum : 0);
}

void vdec_write_server_names(video_decoder* dec, videosurface* copy)
{
    layout_info* layout = copy->layout;
    for (int i = 0; i < layout->num_panes; i++) {
        const layout_pane& pane = layout->panes[i];
        char name[65];
        if (pane.uid == 0 || !dec->pane_server_names ||
            !zv_media_control_container_get_server_name(dec->pane_server_names, pane.uid, name,
                                                        64) ||
            name[0] == 0) {
            continue;
        }
        int text_width = 0;
        int text_height = 0;
        picofont_get_extent(name, &text_width, &text_height);
        picofont_write_string(copy, name, pane.x + pane.width / 2 - text_width / 2,
                              pane.y + (pane.height * 15 >> 4) - text_height, 0);
    }
}

void vdec_output_picture(video_decoder* dec, videosurface* surface)
{
    lipsync_jitter_tracker_add_sample(&dec->jitter_tracker, surface->metadata.sample_time, 90000,
                                      dec->ssrc);
    videosurface_set_as_original(surface);
    uint32_t link_word;
    std::memcpy(&link_word, reinterpret_cast<const uint8_t*>(dec->lipsync_link) + 12, 4);
    if (!dec->fixup_active && link_word != 0) {
        surface->metadata.lipsync_ntp = dec->lipsync_link[0];
        surface->metadata.lipsync_rtp = static_cast<uint32_t>(dec->lipsync_link[1]);
        surface->metadata.flags |= VIDEOSURFACE_LIPSYNC_VALID;
    }
    if (surface->layout) {
        layout_info_set_hash(surface->layout, false);
        if (surface->layout->hash != dec->last_layout_hash) {
            if (dec->layout) {
                dec->layout(dec->layout_context, surface->layout);
            }
            dec->last_layout_hash = surface->layout->hash;
        }
    }
    if (!surface->pane_data && dec->pane_server_names) {
        surface->pane_data = zv_media_control_container_reference(dec->pane_server_names);
    }
    videosurface* picture = surface;
    videosurface* copy = nullptr;
    if (dec->overlay_server_names && surface->layout) {
        copy = videosurface_copy(surface);
        if (copy) {
            if (!copy->layout) {
                copy->layout = layout_info_reference(surface->layout);
            }
            vdec_write_server_names(dec, copy);
            picture = copy;
        }
    }
    dec->pane_usage.flags = 5;
    dec->pane_usage.num_entries = 0;
    vdec_output_panes(dec, picture);
    vdec_output_whole(dec, picture);
    vdec_send_usage(dec);
    vdec_send_pane_usage(dec);
    if (dec->last_output) {
        videosurface_destroy(dec->last_output);
    }
    dec->last_output = videosurface_reference(surface);
    if (copy) {
        videosurface_destroy(copy);
    }
}

void vdec_output_notify(void* context, int connected, int phase)
{
    auto* dec = static_cast<video_decoder*>(context);
    vdec_trace(dec, "%s video_decoder_output_connection_callback %d %d", dec->name, connected,
               phase);
    for (video_decoder_output_node* n = dec->outputs.next; n; n = n->next) {
        vdec_trace(dec, "%s video_output %p", dec->name, static_cast<void*>(&n->output));
    }
    if (connected != 1 || phase != 1 || !dec->last_output) {
        return;
    }
    videosurface* last = dec->last_output;
    zv_media_assertf((last->metadata.flags & VIDEOSURFACE_SOURCE_CREATION_TIME_SET) != 0,
                     "(dec->last_output_surf->metadata.flags & "
                     "VIDEOSURFACE_SOURCE_CREATION_TIME_SET)!=0");
    if (media_clock_90khz(dec->clock) - last->metadata.source_creation_time < 45000) {
        videosurface_validate(last);
        videosurface* again = videosurface_reference(last);
        vdec_output_picture(dec, again);
        videosurface_destroy(again);
    }
}

// ---------------------------------------------------------------------------------------------
// Codec

} // namespace

void video_decoder_codec_output(void* context, const video_decoder_output* out)
{
    auto* dec = static_cast<video_decoder*>(context);
    // A codec destroyed with its node may still report a picture it lost: nobody is left to
    // tell, and the node's parts are already gone.
    if (dec->marker != VIDEO_DECODER_MARKER) {
        return;
    }
    if (dec->pending_pane_server_names) {
        zv_media_control_container_destroy(dec->pane_server_names);
        dec->pane_server_names = dec->pending_pane_server_names;
        dec->pending_pane_server_names = nullptr;
    }
    videosurface* s = out->picture;
    if (s) {
        uint64_t now = media_clock_90khz(dec->clock);
        if (dec->outputs_this_run == 0) {
            dec->first_output_timestamp = s->metadata.sample_time;
        }
        dec->outputs_this_run++;
        uint32_t latency = static_cast<uint32_t>(now - s->metadata.source_creation_time);
        dec->latency_max = latency > dec->latency_max ? latency : dec->latency_max;
        dec->latency_sum += latency;
        dec->latency_count++;
        dec->frames_decoded++;
        if (static_cast<uint32_t>(s->metadata.sample_time) != dec->last_output_timestamp ||
            dec->frames_decoded == 1) {
            dec->unique_frames++;
        }
        dec->last_output_timestamp = static_cast<uint32_t>(s->metadata.sample_time);
        dec->seen_video = 1;
        dec->actual_width = static_cast<uint16_t>(s->width);
        dec->actual_height = static_cast<uint16_t>(s->height);
        dec->source_width = s->metadata.source_width;
        dec->source_height = s->metadata.source_height;
        dec->source_bit_rate = s->metadata.coded_bits;
        dec->passthrough_consumers = out->passthrough_usage_a;
        dec->passthrough_exact_consumers = out->passthrough_usage_b;
        dec->par_num = s->metadata.par.num;
        dec->par_den = s->metadata.par.den;
        if (dec->fixup_active) {
            s->metadata.sample_time = now;
            s->metadata.flags |= VIDEOSURFACE_SAMPLE_TIME_REPLACED;
        }
        if (out->intra) {
            dec->iframes++;
        }
        uint32_t f = s->metadata.flags;
        dec->intra_frames += (f & 0x8) != 0;
        dec->ltr_frames += (f & 0x10) != 0;
        dec->repair_frames += (f & 0x20) != 0;
        dec->fec_frames += (f & 0x4000) != 0;
        dec->super_p_frames += (f & 0x100) != 0;
        dec->cached_frames += (f & 0x10000) != 0;
        dec->b_frames += (f & 0x8000) != 0;
        dec->discardable_frames += (f & 0x20000) != 0;
        dec->prid = out->base_prid;
        dec->prid_given = out->uc_mode;
        if (dec->snapshot_active) {
            dec->snapshot_active = false;
            dec->snapshot.do_snapshot(&dec->snapshot, s);
        }
        vdec_output_picture(dec, s);
    }
    if (out->no_picture <= 1) {
        if (out->local_flags != dec->local_flags || out->remote_flags != dec->remote_flags) {
            dec->local_flags = out->local_flags;
            dec->remote_flags = out->remote_flags;
            dec->hello_counter = 0;
        }
        dec->confirmed_flags = out->reflected_flags;
        if (out->synchronised) {
            if (!dec->in_sync) {
                vdec_trace(dec, "%s gained sync", dec->name);
                dec->gained_sync++;
            }
            dec->in_sync = 1;
            dec->firs_since_interval_change = 0;
        }
        if (out->error != 0) {
            vdec_trace(dec, "%s dec err 0x%x [%s]", dec->name, out->error,
                       video_decoder_error_to_string(out->error));
            if (dec->in_sync) {
                dec->lost_sync++;
                dec->in_sync = 0;
                dec->fir_interval_us = VDEC_FIR_INTERVAL_US;
                vdec_trace(dec, "%s lost sync", dec->name);
            }
        }
    }
}

void video_decoder_codec_message(void* context, int type, const uint8_t* bytes, int length)
{
    auto* dec = static_cast<video_decoder*>(context);
    if (type == ZV_MEDIA_CONTROL_PANE_SERVER_NAME) {
        if (!dec->pending_pane_server_names) {
            dec->pending_pane_server_names =
                zv_media_control_container_create(dec->environment, "pane server names", 2048);
        }
        if (dec->pending_pane_server_names) {
            zv_media_control_container_append_raw(dec->pending_pane_server_names, bytes, length);
        }
    } else if (type == ZV_MEDIA_CONTROL_RELIABLE_TRANSMISSION && length >= 16) {
        std::memcpy(&dec->rtx_value, bytes + 8, 4);
        dec->rtx_enabled = bytes[12] != 0;
        dec->rtx_element_id = bytes[13];
    } else if (type == ZV_MEDIA_CONTROL_APPLICATION_DATA && length >= 8) {
        // The header's length must lie inside what the codec handed over.
        int payload = static_cast<int>(bytes[2] << 8 | bytes[3]);
        if (payload <= length - 8 && dec->application_data) {
            dec->application_data(dec->application_data_context, bytes + 8, payload);
        }
    }
}

namespace {

void vdec_apply_codec_settings(video_decoder* dec)
{
    if (!dec->codec || !dec->fns->control) {
        return;
    }
    struct video_decoder_control control
    {
    };
    control.concealment_present = dec->concealment_given;
    control.concealment_mode = dec->concealment;
    control.overlay_present = 1;
    control.overlay = dec->overlay;
    control.trace_present = 1;
    control.trace = dec->trace;
    control.throttle_present = 1;
    control.throttle = dec->throttle;
    dec->fns->control(dec->codec, &control);
}

void vdec_change_codec(video_decoder* dec, int entry)
{
    if (dec->codec) {
        dec->fns->destroy(dec->codec);
        dec->codec = nullptr;
    }
    const video_codec_info* info = &dec->codec_infos[entry];
    const video_decoder_fns* fns = video_decoder_find_codec_fns(info->name);
    if (!fns || !fns->create) {
        if (!dec->refused_payload_type_reported) {
            zv_media_logf(4, 2, "video decoder %s cannot decode codec %s (payload type %u)\n",
                          dec->name, info->name ? info->name : "(none)", dec->payload_types[entry]);
            dec->refused_payload_type_reported = true;
        }
        dec->fns = nullptr;
        return;
    }
    video_decoder_parameters params{};
    params.output = video_decoder_codec_output;
    params.output_user = dec;
    params.node_sets_one = 1;
    params.trailing_byte = info->tip_video_refresh_byte;
    params.send_control = dec->sender;
    params.send_control_user = dec->sender_context;
    params.unhandled_control = video_decoder_codec_message;
    params.unhandled_control_user = dec;
    params.environment = dec->environment;
    params.codec_name = info->name;
    params.stream_name = dec->name;
    dec->fns = fns;
    dec->codec = fns->create(&params);
    dec->codec_changes++;
    dec->smoothed_clock_rate = 90000;
    dec->fixup_active = 0;
    dec->codec_wants_rtx = info->reliable_transmission;
    dec->refused_payload_type_reported = false;
    vdec_apply_codec_settings(dec);
}

int vdec_find_payload_type(const video_decoder* dec, unsigned payload_type)
{
    for (int i = 0; i < VIDEO_DECODER_PAYLOAD_TYPES; i++) {
        if (dec->payload_types[i] == payload_type) {
            return i;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Run

unsigned vdec_count_connected(video_decoder* dec)
{
    unsigned connected = 0;
    for (video_decoder_output_node* n = dec->outputs.next; n; n = n->next) {
        connected += vdec_output_connected(n);
    }
    return connected;
}

void vdec_clean_up_outputs(video_decoder* dec)
{
    unsigned nodes = 0;
    video_decoder_output_node* candidate = nullptr;
    for (video_decoder_output_node* n = dec->outputs.next; n; n = n->next) {
        nodes++;
        if (!vdec_output_connected(n) && !n->pane_enabled) {
            vdec_trace(dec, "%s destroy connection node", dec->name);
            candidate = n;
        }
    }
    dec->connected_outputs = vdec_count_connected(dec);
    vdec_trace(dec, "%s num outputs %u cc %u", dec->name, dec->connected_outputs, nodes);
    if (!candidate) {
        return;
    }
    video_decoder_output_node* prev = &dec->outputs;
    while (prev->next && prev->next != candidate) {
        prev = prev->next;
    }
    if (!prev->next) {
        std::printf("connection list remove: connection not found\n");
        return;
    }
    vdec_trace(dec, "%s destroy node\n", dec->name);
    prev->next = candidate->next;
    video_output_destroy(&candidate->output);
    media_block_free(dec->allocator, candidate);
}

void vdec_default_usage(video_decoder* dec)
{
    std::memset(dec->usage, 0, sizeof dec->usage);
    vdec_set_usage(dec, true, 320, 180, true, 64000, true, 0);
    dec->pane_usage.flags = 1;
    dec->pane_usage.num_entries = 0;
}

void vdec_maybe_request_fir(video_decoder* dec)
{
    if (dec->in_sync || !dec->fir) {
        return;
    }
    uint64_t now = vdec_now_us(dec);
    if (now - dec->last_fir_us <= dec->fir_interval_us) {
        return;
    }
    dec->fir_requests++;
    if (vdec_both_flags(dec, VDEC_FEATURE_OUT_OF_SYNC) && dec->sender) {
        uint8_t message[24] = {};
        vdec_header(message, ZV_MEDIA_CONTROL_RPB, 16);
        message[9] = 1;
        vdec_send(dec, message, sizeof message);
        vdec_trace(dec, "%s send ZV out of sync", dec->name);
    } else {
        dec->fir(dec->fir_context, dec->payload_type, dec->ssrc, dec->prid, dec->prid_given);
        vdec_trace(dec, "%s request fur", dec->name);
    }
    dec->last_fir_us = now;
    if (++dec->firs_since_interval_change % 8 == 0) {
        dec->fir_interval_us *= 2;
        if (dec->fir_interval_us > VDEC_FIR_INTERVAL_MAX_US) {
            dec->fir_interval_us = VDEC_FIR_INTERVAL_MAX_US;
        }
    }
}

// False when the packet is to be skipped.
bool vdec_prepare_packet(video_decoder* dec, rtp_packet* pkt)
{
    vdec_check(dec);
    if (!(pkt->flags & VDEC_FOREIGN_SSRC_FLAG) && pkt->ssrc != dec->ssrc) {
        vdec_trace(dec, "%s received new SSRC 0x%x", dec->name, pkt->ssrc);
        dec->ssrc = pkt->ssrc;
    }
    if (pkt->payload_type != dec->payload_type) {
        int entry = vdec_find_payload_type(dec, pkt->payload_type);
        if (entry < 0) {
            return false;
        }
        vdec_change_codec(dec, entry);
        dec->payload_type = pkt->payload_type;
    }
    if (!dec->codec) {
        return false;
    }
    dec->octets_received += static_cast<uint32_t>(pkt->length);
    return true;
}

void vdec_decode_packet(video_decoder* dec, rtp_packet* pkt, bool behind)
{
    if (!vdec_prepare_packet(dec, pkt)) {
        return;
    }
    if (dec->behaviour == VIDEO_DECODER_DECODE_BEHAVIOUR_DISCARD) {
        return;
    }
    if (dec->behaviour == VIDEO_DECODER_DECODE_BEHAVIOUR_WHEN_CONNECTED &&
        dec->connected_outputs == 0) {
        vdec_default_usage(dec);
        if (!vdec_send_usage(dec)) {
            dec->packets_dropped_no_output++;
            return;
        }
        vdec_send_pane_usage(dec);
    }
    vdec_maybe_request_fir(dec);
    if (dec->fns->control) {
        struct video_decoder_control control
        {
        };
        control.skip_discardable_present = 1;
        control.skip_discardable =
            behind ||
            (dec->outputs_this_run >= 2 &&
             static_cast<int32_t>(pkt->timestamp -
                                  static_cast<uint32_t>(dec->first_output_timestamp)) > 4500);
        dec->fns->control(dec->codec, &control);
    }
    video_decoder_input input{};
    input.packet = pkt;
    dec->fns->decode(dec->codec, &input);
}

} // namespace

// -------------------------------------------------------------------------------------------------
// Life cycle

video_decoder* video_decoder_create(media_environment* env, video_decoder_fir_fn fir,
                                    void* fir_context, video_decoder_send_control_fn sender,
                                    void* sender_context, video_decoder_layout_fn layout,
                                    void* layout_context, const char* name)
{
    ensure_media_environment(&env);
    if (!env->default_block_allocator) {
        return nullptr;
    }
    auto* dec = static_cast<video_decoder*>(
        media_block_alloc(env->default_block_allocator, sizeof(video_decoder)));
    if (!dec) {
        return nullptr;
    }
    std::memset(static_cast<void*>(dec), 0, sizeof *dec);
    dec->environment = env;
    dec->allocator = env->default_block_allocator;
    dec->clock = env->clock;
    std::snprintf(dec->name, sizeof dec->name, "%s", name ? name : "");
    dec->marker = VIDEO_DECODER_MARKER;
    dec->outputs.key = -1;
    dec->rx = rtp_rx_create(env, dec->name);
    dec->fir = fir;
    dec->fir_context = fir_context;
    dec->sender = sender;
    dec->sender_context = sender_context;
    dec->layout = layout;
    dec->layout_context = layout_context;
    dec->fir_interval_us = VDEC_FIR_INTERVAL_US;
    dec->behaviour = VIDEO_DECODER_DECODE_BEHAVIOUR_WHEN_CONNECTED;
    dec->payload_type = VIDEO_DECODER_NO_PAYLOAD_TYPE;
    dec->smoothed_clock_rate = 90000;
    dec->last_usage_us = vdec_now_us(dec);
    bool overlay = false;
    if (zv_configfile_get_bool_parameter("overlay_server_name", &overlay)) {
        dec->overlay_server_names = overlay;
    }
    lipsync_jitter_tracker_init(&dec->jitter_tracker, env);
    rtp_rx_set_reliable_transmission(dec->rx, vdec_ack, dec);
    std::memset(dec->payload_types, VIDEO_DECODER_NO_PAYLOAD_TYPE, sizeof dec->payload_types);
    return dec;
}

void video_decoder_destroy(video_decoder* dec)
{
    if (!dec) {
        return;
    }
    vdec_check(dec);
    dec->marker = VIDEO_DECODER_MARKER_DEAD;
    if (dec->snapshot_active) {
        dec->snapshot_active = false;
        dec->snapshot.do_snapshot(&dec->snapshot, nullptr);
    }
    zv_media_control_container_destroy(dec->pane_server_names);
    zv_media_control_container_destroy(dec->pending_pane_server_names);
    video_decoder_output_node* n = dec->outputs.next;
    while (n) {
        video_decoder_output_node* next = n->next;
        video_output_destroy(&n->output);
        media_block_free(dec->allocator, n);
        n = next;
    }
    if (dec->last_output) {
        videosurface_destroy(dec->last_output);
    }
    rtp_rx_destroy(dec->rx);
    if (dec->codec) {
        dec->fns->destroy(dec->codec);
    }
    media_block_free(dec->allocator, dec);
}

void video_decoder_configure(video_decoder* dec, unsigned payload_type, unsigned fec_payload_type,
                             const video_codec_info* info)
{
    vdec_check(dec);
    if (payload_type == dec->payload_type) {
        dec->payload_type = VIDEO_DECODER_NO_PAYLOAD_TYPE;
    }
    if (!info) {
        rtp_rx_clear_payload_type(dec->rx, payload_type);
        for (auto& entry : dec->payload_types) {
            if (entry == payload_type) {
                entry = VIDEO_DECODER_NO_PAYLOAD_TYPE;
            }
        }
        return;
    }
    int entry = vdec_find_payload_type(dec, payload_type);
    if (entry < 0) {
        entry = vdec_find_payload_type(dec, VIDEO_DECODER_NO_PAYLOAD_TYPE);
    }
    if (entry < 0) {
        zv_media_logf(4, 2, "video decoder %s: no room for payload type %u\n", dec->name,
                      payload_type);
        return;
    }
    rtp_rx_set_valid_payload_type(dec->rx, payload_type, fec_payload_type, 90000, true,
                                  info->tip_video_refresh_byte);
    bool uc = info->name && std::strcmp(info->name, "h264uc") == 0;
    rtp_rx_set_lookahead(dec->rx, payload_type, uc ? h264_decode_uc_packet_peek : nullptr);
    dec->payload_types[entry] = static_cast<uint8_t>(payload_type);
    dec->codec_infos[entry] = *info;
    dec->refused_payload_type_reported = false;
    if (!dec->codec && info->reliable_transmission) {
        // The receiver waits for resends from the stream's first packet on: switched on only by
        // the first run, after that packet had gone through the receiver's core, the resends of
        // the packets lost before it came too late, or as replays of the one it had taken.
        dec->codec_wants_rtx = 1;
        rtp_rx_reliable_transmission_enable(dec->rx, true, dec->rtx_element_id,
                                            static_cast<int>(dec->rtx_value));
    }
}

void video_decoder_force_codec(video_decoder* dec, unsigned payload_type)
{
    if (!dec) {
        return;
    }
    vdec_check(dec);
    int entry = payload_type == 0 ? 0 : vdec_find_payload_type(dec, payload_type);
    if (entry < 0 || dec->payload_types[entry] == VIDEO_DECODER_NO_PAYLOAD_TYPE ||
        dec->payload_types[entry] == dec->payload_type) {
        return;
    }
    vdec_change_codec(dec, entry);
    dec->payload_type = dec->payload_types[entry];
}

// -------------------------------------------------------------------------------------------------
// Packets and runs

void video_decoder_packet_rx(video_decoder* dec, rtp_packet* pkt)
{
    vdec_check(dec);
    if (dec->local_flags & VDEC_FEATURE_HELLO) {
        uint64_t interval = dec->hello_counter == 0                    ? 0
                            : dec->confirmed_flags == dec->local_flags ? 1000000
                                                                       : 100000;
        uint64_t now = vdec_now_us(dec);
        if (dec->hello_counter == 0 || now - dec->last_hello_us > interval) {
            if (dec->confirmed_flags != dec->local_flags) {
                vdec_trace(dec, "%s send hello L %x LR %x R %x thr %d", dec->name, dec->local_flags,
                           dec->confirmed_flags, dec->remote_flags, static_cast<int>(interval));
            }
            vdec_send_hello(dec);
        }
    }
    rtp_rx_receive(dec->rx, pkt);
}

void video_decoder_process(video_decoder* dec)
{
    vdec_check(dec);
    dec->outputs_this_run = 0;
    dec->runs++;
    bool rtx = (vdec_both_flags(dec, VDEC_FEATURE_RETRANSMISSION) && dec->rtx_enabled) ||
               dec->codec_wants_rtx;
    rtp_rx_reliable_transmission_enable(dec->rx, rtx, dec->rtx_element_id,
                                        static_cast<int>(dec->rtx_value));
    if (dec->connected_outputs == 0 || dec->runs % 32 == 0) {
        vdec_clean_up_outputs(dec);
    }
    bool behind = rtp_rx_get_status(dec->rx) != 0;
    while (dec->outputs_this_run < VDEC_PICTURES_PER_RUN) {
        rtp_packet* packets[VDEC_PACKET_BATCH];
        int n = rtp_rx_get_packets(dec->rx, packets, VDEC_PACKET_BATCH);
        if (n <= 0) {
            break;
        }
        for (int i = 0; i < n; i++) {
            vdec_decode_packet(dec, packets[i], behind);
        }
        for (int i = 0; i < n; i++) {
            rtp_packet_destroy(packets[i]);
        }
    }
}

unsigned video_decoder_periodic_run(video_decoder* dec)
{
    return dec ? rtp_rx_periodic_run(dec->rx) : 180000;
}

unsigned video_decoder_num_packets(video_decoder* dec)
{
    return rtp_rx_num_packets(dec->rx);
}

// -------------------------------------------------------------------------------------------------
// Outputs

video_output* video_decoder_get_output(video_decoder* dec, int key)
{
    vdec_check(dec);
    video_decoder_output_node* n = dec->outputs.next;
    while (n && n->key != key) {
        n = n->next;
    }
    if (!n) {
        n = static_cast<video_decoder_output_node*>(
            media_block_alloc(dec->allocator, sizeof(video_decoder_output_node)));
        std::memset(static_cast<void*>(n), 0, sizeof *n);
        n->key = key;
        video_output_init(&n->output);
        n->output.notify = vdec_output_notify;
        n->output.notify_context = dec;
        n->next = dec->outputs.next;
        dec->outputs.next = n;
    }
    vdec_trace(dec, "%s got output %p", dec->name, static_cast<void*>(&n->output));
    return &n->output;
}

video_output* video_decoder_output_pane(video_decoder* dec, int key, bool pane_enabled,
                                        uint32_t uid)
{
    video_output* out = video_decoder_get_output(dec, key);
    video_decoder_output_node* n = dec->outputs.next;
    while (&n->output != out) {
        n = n->next;
    }
    n->pane_enabled = pane_enabled;
    n->pane_uid = uid;
    return out;
}

// -------------------------------------------------------------------------------------------------
// Settings

void video_decoder_control(video_decoder* dec, const struct video_decoder_control* control)
{
    if (!dec || !control) {
        return;
    }
    if (control->overlay_present) {
        dec->overlay = control->overlay;
    }
    if (dec->codec && dec->fns->control) {
        dec->fns->control(dec->codec, control);
    }
}

void video_decoder_set_throttle(video_decoder* dec, unsigned level)
{
    if (!dec) {
        return;
    }
    dec->throttle = static_cast<uint8_t>(level);
    dec->usage[8 + 18] = dec->throttle;
    if (dec->codec && dec->fns->control) {
        struct video_decoder_control control
        {
        };
        control.throttle_present = 1;
        control.throttle = dec->throttle;
        dec->fns->control(dec->codec, &control);
    }
}

void video_decoder_set_error_concealment(video_decoder* dec, video_error_concealment_mode_t mode)
{
    dec->concealment_given = 1;
    dec->concealment = mode;
    if (dec->codec && dec->fns->control) {
        struct video_decoder_control control
        {
        };
        control.concealment_present = 1;
        control.concealment_mode = mode;
        dec->fns->control(dec->codec, &control);
    }
}

void video_decoder_set_trace(video_decoder* dec, const zv_trace_stuff* trace)
{
    dec->trace = *trace;
    zv_trace_stuff rx_trace{};
    if (trace->trace) {
        rx_trace.user = dec;
        rx_trace.message = vdec_rx_message;
    }
    rtp_rx_set_trace(dec->rx, &rx_trace);
    if (dec->codec && dec->fns->control) {
        struct video_decoder_control control
        {
        };
        control.trace_present = 1;
        control.trace = dec->trace;
        dec->fns->control(dec->codec, &control);
    }
}

void video_decoder_set_decode_behaviour(video_decoder* dec, unsigned behaviour)
{
    if (dec) {
        dec->behaviour = static_cast<uint8_t>(behaviour);
    }
}

void video_decoder_set_lipsync(video_decoder* dec, uint64_t ntp_time, uint32_t rtp_timestamp,
                               uint64_t)
{
    ls_ts_t result;
    if (!lipsync_jitter_tracker_get_result(&dec->jitter_tracker, &result) ||
        !dec->lipsync_link_data) {
        return;
    }
    uint8_t record[48] = {};
    vdec_put64le(record, ntp_time);
    vdec_put32le(record + 8, rtp_timestamp);
    vdec_put32le(record + 12, 90000);
    vdec_put32le(record + 16, dec->ssrc);
    static_assert(sizeof result <= 24, "jitter tracker result fits its 24 bytes");
    std::memcpy(record + 24, &result, sizeof result);
    dec->lipsync_link_data(dec->lipsync_link_data_context, record, sizeof record);
}

void video_decoder_lipsync_link(video_decoder* dec, const uint8_t* bytes, int length)
{
    if (length == 32) {
        std::memcpy(dec->lipsync_link, bytes, 24);
    }
}

void video_decoder_set_application_data_callback(video_decoder* dec, void* context,
                                                 video_decoder_data_fn fn)
{
    if (dec) {
        dec->application_data = fn;
        dec->application_data_context = context;
    }
}

void video_decoder_set_lipsync_link_data_callback(video_decoder* dec, void* context,
                                                  video_decoder_data_fn fn)
{
    if (dec) {
        dec->lipsync_link_data = fn;
        dec->lipsync_link_data_context = context;
    }
}

void video_decoder_snapshot(video_decoder* dec, const snapshot_data* snapshot)
{
    if (dec->snapshot_active) {
        dec->snapshot_active = false;
        dec->snapshot.do_snapshot(&dec->snapshot, nullptr);
    }
    dec->snapshot = *snapshot;
    dec->snapshot_active = snapshot->do_snapshot != nullptr;
}

void video_decoder_enable_fec(video_decoder* dec, bool on)
{
    rtp_rx_fec_enable(dec->rx, on, false);
}

bool video_decoder_set_srtp(video_decoder* dec, unsigned ssrc, bool wildcard,
                            zv_srtp_profile profile, const unsigned char* key, int key_length)
{
    return rtp_rx_set_srtp(dec->rx, ssrc, wildcard, profile, key, key_length);
}

bool video_decoder_set_srtp_roc(video_decoder* dec, unsigned ssrc, unsigned roc)
{
    return rtp_rx_set_srtp_roc(dec->rx, ssrc, roc);
}

void video_decoder_clear_srtp(video_decoder* dec)
{
    rtp_rx_clear_srtp(dec->rx);
}

void video_decoder_set_loss_mask_report(video_decoder* dec, video_decoder_report_loss_fn fn,
                                        void* context)
{
    rtp_rx_set_loss_mask_callback(dec->rx, fn, context);
}

void video_decoder_set_per_frame_report(video_decoder* dec, video_decoder_report_frame_fn fn,
                                        void* context)
{
    rtp_rx_set_per_frame_callback(dec->rx, fn, context);
}

void video_decoder_set_webrtc_bandwidth_estimation(video_decoder* dec, bool on,
                                                   unsigned extension_id)
{
    rtp_rx_absolute_sender_time_enable(dec->rx, on, extension_id);
}

void video_decoder_set_ssrc_filter(video_decoder* dec, bool on, unsigned ssrc, unsigned mode)
{
    if (dec) {
        rtp_rx_set_ssrc_filter(dec->rx, on, ssrc, mode);
    }
}

void video_decoder_set_diagnostics_enabled(video_decoder* dec, bool on, uint64_t object_id)
{
    if (!dec) {
        return;
    }
    dec->diagnostics_enabled = on;
    dec->diagnostics_id = object_id;
    rtp_rx_set_diagnostics_enabled(dec->rx, on, object_id);
}

// -------------------------------------------------------------------------------------------------
// Figures

bool video_decoder_seen_video(video_decoder* dec)
{
    return dec->seen_video || dec->fir_requests > 3;
}

bool video_decoder_frame_output(video_decoder* dec)
{
    return dec->outputs_this_run != 0;
}

void video_decoder_get_latency(video_decoder* dec, unsigned* average, unsigned* maximum)
{
    *average = dec->latency_sum / (dec->latency_count ? dec->latency_count : 1);
    *maximum = dec->latency_max;
    dec->latency_sum = 0;
    dec->latency_count = 0;
    dec->latency_max = 0;
}

namespace {

const char* vdec_feature_side(uint32_t local, uint32_t remote, int bit)
{
    bool l = (local >> bit) & 1;
    bool r = (remote >> bit) & 1;
    return l && r ? "B" : l ? "L" : r ? "R" : "-";
}

} // namespace

int video_decoder_get_report(video_decoder* dec, char* buffer, int size, bool reset)
{
    if (dec->seen_video) {
        unsigned measured = rtp_rx_get_measured_rtp_clock_rate(dec->rx);
        if (measured >= 45001 && measured <= 149999) {
            dec->smoothed_clock_rate = (measured + 3 * dec->smoothed_clock_rate + 2) >> 2;
        }
        unsigned deviation = dec->smoothed_clock_rate > 90000 ? dec->smoothed_clock_rate - 90000
                                                              : 90000 - dec->smoothed_clock_rate;
        if (dec->fixup_active && deviation <= 4999) {
            dec->fixup_active = 0;
        } else if (!dec->fixup_active && deviation > 10000) {
            dec->fixup_active = 1;
            dec->fixup_id = zv_rand();
        }
    }
    unsigned n = 0;
    unsigned room = static_cast<unsigned>(size);
#define VDEC_APPEND(...) n += zv_text_append(buffer + n, room - n, __VA_ARGS__)
#define VDEC_APPEND_SET(format, value)                                                             \
    if (value) {                                                                                   \
        VDEC_APPEND(format, value);                                                                \
    }
    VDEC_APPEND("PayloadType %d\n", dec->payload_type);
    if (dec->codec_changes > 1) {
        VDEC_APPEND("CodecChangeCount %d\n", dec->codec_changes);
    }
    VDEC_APPEND("DecoderOctetsReceived %d\n", dec->octets_received);
    VDEC_APPEND_SET("PacketsDroppedNoOutput %d\n", dec->packets_dropped_no_output);
    VDEC_APPEND("FramesDecoded %d\n", dec->frames_decoded);
    VDEC_APPEND_SET("IFrames %d\n", dec->iframes);
    vdec_trace(dec, "%s rep size %dx%d", dec->name, dec->actual_width, dec->actual_height);
    if (dec->source_width &&
        (dec->source_width != dec->actual_width || dec->source_height != dec->actual_height)) {
        VDEC_APPEND("DecodedWidth %d\n", dec->source_width);
        VDEC_APPEND("DecodedHeight %d\n", dec->source_height);
        VDEC_APPEND("DecodedOptimisedWidth %d\n", dec->actual_width);
        VDEC_APPEND("DecodedOptimisedHeight %d\n", dec->actual_height);
    } else {
        VDEC_APPEND("DecodedWidth %d\n", dec->actual_width);
        VDEC_APPEND("DecodedHeight %d\n", dec->actual_height);
    }
    VDEC_APPEND("DecodedOriginalBitrate %u\n", dec->source_bit_rate);
    VDEC_APPEND("DecoderPassthroughConsumers %d\n", dec->passthrough_consumers);
    VDEC_APPEND_SET("DecoderPassthroughExactConsumers %d\n", dec->passthrough_exact_consumers);
    if (dec->par_den) {
        VDEC_APPEND("DecodedPar %d %d %c\n", dec->par_num, dec->par_den,
                    dec->interlaced ? '*' : ' ');
    }
    VDEC_APPEND_SET("LostSync %d\n", dec->lost_sync);
    VDEC_APPEND_SET("GainedSync %d\n", dec->gained_sync);
    VDEC_APPEND_SET("RequestFir %d\n", dec->fir_requests);
    VDEC_APPEND("UniqueFrames %d\n", dec->unique_frames);
    VDEC_APPEND_SET("LTRFrames %d\n", dec->ltr_frames);
    VDEC_APPEND_SET("RepairFrames %d\n", dec->repair_frames);
    VDEC_APPEND_SET("IntraFrames %d\n", dec->intra_frames);
    VDEC_APPEND_SET("DiscardableFrames %d\n", dec->discardable_frames);
    if (dec->local_flags || dec->remote_flags) {
        static const char* const names[] = {"SPR",  "HLLO", "RPS",  "RPR",  "CABC", "DSCF", "FEC",
                                            "FRAG", "RETR", "LAYI", "USGE", "PART", "PANE", "PDAT"};
        static const int bits[] = {0, 1, 2, 3, 4, 5, 6, 7, 13, 9, 10, 11, 12, 14};
        VDEC_APPEND("ZvMediaControlFeatures ");
        for (int i = 0; i < 14; i++) {
            VDEC_APPEND("%s %s,", names[i],
                        vdec_feature_side(dec->local_flags, dec->remote_flags, bits[i]));
        }
        VDEC_APPEND("\n");
    }
    VDEC_APPEND_SET("InBandFECPacketsReceived %d\n", dec->fec_packets);
    VDEC_APPEND_SET("InBandFECRecoveredFrames %d\n", dec->fec_frames);
    VDEC_APPEND_SET("SuperPFrames %d\n", dec->super_p_frames);
    VDEC_APPEND_SET("CachedFrames %d\n", dec->cached_frames);
    VDEC_APPEND_SET("BFrames %d\n", dec->b_frames);
    if (dec->fixup_active) {
        VDEC_APPEND("RtpTimestampFixup %d %d %d\n", dec->payload_type, 90000,
                    dec->smoothed_clock_rate);
    }
#undef VDEC_APPEND_SET
#undef VDEC_APPEND
    n += rtp_rx_get_report(dec->rx, buffer + n, room - n, reset);
    if (reset) {
        dec->octets_received = 0;
        dec->fir_requests = 0;
        dec->ltr_frames = dec->repair_frames = dec->intra_frames = 0;
        dec->frames_decoded = dec->unique_frames = 0;
        dec->lost_sync = dec->gained_sync = 0;
        dec->packets_dropped_no_output = dec->iframes = 0;
        dec->fec_packets = dec->fec_frames = 0;
        dec->super_p_frames = dec->cached_frames = dec->b_frames = dec->discardable_frames = 0;
    }
    return static_cast<int>(n);
}
