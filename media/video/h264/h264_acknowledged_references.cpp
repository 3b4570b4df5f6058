#include "media/video/h264/h264_acknowledged_references.h"

#include "common/zv_media_log/zv_media_log.h"
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/video/h264/h264_decoder.h"
#include "media/video/h264/h264_dsp.h"
#include "media/video/h264/h264_encoder.h"
#include "media/video/include/video_decoder.h"
#include "media/video/videosurface/videosurface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

uint32_t rpbTs(const videosurface* s)
{
    return static_cast<uint32_t>(s->metadata.sample_time);
}

// a lies before b in RTP time.
bool rpbOlder(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b) < 0;
}

void rpbCheck(const h264_zv_rpb* rpb)
{
    zv_media_assertf(rpb->marker == H264_ZV_RPB_MARKER, "rpb->marker==MARKER_VAL");
}

int rpbFindEmpty(h264_zv_rpb* rpb)
{
    for (int i = 0; i < rpb->capacity; ++i) {
        if (!rpb->surf[i]) {
            return i;
        }
    }
    return -1;
}

uint64_t rpbNowUs(const h264_zv_rpb* rpb)
{
    return rpb->clock ? media_clock_microsecond(rpb->clock) : 0;
}

uint64_t rpbNow90k(const h264_zv_rpb* rpb)
{
    return rpb->clock ? media_clock_90khz(rpb->clock) : 0;
}

uint32_t rpbMsSinceGood(const h264_zv_rpb* rpb)
{
    return static_cast<uint32_t>((rpbNowUs(rpb) - rpb->last_good_time) / 1000);
}

void rpbEncoderSend(h264_encoder* enc, uint32_t flags, uint32_t ts, uint32_t word3, uint32_t word4)
{
    zv_media_control_rpb m;
    h264_zv_rpb_write_message(&m, flags, ts, word3, word4, 0);
    h264_encoder_enqueue_media_control(enc, reinterpret_cast<const uint8_t*>(&m), sizeof(m), "rpb");
}

void rpbDecoderSend(video_decoder_parameters* params, const zv_media_control_rpb* messages,
                    int count, uint32_t uid)
{
    if (params && params->send_control) {
        params->send_control(params->send_control_user, reinterpret_cast<const uint8_t*>(messages),
                             count * static_cast<int>(sizeof(zv_media_control_rpb)), uid);
    }
}

h264_zv_rpb* rpbEncoderEnsure(h264_encoder* enc)
{
    if (!enc->zv_rpb) {
        enc->zv_rpb = h264_zv_rpb_create(enc->env ? enc->env->clock : nullptr);
        enc->zv_rpb->last_ltr_ts = enc->rtp_timestamp - 90000;
        enc->zv_rpb->last_repair_ts = enc->rtp_timestamp - 90000;
    }
    zv_media_assertf(enc->zv_rpb->marker == H264_ZV_RPB_MARKER, "enc->zv_rpb->marker==MARKER_VAL");
    return enc->zv_rpb;
}

// An acknowledgement that matches nothing held; many of them mean the two sides disagree.
void rpbNoteUnmatched(h264_encoder* enc)
{
    h264_zv_rpb* rpb = enc->zv_rpb;
    if (rpbNow90k(rpb) - rpb->reset_time <= 89999) {
        return;
    }
    rpb->unmatched++;
    if (rpb->unmatched > 20) {
        h264_zv_rpb_reset(rpb);
        enc->rpb_lost = 1;
    }
    rpb->repair_requested = 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Common

h264_zv_rpb* h264_zv_rpb_create(media_clock* clock)
{
    h264_zv_rpb* rpb = static_cast<h264_zv_rpb*>(h264_mem_calloc(sizeof(h264_zv_rpb)));
    zv_media_assertf(rpb != nullptr, "rpb");
    rpb->marker = H264_ZV_RPB_MARKER;
    rpb->capacity = H264_ZV_RPB_CAPACITY;
    rpb->ack_delay = 27000;
    rpb->repair_timeout = 5400000;
    rpb->ack_prob = 1.0f;
    rpb->clock = clock;
    rpb->created_time = rpbNowUs(rpb);
    rpb->last_good_time = rpb->created_time;
    rpb->reset_time = rpbNow90k(rpb);
    return rpb;
}

void h264_zv_rpb_destroy(h264_zv_rpb* rpb, const char* label)
{
    (void)label;
    if (!rpb) {
        return;
    }
    rpbCheck(rpb);
    h264_zv_rpb_reset(rpb);
    rpb->marker = H264_ZV_RPB_MARKER_DEAD;
    h264_mem_free(rpb);
}

void h264_zv_rpb_reset(h264_zv_rpb* rpb)
{
    for (videosurface*& s : rpb->surf) {
        videosurface_safe_destroy(&s, false);
    }
    rpb->count = 0;
    rpb->unmatched = 0;
    rpb->reset_time = rpbNow90k(rpb);
    rpb->reset_requested = 0;
}

void h264_zv_rpb_delete(h264_zv_rpb* rpb, int slot)
{
    if (slot < 0 || slot >= H264_ZV_RPB_SLOTS || !rpb->surf[slot]) {
        return;
    }
    if (rpb->surf[slot]->metadata.flags & VIDEOSURFACE_RPB_REPAIR) {
        rpb->ltr_deleted++;
    }
    videosurface_safe_destroy(&rpb->surf[slot], false);
    rpb->count--;
}

void h264_zv_rpb_delete_oldest(h264_zv_rpb* rpb, bool include_acked)
{
    int oldest = -1;
    uint32_t oldest_age = 0;
    for (int i = 0; i < H264_ZV_RPB_SLOTS; ++i) {
        videosurface* s = rpb->surf[i];
        if (!s || rpbTs(s) == rpb->peer_acked_ts) {
            continue;
        }
        if (!include_acked && (s->metadata.flags & VIDEOSURFACE_RPB_ACKED)) {
            continue;
        }
        uint32_t age = rpb->last_added_ts - rpbTs(s);
        if (oldest < 0 || age >= oldest_age) {
            oldest = i;
            oldest_age = age;
        }
    }
    h264_zv_rpb_delete(rpb, oldest);
}

void h264_zv_rpb_delete_older(h264_zv_rpb* rpb, uint32_t ts, bool acked)
{
    if (rpb->last_acked_checksum != 0 && rpbOlder(ts, rpb->last_acked_ts)) {
        rpb->last_acked_ts = 0;
        rpb->last_acked_checksum = 0;
        rpb->resend_count = 0;
    }
    for (int i = 0; i < H264_ZV_RPB_SLOTS; ++i) {
        videosurface* s = rpb->surf[i];
        if (!s) {
            continue;
        }
        uint32_t t = rpbTs(s);
        if (acked) {
            if (rpbOlder(t, ts)) {
                h264_zv_rpb_delete(rpb, i);
            }
        } else if ((rpbOlder(t, ts) || t == ts) && !(s->metadata.flags & VIDEOSURFACE_RPB_ACKED)) {
            h264_zv_rpb_delete(rpb, i);
        }
    }
}

int h264_zv_rpb_find_surface(h264_zv_rpb* rpb, uint32_t ts)
{
    rpbCheck(rpb);
    for (int i = 0; i < H264_ZV_RPB_SLOTS; ++i) {
        if (rpb->surf[i] && rpbTs(rpb->surf[i]) == ts) {
            return i;
        }
    }
    return -1;
}

int h264_zv_rpb_find_acked(h264_zv_rpb* rpb)
{
    rpbCheck(rpb);
    for (int i = 0; i < H264_ZV_RPB_SLOTS; ++i) {
        if (rpb->surf[i] && (rpb->surf[i]->metadata.flags & VIDEOSURFACE_RPB_ACKED)) {
            return i;
        }
    }
    return -1;
}

bool h264_zv_rpb_add_surface(h264_zv_rpb* rpb, videosurface* surface)
{
    uint32_t ts = rpbTs(surface);
    if (h264_zv_rpb_find_surface(rpb, ts) >= 0) {
        return false;
    }
    if (!(surface->metadata.flags & VIDEOSURFACE_DECODED_INTACT)) {
        std::printf("h264_zv_rpb: add_surface that is not in sync\n");
        return false;
    }
    if (rpb->count >= rpb->capacity) {
        h264_zv_rpb_delete_oldest(rpb, false);
    }
    int slot = rpbFindEmpty(rpb);
    if (slot < 0) {
        // Every held picture is acknowledged: the oldest of them makes room.
        h264_zv_rpb_delete_oldest(rpb, true);
        slot = rpbFindEmpty(rpb);
    }
    if (slot < 0) {
        return false;
    }
    zv_media_assertf(rpb->surf[slot] == nullptr, "rpb->surf[i]==0");
    rpb->surf[slot] = videosurface_reference(surface);
    rpb->count++;
    rpb->last_added_ts = ts;
    return true;
}

int h264_zv_rpb_get_ack_prob(h264_zv_rpb* rpb)
{
    if (!rpb) {
        return 1000;
    }
    return static_cast<int>(rpb->ack_prob * 1000);
}

void zv_rpb_check_checksum() {}

void h264_zv_rpb_write_message(zv_media_control_rpb* m, uint32_t flags, uint32_t ts, uint32_t word3,
                               uint32_t word4, uint32_t uid)
{
    m->version = ZV_MEDIA_CONTROL_VERSION;
    m->type = ZV_MEDIA_CONTROL_RPB;
    m->payload_length_high = 0;
    m->payload_length_low = 16;
    std::memcpy(m->uid, &uid, 4);
    m->flags = flags;
    m->timestamp = ts;
    m->word3 = word3;
    m->word4 = word4;
}

// ---------------------------------------------------------------------------------------------
// Encoder side

void h264_encoder_zv_rpb_handling(h264_encoder* enc, h264_encoder_frame* frame, videosurface* recon,
                                  bool idr, bool force_idr, bool allow_ltr)
{
    if (!recon) {
        return;
    }
    if (!h264_encoder_feature(enc, H264_FEATURE_RPB) || enc->reliable_transmission) {
        // Only losing a buffer forces an IDR: without the feature every frame would be one.
        if (enc->zv_rpb) {
            h264_zv_rpb_destroy(enc->zv_rpb, "feature off");
            enc->zv_rpb = nullptr;
            enc->force_idr = 1;
        }
        return;
    }
    h264_zv_rpb* rpb = rpbEncoderEnsure(enc);
    if (rpb->reset_requested) {
        h264_zv_rpb_reset(rpb);
        enc->force_idr = 1;
    }
    if ((enc->width != rpb->width || enc->height != rpb->height) &&
        !h264_encoder_feature(enc, H264_FEATURE_RPB_KEEP_ON_RESIZE)) {
        h264_zv_rpb_reset(rpb);
    }
    rpb->width = static_cast<uint16_t>(enc->width);
    rpb->height = static_cast<uint16_t>(enc->height);
    bool want_repair = force_idr || rpb->repair_requested;

    if (rpb->ltr_deleted >= 5) {
        rpb->ack_prob +=
            0.2f * (static_cast<float>(rpb->ltr_acked) / rpb->ltr_deleted - rpb->ack_prob);
        rpb->ltr_acked = 0;
        rpb->ltr_deleted = 0;
        rpb->repair_requests = 0;
        rpb->repair_timeout = rpb->ack_prob > 0.99f   ? 5400000
                              : rpb->ack_prob > 0.95f ? 90000
                              : rpb->ack_prob > 0.9f  ? 45000
                              : rpb->ack_prob > 0.8f  ? 22500
                                                      : 8000;
    }
    if (rpb->count >= rpb->capacity - 1) {
        uint32_t limit = 2 * std::max<uint32_t>(rpb->ack_delay, 9009);
        for (int i = 0; i < H264_ZV_RPB_SLOTS; ++i) {
            videosurface* s = rpb->surf[i];
            if (s && !(s->metadata.flags & VIDEOSURFACE_RPB_ACKED) && rpb->count >= 2 &&
                static_cast<int32_t>(enc->rtp_timestamp - rpbTs(s)) > static_cast<int32_t>(limit)) {
                h264_zv_rpb_delete(rpb, i);
            }
        }
    }
    uint32_t since_repair = enc->rtp_timestamp - rpb->last_repair_ts;
    uint32_t since_ltr = enc->rtp_timestamp - rpb->last_ltr_ts;
    bool repair = (want_repair || since_repair > rpb->repair_timeout) && since_repair > 7500;
    if (frame) {
        frame->ltr = rpb->count < rpb->capacity && since_ltr > 6000 &&
                     (repair || idr ||
                      (allow_ltr && since_ltr > std::min<uint32_t>(rpb->ack_delay / 4, 45000)));
    }
    videosurface_safe_destroy(&enc->repair_ref, false);
    if (!repair || idr) {
        return;
    }
    int slot = h264_zv_rpb_find_acked(rpb);
    if (slot < 0) {
        enc->rpb_lost = 1;
        return;
    }
    videosurface* acked = rpb->surf[slot];
    acked->metadata.rpb_count++;
    if (acked->metadata.rpb_count >= 10) {
        enc->rpb_lost = 1;
        acked->metadata.rpb_count = 0;
        return;
    }
    rpbEncoderSend(enc, ZV_RPB_REPAIR, rpbTs(acked), enc->rtp_timestamp, 0);
    recon->metadata.flags |= VIDEOSURFACE_RPB_REPAIR;
    rpb->repair_requests++;
    rpb->last_repair_ts = enc->rtp_timestamp;
    zv_media_assertf(enc->repair_ref == nullptr, "enc->repair_ref==0");
    enc->repair_ref = videosurface_reference(acked);
    rpb->repair_requested = 0;
}

void h264_encoder_zv_rpb_process_ltr_indication(h264_encoder* enc, h264_encoder_frame* frame,
                                                videosurface* recon)
{
    h264_zv_rpb* rpb = enc->zv_rpb;
    if (!rpb || !frame || !frame->ltr || !recon || !h264_zv_rpb_add_surface(rpb, recon)) {
        return;
    }
    recon->metadata.flags |= VIDEOSURFACE_RPB_STORED;
    uint32_t ts2 = rpbTs(recon);
    zv_media_assertf(ts2 == enc->rtp_timestamp, "ts2==enc->rtp_timestamp");
    int acked = h264_zv_rpb_find_acked(rpb);
    uint32_t flags = ZV_RPB_LTR | ZV_RPB_HAS_CHECKSUM;
    uint32_t word3 = 0;
    if (acked >= 0) {
        flags |= ZV_RPB_HAS_ACKED;
        word3 = rpbTs(rpb->surf[acked]);
    }
    rpbEncoderSend(enc, flags, ts2, word3, recon->metadata.history);
    rpb->last_ltr_ts = enc->rtp_timestamp;
}

void h264_encoder_zv_rpb_end_of_frame(h264_encoder* enc, videosurface* ref)
{
    if (enc->zv_rpb && !ref) {
        enc->zv_rpb->last_repair_ts = enc->rtp_timestamp;
        enc->zv_rpb->repair_requested = 0;
    }
}

void h264_encoder_zv_rpb_receive_acknack(h264_encoder* enc, const zv_media_control_rpb* m)
{
    if (m->version != ZV_MEDIA_CONTROL_VERSION || m->payload_length_high != 0 ||
        m->payload_length_low != 16) {
        return;
    }
    if (!h264_encoder_feature(enc, H264_FEATURE_RPB) || enc->reliable_transmission) {
        if (m->flags & ZV_RPB_WANT_REPAIR) {
            enc->rpb_lost = 1;
        }
        return;
    }
    h264_zv_rpb* rpb = rpbEncoderEnsure(enc);
    if (m->flags & ZV_RPB_REPAIR_FAILED) {
        rpbNoteUnmatched(enc);
        h264_zv_rpb_delete(rpb, h264_zv_rpb_find_surface(rpb, m->timestamp));
        return;
    }
    if (m->flags & ZV_RPB_OUT_OF_SYNC) {
        rpb->reset_requested = 1;
    }
    if ((m->flags & ZV_RPB_WANT_REPAIR) && !enc->rpb_lost) {
        rpb->repair_requested = 1;
    }
    int64_t ms = m->word4;
    enc->out_of_sync_level = static_cast<int32_t>(std::max<int64_t>(0, ms - 500) / 300);
    if (ms >= 5001) {
        zv_media_logf(ZV_MEDIA_LOG_H264, ZV_MEDIA_LOG_LEVEL_WARNING,
                      "h264 encoder %s: decoder reports out of sync for %d ms desp=%d\n",
                      enc->name ? enc->name : "", static_cast<int>(ms), enc->out_of_sync_level);
        enc->rpb_lost = 1;
        if (ms >= 10001) {
            std::printf("h264 encoder: decoder reports out of sync for too long; forcing reset "
                        "(age=%d ms flgs_local=%x flgs_remote=%x)\n",
                        static_cast<int>((rpbNowUs(rpb) - rpb->created_time) / 1000),
                        enc->local_flags, enc->remote_flags);
            rpb->reset_requested = 1;
        }
    }
    bool timed = false;
    if (m->flags & ZV_RPB_ACK) {
        int slot = h264_zv_rpb_find_surface(rpb, m->timestamp);
        if (slot < 0) {
            rpbNoteUnmatched(enc);
            timed = true;
        } else if (rpb->surf[slot]->metadata.history == m->word3) {
            videosurface* s = rpb->surf[slot];
            bool was_acked = (s->metadata.flags & VIDEOSURFACE_RPB_ACKED) != 0;
            s->metadata.flags |= VIDEOSURFACE_RPB_ACKED;
            if (!was_acked && (s->metadata.flags & VIDEOSURFACE_RPB_REPAIR)) {
                rpb->ltr_acked++;
            }
            h264_zv_rpb_delete_older(rpb, m->timestamp, true);
            rpb->unmatched = 0;
            timed = !was_acked;
        } else {
            rpbNoteUnmatched(enc);
            h264_zv_rpb_delete_older(rpb, m->timestamp, false);
            if (!enc->rpb_lost) {
                rpb->repair_requested = 1;
            }
        }
    }
    if (m->flags & ZV_RPB_NACK) {
        h264_zv_rpb_delete_older(rpb, m->timestamp, false);
        if (!enc->rpb_lost) {
            rpb->repair_requested = 1;
        }
        timed = true;
    }
    if (timed) {
        uint32_t d = std::min<uint32_t>(enc->rtp_timestamp - m->timestamp, 270000);
        rpb->ack_count++;
        if (rpb->ack_count == 1) {
            rpb->ack_delay = d;
        } else if (rpb->ack_count <= 3) {
            rpb->ack_delay = (d + 3 * rpb->ack_delay + 2) / 4;
        } else if (d < rpb->ack_delay) {
            rpb->ack_delay = d;
        } else {
            rpb->ack_delay = (d + 31 * rpb->ack_delay + 16) / 32;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Decoder side

bool h264_decoder_process_rpb_media_control(h264_zv_rpb** rpbp, video_decoder_parameters* params,
                                            uint32_t local_flags, uint32_t remote_flags,
                                            videosurface** repair_ref, uint32_t* repair_ts,
                                            const zv_media_control_rpb* m, uint32_t uid)
{
    if (m->flags & ZV_RPB_LTR) {
        if ((local_flags & remote_flags & H264_FEATURE_RPB) != 0) {
            if (!*rpbp) {
                *rpbp = h264_zv_rpb_create(
                    params && params->environment ? params->environment->clock : nullptr);
            }
            h264_zv_rpb* rpb = *rpbp;
            rpb->pending_ltr_ts = m->timestamp;
            rpb->pending_checksum = (m->flags & ZV_RPB_HAS_CHECKSUM) ? m->word4 : 0;
            rpb->ltr_pending = 1;
        }
        if (*rpbp && (m->flags & ZV_RPB_HAS_ACKED)) {
            (*rpbp)->peer_acked_ts = m->word3;
            h264_zv_rpb_delete_older(*rpbp, m->word3, true);
        }
        return true;
    }
    if (!(m->flags & ZV_RPB_REPAIR)) {
        return true;
    }
    h264_zv_rpb* rpb = *rpbp;
    if (!rpb) {
        return false;
    }
    int slot = h264_zv_rpb_find_surface(rpb, m->timestamp);
    if (slot >= 0) {
        h264_zv_rpb_delete_older(rpb, m->timestamp, true);
        videosurface* s = rpb->surf[slot];
        s->metadata.flags |= VIDEOSURFACE_RPB_ACKED;
        videosurface_safe_destroy(repair_ref, false);
        *repair_ref = videosurface_reference(s);
        *repair_ts = m->word3;
        return true;
    }
    std::printf("=====> h264 dec repair failed\n");
    zv_media_control_rpb failed;
    h264_zv_rpb_write_message(&failed, ZV_RPB_REPAIR_FAILED, m->timestamp, 0, 0, uid);
    rpbDecoderSend(params, &failed, 1, uid);
    return false;
}

void h264_decoder_zv_rpb_end_of_frame(h264_zv_rpb** rpbp, video_decoder_parameters* params,
                                      uint32_t local_flags, uint32_t remote_flags,
                                      videosurface* picture, bool intact, uint32_t uid)
{
    if (!picture) {
        return;
    }
    if ((local_flags & remote_flags & H264_FEATURE_RPB) == 0) {
        h264_zv_rpb_destroy(*rpbp, "feature off");
        *rpbp = nullptr;
        return;
    }
    if (!*rpbp) {
        *rpbp = h264_zv_rpb_create(params && params->environment ? params->environment->clock
                                                                 : nullptr);
    }
    h264_zv_rpb* rpb = *rpbp;
    intact = intact && (picture->metadata.flags & VIDEOSURFACE_DECODED_INTACT);
    if (intact) {
        rpb->last_good_time = rpbNowUs(rpb);
    }
    if (!rpb->ltr_pending) {
        return;
    }
    uint32_t history = picture->metadata.history;
    bool match = rpb->pending_checksum == 0 || rpb->pending_checksum == history;
    if (intact && rpbTs(picture) == rpb->pending_ltr_ts && match) {
        picture->metadata.flags |= VIDEOSURFACE_RPB_STORED;
        h264_zv_rpb_add_surface(rpb, picture);
    } else {
        intact = false;
    }
    zv_media_control_rpb messages[2];
    int n = 0;
    uint32_t since_good = rpbMsSinceGood(rpb);
    if (!intact && rpb->last_acked_checksum != 0 && rpb->resend_count < 10) {
        h264_zv_rpb_write_message(&messages[n++], ZV_RPB_ACK, rpb->last_acked_ts,
                                  rpb->last_acked_checksum, since_good, uid);
        rpb->resend_count++;
    }
    uint32_t flags = intact ? ZV_RPB_ACK : ZV_RPB_NACK;
    if (rpb->out_of_sync) {
        flags |= ZV_RPB_OUT_OF_SYNC;
        rpb->out_of_sync = 0;
    }
    h264_zv_rpb_write_message(&messages[n++], flags, rpb->pending_ltr_ts, history, since_good, uid);
    if (since_good > 5000) {
        std::printf("h264_decoder_zv_rpb:  out of sync for %d ms\n", static_cast<int>(since_good));
    }
    if (intact) {
        rpb->last_acked_ts = rpb->pending_ltr_ts;
        rpb->last_acked_checksum = history;
        rpb->resend_count = 0;
    }
    rpbDecoderSend(params, messages, n, uid);
    rpb->ltr_pending = 0;
}

int h264_decoder_zv_rpb_check_for_end_of_frame_error(h264_zv_rpb** rpbp, videosurface* picture,
                                                     bool mark)
{
    h264_zv_rpb* rpb = *rpbp;
    if (!picture || !rpb || !rpb->ltr_pending) {
        return 0;
    }
    if (rpbTs(picture) != rpb->pending_ltr_ts) {
        return 28;
    }
    if (rpb->pending_checksum == 0 || rpb->pending_checksum == picture->metadata.history) {
        return 0;
    }
    if (mark) {
        rpb->out_of_sync = 1;
    }
    return 27;
}

void h264_decoder_zv_rpb_frame_has_error(h264_zv_rpb** rpbp, video_decoder_parameters* params,
                                         videosurface* picture, uint32_t uid)
{
    h264_zv_rpb* rpb = *rpbp;
    if (!rpb || !picture) {
        return;
    }
    uint32_t ts = rpbTs(picture);
    h264_zv_rpb_delete(rpb, h264_zv_rpb_find_surface(rpb, ts));
    if (rpb->last_acked_checksum != 0 && rpb->last_acked_ts == ts) {
        rpb->last_acked_ts = 0;
        rpb->last_acked_checksum = 0;
        rpb->resend_count = 0;
    }
    zv_media_control_rpb nack;
    h264_zv_rpb_write_message(&nack, ZV_RPB_NACK, ts, picture->metadata.history,
                              rpbMsSinceGood(rpb), uid);
    rpbDecoderSend(params, &nack, 1, uid);
}
