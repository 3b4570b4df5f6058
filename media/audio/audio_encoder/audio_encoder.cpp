#include "media/audio/audio_encoder/audio_encoder.h"

#include "common/text_utils/zv_printf.h"
#include "media/audio/audio_encoder/audio_shared_encoder.h"
#include "media/audio/audiofifo/audiofifo.h"
#include "media/audio/audioframe/audioframe.h"
#include "media/audio/dtmf/dtmf_generate.h"
#include "media/audio/resampler/zv_resampler.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const float AUDIO_ENCODER_FIFO_MS = 120.0f;
const unsigned AUDIO_ENCODER_INPUT_RATE = 16000;
const float AUDIO_ENCODER_SILENCE_DB = -44.0f;
const uint8_t AUDIO_ENCODER_NO_PAYLOAD_TYPE = 255;
const uint32_t AUDIO_ENCODER_BOTH_SILENCE_FLAGS =
    AUDIOFRAME_METADATA_SILENT | AUDIOFRAME_METADATA_AUDIO_LEVEL;

void encoderTrace(audio_encoder* enc, const char* text)
{
    if (enc->trace.message) {
        enc->trace.message(enc->trace.user, "%s", text);
    }
}

void encoderCheck(audio_encoder* enc)
{
    zv_media_marker_check(&enc->marker, "audio_encoder");
}

void encoderReleaseCodec(audio_encoder* enc)
{
    if (enc->codec || enc->shared) {
        encoderTrace(enc, "audio encoder:destroy codec");
    }
    if (enc->codec && enc->fns && enc->fns->destroy) {
        enc->fns->destroy(enc->codec);
    }
    enc->codec = nullptr;
    enc->fns = nullptr;
    destroy_shared_encoder(enc->shared);
    enc->shared = nullptr;
    enc->shared_successes = 0;
}

void encoderSendControl(audio_encoder* enc, const audio_codec_control& message)
{
    if (enc->codec && enc->fns && enc->fns->control) {
        audio_codec_control copy = message;
        enc->fns->control(enc->codec, &copy);
    }
}

int encoderEventNumber(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c == '*') {
        return 10;
    }
    return c == '#' ? 11 : -1;
}

// One telephone-event packet beside the audio packet (RFC 2833 section 3.5: the event keeps
// the timestamp of its first packet; the last packet of a key carries the end bit).
void encoderSendEvent(audio_encoder* enc)
{
    if (enc->event_index >= enc->events_length) {
        return;
    }
    if (enc->event_packets_sent == 0) {
        enc->event_timestamp = enc->rtp_timestamp;
    }
    int event = encoderEventNumber(enc->events[enc->event_index]);
    bool last = enc->event_packets_sent + 1 >= enc->event_repeats;
    if (event >= 0) {
        rtp_packet_builder* pb = enc->builder;
        rtp_packet_builder_set_timestamp(pb, enc->event_timestamp, enc->capture_time);
        uint8_t* p = rtp_packet_data(pb, 4);
        uint16_t duration = static_cast<uint16_t>(enc->event_clock_rate / 10);
        p[0] = static_cast<uint8_t>(event);
        p[1] = static_cast<uint8_t>(0x09 | (last ? 0x80 : 0x00));
        p[2] = static_cast<uint8_t>(duration >> 8);
        p[3] = static_cast<uint8_t>(duration & 0xFF);
        rtp_packet_bytes_written(pb, 4);
        uint8_t* header = rtp_packet_rtp_header(pb);
        header[1] = static_cast<uint8_t>(enc->event_payload_type | 0x80);
        rtp_packet_end(pb, true, true, nullptr, 0);
    }
    enc->event_packets_sent += 1;
    if (enc->event_packets_sent >= enc->event_repeats) {
        enc->event_packets_sent = 0;
        enc->event_index += 1;
        if (enc->event_index >= enc->events_length) {
            enc->events_length = 0;
            enc->event_index = 0;
        }
    }
}

// Adds the queued tones to the frame; the caller's reference is replaced by the new frame's.
audioframe* encoderMixTones(audio_encoder* enc, audioframe* frame)
{
    if (enc->tones_length == 0) {
        return frame;
    }
    bool done = false;
    audioframe* toned = dtmf_generate(frame, enc->tones, enc->tones_length, enc->tone_ms,
                                      enc->gap_ms, enc->tone_samples_generated, enc->peak_a,
                                      enc->peak_b, enc->modifier_a, enc->modifier_b, &done);
    if (!toned) {
        return frame;
    }
    enc->tone_samples_generated += frame->num_samples;
    if (done) {
        enc->tones_length = 0;
        enc->tone_samples_generated = 0;
    }
    audioframe_destroy(frame);
    return toned;
}

void encoderLevelExtension(audio_encoder* enc, audioframe* frame)
{
    if (enc->rfc6464_id == 0 || !(frame->metadata.flags & AUDIOFRAME_METADATA_ENERGY_SET)) {
        return;
    }
    uint8_t level;
    if ((frame->metadata.flags & AUDIO_ENCODER_BOTH_SILENCE_FLAGS) ==
        AUDIO_ENCODER_BOTH_SILENCE_FLAGS) {
        level = 127;
    } else {
        // Half decibels, as the decoder node reads them.
        double halves = 2.0 * std::trunc(-static_cast<double>(frame->metadata.energy));
        level = static_cast<uint8_t>(halves < 0.0 ? 0 : (halves > 127.0 ? 127 : halves));
    }
    rtp_packet_builder_configure_rfc5285_header_extension(enc->builder, enc->rfc6464_id, &level, 1);
}

// The codec's own encoding of the frame; the byte count, or -1 when it failed.
int encoderOwnEncode(audio_encoder* enc, audioframe* frame, uint8_t* out, int capacity)
{
    int used = 0;
    if (enc->fns->encode_frame) {
        enc->fns->encode_frame(enc->codec, frame, out, capacity, &used);
        return used;
    }
    int channels = audio_sample_num_channels(frame->sample_type);
    int bytes = frame->num_samples * channels * 2;
    int inputUsed = 0;
    enc->fns->process(enc->codec, frame->samples, bytes, &inputUsed, out, capacity, &used);
    if (inputUsed != bytes) {
        zv_printf("audio_encoder: input used error %d / %d [%s]\n", inputUsed / 2,
                  frame->num_samples, enc->fns->names ? enc->fns->names : "");
        if (bytes > inputUsed) {
            enc->input_samples_not_used += static_cast<uint32_t>(bytes - inputUsed);
        }
    }
    return used;
}

// One packet of audio from the FIFO; false when there was no frame to encode.
void encoderPacket(audio_encoder* enc, audioframe* frame)
{
    rtp_packet_builder* pb = enc->builder;
    if (frame->metadata.flags & AUDIOFRAME_METADATA_LIPSYNC_SET) {
        rtp_packet_builder_set_lipsync_uncompensated_delay(
            pb, static_cast<int64_t>(frame->metadata.lipsync_offset));
    }
    enc->capture_time = (frame->metadata.flags & AUDIOFRAME_METADATA_SENDER_TIME_SET)
                            ? frame->metadata.sender_ntp_time
                            : 0;
    encoderLevelExtension(enc, frame);
    uint8_t activity = 0;
    if (enc->tip_carried) {
        activity = enc->tip_override
                       ? enc->tip_override_value
                       : audio_encoder_tip_activity(&enc->noise_floor, frame->metadata.energy);
    }
    encoderSendEvent(enc);
    if (frame->metadata.flags & AUDIOFRAME_METADATA_ENERGY_SET) {
        if (frame->metadata.energy > enc->max_energy) {
            enc->max_energy = frame->metadata.energy;
        }
        if (frame->metadata.energy < enc->min_energy) {
            enc->min_energy = frame->metadata.energy;
        }
    }
    rtp_packet_builder_set_timestamp(pb, enc->rtp_timestamp, enc->capture_time);
    int capacity = rtp_packet_max_allowed_payload_length(pb);
    if (capacity > AUDIO_ENCODER_MAX_PAYLOAD) {
        capacity = AUDIO_ENCODER_MAX_PAYLOAD;
    }
    uint8_t* out = rtp_packet_data(pb, capacity);
    frame = encoderMixTones(enc, frame);

    int bytes = 0;
    bool ownEncoding = true;
    if (frame->metadata.flags & AUDIOFRAME_METADATA_STREAM_ID_SET) {
        int inputUsed = 0;
        bytes = audio_shared_encoder_encode(&enc->shared, &enc->info, frame->metadata.stream_id,
                                            frame, &inputUsed, out, capacity);
        if (bytes > 0) {
            enc->shared_successes += 1;
            // The first successes still run the node's codec so that its state stays warm
            // should sharing stop.
            ownEncoding = enc->shared_successes < AUDIO_ENCODER_SHARED_WARMUP;
        } else {
            enc->shared_successes = 0;
        }
    }
    if (ownEncoding) {
        if (bytes > 0) {
            uint8_t scratch[AUDIO_ENCODER_MAX_PAYLOAD];
            encoderOwnEncode(enc, frame, scratch, capacity);
        } else {
            bytes = encoderOwnEncode(enc, frame, out, capacity);
        }
    }
    audioframe_destroy(frame);
    if (bytes > 0) {
        rtp_packet_bytes_written(pb, bytes);
    }
    if (rtp_packet_builder_in_packet(pb)) {
        rtp_packet_end(pb, false, true, enc->tip_carried ? &activity : nullptr,
                       enc->tip_carried ? 1 : 0);
    }
    uint32_t advance = enc->packet_samples;
    if (enc->rates_differ && enc->info.sample_rate != 0) {
        advance = static_cast<uint32_t>(static_cast<uint64_t>(advance) * enc->info.rtp_clock_rate /
                                        enc->info.sample_rate);
    }
    enc->rtp_timestamp += advance;
}

} // namespace

uint8_t audio_encoder_tip_activity(float* floor, float energy)
{
    if (energy < *floor) {
        *floor = energy;
    } else {
        *floor = 0.99f * *floor + 0.01f * energy;
    }
    float d = energy - *floor;
    if (d < 1.0f) {
        return 0;
    }
    if (d < 20.0f) {
        return static_cast<uint8_t>(std::trunc((d - 1.0f) / 19.0f * 89.0f + 1.0f));
    }
    if (d < 40.0f) {
        return static_cast<uint8_t>(std::trunc((d - 20.0f) / 20.0f * 9.0f + 90.0f));
    }
    return 99;
}

audio_encoder* audio_encoder_create(media_environment* env, rtp_packet_builder* builder,
                                    const char* name)
{
    ensure_media_environment(&env);
    if (!env->default_block_allocator) {
        return nullptr;
    }
    auto* enc = static_cast<audio_encoder*>(
        media_block_alloc(env->default_block_allocator, sizeof(audio_encoder)));
    if (!enc) {
        return nullptr;
    }
    std::memset(static_cast<void*>(enc), 0, sizeof *enc);
    enc->environment = env;
    enc->block_allocator = env->default_block_allocator;
    enc->clock = env->clock;
    enc->afc = env->afc;
    zv_media_marker_init(&enc->marker);
    enc->builder = builder;
    std::snprintf(enc->name, sizeof enc->name, "%s", name ? name : "");
    enc->input_resampler = resampler_create(env, AUDIO_ENCODER_INPUT_RATE, "enc");
    zv_media_assertf(enc->input_resampler != nullptr, "enc->resampler!=0");
    enc->fifo = audiofifo_create(env, AUDIO_ENCODER_FIFO_MS, AS_S16, false);
    audiofifo_set_clip_limiting(enc->fifo, true, 32767.0f);
    audio_connect(resampler_get_output(enc->input_resampler), audiofifo_get_input(enc->fifo));
    enc->channels = 1;
    enc->rtp_timestamp = zv_rand();
    enc->tip_enabled = true;
    enc->event_payload_type = AUDIO_ENCODER_NO_PAYLOAD_TYPE;
    enc->event_clock_rate = 8000;
    enc->peak_a = 3000;
    enc->peak_b = 3000;
    enc->modifier_a = 1000;
    enc->modifier_b = 1000;
    enc->min_energy = 0.0f;
    enc->max_energy = -100.0f;
    enc->last_noisy_ms = media_clock_millisecond(enc->clock);
    return enc;
}

void audio_encoder_destroy(audio_encoder* enc)
{
    if (!enc) {
        return;
    }
    encoderCheck(enc);
    audio_disconnect(resampler_get_output(enc->input_resampler));
    encoderReleaseCodec(enc);
    resampler_destroy(enc->input_resampler);
    audiofifo_destroy(enc->fifo);
    zv_media_marker_destroy(&enc->marker, "audio_encoder");
    media_block_free(enc->block_allocator, enc);
}

audio_input* audio_encoder_get_input(audio_encoder* enc)
{
    return resampler_get_input(enc->input_resampler);
}

bool audio_encoder_configure(audio_encoder* enc, unsigned, const audio_codec_info* info)
{
    encoderCheck(enc);
    encoderReleaseCodec(enc);
    enc->has_codec_info = info != nullptr;
    if (!info) {
        return true;
    }
    enc->info = *info;
    enc->rates_differ = info->rtp_clock_rate != info->sample_rate;
    enc->codec =
        audio_codec_try_choose(audio_encoder_codecs, &enc->info, enc->name, enc->afc, &enc->fns);
    if (!enc->codec) {
        zv_printf("audio_encoder [%s]: no codec for '%s', nothing is sent\n", enc->name,
                  info->name ? info->name : "");
    }
    resampler_set_output_sample_rate(enc->input_resampler, info->sample_rate);
    audiofifo_set_desired_sample_rate(enc->fifo, info->sample_rate);
    unsigned channels = info->max_channels >= 1 && info->max_channels <= 4 ? info->max_channels : 1;
    audiofifo_set_desired_sample_type(enc->fifo, num_channels_to_s16_type_array[channels]);
    enc->packet_ms = static_cast<uint32_t>(info->frame_size_ms) * info->frames_per_rtp_packet;
    enc->packet_samples = enc->packet_ms * info->sample_rate / 1000;
    enc->tip_carried = enc->tip_enabled && info->name && std::strcmp(info->name, "aac_tip") == 0;
    rtp_packet_builder_reserve_trailing_bytes(enc->builder, enc->tip_carried ? 1 : 0);
    enc->noise_floor = 0.0f;
    return enc->codec != nullptr;
}

void audio_encoder_configure_rfc2833(audio_encoder* enc, unsigned payload_type,
                                     unsigned rtp_clock_rate)
{
    enc->event_payload_type = static_cast<uint8_t>(payload_type & 0x7F);
    if (payload_type > 127) {
        enc->event_payload_type = AUDIO_ENCODER_NO_PAYLOAD_TYPE & 0x7F;
    }
    enc->event_clock_rate = rtp_clock_rate;
}

void audio_encoder_set_throttle(audio_encoder* enc, unsigned level)
{
    audio_codec_control message = {};
    message.throttle_present = 1;
    message.throttle = static_cast<uint16_t>(level);
    encoderSendControl(enc, message);
}

void audio_encoder_set_packet_loss_hint(audio_encoder* enc, unsigned loss)
{
    if (loss > 255) {
        loss = 255;
    }
    // Rises quickly, falls slowly.
    if (loss > enc->expected_loss) {
        enc->expected_loss = (enc->expected_loss + loss + 1) / 2;
    } else {
        enc->expected_loss = (loss + 15 * enc->expected_loss + 8) / 16;
    }
    audio_codec_control message = {};
    message.packet_loss_present = 1;
    message.packet_loss = static_cast<uint16_t>(enc->expected_loss);
    encoderSendControl(enc, message);
}

void audio_encoder_dtmf_string(audio_encoder* enc, const char* digits, int length, int tone_ms,
                               int gap_ms, bool tones, bool events, int repeats, int peak_a,
                               int peak_b, int modifier_a, int modifier_b)
{
    if (!digits || length < 0) {
        length = 0;
    }
    if (length > AUDIO_ENCODER_MAX_DIGITS) {
        length = AUDIO_ENCODER_MAX_DIGITS;
    }
    if (tones) {
        std::memcpy(enc->tones, digits, static_cast<size_t>(length));
        enc->tones[length] = 0;
        enc->tones_length = length;
        enc->tone_samples_generated = 0;
        enc->tone_ms = tone_ms;
        enc->gap_ms = gap_ms;
        enc->peak_a = peak_a;
        enc->peak_b = peak_b;
        enc->modifier_a = modifier_a;
        enc->modifier_b = modifier_b;
    }
    if (events) {
        std::memcpy(enc->events, digits, static_cast<size_t>(length));
        enc->events[length] = 0;
        enc->events_length = repeats > 0 ? length : 0;
        enc->event_index = 0;
        enc->event_packets_sent = 0;
        enc->event_repeats = repeats;
    }
}

void audio_encoder_set_rfc6464_id(audio_encoder* enc, unsigned id)
{
    if (enc->rfc6464_id != 0 && enc->rfc6464_id != id) {
        rtp_packet_builder_configure_rfc5285_header_extension(enc->builder, enc->rfc6464_id,
                                                              nullptr, 0);
    }
    enc->rfc6464_id = static_cast<uint8_t>(id <= 14 ? id : 0);
}

void audio_encoder_tip_configure(audio_encoder* enc, bool enabled, bool override, unsigned value)
{
    enc->tip_enabled = enabled;
    enc->tip_override = override;
    enc->tip_override_value = static_cast<uint8_t>(value);
}

void audio_encoder_set_timestamp(audio_encoder* enc, unsigned timestamp)
{
    enc->rtp_timestamp = timestamp;
}

void audio_encoder_set_trace(audio_encoder* enc, const zv_trace_stuff* trace)
{
    if (trace) {
        enc->trace = *trace;
    } else {
        std::memset(&enc->trace, 0, sizeof enc->trace);
    }
}

void audio_encoder_process(audio_encoder* enc)
{
    encoderCheck(enc);
    if (!enc->has_codec_info || enc->packet_samples == 0) {
        return;
    }
    for (int round = 0; round < AUDIO_ENCODER_MAX_PACKETS_PER_CALL &&
                        audiofifo_fullness_ms(enc->fifo) >= static_cast<float>(enc->packet_ms);
         ++round) {
        int n = audio_sample_num_channels(audiofifo_sample_type(enc->fifo));
        if (n >= enc->channels) {
            enc->channels = n;
            enc->fewer_channel_frames = 0;
        } else if (enc->fewer_channel_frames >= AUDIO_ENCODER_CHANNEL_HOLD_FRAMES) {
            enc->channels = n;
            enc->fewer_channel_frames = 0;
        } else {
            enc->fewer_channel_frames += 1;
        }
        int channels = enc->channels < static_cast<int>(enc->info.max_channels)
                           ? enc->channels
                           : static_cast<int>(enc->info.max_channels);
        if (channels < 1 || channels > 4) {
            channels = 1;
        }
        audioframe* frame = audiofifo_get_frame(enc->fifo, num_channels_to_s16_type_array[channels],
                                                enc->info.sample_rate, enc->packet_samples);
        if (!frame) {
            continue;
        }
        if (frame->metadata.sample_rate != enc->info.sample_rate) {
            enc->frames_wrong_rate += 1;
            audioframe_destroy(frame);
            continue;
        }
        if (!enc->codec) {
            // No codec for the configured name: the audio is dropped, the node runs on.
            enc->codec_missing_drops += 1;
            audioframe_destroy(frame);
            continue;
        }
        encoderPacket(enc, frame);
    }
}

unsigned audio_encoder_get_report(audio_encoder* enc, char* buffer, unsigned size, bool reset)
{
    encoderCheck(enc);
    unsigned used = 0;
    if (enc->frames_wrong_rate != 0) {
        used += zv_text_append(buffer + used, size - used, "FrameWrongSamplerate %d\n",
                               static_cast<int>(enc->frames_wrong_rate));
        used += zv_text_append(buffer + used, size - used, "InputSamplesNotUsed %d\n",
                               static_cast<int>(enc->input_samples_not_used));
    }
    if (enc->shared_successes != 0) {
        used += zv_text_append(buffer + used, size - used, "SharedEncodeSuccess %u\n",
                               enc->shared_successes);
    }
    used += zv_text_append(buffer + used, size - used, "RtpTimestampFrequency %u\n",
                           enc->info.rtp_clock_rate);
    used += zv_text_append(buffer + used, size - used, "EncodedMinEnergy %3.1f\n",
                           static_cast<double>(enc->min_energy));
    used += zv_text_append(buffer + used, size - used, "EncodedMaxEnergy %3.1f\n",
                           static_cast<double>(enc->max_energy));
    uint64_t now = media_clock_millisecond(enc->clock);
    if (enc->max_energy > AUDIO_ENCODER_SILENCE_DB) {
        enc->last_noisy_ms = now;
    }
    used += zv_text_append(buffer + used, size - used, "LastNoisy %u\n",
                           static_cast<unsigned>(now - enc->last_noisy_ms));
    if (reset) {
        enc->frames_wrong_rate = 0;
        enc->input_samples_not_used = 0;
        enc->min_energy = 0.0f;
        enc->max_energy = -100.0f;
    }
    return used;
}
