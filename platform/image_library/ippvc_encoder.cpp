// The H.261 and H.263 sample encoders over the system codec library (h261, h263 and h263p).
#include "platform/image_library/ippvc_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstring>

struct ippvc_codec
{
    AVCodecContext* ctx;
    AVFrame* frame;
    AVPacket* packet;
};

namespace {

void ippvcFreeCodec(ippvc_codec* c)
{
    if (c == nullptr) {
        return;
    }
    avcodec_free_context(&c->ctx);
    av_frame_free(&c->frame);
    av_packet_free(&c->packet);
    delete c;
}

} // namespace

int ippvc_find_gob_starts(const Ipp8u* data, int bytes, bool h263, int* starts, int max)
{
    // H.261: GBSC 0000 0000 0000 0001 and a 4-bit group number; H.263: 16 zeros, a one and a
    // 5-bit group number (0 is the picture start code in both).
    const int zeros = h263 ? 16 : 15;
    const int gn_bits = h263 ? 5 : 4;
    int count = 0;
    int run = 0;
    int total = bytes * 8;
    for (int bit = 0; bit < total; ++bit) {
        int b = (data[bit >> 3] >> (7 - (bit & 7))) & 1;
        if (b == 0) {
            ++run;
            continue;
        }
        if (run >= zeros && bit + gn_bits < total) {
            int gn = 0;
            for (int k = 1; k <= gn_bits; ++k) {
                int p = bit + k;
                gn = (gn << 1) | ((data[p >> 3] >> (7 - (p & 7))) & 1);
            }
            int start = bit - zeros;
            if (gn != 0 && count < max) {
                starts[count++] = start;
            }
        }
        run = 0;
    }
    return count;
}

ippVideoEncoderBase::ippVideoEncoderBase()
    : m_bs{}, m_gob_starts{}, m_gob_count(0), m_intra_request(false), m_codec(nullptr), m_width(0),
      m_height(0), m_current(0), m_pts(0), m_sar{0, 0}, m_frames{}
{
}

ippVideoEncoderBase::~ippVideoEncoderBase()
{
    Close();
}

void ippVideoEncoderBase::Close()
{
    ippvcFreeCodec(m_codec);
    m_codec = nullptr;
}

void ippVideoEncoderBase::SetFrame(int index, Ipp8u* y, Ipp8u* u, Ipp8u* v, int luma_step,
                                   int chroma_step)
{
    if (index < 0 || index > 1) {
        return;
    }
    m_frames[index].y = y;
    m_frames[index].u = u;
    m_frames[index].v = v;
    m_frames[index].luma_step = luma_step;
    m_frames[index].chroma_step = chroma_step;
}

int ippVideoEncoderBase::GetCurrentFrameInfo(Ipp8u** y, Ipp8u** u, Ipp8u** v, int* luma_step,
                                             int* chroma_step)
{
    const auto& f = m_frames[m_current];
    if (f.y == nullptr || f.u == nullptr || f.v == nullptr) {
        return -1;
    }
    *y = f.y;
    *u = f.u;
    *v = f.v;
    *luma_step = f.luma_step;
    *chroma_step = f.chroma_step;
    return 0;
}

bool ippVideoEncoderBase::open(const char* name, int width, int height, int time_num, int time_den,
                               int bit_rate, int gop, bool gob_headers)
{
    Close();
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
        return false;
    }
    auto* c = new ippvc_codec{avcodec_alloc_context3(codec), av_frame_alloc(), av_packet_alloc()};
    if (c->ctx == nullptr || c->frame == nullptr || c->packet == nullptr) {
        ippvcFreeCodec(c);
        return false;
    }
    AVCodecContext* ctx = c->ctx;
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{time_num, time_den};
    ctx->framerate = AVRational{time_den, time_num};
    // The codec library keeps intra pictures at most 600 apart.
    ctx->gop_size = gop < 600 ? gop : 600;
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    if (bit_rate > 0) {
        ctx->bit_rate = bit_rate;
    } else {
        ctx->flags |= AV_CODEC_FLAG_QSCALE;
    }
    if (m_sar[0] > 0 && m_sar[1] > 0) {
        ctx->sample_aspect_ratio = AVRational{m_sar[0], m_sar[1]};
    }
    if (gob_headers) {
        // A payload size of one byte makes the encoder open every group of blocks with a
        // header, which the packetiser needs to cut at.
        av_opt_set_int(ctx->priv_data, "ps", 1, 0);
    }
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        ippvcFreeCodec(c);
        return false;
    }
    c->frame->format = AV_PIX_FMT_YUV420P;
    c->frame->width = width;
    c->frame->height = height;
    m_codec = c;
    m_width = width;
    m_height = height;
    m_current = 0;
    m_pts = 0;
    m_gob_count = 0;
    return true;
}

int ippVideoEncoderBase::encode(bool intra, int qp, int limit, int overflow_status,
                                int skipped_status, bool h263)
{
    if (m_codec == nullptr || m_bs.start == nullptr) {
        return H263_STS_ERR_PARAM;
    }
    const auto& f = m_frames[m_current];
    if (f.y == nullptr) {
        return H263_STS_ERR_PARAM;
    }
    AVFrame* frame = m_codec->frame;
    frame->data[0] = f.y;
    frame->data[1] = f.u;
    frame->data[2] = f.v;
    frame->linesize[0] = f.luma_step;
    frame->linesize[1] = f.chroma_step;
    frame->linesize[2] = f.chroma_step;
    frame->pts = m_pts++;
    frame->pict_type = intra ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    frame->quality = qp > 0 ? qp * FF_QP2LAMBDA : 0;
    int sent = avcodec_send_frame(m_codec->ctx, frame);
    std::memset(frame->data, 0, sizeof(frame->data));
    if (sent < 0) {
        return H263_STS_ERR_PARAM;
    }
    AVPacket* pkt = m_codec->packet;
    if (avcodec_receive_packet(m_codec->ctx, pkt) < 0) {
        return skipped_status;
    }
    // The frame buffers alternate as the caller's current and reference memory.
    m_current ^= 1;
    int size = pkt->size;
    if (size > limit) {
        av_packet_unref(pkt);
        return overflow_status;
    }
    std::memcpy(m_bs.start, pkt->data, static_cast<size_t>(size));
    m_bs.current = m_bs.start + size;
    av_packet_unref(pkt);
    // Pictures come out in whole bytes: the table's first entry is where this picture began.
    int found = ippvc_find_gob_starts(m_bs.start, size, h263, m_gob_starts + 1, IPPVC_MAX_GOBS - 1);
    m_gob_starts[0] = 0;
    if (!h263 && found > 0) {
        // H.261 counts the first group after the picture header as a group of its own.
        for (int k = 0; k < found - 1; ++k) {
            m_gob_starts[k + 1] = m_gob_starts[k + 2];
        }
        --found;
    }
    m_gob_count = found + 1;
    m_gob_starts[m_gob_count] = size * 8;
    return 0;
}

int ippVideoEncoderH261::Init(const ipp_h261_encoder_params* params)
{
    if (params == nullptr) {
        return -1;
    }
    bool qcif = params->width == 176 && params->height == 144;
    bool cif = params->width == 352 && params->height == 288;
    if (!qcif && !cif) {
        return -1;
    }
    m_params = *params;
    int interval = params->frame_interval > 0 ? params->frame_interval : 1;
    int rate = params->rate_control ? params->bit_rate : 0;
    int gop = params->intra_period > 0 ? params->intra_period : 9000;
    if (!open("h261", params->width, params->height, 1001 * interval, 30000, rate, gop, false)) {
        return -1;
    }
    m_intra_request = true;
    return 0;
}

void ippVideoEncoderH261::SetBitstream(Ipp8u* buf, int bit_offset, int size)
{
    m_bs.start = buf;
    m_bs.current = buf;
    m_bs.bit_offset = bit_offset & 7;
    m_bs.size = size;
}

int ippVideoEncoderH261::EncodeFrame()
{
    bool intra = m_intra_request;
    int qp = m_params.rate_control ? 0 : (intra ? m_params.intra_qp : m_params.inter_qp);
    int sts = encode(intra, qp, m_bs.size, H261_STS_ERR_BUFOVER, H261_STS_ERR_BUFOVER, false);
    if (sts == 0) {
        m_intra_request = false;
    }
    return sts;
}

int ippVideoEncoderH263::Init(const ipp_h263_encoder_params* params)
{
    if (params == nullptr || params->width < 16 || params->height < 16) {
        return -1;
    }
    m_params = *params;
    m_sar[0] = params->par_width;
    m_sar[1] = params->par_height;
    int num = params->time_increment > 0 ? params->time_increment : 1001;
    int den = params->time_resolution > 0 ? params->time_resolution : 30000;
    int gop = params->intra_period > 0 ? params->intra_period : 9000;
    if (!open(params->rfc2190 ? "h263" : "h263p", params->width, params->height, num, den, 0, gop,
              true)) {
        return -1;
    }
    m_bs.start = params->bitstream;
    m_bs.current = params->bitstream;
    m_bs.bit_offset = 0;
    m_bs.size = params->buffer_size;
    return 0;
}

int ippVideoEncoderH263::EncodeFrame(int intra, int qp, int buffer_size)
{
    m_bs.start = m_params.bitstream;
    m_bs.current = m_params.bitstream;
    int limit = buffer_size < m_params.buffer_size ? buffer_size : m_params.buffer_size;
    return encode(intra != 0, qp < 1 ? 1 : (qp > 31 ? 31 : qp), limit, H263_STS_ERR_BUFOVER,
                  H263_STS_SKIPPED_FRAME, true);
}
