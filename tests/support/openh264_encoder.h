// A second H.264 encoder for the decoder tests: the system's openh264 library encoding I420
// pictures into an Annex B byte stream (baseline profile, CAVLC, several slices per picture;
// CABAC in the main profile on request).
#pragma once

#include <string>
#include <vector>

namespace zvtest {

struct Openh264Options
{
    int width = 176;
    int height = 144;
    int slices = 4;
    int intra_period = 0; // 0: the first picture only
    int qp = 26;          // fixed QP (rate control off)
    int reference_frames = 1;
    int loop_filter_idc = 0;
    int bitrate = 0; // bits per second: rate control at that target instead of the fixed QP
    float frame_rate = 25;
    bool cabac = false; // CABAC in the main profile instead of CAVLC in the baseline profile
};

// Encodes packed I420 pictures of the given size; empty when the encoder refuses.
std::string openh264Encode(const std::vector<std::string>& pictures,
                           const Openh264Options& options);

} // namespace zvtest
