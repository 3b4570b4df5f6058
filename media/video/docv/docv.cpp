// The still-image codec's encoder and decoder, and the JPEG and PNG entry points.
#include "media/video/docv/docv.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/docv/ipp_interface_image.h"
#include "media/video/videosurface/videosurface.h"

#include <algorithm>
#include <cstring>

namespace {

void docvEncoderDestroy(void* codec)
{
    zv_free(codec);
}

void docvEncoderRatecontrol(void* codec, video_encoder_ratecontrol_parameters* params)
{
    auto* enc = static_cast<docv_encoder*>(codec);
    enc->bitrate = params->bitrate;
    enc->quality = params->fixed_qp;
}

void docvEncoderControl(void*, video_encoder_control_parameters*) {}

void docvEncoderMediaControl(void*, const uint8_t*, int) {}

void docvDropPackets(docv_decoder* dec)
{
    for (int i = 0; i < dec->num_packets; ++i) {
        rtp_packet_safe_destroy(&dec->packets[i]);
    }
    dec->num_packets = 0;
}

void docvDecoderDestroy(void* codec)
{
    if (!codec) {
        return;
    }
    docvDropPackets(static_cast<docv_decoder*>(codec));
    zv_free(codec);
}

} // namespace

const video_encoder_fns docv_encoder_fns = {
    docv_encoder_create, docvEncoderDestroy,      docv_encode, docvEncoderRatecontrol,
    docvEncoderControl,  docvEncoderMediaControl, nullptr,     nullptr};

const video_decoder_fns docv_decoder_fns = {docv_decoder_create, docvDecoderDestroy, docv_decode,
                                            nullptr};

void* docv_encoder_create(video_encoder_parameters* params)
{
    auto* enc = static_cast<docv_encoder*>(zv_calloc(sizeof(docv_encoder), "docv encoder"));
    zv_media_assertf(enc != nullptr, "enc!=0");
    enc->params = *params;
    enc->bitrate = DOCV_DEFAULT_BITRATE;
    enc->quality = DOCV_DEFAULT_QUALITY;
    return enc;
}

void docv_encode(void* codec, video_encoder_input* input)
{
    auto* enc = static_cast<docv_encoder*>(codec);
    videosurface* surface = input->surface;
    zv_media_assertf(surface != nullptr, "surf!=0");
    videosurface_sync(surface, VIDEOSURFACE_SYNC_ALL);
    videosurface* converted = videosurface_convert(surface, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    uint64_t time = surface->metadata.sample_time;
    if (enc->pictures_seen > 0) {
        int64_t elapsed = static_cast<int64_t>(time - enc->last_picture_time);
        enc->budget += static_cast<int32_t>(elapsed * int64_t(enc->bitrate) / 90000);
    }
    enc->last_picture_time = time;
    enc->pictures_seen++;
    bool send = enc->bitrate == 0 ? enc->pictures_seen % 32 == 0 : enc->budget >= 0;
    if (!send || !converted) {
        videosurface_safe_destroy(&converted, false);
        return;
    }
    auto* jpeg = static_cast<uint8_t*>(zv_malloc(DOCV_JPEG_BUFFER_SIZE, "docv jpeg"));
    int bytes = jpeg ? jpeg_encode(converted, jpeg, DOCV_JPEG_BUFFER_SIZE, enc->quality) : 0;
    videosurface_destroy(converted);
    if (bytes <= 0) {
        zv_free(jpeg);
        return;
    }
    enc->budget -= bytes * 8;
    rtp_packet_builder* builder = enc->params.builder;
    if (builder) {
        enc->last_rtp_timestamp = static_cast<uint32_t>(time);
        rtp_packet_builder_set_timestamp(builder, enc->last_rtp_timestamp, 0);
        int max = rtp_packet_max_allowed_payload_length(builder);
        for (int at = 0; at < bytes;) {
            int chunk = std::min(max, bytes - at);
            std::memcpy(rtp_packet_data(builder, chunk), jpeg + at, chunk);
            rtp_packet_bytes_written(builder, chunk);
            at += chunk;
            rtp_packet_end(builder, at == bytes, true, nullptr, 0);
        }
    } else if (enc->params.output) {
        video_encoder_output out{};
        out.bytes = jpeg;
        out.length = bytes;
        enc->params.output(enc->params.output_user, &out);
    }
    zv_free(jpeg);
}

void* docv_decoder_create(const video_decoder_parameters* params)
{
    auto* dec = static_cast<docv_decoder*>(zv_calloc(sizeof(docv_decoder), "docv decoder"));
    zv_media_assertf(dec != nullptr, "dec!=0");
    dec->params = *params;
    return dec;
}

void docv_decode(void* codec, const video_decoder_input* input)
{
    auto* dec = static_cast<docv_decoder*>(codec);
    rtp_packet* packet = input->packet;
    if (!packet) {
        return;
    }
    // A picture longer than the store is dropped; the packets after it start a new one.
    if (dec->num_packets == DOCV_MAX_PACKETS) {
        docvDropPackets(dec);
    }
    dec->packets[dec->num_packets++] = rtp_packet_reference(packet);
    if (!(packet->flags & RTP_PACKET_MARKER)) {
        return;
    }
    int total = 0;
    for (int i = 0; i < dec->num_packets; ++i) {
        total += std::max(0, dec->packets[i]->length - dec->packets[i]->header_length);
    }
    auto* jpeg = static_cast<uint8_t*>(zv_malloc(static_cast<size_t>(total) + 1, "docv jpeg"));
    int at = 0;
    for (int i = 0; i < dec->num_packets; ++i) {
        rtp_packet* p = dec->packets[i];
        int n = std::max(0, p->length - p->header_length);
        if (jpeg) {
            std::memcpy(jpeg + at, p->data + p->header_length, n);
        }
        at += n;
    }
    docvDropPackets(dec);
    videosurface* surface = jpeg ? jpeg_decode(dec->params.environment, jpeg, total) : nullptr;
    zv_free(jpeg);
    video_decoder_output out{};
    out.picture = surface;
    out.synchronised = 1;
    if (dec->params.output) {
        dec->params.output(dec->params.output_user, &out);
    }
    videosurface_safe_destroy(&surface, false);
}

videosurface* jpeg_decode(media_environment*, const uint8_t* bytes, int length)
{
    videosurface* s = ipp_decode_jpeg(bytes, length);
    if (s) {
        s->metadata.par = aspect_ratio_make(1, 1);
    }
    return s;
}

int jpeg_encode(videosurface* surface, uint8_t* buffer, int size, int quality)
{
    return ipp_encode_jpeg(surface, buffer, size, quality);
}

videosurface* png_decode(media_environment*, const uint8_t*, int)
{
    return nullptr;
}
