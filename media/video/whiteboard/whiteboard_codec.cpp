#include "media/video/whiteboard/whiteboard_codec.h"

#include "common/whiteboard/message.h"
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/rtp/rtp.h"
#include "media/media_common/rtp/rtp_packet_builder.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/videosurface/videosurface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

namespace {

void whiteboardEncoderRatecontrol(void*, video_encoder_ratecontrol_parameters*) {}

void whiteboardEncoderControl(void*, video_encoder_control_parameters*) {}

void whiteboardDecoderControl(void*, const struct video_decoder_control*) {}

void whiteboardPut16(uint8_t* p, unsigned v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

unsigned whiteboardGet16(const uint8_t* p)
{
    return (unsigned(p[0]) << 8) | p[1];
}

// The media-control messages a decoder sends besides acknowledgements (its hello comes with
// them in one block): of no use to this codec, but no reason to stop reading.
bool whiteboardKnownControlType(uint8_t type)
{
    switch (type) {
    case ZV_MEDIA_CONTROL_HELLO:
    case ZV_MEDIA_CONTROL_HELLO_ACK:
    case ZV_MEDIA_CONTROL_RPB:
    case ZV_MEDIA_CONTROL_APPLICATION_DATA:
    case ZV_MEDIA_CONTROL_CLIENT_BACKCHANNEL:
    case ZV_MEDIA_CONTROL_RPB_CHECKSUM:
    case ZV_MEDIA_CONTROL_DECODER_PREFERENCES:
    case ZV_MEDIA_CONTROL_USAGE_INFO:
    case ZV_MEDIA_CONTROL_LAYOUT_INFO:
    case ZV_MEDIA_CONTROL_RELIABLE_TRANSMISSION:
    case ZV_MEDIA_CONTROL_LAYOUT_PANE_USAGE:
    case ZV_MEDIA_CONTROL_PANE_SERVER_NAME:
        return true;
    default:
        return false;
    }
}

void whiteboardDropFragments(whiteboard_decoder* dec)
{
    for (int i = 0; i < dec->fragment_count; ++i) {
        rtp_packet_safe_destroy(&dec->fragments[i]);
    }
    dec->fragment_count = 0;
}

// Joins the held fragments' text, releases them and hands out the bundle it reads as.
void whiteboardReconstructMessage(whiteboard_decoder* dec)
{
    size_t msg_len = 0;
    for (int i = 0; i < dec->fragment_count; ++i) {
        msg_len += whiteboardGet16(dec->fragments[i]->data + dec->fragments[i]->header_length);
    }
    std::unique_ptr<char[]> buf(new char[msg_len + 1]);
    char* p = buf.get();
    for (int i = 0; i < dec->fragment_count; ++i) {
        const uint8_t* payload = dec->fragments[i]->data + dec->fragments[i]->header_length;
        unsigned n = whiteboardGet16(payload);
        std::memcpy(p, payload + WHITEBOARD_HEADER_LENGTH, n);
        p += n;
    }
    *p = 0;
    whiteboardDropFragments(dec);
    zv_media_assertf(p == buf.get() + msg_len, "p == buf.get() + msg_len");

    whiteboard::MessageBundle bundle;
    if (!bundle.read(buf.get())) {
        dec->status = WHITEBOARD_DECODE_BAD_TEXT;
        return;
    }
    videosurface* surface = whiteboard_surface_create(std::move(bundle));
    if (!surface) {
        return;
    }
    video_decoder_output out{};
    out.picture = surface;
    out.synchronised = 1;
    if (dec->params.output) {
        dec->params.output(dec->params.output_user, &out);
    }
    videosurface_destroy(surface);
}

void whiteboardReassemble(whiteboard_decoder* dec, rtp_packet* packet)
{
    dec->status = WHITEBOARD_DECODE_OK;
    int n = packet->length - packet->header_length;
    const uint8_t* payload = packet->data + packet->header_length;
    if (n < WHITEBOARD_HEADER_LENGTH) {
        dec->status = WHITEBOARD_DECODE_BAD_LENGTH;
        return;
    }
    int msg_len = int(whiteboardGet16(payload));
    int part = int(whiteboardGet16(payload + 2));
    int last_part = int(whiteboardGet16(payload + 4));
    if (msg_len == 0 || n > msg_len + WHITEBOARD_HEADER_LENGTH) {
        dec->status = WHITEBOARD_DECODE_BAD_LENGTH;
        return;
    }
    if (n < msg_len + WHITEBOARD_HEADER_LENGTH) {
        dec->status = WHITEBOARD_DECODE_SHORT;
        return;
    }
    if (part >= WHITEBOARD_MAX_PARTS || last_part >= WHITEBOARD_MAX_PARTS) {
        dec->status = WHITEBOARD_DECODE_TOO_MANY_PARTS;
        return;
    }
    if (part == 0 && dec->next_part != 0) {
        // A new message begins: what is held of the previous one can no longer complete.
        whiteboardDropFragments(dec);
        dec->next_part = 0;
        dec->expected_last_part = 0;
    }
    if (part != 0 && last_part != dec->expected_last_part) {
        dec->status = WHITEBOARD_DECODE_OTHER_MESSAGE;
        return;
    }
    if (part != dec->next_part) {
        dec->status = WHITEBOARD_DECODE_OUT_OF_ORDER;
        return;
    }
    dec->fragments[dec->fragment_count++] = rtp_packet_reference(packet);
    if (part != last_part) {
        dec->next_part = part + 1;
        dec->expected_last_part = last_part;
        return;
    }
    dec->next_part = 0;
    dec->expected_last_part = 0;
    whiteboardReconstructMessage(dec);
}

} // namespace

const video_encoder_fns whiteboard_encoder_fns = {whiteboard_encoder_create,
                                                  whiteboard_encoder_destroy,
                                                  whiteboard_encode,
                                                  whiteboardEncoderRatecontrol,
                                                  whiteboardEncoderControl,
                                                  whiteboard_encoder_zv_media_control,
                                                  nullptr,
                                                  nullptr};

const video_decoder_fns whiteboard_decoder_fns = {whiteboard_decoder_create,
                                                  whiteboard_decoder_destroy, whiteboard_decode,
                                                  whiteboardDecoderControl};

whiteboard::MessageBundle* whiteboard_surface_bundle(videosurface* surface)
{
    if (!surface || surface->fmt != VIDEOSURFACE_PIXEL_FORMAT_WHITEBOARD) {
        return nullptr;
    }
    return static_cast<whiteboard::MessageBundle*>(surface->mem);
}

videosurface* whiteboard_surface_create(whiteboard::MessageBundle&& bundle)
{
    videosurface* surface = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_WHITEBOARD, 0, 0, 0);
    if (surface) {
        *whiteboard_surface_bundle(surface) = std::move(bundle);
    }
    return surface;
}

whiteboard::MessageBundle whiteboard_bundle_copy(const whiteboard::MessageBundle& bundle)
{
    std::ostringstream os;
    bundle.write(os);
    whiteboard::MessageBundle copy;
    copy.read(os.str().c_str());
    return copy;
}

void* whiteboard_encoder_create(video_encoder_parameters* params)
{
    auto* enc =
        static_cast<whiteboard_encoder*>(zv_calloc(sizeof(whiteboard_encoder), "whiteboard"));
    zv_media_assertf(enc != nullptr, "enc");
    enc->params = *params;
    return enc;
}

void whiteboard_encoder_destroy(void* codec)
{
    zv_free(codec);
}

void whiteboard_encode(void* codec, video_encoder_input* input)
{
    auto* enc = static_cast<whiteboard_encoder*>(codec);
    videosurface* surf = input->surface;
    zv_media_assertf(surf != nullptr, "surf!=0");
    const whiteboard::MessageBundle* bundle = whiteboard_surface_bundle(surf);
    if (!bundle) {
        return;
    }
    std::ostringstream os;
    bundle->write(os);
    const std::string text = os.str();
    rtp_packet_builder* builder = enc->params.builder;
    zv_media_assertf(builder != nullptr, "builder");
    const int payload_bytes =
        rtp_packet_max_allowed_payload_length(builder) - WHITEBOARD_HEADER_LENGTH;
    zv_media_assertf(payload_bytes > 0, "payload_bytes > 0");
    const size_t length = text.size();
    if (length == 0) {
        return;
    }
    const size_t last_part = (length + size_t(payload_bytes) - 1) / size_t(payload_bytes) - 1;
    zv_media_assertf(last_part <= size_t(WHITEBOARD_MAX_MSG_LEN), "last_part <= MAX_MSG_LEN");
    size_t at = 0;
    for (size_t part = 0; part <= last_part; ++part) {
        const size_t msg_len = std::min(size_t(payload_bytes), length - at);
        zv_media_assertf(msg_len <= size_t(WHITEBOARD_MAX_MSG_LEN), "msg_len <= MAX_MSG_LEN");
        zv_media_assertf(part <= size_t(WHITEBOARD_MAX_MSG_LEN), "part <= MAX_MSG_LEN");
        const int total = int(msg_len) + WHITEBOARD_HEADER_LENGTH;
        uint8_t* p = rtp_packet_data(builder, total);
        whiteboardPut16(p, unsigned(msg_len));
        whiteboardPut16(p + 2, unsigned(part));
        whiteboardPut16(p + 4, unsigned(last_part));
        std::memcpy(p + WHITEBOARD_HEADER_LENGTH, text.data() + at, msg_len);
        rtp_packet_bytes_written(builder, total);
        rtp_packet_end(builder, part == last_part, true, nullptr, 0);
        at += msg_len;
    }
}

void whiteboard_encoder_zv_media_control(void* codec, const uint8_t* messages, int length)
{
    auto* enc = static_cast<whiteboard_encoder*>(codec);
    zv_media_assertf(enc != nullptr, "enc");
    const uint8_t* p = messages;
    int left = messages ? length : 0;
    while (left >= ZV_MEDIA_CONTROL_HEADER_LENGTH && p[0] == ZV_MEDIA_CONTROL_VERSION) {
        const int n = ZV_MEDIA_CONTROL_HEADER_LENGTH + int(whiteboardGet16(p + 2));
        if (n > left) {
            return;
        }
        if (p[1] != ZV_MEDIA_CONTROL_RTP_RETRANSMISSION_ACK && !whiteboardKnownControlType(p[1])) {
            std::printf("received unknown media control message %d\n", p[1]);
            return;
        }
        if (p[1] == ZV_MEDIA_CONTROL_RTP_RETRANSMISSION_ACK &&
            n == ZV_MEDIA_CONTROL_HEADER_LENGTH +
                     int(sizeof(zv_media_control_rtp_retransmission_ack)) &&
            enc->params.builder) {
            zv_media_control_rtp_retransmission_ack ack;
            std::memcpy(&ack, p + ZV_MEDIA_CONTROL_HEADER_LENGTH, sizeof ack);
            rtp_packet_builder_reliable_transmission_ack(enc->params.builder, &ack);
        }
        p += n;
        left -= n;
    }
}

void* whiteboard_decoder_create(const video_decoder_parameters* params)
{
    auto* dec =
        static_cast<whiteboard_decoder*>(zv_calloc(sizeof(whiteboard_decoder), "whiteboard"));
    zv_media_assertf(dec != nullptr, "dec");
    dec->params = *params;
    return dec;
}

void whiteboard_decoder_destroy(void* codec)
{
    if (!codec) {
        return;
    }
    whiteboardDropFragments(static_cast<whiteboard_decoder*>(codec));
    zv_free(codec);
}

void whiteboard_decode(void* codec, const video_decoder_input* input)
{
    auto* dec = static_cast<whiteboard_decoder*>(codec);
    if (input->packet) {
        whiteboardReassemble(dec, input->packet);
    }
}
