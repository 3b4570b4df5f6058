// Speech codecs of the system libraries behind one frame interface.
#include "media/ipp/ipp_speech.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <opencore-amrwb/dec_if.h>
#include <spandsp.h>
#include <vo-amrwbenc/enc_if.h>

// The G.729 headers declare no C linkage of their own.
extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
#include <libavcodec/avcodec.h>
}

#include <cstring>
#include <new>

namespace {

enum ipp_speech_kind {
    IPP_SPEECH_G711A,
    IPP_SPEECH_G711U,
    IPP_SPEECH_G722,
    IPP_SPEECH_G729A,
    IPP_SPEECH_G7231,
    IPP_SPEECH_AMR,
    IPP_SPEECH_AMR_WB
};

struct ipp_speech_row
{
    ipp_speech_codec codec;
    ipp_speech_kind kind;
};

const ipp_speech_row ipp_speech_rows[] = {
    {{"IPP_G711A", 8000, 80, 80}, IPP_SPEECH_G711A},
    {{"IPP_G711U", 8000, 80, 80}, IPP_SPEECH_G711U},
    {{"IPP_G722", 16000, 160, 80}, IPP_SPEECH_G722},
    {{"IPP_G729A_FP", 8000, 80, 10}, IPP_SPEECH_G729A},
    {{"IPP_G723.1", 8000, 240, 24}, IPP_SPEECH_G7231},
    {{"IPP_GSMAMR", 8000, 160, 31}, IPP_SPEECH_AMR},
    {{"IPP_AMRWB", 16000, 320, 46}, IPP_SPEECH_AMR_WB},
};

// AMR frames travel as the storage format's speech bytes; the libraries want the one-byte
// frame header (frame type in bits 3-6, quality bit 2) in front.
const uint8_t IPP_SPEECH_AMR_QUALITY = 0x04;
const uint8_t IPP_SPEECH_AMR_NO_DATA = 15;
const int IPP_SPEECH_AMR_MAX_FRAME = 64;
// 12.2 kbit/s for narrowband, 18.25 kbit/s (mode 5) for wideband.
const int IPP_SPEECH_AMR_WB_MODE_18_25 = 5;
const int IPP_SPEECH_AMR_NB_FRAME_TYPE = 7;
const int IPP_SPEECH_AMR_WB_FRAME_TYPE = 5;
const int IPP_SPEECH_G729_SID_BYTES = 2;
const int IPP_SPEECH_G729_ERASURE_INDEX = 0;

ipp_speech_kind ipp_speech_kind_of(const ipp_speech_codec* codec)
{
    return reinterpret_cast<const ipp_speech_row*>(codec)->kind;
}

} // namespace

struct ipp_speech_state
{
    const ipp_speech_codec* codec;
    ipp_speech_kind kind;
    bool encoder;
    uint32_t bit_rate;
    void* lib; // the library's own state
    AVCodecContext* av;
    AVFrame* frame;
    AVPacket* packet;
};

const ipp_speech_codec* ipp_speech_find(const char* name)
{
    for (const ipp_speech_row& row : ipp_speech_rows) {
        if (name && std::strcmp(row.codec.name, name) == 0) {
            return &row.codec;
        }
    }
    return nullptr;
}

namespace {

ipp_speech_state* ipp_speech_state_new(const ipp_speech_codec* codec, uint32_t bit_rate,
                                       bool encoder)
{
    ipp_speech_state* state = new (std::nothrow) ipp_speech_state();
    if (state) {
        state->codec = codec;
        state->kind = ipp_speech_kind_of(codec);
        state->encoder = encoder;
        state->bit_rate = bit_rate;
    }
    return state;
}

bool ipp_speech_open_av(ipp_speech_state* state)
{
    const AVCodec* av_codec = state->encoder ? avcodec_find_encoder(AV_CODEC_ID_G723_1)
                                             : avcodec_find_decoder(AV_CODEC_ID_G723_1);
    if (!av_codec) {
        return false;
    }
    state->av = avcodec_alloc_context3(av_codec);
    state->frame = av_frame_alloc();
    state->packet = av_packet_alloc();
    if (!state->av || !state->frame || !state->packet) {
        return false;
    }
    state->av->sample_rate = 8000;
    state->av->sample_fmt = AV_SAMPLE_FMT_S16;
    state->av->bit_rate = 6300;
    av_channel_layout_default(&state->av->ch_layout, 1);
    return avcodec_open2(state->av, av_codec, nullptr) == 0;
}

void ipp_speech_release(ipp_speech_state* state)
{
    if (!state) {
        return;
    }
    if (state->lib) {
        switch (state->kind) {
        case IPP_SPEECH_G711A:
        case IPP_SPEECH_G711U:
            g711_free(static_cast<g711_state_t*>(state->lib));
            break;
        case IPP_SPEECH_G722:
            if (state->encoder) {
                g722_encode_free(static_cast<g722_encode_state_t*>(state->lib));
            } else {
                g722_decode_free(static_cast<g722_decode_state_t*>(state->lib));
            }
            break;
        case IPP_SPEECH_G729A:
            if (state->encoder) {
                closeBcg729EncoderChannel(
                    static_cast<bcg729EncoderChannelContextStruct*>(state->lib));
            } else {
                closeBcg729DecoderChannel(
                    static_cast<bcg729DecoderChannelContextStruct*>(state->lib));
            }
            break;
        case IPP_SPEECH_AMR:
            if (state->encoder) {
                Encoder_Interface_exit(state->lib);
            } else {
                Decoder_Interface_exit(state->lib);
            }
            break;
        case IPP_SPEECH_AMR_WB:
            if (state->encoder) {
                E_IF_exit(state->lib);
            } else {
                D_IF_exit(state->lib);
            }
            break;
        case IPP_SPEECH_G7231:
            break;
        }
    }
    avcodec_free_context(&state->av);
    av_frame_free(&state->frame);
    av_packet_free(&state->packet);
    delete state;
}

ipp_speech_state* ipp_speech_open(const ipp_speech_codec* codec, uint32_t bit_rate, bool encoder,
                                  bool vad)
{
    if (!codec) {
        return nullptr;
    }
    ipp_speech_state* state = ipp_speech_state_new(codec, bit_rate, encoder);
    if (!state) {
        return nullptr;
    }
    bool ok = true;
    switch (state->kind) {
    case IPP_SPEECH_G711A:
    case IPP_SPEECH_G711U:
        state->lib = g711_init(nullptr, state->kind == IPP_SPEECH_G711A ? G711_ALAW : G711_ULAW);
        break;
    case IPP_SPEECH_G722:
        state->lib = encoder ? static_cast<void*>(g722_encode_init(nullptr, 64000, 0))
                             : static_cast<void*>(g722_decode_init(nullptr, 64000, 0));
        break;
    case IPP_SPEECH_G729A:
        state->lib = encoder ? static_cast<void*>(initBcg729EncoderChannel(vad ? 1 : 0))
                             : static_cast<void*>(initBcg729DecoderChannel());
        break;
    case IPP_SPEECH_AMR:
        state->lib = encoder ? Encoder_Interface_init(vad ? 1 : 0) : Decoder_Interface_init();
        break;
    case IPP_SPEECH_AMR_WB:
        state->lib = encoder ? E_IF_init() : D_IF_init();
        break;
    case IPP_SPEECH_G7231:
        ok = ipp_speech_open_av(state);
        break;
    }
    if (!ok || (state->kind != IPP_SPEECH_G7231 && !state->lib)) {
        ipp_speech_release(state);
        return nullptr;
    }
    return state;
}

int ipp_speech_av_encode(ipp_speech_state* state, const int16_t* samples, uint8_t* out)
{
    AVFrame* frame = state->frame;
    av_frame_unref(frame);
    frame->nb_samples = state->codec->frame_samples;
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = 8000;
    if (av_channel_layout_copy(&frame->ch_layout, &state->av->ch_layout) < 0 ||
        av_frame_get_buffer(frame, 0) < 0) {
        return -1;
    }
    std::memcpy(frame->data[0], samples, static_cast<size_t>(frame->nb_samples) * 2);
    if (avcodec_send_frame(state->av, frame) < 0 ||
        avcodec_receive_packet(state->av, state->packet) < 0) {
        return -1;
    }
    int size = state->packet->size;
    if (size > state->codec->max_frame_bytes) {
        size = -1;
    } else {
        std::memcpy(out, state->packet->data, static_cast<size_t>(size));
    }
    av_packet_unref(state->packet);
    return size;
}

int ipp_speech_av_decode(ipp_speech_state* state, const uint8_t* in, int length, int16_t* out)
{
    int samples = state->codec->frame_samples;
    if (length == 0) {
        // The library keeps no concealment of its own for a missing frame: play silence.
        std::memset(out, 0, static_cast<size_t>(samples) * 2);
        return samples;
    }
    if (av_new_packet(state->packet, length) < 0) {
        return -1;
    }
    std::memcpy(state->packet->data, in, static_cast<size_t>(length));
    int result = avcodec_send_packet(state->av, state->packet);
    av_packet_unref(state->packet);
    if (result < 0 || avcodec_receive_frame(state->av, state->frame) < 0) {
        return -1;
    }
    int got = state->frame->nb_samples < samples ? state->frame->nb_samples : samples;
    std::memcpy(out, state->frame->data[0], static_cast<size_t>(got) * 2);
    std::memset(out + got, 0, static_cast<size_t>(samples - got) * 2);
    av_frame_unref(state->frame);
    return samples;
}

} // namespace

ipp_speech_state* ipp_speech_encoder_create(const ipp_speech_codec* codec, uint32_t bit_rate,
                                            bool vad)
{
    return ipp_speech_open(codec, bit_rate, true, vad);
}

ipp_speech_state* ipp_speech_decoder_create(const ipp_speech_codec* codec, uint32_t bit_rate)
{
    return ipp_speech_open(codec, bit_rate, false, false);
}

void ipp_speech_encoder_destroy(ipp_speech_state* state)
{
    ipp_speech_release(state);
}

void ipp_speech_decoder_destroy(ipp_speech_state* state)
{
    ipp_speech_release(state);
}

int ipp_speech_encode(ipp_speech_state* state, const int16_t* samples, uint8_t* out)
{
    int n = state->codec->frame_samples;
    switch (state->kind) {
    case IPP_SPEECH_G711A:
    case IPP_SPEECH_G711U:
        return g711_encode(static_cast<g711_state_t*>(state->lib), out, samples, n);
    case IPP_SPEECH_G722:
        return g722_encode(static_cast<g722_encode_state_t*>(state->lib), out, samples, n);
    case IPP_SPEECH_G729A: {
        uint8_t length = 0;
        bcg729Encoder(static_cast<bcg729EncoderChannelContextStruct*>(state->lib), samples, out,
                      &length);
        return length;
    }
    case IPP_SPEECH_G7231:
        return ipp_speech_av_encode(state, samples, out);
    case IPP_SPEECH_AMR:
    case IPP_SPEECH_AMR_WB: {
        uint8_t framed[IPP_SPEECH_AMR_MAX_FRAME];
        int size = state->kind == IPP_SPEECH_AMR
                       ? Encoder_Interface_Encode(state->lib, MR122, samples, framed, 0)
                       : E_IF_encode(state->lib, IPP_SPEECH_AMR_WB_MODE_18_25, samples, framed, 0);
        if (size < 1 || size - 1 > state->codec->max_frame_bytes) {
            return -1;
        }
        std::memcpy(out, framed + 1, static_cast<size_t>(size - 1));
        return size - 1;
    }
    }
    return -1;
}

int ipp_speech_decode(ipp_speech_state* state, const uint8_t* in, int length, int rate_index,
                      int16_t* out)
{
    int n = state->codec->frame_samples;
    switch (state->kind) {
    case IPP_SPEECH_G711A:
    case IPP_SPEECH_G711U:
        if (length == 0) {
            std::memset(out, 0, static_cast<size_t>(n) * 2);
            return n;
        }
        return g711_decode(static_cast<g711_state_t*>(state->lib), out, in, length);
    case IPP_SPEECH_G722:
        if (length == 0) {
            std::memset(out, 0, static_cast<size_t>(n) * 2);
            return n;
        }
        return g722_decode(static_cast<g722_decode_state_t*>(state->lib), out, in, length);
    case IPP_SPEECH_G729A: {
        bool erasure = length == 0 || rate_index == IPP_SPEECH_G729_ERASURE_INDEX;
        bool sid = !erasure && length == IPP_SPEECH_G729_SID_BYTES;
        bcg729Decoder(static_cast<bcg729DecoderChannelContextStruct*>(state->lib), in,
                      static_cast<uint8_t>(length), erasure ? 1 : 0, sid ? 1 : 0, 0, out);
        return n;
    }
    case IPP_SPEECH_G7231:
        return ipp_speech_av_decode(state, in, length, out);
    case IPP_SPEECH_AMR:
    case IPP_SPEECH_AMR_WB: {
        uint8_t framed[IPP_SPEECH_AMR_MAX_FRAME] = {};
        if (length > state->codec->max_frame_bytes || length >= IPP_SPEECH_AMR_MAX_FRAME) {
            return -1;
        }
        int frame_type = state->kind == IPP_SPEECH_AMR ? IPP_SPEECH_AMR_NB_FRAME_TYPE
                                                       : IPP_SPEECH_AMR_WB_FRAME_TYPE;
        if (length == 0) {
            frame_type = IPP_SPEECH_AMR_NO_DATA;
        }
        framed[0] = static_cast<uint8_t>((frame_type << 3) | IPP_SPEECH_AMR_QUALITY);
        if (length > 0) {
            std::memcpy(framed + 1, in, static_cast<size_t>(length));
        }
        if (state->kind == IPP_SPEECH_AMR) {
            Decoder_Interface_Decode(state->lib, framed, out, 0);
        } else {
            D_IF_decode(state->lib, framed, out, 0);
        }
        return n;
    }
    }
    return -1;
}
