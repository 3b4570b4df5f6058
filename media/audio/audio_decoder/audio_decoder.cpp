#include "media/audio/audio_decoder/audio_decoder.h"

#include "common/text_utils/zv_printf.h"
#include "media/audio/audio_encoder/audio_shared_encoder.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/dtmf/ipp_dtmf.h"
#include "media/audio/dtmf/rfc2833.h"
#include "media/audio/wav_file/zv_wav_file.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_file.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

const uint32_t AUDIO_DECODER_OUTPUT_MARKER = 0xADEC0017u;
const int AUDIO_DECODER_SCRATCH_SAMPLES = 8192;
const int AUDIO_DECODER_SCRATCH_LIMIT = 2048;
const uint16_t AUDIO_DECODER_SCRATCH_GUARD = 0x1234;
const int AUDIO_DECODER_PACKETS_PER_READ = 16;
const uint32_t AUDIO_DECODER_STARTUP_CALLS = 10;
const unsigned AUDIO_DECODER_STARTUP_BACKLOG = 5;
const float AUDIO_DECODER_SILENCE_DB = -44.0f;
const float AUDIO_DECODER_CN_GAIN = 0.1f;
const uint32_t AUDIO_DECODER_FRAME_FLAGS =
    AUDIOFRAME_METADATA_RTP_RATE_SET | AUDIOFRAME_METADATA_RTP_TIMESTAMP_SET;
// Energy known from the level byte, silent, duration set and the RTP fields.
const uint32_t AUDIO_DECODER_SILENT_FLAGS = 0xCF;

std::atomic<int> s_decoderRtpFileCounter{0};

void decoderTrace(audio_decoder* dec, const char* format, const char* a, int b, const char* c)
{
    if (dec->trace.message) {
        dec->trace.message(dec->trace.user, format, a, b, c);
    }
}

void decoderCheck(audio_decoder* dec)
{
    zv_media_marker_check(&dec->marker, "audio_decoder");
}

void decoderSendEvent(audio_decoder* dec, int32_t kind, uint32_t value0, uint32_t value1)
{
    for (audio_decoder_output* o = dec->outputs; o; o = o->next) {
        platform_spin_lock(&o->ao.lock);
        if (audio_output_connected_to(&o->ao) && o->ao.event) {
            o->ao.event(o->ao.consumer_owner, audio_connection_event{kind, value0, value1});
        }
        platform_spin_unlock(&o->ao.lock);
    }
}

// Offers the frame to every connected output; true when any took it.
bool decoderOfferFrame(audio_decoder* dec, audioframe* frame, bool count_overflow)
{
    bool taken = false;
    for (audio_decoder_output* o = dec->outputs; o; o = o->next) {
        platform_spin_lock(&o->ao.lock);
        if (audio_output_connected_to(&o->ao) && o->ao.add_frame) {
            if (o->ao.add_frame(o->ao.consumer_owner, frame)) {
                taken = true;
            } else if (count_overflow) {
                dec->output_overflow += static_cast<uint32_t>(frame->num_samples);
            }
        }
        platform_spin_unlock(&o->ao.lock);
    }
    return taken;
}

void decoderDestroyDtmf(audio_decoder* dec)
{
    if (dec->dtmf_detector) {
        ipp_dtmf_detector_destroy(dec->dtmf_detector);
        dec->dtmf_detector = nullptr;
    }
    if (dec->dtmf_suppressor) {
        ipp_dtmf_suppressor_destroy(dec->dtmf_suppressor);
        dec->dtmf_suppressor = nullptr;
    }
}

void decoderDestroyCodec(audio_decoder_stream* s)
{
    if (s->codec && s->fns && s->fns->destroy) {
        s->fns->destroy(s->codec);
    }
    s->codec = nullptr;
    s->fns = nullptr;
}

void decoderUpdateTiming(audio_decoder* dec)
{
    const audio_codec_info& info = dec->streams[AUDIO_DECODER_STREAM_AUDIO].info;
    dec->samples_per_packet = static_cast<uint32_t>(info.frames_per_rtp_packet) *
                              info.frame_size_ms * info.sample_rate / 1000;
    dec->rtp_clock_rate = info.rtp_clock_rate;
}

// False when the packet must be dropped: its payload type is not bound, or its description
// names a codec this build does not carry.
bool decoder_change_codec(audio_decoder* dec, int type, unsigned payload_type)
{
    audio_decoder_stream* s = &dec->streams[type];
    if (s->payload_type == payload_type && s->has_codec_info) {
        return s->codec != nullptr;
    }
    audio_decoder_payload_slot* slot = nullptr;
    for (audio_decoder_payload_slot& candidate : dec->slots) {
        if (candidate.payload_type == payload_type) {
            slot = &candidate;
            break;
        }
    }
    if (!slot) {
        zv_printf("audio_decoder: payload type %d not found!\n", static_cast<int>(payload_type));
        return false;
    }
    decoderTrace(dec, "%s index %d change to '%s'", dec->name, type,
                 slot->info.name ? slot->info.name : "");
    decoderDestroyCodec(s);
    s->info = slot->info;
    s->has_codec_info = true;
    s->payload_type = static_cast<uint8_t>(payload_type);
    s->codec = audio_codec_try_choose(audio_decoder_codecs, &s->info, dec->name, dec->afc, &s->fns);
    if (!s->codec) {
        zv_printf("audio_decoder [%s]: no codec for '%s', packets of payload type %d dropped\n",
                  dec->name, s->info.name ? s->info.name : "", static_cast<int>(payload_type));
    }
    if (type == AUDIO_DECODER_STREAM_AUDIO) {
        decoderUpdateTiming(dec);
        decoderDestroyDtmf(dec);
        dec->stream_id = audioframe_allocate_stream_id();
        dec->codec_changes += 1;
    }
    return s->codec != nullptr;
}

void decoderDetectTones(audio_decoder* dec, audioframe* frame)
{
    if (!dec->dtmf_detect) {
        return;
    }
    if (!dec->dtmf_detector) {
        dec->dtmf_detector = ipp_dtmf_detector_create();
        if (!dec->dtmf_detector) {
            return;
        }
        dec->dtmf_current = -1;
    }
    int event = ipp_dtmf_detector_detect(dec->dtmf_detector, frame, &dec->dtmf_current);
    if (event >= 0 && dec->dtmf_callback) {
        dec->dtmf_callback(dec->dtmf_user, event);
    }
    if (dec->dtmf_suppress) {
        if (!dec->dtmf_suppressor) {
            dec->dtmf_suppressor = ipp_dtmf_suppressor_create();
        }
        if (dec->dtmf_suppressor) {
            dtmf_tones_suppress(dec->dtmf_suppressor, frame, dec->dtmf_current);
        }
    }
}

audioframe* decoderRunCodec(audio_decoder* dec, const uint8_t* input, int length)
{
    audio_decoder_stream* s = &dec->streams[AUDIO_DECODER_STREAM_AUDIO];
    if (s->fns->decode_frame) {
        int used = 0;
        audioframe* frame = s->fns->decode_frame(s->codec, input, length, &used);
        if (!frame) {
            return nullptr;
        }
        uint32_t rate = frame->metadata.sample_rate;
        if (rate >= 16000 && rate <= 96000 && rate != s->info.sample_rate) {
            zv_printf("audio decoder [%s] change sample rate %d->%d\n", dec->name,
                      static_cast<int>(s->info.sample_rate), static_cast<int>(rate));
            s->info.sample_rate = rate;
            decoderUpdateTiming(dec);
        }
        if (input && length > 0) {
            shared_encoder_decoder_input(dec->stream_id, &s->info, frame, input, length);
        }
        return frame;
    }
    static thread_local int16_t scratch[AUDIO_DECODER_SCRATCH_SAMPLES + 1];
    scratch[AUDIO_DECODER_SCRATCH_SAMPLES] = AUDIO_DECODER_SCRATCH_GUARD;
    int used = 0;
    int produced = 0;
    s->fns->process(s->codec, input, length, &used, scratch, AUDIO_DECODER_SCRATCH_SAMPLES * 2,
                    &produced);
    zv_media_assertf(scratch[AUDIO_DECODER_SCRATCH_SAMPLES] == AUDIO_DECODER_SCRATCH_GUARD,
                     "temp[max_samples]==0x1234");
    int samples = produced / 2;
    if (samples >= AUDIO_DECODER_SCRATCH_LIMIT) {
        zv_printf("audio decoder [%s] temp[%u]==%d (%p+%d, input_used=%d, output_used=%d)\n",
                  dec->name, static_cast<unsigned>(AUDIO_DECODER_SCRATCH_SAMPLES),
                  static_cast<int>(scratch[AUDIO_DECODER_SCRATCH_SAMPLES]),
                  static_cast<const void*>(input), length, used, produced);
        return nullptr;
    }
    if (samples <= 0) {
        return nullptr;
    }
    return audioframe_create_from_s16(dec->afc, scratch, samples, 1);
}

// The frame's samples to the recording callback, the WAV writer and every output. Returns the
// sample count, 0 when nothing was made.
int audio_decoder_decode_buffer(audio_decoder* dec, const uint8_t* input, int length, int kind)
{
    audio_decoder_stream* s = &dec->streams[AUDIO_DECODER_STREAM_AUDIO];
    dec->frames_decoded =
        static_cast<uint16_t>(dec->frames_decoded + s->info.frames_per_rtp_packet);
    audioframe* frame = nullptr;
    if (dec->silent) {
        // A silent stream (RFC 6464): no codec runs, the packet becomes zeros.
        int samples = static_cast<int>(static_cast<uint32_t>(s->info.frames_per_rtp_packet) *
                                       s->info.frame_size_ms * s->info.sample_rate / 1000);
        frame = audioframe_create_zero_frame(dec->afc, AS_S16, samples, s->info.sample_rate);
        if (frame) {
            frame->metadata.duration_ms =
                static_cast<float>(s->info.frames_per_rtp_packet * s->info.frame_size_ms);
            frame->metadata.energy = AUDIO_DECODER_SILENCE_DB;
            frame->metadata.flags |= AUDIO_DECODER_SILENT_FLAGS;
        }
    } else {
        frame = decoderRunCodec(dec, input, length);
    }
    if (!frame) {
        return 0;
    }
    frame->metadata.sample_rate = s->info.sample_rate;
    frame->metadata.rtp_timestamp = dec->expected_timestamp;
    frame->metadata.rtp_timestamp_frequency = dec->rtp_clock_rate;
    frame->metadata.frame_type = kind;
    frame->metadata.flags |= AUDIO_DECODER_FRAME_FLAGS;
    if (dec->level_present) {
        frame->metadata.flags |= AUDIOFRAME_METADATA_ENERGY_SET | AUDIOFRAME_METADATA_AUDIO_LEVEL;
        if (dec->level_muted) {
            frame->metadata.flags |= AUDIOFRAME_METADATA_SILENT;
        }
        frame->metadata.energy =
            dec->level_db > AUDIO_DECODER_SILENCE_DB ? dec->level_db : AUDIO_DECODER_SILENCE_DB;
    }
    audioframe_ensure_metadata_set(frame, 3);
    if (frame->sample_type == AS_S16) {
        decoderDetectTones(dec, frame);
    }
    if (dec->ls_target_render.clock_rate != 0 &&
        frame->metadata.rtp_timestamp_frequency == dec->ls_target_render.clock_rate) {
        frame->metadata.sender_ntp_time = dec->ls_target_render.ntp_time;
        frame->metadata.sender_rtp_timestamp = dec->ls_target_render.rtp_timestamp;
        frame->metadata.flags |= AUDIOFRAME_METADATA_SENDER_TIME_SET;
    }
    int samples = frame->num_samples;
    if (dec->recording_callback && frame->sample_type == AS_S16) {
        dec->recording_callback(dec->recording_user, static_cast<const short*>(frame->samples),
                                samples, frame->metadata.sample_rate);
    }
    if (dec->ww) {
        audio_input* wi = wav_writer_get_input(dec->ww);
        if (wi->event) {
            wi->event(wi->owner, audio_connection_event{AUDIO_CONNECTION_EVENT_SAMPLE_RATE,
                                                        frame->metadata.sample_rate, 1});
        }
        if (wi->add_frame) {
            wi->add_frame(wi->owner, frame);
        }
    }
    decoderOfferFrame(dec, frame, true);
    audioframe_destroy(frame);
    return samples;
}

void decoderReadLevel(audio_decoder* dec, rtp_packet* pkt)
{
    uint8_t level = 0;
    if (dec->rfc6464_id != 0 && rtp_packet_get_rfc5285(pkt, dec->rfc6464_id, &level, 1) == 1) {
        // The level byte counts half decibels (the encoder node writes it so).
        dec->level_db = (-0.05f - static_cast<float>(level & 0x7F)) * 0.5f;
        dec->level_present = true;
        dec->level_muted = (level & 0x7F) == 127;
        dec->silent_count = dec->level_db <= AUDIO_DECODER_SILENCE_DB ? dec->silent_count + 1 : 0;
    } else {
        dec->level_present = false;
        dec->silent_count = 0;
    }
    dec->silent = dec->silent_count > AUDIO_DECODER_SILENT_PACKETS;
}

// The codec may rebuild the audio before the packet from it (for its next concealment).
void decoderOfferRecovery(audio_decoder* dec, const uint8_t* payload, int length)
{
    audio_decoder_stream* s = &dec->streams[AUDIO_DECODER_STREAM_AUDIO];
    if (dec->silent || length <= 0 || !s->codec || !s->fns || !s->fns->control) {
        return;
    }
    audio_codec_control message = {};
    message.recovery_input = payload;
    message.recovery_input_length = length;
    s->fns->control(s->codec, &message);
}

uint32_t decoderTicks(audio_decoder* dec, int samples)
{
    uint32_t rate = dec->streams[AUDIO_DECODER_STREAM_AUDIO].info.sample_rate;
    if (rate == 0) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(samples) * dec->rtp_clock_rate / rate);
}

void decoderAudioPacket(audio_decoder* dec, rtp_packet* pkt)
{
    uint32_t changesBefore = dec->codec_changes;
    if (!decoder_change_codec(dec, AUDIO_DECODER_STREAM_AUDIO, pkt->payload_type)) {
        dec->codec_missing_drops += 1;
        return;
    }
    audio_decoder_stream* s = &dec->streams[AUDIO_DECODER_STREAM_AUDIO];
    if (dec->codec_changes != changesBefore) {
        dec->expected_timestamp = pkt->timestamp;
    }
    if (dec->cn_countdown != 0) {
        dec->expected_timestamp = pkt->timestamp;
        dec->cn_countdown -= 1;
    }
    dec->last_ssrc = pkt->ssrc;
    decoderSendEvent(dec, AUDIO_CONNECTION_EVENT_SAMPLE_RATE, s->info.sample_rate, 1);
    int payloadLength = pkt->length - pkt->header_length - pkt->trailing_clear_bytes;
    if (payloadLength < 0) {
        payloadLength = 0;
    }
    dec->octets_received += static_cast<uint32_t>(payloadLength);

    int32_t diff = static_cast<int32_t>(pkt->timestamp - dec->expected_timestamp);
    bool fixupActive = dec->fixup_rate != 0;
    if (diff != 0 && !(fixupActive && diff >= -9 && diff <= 9)) {
        int32_t limit = static_cast<int32_t>(dec->rtp_clock_rate / 5);
        if (dec->concealed_credit > limit) {
            limit = dec->concealed_credit;
        }
        if (diff < -limit || diff > limit) {
            dec->expected_ts_resets += 1;
            dec->expected_timestamp = pkt->timestamp;
        } else if (diff < 0) {
            dec->packets_skipped_late += 1;
            dec->concealed_credit -= dec->last_packet_length;
            if (dec->concealed_credit < 0) {
                dec->concealed_credit = 0;
            }
            uint32_t lateMs = dec->rtp_clock_rate
                                  ? static_cast<uint32_t>(-diff) * 1000u / dec->rtp_clock_rate
                                  : 0;
            decoderSendEvent(dec, AUDIO_CONNECTION_EVENT_LATE_SAMPLES, lateMs, 20);
            return;
        } else {
            // The last lost frame is the one this packet's redundancy may carry.
            const int32_t frame = dec->last_packet_length > 0
                                      ? dec->last_packet_length
                                      : static_cast<int32_t>(dec->rtp_clock_rate / 50);
            for (int i = 0; i < AUDIO_DECODER_MAX_GAP_CONCEALMENTS && diff > 0; ++i) {
                if (diff <= frame) {
                    decoderOfferRecovery(dec, pkt->data + pkt->header_length, payloadLength);
                }
                int samples =
                    audio_decoder_decode_buffer(dec, nullptr, 0, AUDIOFRAME_TYPE_CONCEALMENT_GAP);
                int32_t advance = static_cast<int32_t>(decoderTicks(dec, samples));
                // A codec that cannot conceal leaves the gap to the consumer: the gap is the
                // peer's doing and must not stop the process.
                if (advance <= 0) {
                    break;
                }
                dec->concealed_gap += 1;
                diff -= advance;
                dec->expected_timestamp += static_cast<uint32_t>(advance);
            }
        }
    }
    decoderReadLevel(dec, pkt);
    if (dec->rtpw && dec->rtpw_post_decrypt) {
        rtp_file_writer_write(dec->rtpw, pkt);
    }
    int samples = audio_decoder_decode_buffer(dec, pkt->data + pkt->header_length, payloadLength,
                                              AUDIOFRAME_TYPE_REAL);
    uint32_t advance = decoderTicks(dec, samples);
    dec->expected_timestamp = pkt->timestamp + advance;
    dec->concealed_credit = 0;
    dec->last_packet_length = static_cast<int32_t>(advance);
}

void decoderComfortNoisePacket(audio_decoder* dec, rtp_packet* pkt)
{
    if (!decoder_change_codec(dec, AUDIO_DECODER_STREAM_CN, pkt->payload_type)) {
        zv_printf("audio_decoder_cn_packet: error 1\n");
        return;
    }
    audio_decoder_stream* s = &dec->streams[AUDIO_DECODER_STREAM_CN];
    dec->cn_packets += 1;
    int length = pkt->length - pkt->header_length;
    int used = 0;
    int produced = 0;
    s->fns->process(s->codec, pkt->data + pkt->header_length, length > 0 ? length : 0, &used,
                    nullptr, 0, &produced);
    if (dec->cn_countdown == 0) {
        dec->cn_first = true;
    }
    dec->cn_countdown = 1;
}

void decoderEventPacket(audio_decoder* dec, rtp_packet* pkt)
{
    if (!decoder_change_codec(dec, AUDIO_DECODER_STREAM_DTMF, pkt->payload_type)) {
        zv_printf("audio_decoder_dtmf_packet: error 1\n");
        return;
    }
    audio_decoder_stream* s = &dec->streams[AUDIO_DECODER_STREAM_DTMF];
    rfc2833_event event = {};
    int length = pkt->length - pkt->header_length;
    int used = 0;
    int produced = 0;
    s->fns->process(s->codec, pkt->data + pkt->header_length, length > 0 ? length : 0, &used,
                    &event, RFC2833_EVENT_BYTES, &produced);
    if (produced != RFC2833_EVENT_BYTES || !event.valid) {
        return;
    }
    event.timestamp = pkt->timestamp;
    if (dec->dtmf_validation &&
        dec->dtmf_validation->passDtmfEvent(&event, dec->rtp_clock_rate, s->info.rtp_clock_rate) &&
        dec->rfc2833_callback) {
        dec->rfc2833_callback(dec->rfc2833_user, &event);
    }
}

// Returns how many packets were handled.
template <typename Handle> int decoderDrain(audio_decoder* dec, rtp_rx* rx, Handle handle)
{
    if (!rx) {
        return 0;
    }
    rtp_packet* packets[AUDIO_DECODER_PACKETS_PER_READ];
    int total = 0;
    int n;
    while ((n = rtp_rx_get_packets(rx, packets, AUDIO_DECODER_PACKETS_PER_READ)) > 0) {
        for (int i = 0; i < n; ++i) {
            handle(dec, packets[i]);
            rtp_packet_destroy(packets[i]);
        }
        total += n;
    }
    return total;
}

// 20 ms of comfort noise at a tenth of the codec's level; true when an output took it.
bool decoderComfortNoise(audio_decoder* dec)
{
    audio_decoder_stream* cn = &dec->streams[AUDIO_DECODER_STREAM_CN];
    uint32_t rate = cn->info.sample_rate;
    if (dec->cn_countdown == 0 || !cn->codec || rate < 50) {
        return false;
    }
    int samples = static_cast<int>(rate / 50);
    audioframe* frame = audioframe_create(dec->afc, AS_S16, samples);
    if (!frame) {
        return false;
    }
    int used = 0;
    int produced = 0;
    cn->fns->process(cn->codec, nullptr, 0, &used, frame->samples, samples * 2, &produced);
    frame->num_samples = produced / 2;
    if (frame->num_samples <= 0) {
        audioframe_destroy(frame);
        return false;
    }
    auto* pcm = static_cast<int16_t*>(frame->samples);
    for (int i = 0; i < frame->num_samples; ++i) {
        pcm[i] = static_cast<int16_t>(pcm[i] * AUDIO_DECODER_CN_GAIN);
    }
    frame->metadata.sample_rate = rate;
    frame->metadata.rtp_timestamp = dec->expected_timestamp;
    frame->metadata.rtp_timestamp_frequency = dec->rtp_clock_rate;
    frame->metadata.flags |= AUDIO_DECODER_FRAME_FLAGS;
    audioframe_ensure_metadata_set(frame, 3);
    dec->expected_timestamp += static_cast<uint32_t>(static_cast<uint64_t>(dec->rtp_clock_rate) *
                                                     frame->num_samples / rate);
    bool taken = decoderOfferFrame(dec, frame, false);
    audioframe_destroy(frame);
    if (!taken) {
        return false;
    }
    dec->cn_outputs += 1;
    if (dec->cn_first) {
        dec->cn_first = false;
        rtp_rx_allowed_discontinuity(dec->rx[AUDIO_DECODER_STREAM_AUDIO]);
    }
    return true;
}

void decoderFixup(audio_decoder* dec, unsigned measured)
{
    audio_decoder_stream* s = &dec->streams[AUDIO_DECODER_STREAM_AUDIO];
    auto slotOf = [dec](uint8_t pt) -> audio_decoder_payload_slot* {
        for (audio_decoder_payload_slot& slot : dec->slots) {
            if (slot.payload_type == pt) {
                return &slot;
            }
        }
        return nullptr;
    };
    if (dec->fixup_rate == 0) {
        uint32_t newRate = 0;
        if (dec->rtp_clock_rate == 90000 && measured >= 45601 && measured <= 50399) {
            newRate = 48000;
        } else if (dec->rtp_clock_rate == 32000 && measured >= 20301 && measured <= 22299) {
            newRate = 21333;
        }
        audio_decoder_payload_slot* slot = newRate ? slotOf(s->payload_type) : nullptr;
        if (!slot) {
            return;
        }
        dec->fixup_old_rate = slot->info.rtp_clock_rate;
        dec->fixup_payload_type = s->payload_type;
        dec->fixup_rate = newRate;
        slot->info.rtp_clock_rate = newRate;
        s->payload_type = AUDIO_DECODER_NO_PAYLOAD_TYPE;
        return;
    }
    double ratio = dec->fixup_old_rate ? static_cast<double>(measured) / dec->fixup_old_rate : 0.0;
    if (dec->fixup_old_rate != 0 && ratio > 0.9 && ratio < 1.1) {
        if (audio_decoder_payload_slot* slot = slotOf(dec->fixup_payload_type)) {
            slot->info.rtp_clock_rate = dec->fixup_old_rate;
        }
        dec->fixup_payload_type = AUDIO_DECODER_NO_PAYLOAD_TYPE;
        dec->fixup_rate = 0;
        dec->fixup_old_rate = 0;
        s->payload_type = AUDIO_DECODER_NO_PAYLOAD_TYPE;
    }
}

} // namespace

audio_decoder* audio_decoder_create(media_environment* env, const char* name)
{
    ensure_media_environment(&env);
    zv_media_assertf(env->default_block_allocator != nullptr,
                     "media_environment->block_allocator!=0");
    auto* dec = static_cast<audio_decoder*>(
        media_block_alloc(env->default_block_allocator, sizeof(audio_decoder)));
    if (!dec) {
        return nullptr;
    }
    std::memset(static_cast<void*>(dec), 0, sizeof *dec);
    dec->environment = env;
    dec->block_allocator = env->default_block_allocator;
    dec->afc = env->afc;
    zv_media_marker_init(&dec->marker);
    std::snprintf(dec->name, sizeof dec->name, "%s", name ? name : "");
    for (audio_decoder_payload_slot& slot : dec->slots) {
        slot.payload_type = AUDIO_DECODER_NO_PAYLOAD_TYPE;
    }
    dec->rx[AUDIO_DECODER_STREAM_AUDIO] = rtp_rx_create(env, dec->name);
    dec->rx[AUDIO_DECODER_STREAM_CN] = rtp_rx_create(env, "audio cn");
    dec->rx[AUDIO_DECODER_STREAM_DTMF] = rtp_rx_create(env, "audio dtmf");
    dec->fixup_payload_type = AUDIO_DECODER_NO_PAYLOAD_TYPE;
    dec->tip_enabled = true;
    dec->dtmf_current = -1;
    dec->dtmf_validation = dtmf_validation_create();
    lipsync_init(&dec->ls, env, dec->name);
    char path[512];
    unsigned n = zv_configfile_get_file_prefix("audiodec", path, sizeof path);
    if (n > 0 && n + 16 < sizeof path) {
        std::snprintf(path + n, sizeof path - n, "%d.rtp", s_decoderRtpFileCounter.fetch_add(1));
        dec->config_rtpw = rtp_file_writer_create(env, path, false);
    }
    return dec;
}

void audio_decoder_destroy(audio_decoder* dec)
{
    if (!dec) {
        return;
    }
    decoderCheck(dec);
    for (audio_decoder_stream& s : dec->streams) {
        decoderDestroyCodec(&s);
    }
    for (rtp_rx*& rx : dec->rx) {
        rtp_rx_destroy(rx);
        rx = nullptr;
    }
    rtp_file_writer_destroy(dec->rtpw);
    rtp_file_writer_destroy(dec->config_rtpw);
    if (dec->ww) {
        wav_writer_destroy(dec->ww);
    }
    decoderDestroyDtmf(dec);
    dtmf_validation_destroy(dec->dtmf_validation);
    while (audio_decoder_output* o = dec->outputs) {
        zv_media_assertf(audio_output_connected_to(&o->ao) == nullptr,
                         "audio_decoder_destroy: output %d still connected", o->index);
        dec->outputs = o->next;
        audio_output_destroy(&o->ao);
        o->marker = ZV_MEDIA_MARKER_DEAD;
        media_block_free(dec->block_allocator, o);
    }
    if (dec->ls_linked && dec->ls_master && dec->ls_group != 0) {
        lipsync_sync_clear_state(dec->ls_group);
    }
    zv_media_marker_destroy(&dec->marker, "audio_decoder");
    media_block_free(dec->block_allocator, dec);
}

audio_output* audio_decoder_get_output(audio_decoder* dec, int index)
{
    decoderCheck(dec);
    for (audio_decoder_output* o = dec->outputs; o; o = o->next) {
        if (o->index == index) {
            return &o->ao;
        }
    }
    auto* o = static_cast<audio_decoder_output*>(
        media_block_alloc(dec->block_allocator, sizeof(audio_decoder_output)));
    std::memset(static_cast<void*>(o), 0, sizeof *o);
    o->marker = AUDIO_DECODER_OUTPUT_MARKER;
    o->index = index;
    audio_output_init(&o->ao, dec);
    // Appended: lip sync asks the outputs in the order they were made.
    audio_decoder_output** tail = &dec->outputs;
    while (*tail) {
        tail = &(*tail)->next;
    }
    *tail = o;
    return &o->ao;
}

bool audio_decoder_configure(audio_decoder* dec, unsigned payload_type,
                             const audio_codec_info* info)
{
    decoderCheck(dec);
    decoderTrace(dec, "%s dec configure pt=%d codec=%s", dec->name, static_cast<int>(payload_type),
                 info && info->name ? info->name : "none");
    if (payload_type > 127) {
        zv_printf("audio_decoder [%s]: payload type %u refused\n", dec->name, payload_type);
        return false;
    }
    for (audio_decoder_stream& s : dec->streams) {
        if (s.payload_type == payload_type) {
            s.payload_type = AUDIO_DECODER_NO_PAYLOAD_TYPE;
        }
    }
    if (!info) {
        decoderTrace(dec, "%s clear payload type%s%s", dec->name, 0, "");
        for (rtp_rx* rx : dec->rx) {
            rtp_rx_clear_payload_type(rx, payload_type);
        }
        for (audio_decoder_payload_slot& slot : dec->slots) {
            if (slot.payload_type == payload_type) {
                slot.payload_type = AUDIO_DECODER_NO_PAYLOAD_TYPE;
            }
        }
        return true;
    }
    // The description comes from the framework's own codec table.
    zv_media_assertf(info->stream_type_index < MAX_AUDIO_STREAM_TYPE,
                     "codec_info->stream_type_index<MAX_AUDIO_STREAM_TYPE");
    int type = info->stream_type_index;
    audio_decoder_payload_slot* slot = nullptr;
    for (audio_decoder_payload_slot& candidate : dec->slots) {
        if (candidate.payload_type == payload_type) {
            slot = &candidate;
            break;
        }
    }
    for (int i = 0; !slot && i < AUDIO_DECODER_PAYLOAD_TYPES; ++i) {
        if (dec->slots[i].payload_type == AUDIO_DECODER_NO_PAYLOAD_TYPE) {
            slot = &dec->slots[i];
        }
    }
    if (!slot) {
        // The remote description decides how many payload types come: a full table is a
        // refusal, not a broken invariant.
        zv_printf("audio_decoder: configure PT %d failed stream index %d- too many PTs?\n",
                  static_cast<int>(payload_type), type);
        return false;
    }
    if (!dec->rx[type]) {
        dec->rx[type] = rtp_rx_create(dec->environment, "none");
    }
    if (type != AUDIO_DECODER_STREAM_AUDIO) {
        rtp_rx_overwrite_sequence_numbers(dec->rx[type], true);
    }
    bool tip = dec->tip_enabled && info->name && std::strcmp(info->name, "aac_tip") == 0;
    rtp_rx_set_valid_payload_type(dec->rx[type], payload_type, RTP_RX_NO_PAYLOAD_TYPE,
                                  info->rtp_clock_rate, false, tip ? 1 : 0);
    slot->payload_type = static_cast<uint8_t>(payload_type);
    slot->info = *info;
    return true;
}

void audio_decoder_packet_rx(audio_decoder* dec, rtp_packet* pkt)
{
    decoderCheck(dec);
    if (dec->rtpw && !dec->rtpw_post_decrypt) {
        rtp_file_writer_write(dec->rtpw, pkt);
    }
    if (dec->config_rtpw) {
        rtp_file_writer_write(dec->config_rtpw, pkt);
    }
    int result = rtp_rx_receive(dec->rx[AUDIO_DECODER_STREAM_AUDIO], pkt);
    if (result == RTP_RX_RESULT_UNKNOWN_PT) {
        for (int type = AUDIO_DECODER_STREAM_CN; type < MAX_AUDIO_STREAM_TYPE; ++type) {
            if (dec->rx[type] && rtp_rx_receive(dec->rx[type], pkt) != RTP_RX_RESULT_UNKNOWN_PT) {
                break;
            }
        }
        return;
    }
    // Start-up backlog: packets that queued before the first process calls are stale.
    if (dec->process_calls <= AUDIO_DECODER_STARTUP_CALLS &&
        rtp_rx_num_packets(dec->rx[AUDIO_DECODER_STREAM_AUDIO]) > AUDIO_DECODER_STARTUP_BACKLOG) {
        rtp_packet* oldest = nullptr;
        if (rtp_rx_get_packets(dec->rx[AUDIO_DECODER_STREAM_AUDIO], &oldest, 1) == 1) {
            rtp_packet_destroy(oldest);
        }
    }
}

void audio_decoder_process(audio_decoder* dec, unsigned flags)
{
    decoderCheck(dec);
    dec->process_calls += 1;
    if (dec->ls_linked && !dec->ls_master && dec->ls_group != 0) {
        lipsync_sync_get_target_render(dec->ls_group, &dec->ls_target_render);
    }
    bool audioCame = decoderDrain(dec, dec->rx[AUDIO_DECODER_STREAM_AUDIO], decoderAudioPacket) > 0;
    decoderDrain(dec, dec->rx[AUDIO_DECODER_STREAM_CN], decoderComfortNoisePacket);
    decoderDrain(dec, dec->rx[AUDIO_DECODER_STREAM_DTMF], decoderEventPacket);
    if (flags == 0 || audioCame) {
        return;
    }
    if ((flags & AUDIO_DECODER_PROCESS_COMFORT_NOISE) && decoderComfortNoise(dec)) {
        return;
    }
    // Comfort noise not wanted or not taken: conceal instead when asked (or when comfort
    // noise was asked but no output took it).
    if ((flags & (AUDIO_DECODER_PROCESS_CONCEAL | AUDIO_DECODER_PROCESS_COMFORT_NOISE)) &&
        dec->streams[AUDIO_DECODER_STREAM_AUDIO].codec) {
        int samples =
            audio_decoder_decode_buffer(dec, nullptr, 0, AUDIOFRAME_TYPE_CONCEALMENT_REQUEST);
        int32_t advance = static_cast<int32_t>(decoderTicks(dec, samples));
        dec->concealed_request += 1;
        dec->expected_timestamp += static_cast<uint32_t>(advance);
        dec->concealed_credit += advance;
    }
}

unsigned audio_decoder_num_packets(audio_decoder* dec)
{
    return rtp_rx_num_packets(dec->rx[AUDIO_DECODER_STREAM_AUDIO]);
}

unsigned audio_decoder_get_frames_decoded(audio_decoder* dec)
{
    return dec->frames_decoded;
}

unsigned audio_decoder_get_report(audio_decoder* dec, char* buffer, unsigned size, bool reset)
{
    decoderCheck(dec);
    audio_decoder_stream* s = &dec->streams[AUDIO_DECODER_STREAM_AUDIO];
    unsigned used = zv_text_append(buffer, size, "PayloadType %d\n", s->payload_type);
    if (dec->codec_changes > 1) {
        used += zv_text_append(buffer + used, size - used, "CodecChangeCount %d\n",
                               static_cast<int>(dec->codec_changes));
    }
    used += zv_text_append(buffer + used, size - used, "DecoderOctetsReceived %d\n",
                           static_cast<int>(dec->octets_received));
    used += zv_text_append(buffer + used, size - used, "FramesDecoded %d\n",
                           static_cast<int>(dec->frames_decoded));
    const struct
    {
        const char* format;
        uint32_t value;
    } optional[] = {
        {"ExpectedTSReset %d\n", dec->expected_ts_resets},
        {"PacketsSkippedLate %d\n", dec->packets_skipped_late},
        {"ComfortNoisePackets %d\n", dec->cn_packets},
        {"ComfortNoiseOutput %d\n", dec->cn_outputs},
        {"ConcealedAudioRequest %d\n", dec->concealed_request},
        {"ConcealedAudioGap %d\n", dec->concealed_gap},
        {"OutputBufferOverflow %d\n", dec->output_overflow},
    };
    for (const auto& line : optional) {
        if (line.value != 0) {
            used += zv_text_append(buffer + used, size - used, line.format,
                                   static_cast<int>(line.value));
        }
    }
    if (s->codec && s->fns && s->fns->control) {
        audio_codec_stats stats = {};
        audio_codec_control message = {};
        message.stats_request = 1;
        message.stats = &stats;
        s->fns->control(s->codec, &message);
        if (stats.valid) {
            const struct
            {
                const char* format;
                uint32_t value;
            } codecLines[] = {
                {"CodecFramesOK %d\n", stats.frames_ok},
                {"CodecFramesError %d\n", stats.frames_error},
                {"CodecFramesBadLength %d\n", stats.frames_bad_length},
                {"CodecFramesSwapCorrection %d\n", stats.byte_swap_corrections},
            };
            for (const auto& line : codecLines) {
                if (line.value != 0) {
                    used += zv_text_append(buffer + used, size - used, line.format,
                                           static_cast<int>(line.value));
                }
            }
        }
    }
    rtp_rx* rx = dec->rx[AUDIO_DECODER_STREAM_AUDIO];
    used += rtp_rx_get_report(rx, buffer + used, size - used, reset);
    used += lipsync_get_report(&dec->ls, buffer + used, size - used);
    unsigned measured = rtp_rx_get_measured_rtp_clock_rate(rx);
    dec->measured_rate = measured;
    decoderFixup(dec, measured);
    if (dec->fixup_rate != 0) {
        used += zv_text_append(buffer + used, size - used, "RtpTimestampFixup %d %d %d\n",
                               static_cast<int>(dec->fixup_payload_type),
                               static_cast<int>(dec->fixup_rate), static_cast<int>(measured));
    }
    if (reset) {
        dec->octets_received = 0;
        dec->frames_decoded = 0;
        dec->output_overflow = 0;
    }
    return used;
}

bool audio_decoder_set_srtp(audio_decoder* dec, unsigned ssrc, bool wildcard,
                            zv_srtp_profile profile, const unsigned char* key, int key_length)
{
    bool ok = true;
    for (rtp_rx* rx : dec->rx) {
        if (rx) {
            ok = rtp_rx_set_srtp(rx, ssrc, wildcard, profile, key, key_length) && ok;
        }
    }
    return ok;
}

bool audio_decoder_set_srtp_roc(audio_decoder* dec, unsigned ssrc, unsigned roc)
{
    bool ok = true;
    for (rtp_rx* rx : dec->rx) {
        if (rx) {
            ok = rtp_rx_set_srtp_roc(rx, ssrc, roc) && ok;
        }
    }
    return ok;
}

void audio_decoder_clear_srtp(audio_decoder* dec)
{
    for (rtp_rx* rx : dec->rx) {
        rtp_rx_clear_srtp(rx);
    }
}

void audio_decoder_set_loss_mask_report(audio_decoder* dec, rtp_rx_loss_mask_fn callback,
                                        void* user)
{
    rtp_rx_set_loss_mask_callback(dec->rx[AUDIO_DECODER_STREAM_AUDIO], callback, user);
}

void audio_decoder_dtmf_detection(audio_decoder* dec, audio_decoder_dtmf_fn callback, void* user,
                                  bool detect, bool suppress, bool)
{
    dec->dtmf_callback = callback;
    dec->dtmf_user = user;
    dec->dtmf_detect = detect;
    dec->dtmf_suppress = suppress;
}

void audio_decoder_rfc2833_event(audio_decoder* dec, audio_decoder_rfc2833_fn callback, void* user)
{
    dec->rfc2833_callback = callback;
    dec->rfc2833_user = user;
}

void audio_decoder_set_recording_callback(audio_decoder* dec, void* user,
                                          audio_decoder_recording_fn callback)
{
    dec->recording_user = user;
    dec->recording_callback = callback;
}

bool audio_decoder_record_output_audio(audio_decoder* dec, const char* path)
{
    if (dec->ww) {
        wav_writer_destroy(dec->ww);
        dec->ww = nullptr;
    }
    if (!path || !*path) {
        return true;
    }
    // The path is the user's choice: a file that cannot be opened is refused, not fatal.
    dec->ww = wav_writer_create(path);
    return dec->ww != nullptr;
}

bool audio_decoder_record_rtp(audio_decoder* dec, const char* path, bool post_decrypt)
{
    rtp_file_writer_destroy(dec->rtpw);
    dec->rtpw = nullptr;
    dec->rtpw_post_decrypt = post_decrypt;
    if (!path || !*path) {
        return true;
    }
    dec->rtpw = rtp_file_writer_create(dec->environment, path, false);
    return dec->rtpw != nullptr;
}

void audio_decoder_set_rfc6464_id(audio_decoder* dec, unsigned id)
{
    dec->rfc6464_id = static_cast<uint8_t>(id <= 14 ? id : 0);
    if (dec->rfc6464_id == 0) {
        dec->level_present = false;
        dec->silent_count = 0;
        dec->silent = false;
    }
}

void audio_decoder_tip_configure(audio_decoder* dec, bool enabled)
{
    dec->tip_enabled = enabled;
}

void audio_decoder_set_lipsync(audio_decoder* dec, unsigned long long ntp_time, unsigned rtp_time,
                               unsigned uid, bool enabled)
{
    if (!dec->streams[AUDIO_DECODER_STREAM_AUDIO].codec) {
        return;
    }
    lipsync_enable(&dec->ls, enabled);
    ls_ts_t sender = {ntp_time, rtp_time, dec->rtp_clock_rate, uid};
    lipsync_set_audio_sender_time(&dec->ls, sender);
}

bool audio_decoder_lipsync_link(audio_decoder* dec, const void* data, int length)
{
    if (length != static_cast<int>(sizeof(ls_link_v2a_t)) || !data) {
        return false;
    }
    ls_link_v2a_t link;
    std::memcpy(&link, data, sizeof link);
    lipsync_set_video_sender_time(&dec->ls, link.video_sender_time);
    lipsync_set_video_render_time(&dec->ls, link.video_render_time);
    return true;
}

void audio_decoder_set_lipsync_link_data_callback(audio_decoder* dec, void* user,
                                                  audio_decoder_lipsync_link_fn callback)
{
    dec->ls_link_user = user;
    dec->ls_link_callback = callback;
}

void audio_decoder_lipsync(audio_decoder* dec)
{
    decoderCheck(dec);
    for (audio_decoder_output* o = dec->outputs; o; o = o->next) {
        audio_connection_lipsync_data data = {};
        platform_spin_lock(&o->ao.lock);
        bool filled = audio_output_connected_to(&o->ao) && o->ao.lipsync &&
                      o->ao.lipsync(o->ao.consumer_owner, &data);
        platform_spin_unlock(&o->ao.lock);
        if (!filled) {
            continue;
        }
        data.reserved = dec->last_ssrc;
        ls_ts_t render = {data.sender_ntp_time, data.rtp_timestamp, data.rtp_timestamp_frequency,
                          dec->last_ssrc};
        lipsync_set_audio_render_time(&dec->ls, render);
        lipsync_run(&dec->ls, &dec->ls_video_target, &dec->ls_target_render);
        if (dec->ls_linked && dec->ls_group != 0) {
            lipsync_sync_set_target_render(dec->ls_group, &dec->ls_target_render);
        }
        if (dec->ls_link_callback) {
            audio_decoder_lipsync_result result = {dec->ls_video_target, dec->ls_target_render};
            dec->ls_link_callback(dec->ls_link_user, o->index, &result, sizeof result);
            return;
        }
    }
}

unsigned audio_decoder_lipsync_get_debug(audio_decoder* dec, char* buffer, unsigned size)
{
    return lipsync_get_debug(&dec->ls, buffer, size);
}

void audio_decoder_link(audio_decoder* dec, bool master, unsigned long long group)
{
    dec->ls_linked = true;
    dec->ls_master = master;
    dec->ls_group = group;
}

void audio_decoder_set_diagnostics_enabled(audio_decoder* dec, bool enabled,
                                           unsigned long long object_id)
{
    dec->diagnostics = enabled;
    dec->diagnostics_id = object_id;
    for (rtp_rx* rx : dec->rx) {
        rtp_rx_set_diagnostics_enabled(rx, enabled, object_id);
    }
}

void audio_decoder_set_trace(audio_decoder* dec, const zv_trace_stuff* trace)
{
    if (trace) {
        dec->trace = *trace;
    } else {
        std::memset(&dec->trace, 0, sizeof dec->trace);
    }
    for (rtp_rx* rx : dec->rx) {
        rtp_rx_set_trace(rx, trace);
    }
}
