// The whiteboard codec ("o-wb"): strokes travel as a video stream of message bundles. A
// whiteboard surface (pixel format 15, no picture) carries one whiteboard::MessageBundle; the
// encoder writes the bundle's JSON text into RTP packets, the decoder puts the text back
// together and hands out a whiteboard surface holding the same bundle.
//
// RTP payload of one fragment (big-endian): message length (bytes of text in this fragment),
// part (index from 0), last part (index of the message's last fragment), then the text bytes.
// Every fragment but the last is full; the marker bit is set on the last.
//
// Reassembly takes the parts of one message in order. A part 0 always starts a new message (the
// fragments held so far are released), so a lost fragment costs one message, not the stream.
#pragma once

#include "media/video/include/video_decoder.h"
#include "media/video/include/video_encoder.h"

#include <cstdint>

struct rtp_packet;
struct videosurface;

namespace whiteboard {
class MessageBundle;
}

static const int WHITEBOARD_HEADER_LENGTH = 6;
static const int WHITEBOARD_MAX_MSG_LEN = 65535;
// Parts and last parts from here on are refused by the decoder.
static const int WHITEBOARD_MAX_PARTS = 1024;

// What the decoder made of the last packet.
enum whiteboard_decode_status : int32_t {
    WHITEBOARD_DECODE_OK = 0,
    WHITEBOARD_DECODE_SHORT = 1,         // fewer text bytes than the message length says
    WHITEBOARD_DECODE_BAD_LENGTH = 2,    // no header, an empty fragment, or bytes beyond the length
    WHITEBOARD_DECODE_OTHER_MESSAGE = 3, // a later part of a message other than the one held
    WHITEBOARD_DECODE_OUT_OF_ORDER = 4,  // not the part expected next
    WHITEBOARD_DECODE_TOO_MANY_PARTS = 5,
    WHITEBOARD_DECODE_BAD_TEXT = 6 // the message's text is not a bundle
};

struct whiteboard_encoder
{
    video_encoder_parameters params;
};

struct whiteboard_decoder
{
    int32_t status;
    int32_t expected_last_part;
    int32_t next_part;
    int32_t fragment_count;
    rtp_packet* fragments[WHITEBOARD_MAX_PARTS];
    video_decoder_parameters params;
};

// The bundle a whiteboard surface carries; null for a surface of another format.
whiteboard::MessageBundle* whiteboard_surface_bundle(videosurface* surface);
// A new whiteboard surface taking over the bundle's messages (one reference).
videosurface* whiteboard_surface_create(whiteboard::MessageBundle&& bundle);
// A copy that shares no path with the original (messages of a bundle share their paths with the
// model that made them): what one thread hands another.
whiteboard::MessageBundle whiteboard_bundle_copy(const whiteboard::MessageBundle& bundle);

extern const video_encoder_fns whiteboard_encoder_fns;
extern const video_decoder_fns whiteboard_decoder_fns;

void* whiteboard_encoder_create(video_encoder_parameters* params);
void whiteboard_encoder_destroy(void* codec);
// Ignores surfaces of other formats; needs the parameters' packet builder.
void whiteboard_encode(void* codec, video_encoder_input* input);
// Retransmission acknowledgements go to the packet builder; the decoder's other media-control
// messages are passed over; the walk stops at the first message of an unknown type, of another
// version or cut short.
void whiteboard_encoder_zv_media_control(void* codec, const uint8_t* messages, int length);

void* whiteboard_decoder_create(const video_decoder_parameters* params);
void whiteboard_decoder_destroy(void* codec);
// One RTP packet; a completed message whose text reads as a bundle goes to the output.
void whiteboard_decode(void* codec, const video_decoder_input* input);
