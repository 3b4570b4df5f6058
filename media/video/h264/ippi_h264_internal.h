// Shared between the files of the H.264 primitives: processor checks and the vector forms.
#pragma once

#include "media/video/h264/ippi_h264.h"

bool ipp_h264_has_sse41();

// Width a multiple of 8; the samples of ippiInterpolateLuma_H264_8u_C1R_scalar.
void ipp_h264_interpolate_luma_sse41(const Ipp8u* src, int src_step, Ipp8u* dst, int dst_step,
                                     int dx, int dy, int width, int height);

// Luma edges of one macroblock in one direction, with the arguments of the library's luma
// deblocking entry points; the samples of their plain forms.
void ipp_h264_luma_deblock_sse2(Ipp8u* base, int stride, bool vertical, const Ipp8u* alpha,
                                const Ipp8u* beta, const Ipp8u* thresholds, const Ipp8u* bs);
void ipp_h264_chroma_deblock_sse2(Ipp8u* base, int stride, bool vertical, const Ipp8u* alpha,
                                  const Ipp8u* beta, const Ipp8u* thresholds, const Ipp8u* bs);
