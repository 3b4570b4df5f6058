// The H.264 codec's kernels over the image library: the alternatives that fill the codec's
// table when is_using_ipp() (luma interpolation, 16x16 reconstruction, intra prediction) and the
// per-macroblock deblocking calls of the library path of the deblocking filter. Signatures and
// results are those of the codec's own kernels in this folder.
#pragma once

#include <cstdint>

struct videosurface;

int ipp_h264_luma_prediction(videosurface* const refs[16], int ignored, int x, int y, uint32_t mv,
                             uint8_t* dst, int dst_stride, int width, int height);
void ipp_h264_idct_recon_16x16(uint8_t* mb, int stride, int16_t* coefs, uint32_t mask, int qp);
void ipp_h264_predict_i16(uint8_t* mb, int stride, int mode, int left, int top, int top_left);
// Always 0.
int ipp_h264_predict_i4(uint8_t* blk, int stride, int mode, int left, int top, int top_left,
                        int top_right);

// One macroblock. qps: own QP in bits 0-7, above 8-15, left 16-23. bsK: edge K (0 the
// macroblock edge), horizontal strengths in bits 16-31, vertical in 0-15, first segment in the
// high nibble. Offsets are the slice's alpha and beta offsets (2 x the coded halves).
void ipp_luma_deblocking(uint8_t* mb, int stride, uint32_t qps, uint32_t bs0, uint32_t bs1,
                         uint32_t bs2, uint32_t bs3, int alpha_offset, int beta_offset);
void ipp_luma_deblocking_no_middle(uint8_t* mb, int stride, uint32_t qps, uint32_t bs0,
                                   int alpha_offset, int beta_offset);
// qps carries chroma QPs; bs2 is the inner edge at 4 chroma samples.
void ipp_chroma_deblocking(uint8_t* cb, uint8_t* cr, int stride, uint32_t qps, uint32_t bs0,
                           uint32_t bs2, int alpha_offset, int beta_offset);
