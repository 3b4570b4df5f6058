// The road of a composed picture from the sender to the receiver's display in the client-side
// compositor's tests: our encoder node, RTP packets handed straight across, our decoder node
// (its media-control messages carried back to the encoder), and the decoded pictures. Our encoder
// writes layout information into the stream only on its passthrough path, so the receiver's
// layout is the one the composer attached to the picture it composed.
#pragma once

#include "media/video/layout/layout_info.h"
#include "media/video/videosurface/videosurface.h"

#include <string>
#include <vector>

namespace csctest {

class CodecPath
{
public:
    CodecPath();
    ~CodecPath();
    CodecPath(const CodecPath&) = delete;
    CodecPath& operator=(const CodecPath&) = delete;

    // Encodes the picture and runs both ends; the latest decoded picture (one reference, its
    // pixels synchronised) or null when none came out yet.
    videosurface* pass(videosurface* picture);

private:
    struct Impl;
    Impl* m = nullptr;
};

} // namespace csctest
