// The encoder's side of passthrough: when the picture to code is a copy of a received H.264
// stream, the stream's RTP payloads are forwarded in our own RTP stream (our timestamps, SEI and
// PACSI units dropped) instead of coding the picture. The video pipeline's passthrough context
// owns the received packets as RTP surfaces and decides whether this encoder may join.
//
// States (passthrough_state): 0 none, 1 the source cannot be forwarded but carries its flag,
// 2 waiting for the far end to drop its reference picture buffer, 3 waiting for a key frame of
// the source, 4 joined, 5 / 6 not forwardable with / without a hint, 7 the context reported a
// problem. Leaving 4 forces an IDR of our own stream.
#include "media/video/h264/h264_encoder.h"

#include "common/zv_media_log/zv_media_log.h"
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/video/include/video_decoder.h"
#include "media/video/layout/layout_info.h"
#include "media/video/mhint/mhint.h"
#include "media/video/video_passthrough/video_passthrough.h"
#include "media/video/videosurface/videosurface.h"

#include <cstdio>
#include <cstring>

namespace {

const uint32_t kPassthroughLocalFlags = 0x7603;
const uint32_t kNormalLocalFlags = 0x7EF7;
const int kPassthroughMaxSurfaces = 16;
// Source timestamps more than 3 s away start the timeline over; more than 0.5 s is a jump.
const int64_t kPassthroughRestartDelta = 270000;
const int64_t kPassthroughJumpDelta = 45000;

void passthroughReleaseSurfaces(videosurface** surfaces, int n)
{
    for (int i = 0; i < n; ++i) {
        videosurface_safe_destroy(&surfaces[i], false);
    }
}

bool passthroughLocalFlagsNormal(uint32_t state)
{
    return state == 0 || state == 1 || state == 5 || state == 6;
}

// Leaves the joined source; the context must take the leave.
void passthroughLeaveSource(h264_encoder* enc)
{
    video_passthrough_encoder* pe = h264_passthrough_context.join(
        enc->passthrough_id, enc, false, 0, 0.0f, 0, 0, 0, 0, nullptr, nullptr, false, enc->name);
    zv_media_assertf(pe == nullptr, "pe==0");
    enc->passthrough_id = 0;
    enc->passthrough_state = 0;
}

// Forwards the surfaces from the join point on; false when there was nothing to forward.
void passthroughForwardSurfaces(h264_encoder* enc, video_passthrough_encoder* pe,
                                videosurface* picture, videosurface** surfaces,
                                const uint64_t* times, int n, int join, bool joined)
{
    bool carry_layout =
        picture->layout != nullptr && (enc->remote_flags & H264_FEATURE_LAYOUT_INFO) != 0;
    bool first = true;
    for (int i = 0; i < n; ++i) {
        videosurface* s = surfaces[i];
        zv_media_assertf(s->fmt == VIDEOSURFACE_PIXEL_FORMAT_RTP,
                         "s->fmt==VIDEOSURFACE_PIXEL_FORMAT_RTP");
        if (!joined && i < join) {
            videosurface_safe_destroy(&surfaces[i], false);
            continue;
        }
        int64_t delta = static_cast<int64_t>(times[i] - enc->passthrough_last_ts);
        if (delta > kPassthroughRestartDelta || delta < -kPassthroughRestartDelta) {
            if (enc->trace_callback) {
                enc->trace_callback(enc->trace_user[0], enc->trace_user[1],
                                    "%s passthrough strange ts delta %d", enc->name,
                                    static_cast<int>(delta));
            }
            delta = 0;
        } else if (delta < 0 && !first) {
            videosurface_safe_destroy(&surfaces[i], false);
            continue;
        }
        uint64_t previous = enc->passthrough_last_ts;
        enc->passthrough_last_ts = times[i];
        enc->rtp_timestamp = static_cast<uint32_t>(times[i]);
        h264_encoder_enqueue_media_control_from_passthrough_surface_pane_data(enc, s);
        if (delta > kPassthroughJumpDelta && pe->surfaces_since_reset > 1) {
            zv_media_logf(ZV_MEDIA_LOG_H264, ZV_MEDIA_LOG_LEVEL_INFO,
                          "video passthrough %s: bad ts jump %d [%d->%d] i=%d/%d delta=%d "
                          "joins=%d\n",
                          enc->name, static_cast<int>(delta), static_cast<int>(previous),
                          static_cast<int>(times[i]), i, n, static_cast<int>(delta),
                          enc->passthrough_joins);
        }
        if (carry_layout) {
            layout_info* li =
                layout_info_passthrough_convert(picture->layout, s->width, s->height, true);
            zv_media_assertf(li != nullptr, "li");
            pe->layouts++;
            if ((!joined && i == join) || pe->layouts % 8 == 0 || li->hash != enc->layout_hash) {
                h264_encoder_write_layout_information(enc, li);
            }
            if (enc->mc_out && !zv_media_control_container_empty(enc->mc_out)) {
                if (enc->trace_callback) {
                    enc->trace_callback(enc->trace_user[0], enc->trace_user[1],
                                        "%s empty media control container \n", enc->name);
                }
                h264_encoder_write_zv_media_control_sei(enc);
            }
            layout_info_destroy(li);
        }
        const auto* table = static_cast<const videosurface_rtp_packets*>(s->mem);
        int packets = table ? table->num_packets : 0;
        for (int k = 0; k < packets && k < MAX_RTP_SURFACE_PACKETS; ++k) {
            rtp_packet* p = table->packets[k];
            if (!p || p->length <= p->header_length) {
                continue;
            }
            if (enc->rtp_builder) {
                rtp_packet_builder_set_timestamp(enc->rtp_builder, enc->rtp_timestamp,
                                                 enc->ntp_time);
            }
            // The surface's last packet ends the picture even when its marker was lost, so
            // that nothing of it waits in the packetiser for the next picture's timestamp.
            bool last = (p->flags & RTP_PACKET_MARKER) != 0 || k == packets - 1;
            h264_encoder_forward_nal_units(enc, p->data + p->header_length,
                                           p->length - p->header_length, last);
        }
        h264_encoder_flush_packetization_state(enc);
        if (enc->rtp_builder && rtp_packet_builder_in_packet(enc->rtp_builder)) {
            zv_media_logf(ZV_MEDIA_LOG_H264, ZV_MEDIA_LOG_LEVEL_WARNING,
                          "h264 passthrough %s has packet post-send", enc->name);
        }
        first = false;
        videosurface_safe_destroy(&surfaces[i], false);
    }
}

// One unit of an aggregation packet. An aggregation inside an aggregation is not a valid
// payload and is dropped rather than walked again, which keeps the walk flat.
void passthroughForwardAggregatedUnit(h264_encoder* enc, const uint8_t* unit, int size, bool last)
{
    int type = unit[0] & 0x1F;
    if (type == 6 || type == 30 || type == 24) {
        return;
    }
    h264_encoder_output_slice_bytes(enc, unit[0], unit + 1, size - 1, last, false, nullptr);
}

} // namespace

h264_passthrough_context_ops h264_passthrough_context = {
    video_passthrough_set_join_state_and_reference, video_passthrough_encoder_get_surfaces,
    video_passthrough_encoder_release};

bool h264_encoder_allow_passthrough(h264_encoder* enc, uint32_t* reason)
{
    uint32_t code = 0;
    if (!encoded_video_passthrough_enable) {
        code = VIDEO_PASSTHROUGH_FLAG_DISABLED;
    } else if (!enc->rtp_builder) {
        code = VIDEO_PASSTHROUGH_FLAG_PBUILD;
    } else if (enc->num_temporal_layers != 1) {
        code = VIDEO_PASSTHROUGH_FLAG_TLAYER;
    } else if (enc->uc) {
        code = VIDEO_PASSTHROUGH_FLAG_H264UC;
    }
    if (reason) {
        *reason = code;
    }
    return code == 0;
}

void h264_encoder_leave_passthrough(h264_encoder* enc)
{
    if (enc->passthrough_id) {
        passthroughLeaveSource(enc);
    }
}

bool h264_encoder_try_passthrough(h264_encoder* enc, videosurface* picture, bool* attached,
                                  bool* hint_changed, uint64_t* source_time)
{
    uint32_t old_state = enc->passthrough_state;
    bool forwarded = false;
    bool is_attached = false;
    bool changed = false;
    uint64_t frame_time = 0;
    uint32_t reason = 0;
    if (!h264_encoder_allow_passthrough(enc, &reason)) {
        if (enc->passthrough_id) {
            passthroughLeaveSource(enc);
        }
        enc->passthrough_flags = reason;
        enc->passthrough_state = 0;
        enc->local_flags = kNormalLocalFlags;
    } else {
        enc->passthrough_flags = 0;
        uint8_t flag = 0;
        uint64_t id =
            videosurface_get_passthrough_id(picture, &frame_time, &flag, &enc->passthrough_flags);
        if (enc->passthrough_id && enc->passthrough_id != id) {
            passthroughLeaveSource(enc);
        }
        video_passthrough_encoder* pe = nullptr;
        if (id) {
            video_passthrough_extra_caps caps;
            caps.cabac = enc->high_profile;
            caps.fragmented = static_cast<uint32_t>(enc->loss_history);
            uint32_t max_packet =
                enc->rtp_builder
                    ? static_cast<uint32_t>(rtp_packet_max_allowed_payload_length(enc->rtp_builder))
                    : 0;
            const uint32_t* choice = picture->metadata.choice_values;
            pe = h264_passthrough_context.join(
                id, enc, true, static_cast<uint32_t>(enc->rc.bitrate * 11.0f / 10.0f),
                enc->rc.budget, choice[1] * 11 / 10, choice[3], choice[0], max_packet, &caps,
                &enc->passthrough_flags, flag != 0, enc->name);
        }
        if (!pe) {
            enc->passthrough_state = 0;
            enc->local_flags = kNormalLocalFlags;
        } else {
            enc->passthrough_id = id;
            enc->passthrough_flags |= picture->passthrough_caps;
            pe->uses++;
            mhint_safe_destroy(&enc->hint);
            videosurface* surfaces[kPassthroughMaxSurfaces] = {};
            uint64_t times[kPassthroughMaxSurfaces] = {};
            bool reset = false;
            int n = h264_passthrough_context.get_surfaces(pe, frame_time,
                                                          picture->metadata.sample_time, surfaces,
                                                          kPassthroughMaxSurfaces, times, &reset);
            bool problem = n < 0;
            if (problem) {
                enc->passthrough_state = 7;
                n = 0;
            }
            for (int i = 0; i < n; ++i) {
                mhint* mh = surfaces[i]->mh;
                if (!mh || mh->surface_sample_time != frame_time) {
                    continue;
                }
                enc->hint_history = enc->hint_history * 2 + (mh->is_reference ? 0 : 1);
                if (mh->is_reference && enc->hint_history != 0) {
                    changed = true;
                }
                if (!enc->hint && mh->reference_sample_time == enc->passthrough_out) {
                    enc->hint = mhint_reference(mh);
                }
            }
            bool forwardable = encoded_video_forward_enable && pe->can_join && flag != 0;
            if (problem) {
                // State 7 stays; nothing is forwarded.
            } else if (!forwardable) {
                passthroughReleaseSurfaces(surfaces, n);
                if (flag) {
                    enc->passthrough_state = 1;
                } else if (enc->hint) {
                    enc->passthrough_state = 5;
                    enc->passthrough_flags |= 0x1000 | 0x2000;
                } else {
                    enc->passthrough_state = 6;
                    enc->passthrough_flags |= 0x1000 | 0x4000;
                }
            } else if (enc->reflected_flags & H264_FEATURE_RPB) {
                // The far end still keeps its reference picture buffer for our stream: tell it
                // that we no longer use one, and code this picture ourselves.
                if (enc->frame) {
                    enc->frame->fragmentation_allowed = 0;
                    enc->frame->aggfrag_allowed = 0;
                }
                enc->local_flags = kPassthroughLocalFlags;
                h264_encoder_send_hello_ack(enc, true);
                passthroughReleaseSurfaces(surfaces, n);
                enc->passthrough_state = 2;
                enc->passthrough_flags |= VIDEO_PASSTHROUGH_FLAG_CAPS;
            } else {
                if (enc->passthrough_state == 2) {
                    enc->passthrough_flags |= VIDEO_PASSTHROUGH_FLAG_IFR;
                }
                // The join point: the latest intact intra picture not behind what we sent.
                int join = -1;
                for (int i = 0; i < n; ++i) {
                    videosurface* s = surfaces[i];
                    bool intra = (s->metadata.flags & 0xC) == 0xC &&
                                 (s->passthrough_caps & ~kPassthroughLocalFlags) == 0;
                    if (!intra) {
                        continue;
                    }
                    int64_t behind = static_cast<int64_t>(enc->passthrough_last_ts - times[i]);
                    if (behind <= 0) {
                        join = i;
                    } else if (behind > kPassthroughJumpDelta && enc->trace_callback) {
                        enc->trace_callback(enc->trace_user[0], enc->trace_user[1],
                                            "%s passthrough intra picture behind by %d", enc->name,
                                            static_cast<int>(behind));
                    }
                }
                bool joined = old_state == 4;
                if (!joined && join < 0) {
                    passthroughReleaseSurfaces(surfaces, n);
                    enc->passthrough_state = 3;
                    enc->passthrough_flags |= VIDEO_PASSTHROUGH_FLAG_IFR;
                } else {
                    if (!joined) {
                        enc->passthrough_joins++;
                        if (enc->trace_callback) {
                            enc->trace_callback(enc->trace_user[0], enc->trace_user[1],
                                                "%s ---- passthrough moving to join state ----",
                                                enc->name);
                        }
                    }
                    enc->passthrough_state = 4;
                    // Units go out through the packetiser, which works on a frame record.
                    h264_encoder_frame own;
                    bool own_frame = enc->frame == nullptr;
                    if (own_frame) {
                        std::memset(static_cast<void*>(&own), 0, sizeof(own));
                        enc->frame = &own;
                        h264_encoder_update_packetization_flags(enc);
                    }
                    passthroughForwardSurfaces(enc, pe, picture, surfaces, times, n, join, joined);
                    if (own_frame) {
                        enc->frame = nullptr;
                    }
                    if (join >= 0) {
                        enc->force_idr = 0;
                    } else if (enc->force_idr) {
                        if (enc->trace_callback) {
                            enc->trace_callback(enc->trace_user[0], enc->trace_user[1],
                                                "%s passthrough i frame (joined=%d)", enc->name,
                                                joined ? 1 : 0);
                        }
                        pe->waits_for_key_frame = 1;
                        enc->force_idr = 0;
                    }
                    h264_encoder_do_output_callback(enc, nullptr, 0, picture);
                    enc->local_flags = kPassthroughLocalFlags;
                    forwarded = true;
                }
            }
            h264_passthrough_context.release(pe);
            enc->local_flags = passthroughLocalFlagsNormal(enc->passthrough_state)
                                   ? kNormalLocalFlags
                                   : kPassthroughLocalFlags;
            is_attached = true;
        }
    }
    if (old_state == 4 && enc->passthrough_state != 4) {
        if (enc->trace_callback) {
            enc->trace_callback(enc->trace_user[0], enc->trace_user[1],
                                "%s leave passthrough from state %d reason 0x%x fok %d bb=%f\n",
                                enc->name, 4, enc->passthrough_flags, forwarded ? 1 : 0,
                                static_cast<double>(enc->rc.budget));
        }
        enc->force_idr = 1;
    }
    if (attached) {
        *attached = is_attached;
    }
    if (hint_changed) {
        *hint_changed = changed;
    }
    if (source_time) {
        *source_time = frame_time;
    }
    return forwarded;
}

void h264_encoder_forward_nal_units(h264_encoder* enc, const uint8_t* payload, int length,
                                    bool last)
{
    if (!payload || length < 1) {
        return;
    }
    int type = payload[0] & 0x1F;
    if (type == 6 || type == 30) {
        return;
    }
    if (type != 24) {
        h264_encoder_output_slice_bytes(enc, payload[0], payload + 1, length - 1, last, false,
                                        nullptr);
        return;
    }
    int at = 1;
    while (at + 2 <= length) {
        int size = payload[at] << 8 | payload[at + 1];
        const uint8_t* unit = payload + at + 2;
        int left = length - at - 2;
        if (left > 0 && (unit[0] & 0x1F) == 28) {
            std::printf("%s passthrough found fu-a in stap\n", enc->name);
            h264_encoder_internal_error(enc, H264_INTERNAL_ERROR_PT_FUA_IN_STAP);
            h264_encoder_output_slice_bytes(enc, unit[0], unit + 1, left - 1, last, false, nullptr);
            return;
        }
        if (size > left) {
            std::printf("%s passthrough found too long STAP NALU\n", enc->name);
            h264_encoder_internal_error(enc, H264_INTERNAL_ERROR_PT_TOO_LONG_STAP);
            return;
        }
        at += 2 + size;
        if (size > 1) {
            passthroughForwardAggregatedUnit(enc, unit, size, last && at + 2 > length);
        }
    }
}
