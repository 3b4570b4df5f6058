// The decoder node's handler of its codec's output records. Only the codec calls it through the
// function table; tests call it to hand the node pictures a codec would give, such as composed
// pictures carrying a pane layout.
#pragma once

struct video_decoder;
struct video_decoder_output;

void video_decoder_codec_output(void* node, const video_decoder_output* output);
