#include "media/video/video_decoder/video_decoder_receiver.h"

#include "media/media_common/rtp/rtp_rx.h"

#include <cstdarg>
#include <cstdio>

namespace {

void video_decoder_rx_message(void* context, const char* format, ...)
{
    auto* target = static_cast<video_decoder_rx_text_target*>(context);
    if (!target || !target->fn) {
        return;
    }
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    target->fn(target->context, text);
}

} // namespace

rtp_rx* video_decoder_rx_create(media_environment* env, const char* name)
{
    return rtp_rx_create(env, name);
}

void video_decoder_rx_destroy(rtp_rx* rx)
{
    if (!rx) {
        return;
    }
    rtp_rx_destroy(rx);
}

void video_decoder_rx_set_valid_payload_type(rtp_rx* rx, unsigned payload_type,
                                             unsigned fec_payload_type, unsigned trailing_bytes)
{
    rtp_rx_set_valid_payload_type(rx, payload_type, fec_payload_type, 90000, true, trailing_bytes);
}

void video_decoder_rx_clear_payload_type(rtp_rx* rx, unsigned payload_type)
{
    rtp_rx_clear_payload_type(rx, payload_type);
}

void video_decoder_rx_set_lookahead(rtp_rx* rx, unsigned payload_type,
                                    video_decoder_rx_look_ahead_fn fn)
{
    rtp_rx_set_lookahead(rx, payload_type, fn);
}

void video_decoder_rx_set_ack_callback(rtp_rx* rx, video_decoder_rx_ack_fn fn, void* context)
{
    rtp_rx_set_reliable_transmission(rx, fn, context);
}

void video_decoder_rx_reliable_transmission_enable(rtp_rx* rx, bool on, unsigned element_id,
                                                   int parameter)
{
    rtp_rx_reliable_transmission_enable(rx, on, element_id, parameter);
}

void video_decoder_rx_set_trace(rtp_rx* rx, video_decoder_rx_text_target* target)
{
    zv_trace_stuff trace{};
    if (target && target->fn) {
        trace.context = target;
        trace.message = video_decoder_rx_message;
    }
    rtp_rx_set_trace(rx, &trace);
}

int video_decoder_rx_receive(rtp_rx* rx, rtp_packet* pkt)
{
    return rtp_rx_receive(rx, pkt);
}

int video_decoder_rx_get_packets(rtp_rx* rx, rtp_packet** out, int max)
{
    return rtp_rx_get_packets(rx, out, max);
}

unsigned video_decoder_rx_periodic_run(rtp_rx* rx)
{
    return rtp_rx_periodic_run(rx);
}

unsigned video_decoder_rx_num_packets(rtp_rx* rx)
{
    return rtp_rx_num_packets(rx);
}

int video_decoder_rx_get_status(rtp_rx* rx)
{
    return rtp_rx_get_status(rx);
}

unsigned video_decoder_rx_get_measured_rtp_clock_rate(rtp_rx* rx)
{
    return rtp_rx_get_measured_rtp_clock_rate(rx);
}

unsigned video_decoder_rx_get_report(rtp_rx* rx, char* buffer, unsigned size, bool reset)
{
    return rtp_rx_get_report(rx, buffer, size, reset);
}

void video_decoder_rx_fec_enable(rtp_rx* rx, bool on)
{
    rtp_rx_fec_enable(rx, on, false);
}

bool video_decoder_rx_set_srtp(rtp_rx* rx, unsigned ssrc, bool wildcard, zv_srtp_profile profile,
                               const unsigned char* key, int key_length)
{
    return rtp_rx_set_srtp(rx, ssrc, wildcard, profile, key, key_length);
}

bool video_decoder_rx_set_srtp_roc(rtp_rx* rx, unsigned ssrc, unsigned roc)
{
    return rtp_rx_set_srtp_roc(rx, ssrc, roc);
}

void video_decoder_rx_clear_srtp(rtp_rx* rx)
{
    rtp_rx_clear_srtp(rx);
}

void video_decoder_rx_set_loss_mask_callback(rtp_rx* rx, video_decoder_rx_loss_mask_fn fn,
                                             void* context)
{
    rtp_rx_set_loss_mask_callback(rx, fn, context);
}

void video_decoder_rx_set_per_frame_callback(rtp_rx* rx, video_decoder_rx_per_frame_fn fn,
                                             void* context)
{
    rtp_rx_set_per_frame_callback(rx, fn, context);
}

void video_decoder_rx_absolute_sender_time_enable(rtp_rx* rx, bool on, unsigned element_id)
{
    rtp_rx_absolute_sender_time_enable(rx, on, element_id);
}

void video_decoder_rx_set_ssrc_filter(rtp_rx* rx, bool on, unsigned ssrc, unsigned mode)
{
    rtp_rx_set_ssrc_filter(rx, on, ssrc, mode);
}

void video_decoder_rx_set_diagnostics_enabled(rtp_rx* rx, bool on, unsigned long long id)
{
    rtp_rx_set_diagnostics_enabled(rx, on, id);
}
