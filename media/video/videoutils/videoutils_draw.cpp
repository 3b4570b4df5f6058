// Lines, boxes and crosses, the frame-number pattern, checksums and the hint-map overlay.
#include "media/video/videoutils/videoutils_draw.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/mhint/mhint.h"
#include "media/video/videoutils/videoutils.h"

#include <algorithm>
#include <cstdlib>

namespace {

// One plane of a picture, for drawing.
struct vdPlane
{
    uint8_t* data;
    int stride;
    int width;
    int height;
};

void vdPlaneLine(const vdPlane& p, int x, int y, int dx, int dy, uint8_t value)
{
    if (dy == 0) {
        if (y < 0 || y >= p.height) {
            return;
        }
        int from = std::max(0, x + std::min(dx, 0));
        int to = std::min(x + std::max(dx, 0), p.width - 1);
        for (int i = from; i <= to; ++i) {
            p.data[y * p.stride + i] = value;
        }
        return;
    }
    if (dx == 0) {
        if (x < 0 || x >= p.width) {
            return;
        }
        int from = std::max(0, y + std::min(dy, 0));
        int to = std::min(y + std::max(dy, 0), p.height - 1);
        for (int j = from; j <= to; ++j) {
            p.data[j * p.stride + x] = value;
        }
        return;
    }
    int n = std::max(std::abs(dx), std::abs(dy));
    float steps = static_cast<float>(n + 1);
    for (int i = 0; i <= n; ++i) {
        int px =
            static_cast<int>(static_cast<float>(x) + static_cast<float>(i * dx) / steps + 0.5f);
        int py =
            static_cast<int>(static_cast<float>(y) + static_cast<float>(i * dy) / steps + 0.5f);
        if (px >= 0 && px < p.width && py >= 0 && py < p.height) {
            p.data[py * p.stride + px] = value;
        }
    }
}

// Block i of a pattern carries bit table[i] of the number.
const int VD_NUMBER_LAYOUTS[2][16] = {
    {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
    {0, 15, 1, 14, 2, 13, 3, 12, 4, 11, 5, 10, 6, 9, 7, 8},
};
const int VD_NUMBER_BLOCK = 8;

void vdNumberOrigin(const videosurface* s, int pattern, int* x, int* y)
{
    *x = pattern == 0 ? 16 : s->width - 96;
    *y = pattern == 0 ? 16 : s->height - 32;
}

bool vdPatternFits(const videosurface* s, int pattern)
{
    int x, y;
    vdNumberOrigin(s, pattern, &x, &y);
    return x >= 0 && y >= 0 && x + 8 * VD_NUMBER_BLOCK <= s->width &&
           y + 2 * VD_NUMBER_BLOCK <= s->height;
}

int vdReadPattern(const videosurface* s, int pattern)
{
    int ox, oy;
    vdNumberOrigin(s, pattern, &ox, &oy);
    int value = 0;
    for (int i = 0; i < 16; ++i) {
        int bx = ox + (i % 8) * VD_NUMBER_BLOCK;
        int by = oy + (i / 8) * VD_NUMBER_BLOCK;
        int sum = 0;
        for (int r = 0; r < VD_NUMBER_BLOCK; ++r) {
            const uint8_t* row = s->y + (by + r) * s->stride_y + bx;
            for (int c = 0; c < VD_NUMBER_BLOCK; ++c) {
                sum += row[c];
            }
        }
        // A block mean above 127.5.
        if (sum + 32 > 8191) {
            value |= 1 << VD_NUMBER_LAYOUTS[pattern][i];
        }
    }
    return value;
}

// The MurmurHash2 step over the whole 32-bit words of each row, without the final mix.
uint32_t vdHashPlane(uint32_t h, const uint8_t* plane, int width, int height, int stride)
{
    const uint32_t m = 0x5bd1e995u;
    int words = width / 4;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = plane + y * stride;
        for (int i = 0; i < words; ++i) {
            uint32_t k = uint32_t(row[4 * i]) | uint32_t(row[4 * i + 1]) << 8 |
                         uint32_t(row[4 * i + 2]) << 16 | uint32_t(row[4 * i + 3]) << 24;
            k *= m;
            k ^= k >> 24;
            k *= m;
            h = (h * m) ^ k;
        }
    }
    return h;
}

int vdRoundedVector(int component)
{
    return (component + 2) >> 2;
}

void vdFourBoxes(videosurface* s, int x, int y, int colour)
{
    videosurface_draw_box(s, x, y, 7, 7, colour);
    videosurface_draw_box(s, x + 8, y, 7, 7, colour);
    videosurface_draw_box(s, x, y + 8, 7, 7, colour);
    videosurface_draw_box(s, x + 8, y + 8, 7, 7, colour);
}

} // namespace

void videosurface_draw_line(videosurface* s, int x, int y, int dx, int dy, int colour_index)
{
    if (s == nullptr || s->fmt != VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
        return;
    }
    unsigned colour = videosurface_get_colour(VIDEOSURFACE_PIXEL_FORMAT_YUV420, colour_index);
    vdPlane luma{s->y, s->stride_y, s->width, s->height};
    vdPlaneLine(luma, x, y, dx, dy, static_cast<uint8_t>(colour));
    vdPlane u{s->u, s->stride_uv, s->width / 2, s->height / 2};
    vdPlane v{s->v, s->stride_uv, s->width / 2, s->height / 2};
    vdPlaneLine(u, x >> 1, y >> 1, dx >> 1, dy >> 1, static_cast<uint8_t>(colour >> 8));
    vdPlaneLine(v, x >> 1, y >> 1, dx >> 1, dy >> 1, static_cast<uint8_t>(colour >> 16));
}

void videosurface_draw_box(videosurface* s, int x, int y, int w, int h, int colour_index)
{
    videosurface_draw_line(s, x, y, w, 0, colour_index);
    videosurface_draw_line(s, x, y, 0, h, colour_index);
    videosurface_draw_line(s, x + w, y, 0, h, colour_index);
    videosurface_draw_line(s, x, y + h, w, 0, colour_index);
}

void videosurface_draw_cross(videosurface* s, int x, int y, int size, int colour_index)
{
    if (s == nullptr) {
        return;
    }
    videosurface_draw_line(s, x, y, size, size, colour_index);
    videosurface_draw_line(s, x + size, y, -size, size, colour_index);
}

void videosurface_write_number(videosurface* s, int number)
{
    if (s == nullptr || s->fmt != VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
        return;
    }
    for (int pattern = 0; pattern < 2; ++pattern) {
        int ox, oy;
        vdNumberOrigin(s, pattern, &ox, &oy);
        for (int i = 0; i < 16; ++i) {
            uint8_t level = (number >> VD_NUMBER_LAYOUTS[pattern][i]) & 1 ? 240 : 16;
            int bx = ox + (i % 8) * VD_NUMBER_BLOCK;
            int by = oy + (i / 8) * VD_NUMBER_BLOCK;
            for (int r = std::max(by, 0); r < std::min(by + VD_NUMBER_BLOCK, s->height); ++r) {
                for (int c = std::max(bx, 0); c < std::min(bx + VD_NUMBER_BLOCK, s->width); ++c) {
                    s->y[r * s->stride_y + c] = level;
                }
            }
        }
    }
}

int videosurface_read_number(videosurface* s)
{
    if (s == nullptr) {
        return -1;
    }
    videosurface* c = videosurface_convert(s, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    if (c == nullptr) {
        return -1;
    }
    videosurface_sync(c, VIDEOSURFACE_SYNC_ALL);
    int result = -1;
    if (vdPatternFits(c, 0) && vdPatternFits(c, 1)) {
        int first = vdReadPattern(c, 0);
        int second = vdReadPattern(c, 1);
        result = first == second ? first : -1;
    }
    videosurface_destroy(c);
    return result;
}

uint32_t videosurface_checksum_full(videosurface* s, bool with_chroma)
{
    if (s == nullptr) {
        return 0;
    }
    videosurface* c = videosurface_convert(s, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    if (c == nullptr) {
        return 0;
    }
    uint32_t h = static_cast<uint32_t>(c->width * c->height) ^ 0xdeadbeefu;
    h = vdHashPlane(h, c->y, c->width, c->height, c->stride_y);
    if (with_chroma) {
        h = vdHashPlane(h, c->u, c->width / 2, c->height / 2, c->stride_uv);
        h = vdHashPlane(h, c->v, c->width / 2, c->height / 2, c->stride_uv);
    }
    videosurface_destroy(c);
    return h;
}

void videosurface_checksum(videosurface* s, unsigned int flags)
{
    if (s == nullptr || s->fmt != VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
        return;
    }
    if ((flags & VIDEOSURFACE_CHECKSUM_LUMA) && !(s->checksum_state & 2)) {
        s->checksum = videosurface_checksum_full(s, false);
        s->checksum_state = 17;
    }
}

videosurface* mhint_overlay(videosurface* s, mhint* mh)
{
    if (s == nullptr || mh == nullptr || mh->width != s->width || mh->height != s->height) {
        return nullptr;
    }
    videosurface* out = videosurface_copy(s);
    if (out == nullptr) {
        return nullptr;
    }
    for (int row = 0; row < mh->mb_height; ++row) {
        for (int col = 0; col < mh->mb_width; ++col) {
            const mhint_mb* mb = mh_mb_ptr_xy(mh, col, row);
            int x = 16 * col;
            int y = 16 * row;
            int vx = vdRoundedVector(mb->mv[0]);
            int vy = vdRoundedVector(mb->mv[1]);
            switch (mb->mode) {
            case MHINT_MODE_SKIP_MV:
                videosurface_draw_line(out, x + 7, y + 7, vx, vy, 2);
                break;
            case MHINT_MODE_INTER_16X16:
                videosurface_draw_line(out, x + 7, y + 7, vx, vy, 3);
                break;
            case MHINT_MODE_INTRA_4X4:
                vdFourBoxes(out, x, y, 1);
                break;
            case MHINT_MODE_INTRA_16X16:
                videosurface_draw_box(out, x, y, 15, 15, 6);
                break;
            case MHINT_MODE_INTER_8X16:
                videosurface_draw_line(out, x + 7, y + 7, vx, vy, 3);
                videosurface_draw_box(out, x, y, 7, 15, 3);
                videosurface_draw_box(out, x + 8, y, 7, 15, 3);
                break;
            case MHINT_MODE_INTER_16X8:
                videosurface_draw_line(out, x + 7, y + 7, vx, vy, 3);
                videosurface_draw_box(out, x, y, 15, 7, 3);
                videosurface_draw_box(out, x, y + 8, 15, 7, 3);
                break;
            case MHINT_MODE_INTER_8X8:
                videosurface_draw_line(out, x + 7, y + 7, vx, vy, 3);
                vdFourBoxes(out, x, y, 3);
                break;
            default:
                break;
            }
        }
    }
    return out;
}
