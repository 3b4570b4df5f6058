#include "tests/media/video/h261_h263/ipp_h26x_support.h"

#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/video/h261_h263/ipp_h263.h"
#include "media/video/scale/scale.h"

#include <cmath>
#include <cstring>
#include <random>

namespace h26xtest {

namespace {

void recordPicture(uint64_t user, const video_encoder_output* out)
{
    auto* enc = reinterpret_cast<Encoder*>(user);
    enc->pictures.emplace_back(out->bytes, out->bytes + out->length);
}

rtp_output_errorcode recordPacket(void* user, rtp_packet* pkt)
{
    auto* enc = static_cast<Encoder*>(user);
    Packet p;
    p.payload_type = pkt->payload_type;
    p.marker = (pkt->data[1] & 0x80) != 0;
    p.timestamp = pkt->timestamp;
    p.datagram.assign(pkt->data, pkt->data + pkt->length);
    p.payload.assign(pkt->data + pkt->header_length, pkt->data + pkt->length);
    enc->packets.push_back(p);
    return RTP_OUTPUT_OK;
}

void recordReport(void* user, const video_decoder_output* out)
{
    auto* dec = static_cast<Decoder*>(user);
    Report r;
    r.no_picture = out->no_picture != 0;
    r.shown = out->picture != nullptr;
    r.error = out->error;
    r.synchronised = out->synchronised != 0;
    r.intra = out->intra != 0;
    r.picture = out->picture ? videosurface_reference(out->picture) : nullptr;
    dec->reports.push_back(r);
}

void writeBits(std::vector<uint8_t>& out, int& bit, unsigned value, int n)
{
    for (int k = n - 1; k >= 0; --k) {
        if ((bit >> 3) >= static_cast<int>(out.size())) {
            out.push_back(0);
        }
        if ((value >> k) & 1) {
            out[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
        }
        ++bit;
    }
}

} // namespace

Encoder::Encoder(const video_encoder_fns& f, int payload_type, int max_size) : fns(f)
{
    video_encoder_parameters params;
    std::memset(&params, 0, sizeof(params));
    params.output = recordPicture;
    params.output_user = reinterpret_cast<uint64_t>(this);
    params.codec_name = "h26x";
    params.name = "test";
    if (payload_type >= 0) {
        builder = rtp_packet_builder_create(nullptr);
        rtp_packet_builder_set_output_callback(builder, this, recordPacket);
        rtp_packet_builder_set_payload_type(builder, static_cast<unsigned>(payload_type));
        rtp_packet_builder_set_ssrc(builder, 0x5eed);
        rtp_packet_builder_set_max_size(builder, static_cast<unsigned>(max_size));
        params.builder = builder;
    }
    codec = fns.create(&params);
}

Encoder::~Encoder()
{
    fns.destroy(codec);
    rtp_packet_builder_destroy(builder);
}

void Encoder::encode(videosurface* s, uint64_t sample_time)
{
    s->metadata.sample_time = sample_time;
    video_encoder_input input{s, 0};
    fns.encode(codec, &input);
}

int Encoder::maxPayload()
{
    return rtp_packet_max_allowed_payload_length(builder);
}

Decoder::Decoder(const video_decoder_fns& f, bool node_sets_one) : fns(f)
{
    video_decoder_parameters params;
    std::memset(&params, 0, sizeof(params));
    params.output = recordReport;
    params.output_user = this;
    params.node_sets_one = node_sets_one ? 1 : 0;
    params.codec_name = "h26x";
    params.stream_name = "test";
    codec = fns.create(&params);
}

Decoder::~Decoder()
{
    fns.destroy(codec);
    for (Report& r : reports) {
        if (r.picture) {
            videosurface_destroy(r.picture);
        }
    }
}

void Decoder::decodeBuffer(const std::vector<uint8_t>& bytes)
{
    video_decoder_input input{nullptr, bytes.data(), static_cast<int32_t>(bytes.size())};
    fns.decode(codec, &input);
}

void Decoder::decodePacket(const Packet& p)
{
    decodeDatagram(p.datagram.data(), static_cast<int>(p.datagram.size()));
}

void Decoder::decodeDatagram(const uint8_t* bytes, int length)
{
    rtp_packet* pkt = rtp_packet_create_copy(nullptr, bytes, length, "test", false);
    video_decoder_input input{pkt, nullptr, 0};
    fns.decode(codec, &input);
    rtp_packet_destroy(pkt);
}

videosurface* picture(int width, int height, int frame)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double v = 128 + 60 * std::sin((x + 3 * frame) * 0.09) * std::cos(y * 0.07) +
                       ((((x + 2 * frame) / 24) + (y / 24)) % 2 ? 30 : -30);
            s->y[y * s->stride_y + x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            s->u[y * s->stride_uv + x] = static_cast<uint8_t>(96 + (x + frame) % 64);
            s->v[y * s->stride_uv + x] = static_cast<uint8_t>(160 - y % 64);
        }
    }
    return s;
}

videosurface* flatPicture(int width, int height)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
    for (int y = 0; y < height; ++y) {
        std::memset(s->y + y * s->stride_y, 128, static_cast<size_t>(width));
    }
    for (int y = 0; y < height / 2; ++y) {
        std::memset(s->u + y * s->stride_uv, 128, static_cast<size_t>(width / 2));
        std::memset(s->v + y * s->stride_uv, 128, static_cast<size_t>(width / 2));
    }
    return s;
}

videosurface* noise(int width, int height, uint32_t seed)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
    std::mt19937 gen(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            s->y[y * s->stride_y + x] = static_cast<uint8_t>(gen());
        }
    }
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            s->u[y * s->stride_uv + x] = static_cast<uint8_t>(gen());
            s->v[y * s->stride_uv + x] = static_cast<uint8_t>(gen());
        }
    }
    return s;
}

videosurface* codedSize(videosurface* source, videosurface* decoded)
{
    if (source->width == decoded->width && source->height == decoded->height) {
        return videosurface_reference(source);
    }
    videosurface* s = videosurface_scale(source, decoded->width, decoded->height);
    videosurface_sync(s, VIDEOSURFACE_SYNC_ALL);
    return s;
}

void fixedQp(void* h263_codec, unsigned qp)
{
    video_encoder_ratecontrol_parameters rc{static_cast<int32_t>(qp), 0};
    ipp_h263_encoder_fns.ratecontrol(h263_codec, &rc);
}

std::vector<uint8_t> joinH261(const std::vector<Packet>& packets)
{
    std::vector<uint8_t> out;
    int bit = 0;
    for (const Packet& p : packets) {
        int sbit = p.payload[0] >> 5;
        int ebit = (p.payload[0] >> 2) & 7;
        int end = 8 * static_cast<int>(p.payload.size()) - ebit;
        for (int b = 32 + sbit; b < end; ++b) {
            writeBits(out, bit, (p.payload[b >> 3] >> (7 - (b & 7))) & 1, 1);
        }
    }
    return out;
}

std::vector<uint8_t> customHeader(int width, int height)
{
    std::vector<uint8_t> out;
    int bit = 0;
    writeBits(out, bit, 0x20, 22); // picture start code
    writeBits(out, bit, 0, 8);     // temporal reference
    writeBits(out, bit, 0x87, 8);  // PTYPE: extended
    writeBits(out, bit, 1, 3);     // UFEP
    writeBits(out, bit, 6, 3);     // custom source format
    writeBits(out, bit, 0, 11);    // no options
    writeBits(out, bit, 0x8, 4);
    writeBits(out, bit, 0, 6); // I picture, no RPR, RRU, rounding
    writeBits(out, bit, 1, 3);
    writeBits(out, bit, 0, 1); // CPM
    writeBits(out, bit, 1, 4); // square pixels
    writeBits(out, bit, static_cast<unsigned>(width / 4 - 1), 9);
    writeBits(out, bit, 1, 1);
    writeBits(out, bit, static_cast<unsigned>(height / 4), 9);
    writeBits(out, bit, 0x1F, 5); // quantiser
    while (bit % 8 != 0) {
        writeBits(out, bit, 1, 1);
    }
    out.push_back(0x55);
    out.push_back(0x55);
    return out;
}

} // namespace h26xtest
