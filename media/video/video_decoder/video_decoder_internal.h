// The decoder node's handlers of its codec's output records and of the media-control messages
// the codec finds in the stream. Only the codec calls them; tests call them to hand the node
// what a codec would give, such as composed pictures carrying a pane layout.
#pragma once

#include <cstdint>

struct video_decoder;
struct video_decoder_output;

void video_decoder_codec_output(void* node, const video_decoder_output* output);
void video_decoder_codec_message(void* node, int type, const uint8_t* bytes, int length);
