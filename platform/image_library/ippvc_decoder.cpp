// The H.261 and H.263 sample decoders: our picture-header readers in front of the system codec
// library's h261 and h263 decoders.
#include "platform/image_library/ippvc_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>

struct ippvc_decoder_codec
{
    AVCodecContext* ctx;
    AVFrame* frame;
    AVPacket* packet;
};

namespace {

// Most significant bit first, never past end; reads past it give zeros and set the flag.
struct ippvcBitReader
{
    const Ipp8u* data;
    int64_t bits;
    int64_t pos;
    bool overrun;

    unsigned get(int n)
    {
        unsigned v = 0;
        for (int k = 0; k < n; ++k) {
            unsigned b = 0;
            if (pos < bits) {
                b = (data[pos >> 3] >> (7 - (pos & 7))) & 1;
            } else {
                overrun = true;
            }
            ++pos;
            v = (v << 1) | b;
        }
        return v;
    }
};

ippvc_decoder_codec* ippvcOpenDecoder(const char* name)
{
    const AVCodec* codec = avcodec_find_decoder_by_name(name);
    if (codec == nullptr) {
        return nullptr;
    }
    auto* c =
        new ippvc_decoder_codec{avcodec_alloc_context3(codec), av_frame_alloc(), av_packet_alloc()};
    if (c->ctx != nullptr) {
        c->ctx->thread_count = 1;
    }
    if (c->ctx == nullptr || c->frame == nullptr || c->packet == nullptr ||
        avcodec_open2(c->ctx, codec, nullptr) < 0) {
        avcodec_free_context(&c->ctx);
        av_frame_free(&c->frame);
        av_packet_free(&c->packet);
        delete c;
        return nullptr;
    }
    return c;
}

void ippvcCloseDecoder(ippvc_decoder_codec* c)
{
    if (c == nullptr) {
        return;
    }
    avcodec_free_context(&c->ctx);
    av_frame_free(&c->frame);
    av_packet_free(&c->packet);
    delete c;
}

// Decodes one coded picture into c->frame; 0 when a picture came out.
int ippvcDecode(ippvc_decoder_codec* c, const Ipp8u* data, int length)
{
    if (c == nullptr || length <= 0) {
        return -1;
    }
    // The codec library reads a little past the end of what it is given.
    const int padding = AV_INPUT_BUFFER_PADDING_SIZE;
    if (av_new_packet(c->packet, length) < 0) {
        return -1;
    }
    std::memcpy(c->packet->data, data, static_cast<size_t>(length));
    std::memset(c->packet->data + length, 0, padding);
    int sent = avcodec_send_packet(c->ctx, c->packet);
    av_packet_unref(c->packet);
    if (sent < 0) {
        return -1;
    }
    av_frame_unref(c->frame);
    return avcodec_receive_frame(c->ctx, c->frame) < 0 ? -1 : 0;
}

// Byte offset of the H.261 picture start code (20 bits 0000 0000 0000 0001 0000) in bits.
int64_t ippvcFindH261Psc(const Ipp8u* data, int length)
{
    unsigned window = 0;
    int64_t total = static_cast<int64_t>(length) * 8;
    for (int64_t bit = 0; bit < total; ++bit) {
        window = ((window << 1) | ((data[bit >> 3] >> (7 - (bit & 7))) & 1)) & 0xFFFFF;
        if (bit >= 19 && window == 0x10) {
            return bit - 19;
        }
    }
    return -1;
}

void ippvcCopyPlane(const uint8_t* src, int src_step, Ipp8u* dst, int width, int height)
{
    for (int r = 0; r < height; ++r) {
        std::memcpy(dst + r * width, src + r * src_step, static_cast<size_t>(width));
    }
}

const Ipp8u* ippvcSeekPsc(const Ipp8u* p, const Ipp8u* end)
{
    // 22 bits 0000 0000 0000 0000 1000 00, byte-aligned.
    for (; end - p >= 3; ++p) {
        if (p[0] == 0 && p[1] == 0 && (p[2] & 0xFC) == 0x80) {
            return p;
        }
    }
    return nullptr;
}

// Standard source formats 1..5: sub-QCIF, QCIF, CIF, 4CIF, 16CIF.
bool ippvcStandardSize(int format, int* width, int* height)
{
    static const int sizes[6][2] = {{0, 0},     {128, 96},  {176, 144},
                                    {352, 288}, {704, 576}, {1408, 1152}};
    if (format < 1 || format > 5) {
        return false;
    }
    *width = sizes[format][0];
    *height = sizes[format][1];
    return true;
}

// The extended picture type (PLUSPTYPE and what follows it up to the custom format).
int ippvcParsePlusType(_h263_Info* info, ippvcBitReader* br, h263_picture_header* h)
{
    h->plus_type = 1;
    unsigned ufep = br->get(3);
    if (ufep == 1) {
        unsigned format = br->get(3);
        unsigned custom_pcf = br->get(1);
        h->unrestricted_mv = br->get(1);
        h->syntax_arithmetic = br->get(1);
        h->advanced_prediction = br->get(1);
        h->advanced_intra = br->get(1);
        h->deblocking = br->get(1);
        h->slice_structured = br->get(1);
        h->ref_pic_selection = br->get(1);
        h->independent_segments = br->get(1);
        h->alt_inter_vlc = br->get(1);
        h->modified_quant = br->get(1);
        if (br->get(4) != 0x8) {
            return -1;
        }
        if (format == 0 || format == 7) {
            return -1;
        }
        h->source_format = static_cast<int>(format);
        h->custom_format = format == 6;
        // A custom picture clock changes only the temporal reference's units.
        (void)custom_pcf;
    } else if (ufep == 0) {
        if (!info->have_plus_state) {
            return -1;
        }
        const h263_picture_header& s = info->plus_state;
        h->source_format = s.source_format;
        h->custom_format = s.custom_format;
        h->unrestricted_mv = s.unrestricted_mv;
        h->syntax_arithmetic = s.syntax_arithmetic;
        h->advanced_prediction = s.advanced_prediction;
        h->advanced_intra = s.advanced_intra;
        h->deblocking = s.deblocking;
        h->slice_structured = s.slice_structured;
        h->ref_pic_selection = s.ref_pic_selection;
        h->independent_segments = s.independent_segments;
        h->alt_inter_vlc = s.alt_inter_vlc;
        h->modified_quant = s.modified_quant;
        h->width = s.width;
        h->height = s.height;
    } else {
        return -1;
    }
    unsigned type = br->get(3);
    if (type > 5) {
        return -1;
    }
    h->picture_coding_type = static_cast<int>(type);
    h->ref_pic_resampling = br->get(1);
    h->reduced_resolution = br->get(1);
    br->get(1); // rounding type
    if (br->get(3) != 0x1) {
        return -1;
    }
    if (br->get(1)) { // continuous presence multipoint: sub-bitstream indicator
        br->get(2);
    }
    if (ufep == 1) {
        if (h->custom_format) {
            unsigned par = br->get(4);
            unsigned pwi = br->get(9);
            if (br->get(1) != 1) {
                return -1;
            }
            unsigned phi = br->get(9);
            if (phi == 0 || par == 0) {
                return -1;
            }
            if (par == 15) {
                br->get(16);
            }
            h->par_code = static_cast<int>(par);
            h->width = static_cast<int>(pwi + 1) * 4;
            h->height = static_cast<int>(phi) * 4;
        } else if (!ippvcStandardSize(h->source_format, &h->width, &h->height)) {
            return -1;
        }
        info->plus_state = *h;
        info->have_plus_state = 1;
    }
    return 0;
}

} // namespace

int initDecoder(ipp_h261_decoder_state* state)
{
    if (state == nullptr) {
        return -1;
    }
    if (state->codec == nullptr) {
        state->codec = ippvcOpenDecoder("h261");
    }
    return state->codec != nullptr ? 0 : -1;
}

int getPictureHeader(ipp_h261_decoder_state* state)
{
    if (state == nullptr || state->input == nullptr || state->input_length < 4) {
        return -1;
    }
    int64_t psc = ippvcFindH261Psc(state->input, state->input_length);
    if (psc < 0) {
        return -1;
    }
    ippvcBitReader br{state->input, static_cast<int64_t>(state->input_length) * 8, psc + 20, false};
    br.get(5); // temporal reference
    br.get(2); // split screen, document camera
    unsigned freeze_release = br.get(1);
    unsigned cif = br.get(1);
    br.get(2); // still image mode off, spare
    if (br.overrun) {
        return -1;
    }
    state->width = cif ? 352 : 176;
    state->height = cif ? 288 : 144;
    state->indicator = freeze_release ? 0 : 1;
    return 0;
}

int getPicture(ipp_h261_decoder_state* state)
{
    if (state == nullptr || state->codec == nullptr || state->cur_y == nullptr ||
        state->cur_u == nullptr || state->cur_v == nullptr) {
        return -1;
    }
    if (ippvcDecode(state->codec, state->input, state->input_length) != 0) {
        return -1;
    }
    AVFrame* f = state->codec->frame;
    if (f->width != state->width || f->height != state->height || f->format != AV_PIX_FMT_YUV420P) {
        return -1;
    }
    int w = state->width;
    int h = state->height;
    ippvcCopyPlane(f->data[0], f->linesize[0], state->cur_y, w, h);
    ippvcCopyPlane(f->data[1], f->linesize[1], state->cur_u, w / 2, h / 2);
    ippvcCopyPlane(f->data[2], f->linesize[2], state->cur_v, w / 2, h / 2);
    return 0;
}

void freeDecoder(ipp_h261_decoder_state* state)
{
    if (state != nullptr) {
        ippvcCloseDecoder(state->codec);
        state->codec = nullptr;
    }
}

int h263_SeekStartCodePtr(_h263_Info* info)
{
    if (info == nullptr || info->current == nullptr || info->buffer_end == nullptr) {
        return 0;
    }
    const Ipp8u* p = ippvcSeekPsc(info->current, info->buffer_end);
    if (p == nullptr) {
        return 0;
    }
    info->current = p;
    return 1;
}

int h263_Parse_PictureHeader(_h263_Info* info)
{
    if (info == nullptr || info->current == nullptr || info->buffer_end <= info->current) {
        return -1;
    }
    // Whatever the header holds, the next search starts behind this start code.
    const Ipp8u* start = info->current;
    info->picture_start = start;
    info->current = start + (info->buffer_end - start < 2 ? info->buffer_end - start : 2);
    if (info->buffer_end - start < 4) {
        return -1;
    }
    ippvcBitReader br{start, static_cast<int64_t>(info->buffer_end - start) * 8, 0, false};
    if (br.get(22) != 0x20) {
        return -1;
    }
    h263_picture_header h;
    std::memset(&h, 0, sizeof(h));
    h.temporal_reference = static_cast<int>(br.get(8));
    if (br.get(2) != 0x2) {
        return -1;
    }
    br.get(3); // split screen, document camera, freeze picture release
    unsigned format = br.get(3);
    if (format == 0 || format == 6) {
        return -1;
    }
    if (format == 7) {
        if (ippvcParsePlusType(info, &br, &h) != 0) {
            return -1;
        }
    } else {
        h.source_format = static_cast<int>(format);
        ippvcStandardSize(h.source_format, &h.width, &h.height);
        h.picture_coding_type = static_cast<int>(br.get(1));
        h.unrestricted_mv = br.get(1);
        h.syntax_arithmetic = br.get(1);
        h.advanced_prediction = br.get(1);
        h.pb_frames = br.get(1);
        if (h.pb_frames) {
            h.picture_coding_type = H263_PIC_TYPE_PB;
        }
    }
    if (!h.plus_type) {
        h.quant = static_cast<int>(br.get(5));
    }
    if (br.overrun) {
        return -1;
    }
    info->header = h;
    return 0;
}

int h263_InitVSeq(_h263_Info* info, int, int)
{
    if (info == nullptr) {
        return -1;
    }
    h263_FreeVSeq(info);
    info->codec = ippvcOpenDecoder("h263");
    if (info->codec == nullptr) {
        return -1;
    }
    info->mb_width = (info->header.width + 15) / 16;
    info->mb_height = (info->header.height + 15) / 16;
    return 0;
}

int h263_DecodeVideoPicture(_h263_Info* info)
{
    if (info == nullptr) {
        return -1;
    }
    info->out_y = info->out_u = info->out_v = nullptr;
    if (info->codec == nullptr || info->picture_start == nullptr) {
        return -1;
    }
    const Ipp8u* end = ippvcSeekPsc(info->picture_start + 3, info->buffer_end);
    if (end == nullptr) {
        end = info->buffer_end;
    }
    info->current = end;
    int length = static_cast<int>(end - info->picture_start);
    if (ippvcDecode(info->codec, info->picture_start, length) != 0) {
        return -1;
    }
    AVFrame* f = info->codec->frame;
    if (f->width != info->header.width || f->height != info->header.height ||
        f->format != AV_PIX_FMT_YUV420P || f->linesize[1] != f->linesize[2]) {
        return -1;
    }
    info->out_y = f->data[0];
    info->out_u = f->data[1];
    info->out_v = f->data[2];
    info->out_luma_step = f->linesize[0];
    info->out_chroma_step = f->linesize[1];
    return 0;
}

void h263_FreeVSeq(_h263_Info* info)
{
    if (info == nullptr) {
        return;
    }
    ippvcCloseDecoder(info->codec);
    info->codec = nullptr;
    info->mb_width = 0;
    info->mb_height = 0;
    info->out_y = info->out_u = info->out_v = nullptr;
}
