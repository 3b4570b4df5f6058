// The encoder's source access: straight into a YUV420 surface whose planes suit the SIMD
// kernels, with edge macroblocks copied and extended into the record's own blocks; otherwise
// through a cache of converted, edge-extended macroblocks filled a superblock at a time.
#include "media/video/h264/h264_encoder_slice.h"

#include "media/video/videosurface/videosurface.h"

#include <cstdint>
#include <cstring>

namespace {

const int kInputHeader = 64;

bool inputDirect(const videosurface* s)
{
    auto aligned = [](const void* p, uintptr_t n) {
        return (reinterpret_cast<uintptr_t>(p) & (n - 1)) == 0;
    };
    return s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420 && aligned(s->y, 16) &&
           s->stride_y % 16 == 0 && aligned(s->u, 8) && aligned(s->v, 8) && s->stride_uv % 8 == 0;
}

bool inputEdge(const h264_input_frame_buffer* b, int mb_x, int mb_y)
{
    return 16 * (mb_x + 1) > b->source->width || 16 * (mb_y + 1) > b->source->height;
}

void inputFill(h264_input_frame_buffer* b, int mb_x, int mb_y)
{
    int count = b->mb_width - mb_x < b->capacity ? b->mb_width - mb_x : b->capacity;
    for (int i = 0; i < count; ++i) {
        videosurface_get_extended_mb(b->source, mb_x + i, mb_y, b->luma + 256 * i,
                                     b->chroma + 128 * i);
    }
    b->luma_col = b->chroma_col = static_cast<int16_t>(mb_x);
    b->luma_row = b->chroma_row = static_cast<int16_t>(mb_y);
    b->luma_count = b->chroma_count = static_cast<int16_t>(count);
}

bool inputHit(int col, int row, int count, int mb_x, int mb_y)
{
    return row == mb_y && mb_x >= col && mb_x < col + count;
}

void inputChromaBlock(h264_encoder_slice* slice, uint8_t* block)
{
    slice->src_u = block;
    slice->src_v = block + 8;
    slice->src_chroma_stride = 16;
}

} // namespace

int h264_encoder_input_frame_buffer_memreq(const videosurface* source, int capacity)
{
    return inputDirect(source) ? kInputHeader + 384 : kInputHeader + 384 * capacity;
}

h264_input_frame_buffer* h264_encoder_input_frame_buffer_init(videosurface* source, int capacity,
                                                              void* memory)
{
    static_assert(sizeof(h264_input_frame_buffer) <= kInputHeader, "input buffer record");
    auto* b = static_cast<h264_input_frame_buffer*>(memory);
    std::memset(b, 0, sizeof(*b));
    b->source = source;
    b->direct = inputDirect(source);
    b->luma_col = b->luma_row = b->chroma_col = b->chroma_row = -1;
    b->capacity = static_cast<int16_t>(capacity);
    b->mb_width = static_cast<int16_t>((source->width + 15) >> 4);
    b->luma = static_cast<uint8_t*>(memory) + kInputHeader;
    b->chroma = b->luma + (b->direct ? 256 : 256 * capacity);
    return b;
}

void h264_encoder_input_frame_buffer_set_y_pointers(h264_input_frame_buffer* b, int mb_x, int mb_y,
                                                    h264_encoder_slice* slice)
{
    if (b->direct) {
        if (inputEdge(b, mb_x, mb_y)) {
            videosurface_get_extended_mb_luma(b->source, mb_x, mb_y, b->luma);
            videosurface_get_extended_mb_chroma(b->source, mb_x, mb_y, b->chroma);
            slice->src_y = b->luma;
            slice->src_stride = 16;
            inputChromaBlock(slice, b->chroma);
            return;
        }
        const videosurface* s = b->source;
        slice->src_y = s->y + 16 * mb_y * s->stride_y + 16 * mb_x;
        slice->src_stride = s->stride_y;
        return;
    }
    if (!inputHit(b->luma_col, b->luma_row, b->luma_count, mb_x, mb_y)) {
        inputFill(b, mb_x, mb_y);
    }
    slice->src_y = b->luma + 256 * (mb_x - b->luma_col);
    slice->src_stride = 16;
}

void h264_encoder_input_frame_buffer_set_uv_pointers(h264_input_frame_buffer* b, int mb_x, int mb_y,
                                                     h264_encoder_slice* slice)
{
    if (b->direct) {
        if (inputEdge(b, mb_x, mb_y)) {
            videosurface_get_extended_mb_chroma(b->source, mb_x, mb_y, b->chroma);
            inputChromaBlock(slice, b->chroma);
            return;
        }
        const videosurface* s = b->source;
        int offset = 8 * mb_y * s->stride_uv + 8 * mb_x;
        slice->src_u = s->u + offset;
        slice->src_v = s->v + offset;
        slice->src_chroma_stride = s->stride_uv;
        return;
    }
    if (!inputHit(b->chroma_col, b->chroma_row, b->chroma_count, mb_x, mb_y)) {
        inputFill(b, mb_x, mb_y);
    }
    inputChromaBlock(slice, b->chroma + 128 * (mb_x - b->chroma_col));
}
