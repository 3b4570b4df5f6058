// Intra prediction of clause 8.3.1.2 (4x4) and 8.3.3 (16x16) over an edge array built from the
// availability bits; unavailable samples read as 128, an unavailable above-right row repeats the
// last sample above (clause 8.3.1.2's substitution).
#include "media/video/h264/ippi_h264.h"

#include <cstring>

namespace {

inline int ipp_clip_sample(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

} // namespace

int ippiPredictIntra_4x4_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s step, int mode, Ipp32s availability)
{
    if (mode < 0 || mode > 8) {
        return IPP_H264_BAD_ARGUMENT;
    }
    bool up = availability & IPP_H264_UPPER;
    bool left = availability & IPP_H264_LEFT;
    bool up_left = availability & IPP_H264_UPPER_LEFT;
    bool up_right = availability & IPP_H264_UPPER_RIGHT;
    // P(x, y) for x, y in -1..7 around the block, as the clause names them.
    int top[8];
    int side[4];
    for (int i = 0; i < 4; ++i) {
        top[i] = up ? pSrcDst[i - step] : 128;
        side[i] = left ? pSrcDst[i * step - 1] : 128;
    }
    for (int i = 4; i < 8; ++i) {
        top[i] = up && up_right ? pSrcDst[i - step] : top[3];
    }
    int corner = up_left ? pSrcDst[-step - 1] : 128;
    auto P = [&](int x, int y) {
        if (y == -1) {
            return x == -1 ? corner : top[x];
        }
        return side[y];
    };
    Ipp8u out[4][4];
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            int v;
            switch (mode) {
            case 0:
                v = P(x, -1);
                break;
            case 1:
                v = P(-1, y);
                break;
            case 2: {
                int st = top[0] + top[1] + top[2] + top[3];
                int sl = side[0] + side[1] + side[2] + side[3];
                if (up && left) {
                    v = (st + sl + 4) >> 3;
                } else if (left) {
                    v = (sl + 2) >> 2;
                } else if (up) {
                    v = (st + 2) >> 2;
                } else {
                    v = 128;
                }
                break;
            }
            case 3:
                if (x == 3 && y == 3) {
                    v = (P(6, -1) + 3 * P(7, -1) + 2) >> 2;
                } else {
                    v = (P(x + y, -1) + 2 * P(x + y + 1, -1) + P(x + y + 2, -1) + 2) >> 2;
                }
                break;
            case 4:
                if (x > y) {
                    v = (P(x - y - 2, -1) + 2 * P(x - y - 1, -1) + P(x - y, -1) + 2) >> 2;
                } else if (x < y) {
                    v = (P(-1, y - x - 2) + 2 * P(-1, y - x - 1) + P(-1, y - x) + 2) >> 2;
                } else {
                    v = (P(0, -1) + 2 * P(-1, -1) + P(-1, 0) + 2) >> 2;
                }
                break;
            case 5: {
                int z = 2 * x - y;
                if (z >= 0 && z % 2 == 0) {
                    v = (P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 1) >> 1;
                } else if (z >= 0) {
                    v = (P(x - (y >> 1) - 2, -1) + 2 * P(x - (y >> 1) - 1, -1) +
                         P(x - (y >> 1), -1) + 2) >>
                        2;
                } else if (z == -1) {
                    v = (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2;
                } else {
                    v = (P(-1, y - 1) + 2 * P(-1, y - 2) + P(-1, y - 3) + 2) >> 2;
                }
                break;
            }
            case 6: {
                int z = 2 * y - x;
                if (z >= 0 && z % 2 == 0) {
                    v = (P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 1) >> 1;
                } else if (z >= 0) {
                    v = (P(-1, y - (x >> 1) - 2) + 2 * P(-1, y - (x >> 1) - 1) +
                         P(-1, y - (x >> 1)) + 2) >>
                        2;
                } else if (z == -1) {
                    v = (P(-1, 0) + 2 * P(-1, -1) + P(0, -1) + 2) >> 2;
                } else {
                    v = (P(x - 1, -1) + 2 * P(x - 2, -1) + P(x - 3, -1) + 2) >> 2;
                }
                break;
            }
            case 7:
                if (y == 0 || y == 2) {
                    v = (P(x + (y >> 1), -1) + P(x + (y >> 1) + 1, -1) + 1) >> 1;
                } else {
                    v = (P(x + (y >> 1), -1) + 2 * P(x + (y >> 1) + 1, -1) +
                         P(x + (y >> 1) + 2, -1) + 2) >>
                        2;
                }
                break;
            default: {
                int z = x + 2 * y;
                if (z == 0 || z == 2 || z == 4) {
                    v = (P(-1, y + (x >> 1)) + P(-1, y + (x >> 1) + 1) + 1) >> 1;
                } else if (z == 1 || z == 3) {
                    v = (P(-1, y + (x >> 1)) + 2 * P(-1, y + (x >> 1) + 1) +
                         P(-1, y + (x >> 1) + 2) + 2) >>
                        2;
                } else if (z == 5) {
                    v = (P(-1, 2) + 3 * P(-1, 3) + 2) >> 2;
                } else {
                    v = P(-1, 3);
                }
                break;
            }
            }
            out[y][x] = static_cast<Ipp8u>(v);
        }
    }
    for (int y = 0; y < 4; ++y) {
        std::memcpy(pSrcDst + y * step, out[y], 4);
    }
    return IPP_H264_OK;
}

int ippiPredictIntra_16x16_H264_8u_C1IR(Ipp8u* pSrcDst, Ipp32s step, int mode, Ipp32s availability)
{
    if (mode < 0 || mode > 3) {
        return IPP_H264_BAD_ARGUMENT;
    }
    bool up = availability & IPP_H264_UPPER;
    bool left = availability & IPP_H264_LEFT;
    bool up_left = availability & IPP_H264_UPPER_LEFT;
    int top[16];
    int side[16];
    for (int i = 0; i < 16; ++i) {
        top[i] = up ? pSrcDst[i - step] : 128;
        side[i] = left ? pSrcDst[i * step - 1] : 128;
    }
    int corner = up_left ? pSrcDst[-step - 1] : 128;
    int dc = 128;
    if (mode == 2) {
        int st = 0;
        int sl = 0;
        for (int i = 0; i < 16; ++i) {
            st += top[i];
            sl += side[i];
        }
        dc = up && left ? (st + sl + 16) >> 5 : (up ? (st + 8) >> 4 : (left ? (sl + 8) >> 4 : 128));
    }
    int a = 0, b = 0, c = 0;
    if (mode == 3) {
        int h = 0;
        int v = 0;
        for (int i = 0; i <= 7; ++i) {
            h += (i + 1) * (top[8 + i] - (i == 7 ? corner : top[6 - i]));
            v += (i + 1) * (side[8 + i] - (i == 7 ? corner : side[6 - i]));
        }
        a = 16 * (side[15] + top[15]);
        b = (5 * h + 32) >> 6;
        c = (5 * v + 32) >> 6;
    }
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            int s;
            switch (mode) {
            case 0:
                s = top[x];
                break;
            case 1:
                s = side[y];
                break;
            case 2:
                s = dc;
                break;
            default:
                s = ipp_clip_sample((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
                break;
            }
            pSrcDst[y * step + x] = static_cast<Ipp8u>(s);
        }
    }
    return IPP_H264_OK;
}
