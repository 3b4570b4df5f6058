// The three texture generators. Coverage is measured by supersampling: 16 x 16 samples per
// pixel for the pane border and the scrollbar, 8 x 8 for the self-view container.
#include "media/video/videoutils/videoutils_textures.h"

#include "media/media_common/include/zv_media_debug.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

float vtClamp01(float v)
{
    return std::min(std::max(v, 0.0f), 1.0f);
}

unsigned vtByte(float v)
{
    int b = static_cast<int>(v * 255.0f + 0.5f);
    return static_cast<unsigned>(std::min(std::max(b, 0), 255));
}

unsigned int* vtRow(unsigned int* dst, int stride, int y)
{
    return reinterpret_cast<unsigned int*>(reinterpret_cast<uint8_t*>(dst) + y * stride);
}

void vtClear(unsigned int* dst, int w, int h, int stride)
{
    for (int y = 0; y < h; ++y) {
        std::memset(vtRow(dst, stride, y), 0, sizeof(unsigned int) * w);
    }
}

float vtCornerDistance(float corner, float px, float py)
{
    float ex = std::max(0.0f, corner - px);
    float ey = std::max(0.0f, corner - py);
    return std::sqrt(ex * ex + ey * ey);
}

struct vtPaneParams
{
    float corner, shadow_outer, shadow_inner, shadow_offset, fill_radius, ring_outer, ring_inner,
        ring_strength, ring_offset;
};

// One pixel of the pane border's top (direction -1) or bottom (+1) half.
unsigned vtPanePixel(const vtPaneParams& p, int x, int y, float direction)
{
    float shadow = 0, fill = 0, ring = 0;
    for (int l = 0; l < 16; ++l) {
        for (int m = 0; m < 16; ++m) {
            float px = x + (m + 0.5f) / 16.0f;
            float sub = (l + 0.5f) / 16.0f;
            float r_shadow = vtCornerDistance(p.corner, px, y + direction * p.shadow_offset + sub);
            shadow += vtClamp01((r_shadow - p.shadow_inner) / (p.shadow_outer - p.shadow_inner));
            if (vtCornerDistance(p.corner, px, y + sub) <= p.fill_radius) {
                fill += 1.0f;
            }
            float r_ring = vtCornerDistance(p.corner, px, y + direction * p.ring_offset + sub);
            ring += p.ring_strength *
                    vtClamp01(1.0f - (r_ring - p.ring_inner) / (p.ring_outer - p.ring_inner));
        }
    }
    shadow /= 256.0f;
    fill /= 256.0f;
    ring /= 256.0f;
    float green = 1.0f - (1.0f - ring) * (1.0f - fill);
    return vtByte(shadow) << 24 | vtByte(green) << 8 | vtByte(fill);
}

// Distance of a scrollbar sample from the cap's centre line (a rounded end of radius r).
float vtCapDistance(int w, int r, float px, float py)
{
    float half = w / 2.0f;
    float dx = std::max(0.0f, r - (px > half ? w - px : px));
    float dy = r - py;
    return std::sqrt(dx * dx + dy * dy);
}

struct vtShape
{
    float a0, length_a, b0, length_b, rho;
};

// How far a sample coordinate reaches into the rounded end of one side of a shape, squared:
// zero along the straight part. A sample's excess over the shape's corner is the sum of its two
// coordinates' excesses, so each is computed once per column or row instead of once per sample.
float vtSideExcessSquared(float start, float length, float rho, float p)
{
    float u = p - start;
    float e = std::max(0.0f, rho - (u <= length / 2 ? u : length - u));
    return e * e;
}

// The 8 sample positions across pixel i, as the container's supersampling places them.
float vtContainerSample(int i, int k)
{
    return i + (k + 0.5f) / 8.0f;
}

void vtDrawPaneBorder(unsigned int* dst, int w, int h, int stride, float corner, float shadow_outer,
                      float shadow_inner, float shadow_offset, float fill_radius, float ring_outer,
                      float ring_inner, float ring_strength, float ring_offset)
{
    zv_media_assertf(w >= 8 && w <= 96, "w>=8 && w<=96");
    zv_media_assertf(h >= 8 && h <= 96, "h>=8 && h<=96");
    zv_media_assertf(dst != nullptr, "dst");
    vtClear(dst, w, h, stride);
    vtPaneParams p{corner,     shadow_outer, shadow_inner,  shadow_offset, fill_radius,
                   ring_outer, ring_inner,   ring_strength, ring_offset};
    for (int y = 0; y < (h + 1) / 2; ++y) {
        for (int x = 0; x < (w + 1) / 2; ++x) {
            unsigned top = vtPanePixel(p, x, y, -1.0f);
            unsigned bottom = vtPanePixel(p, x, y, 1.0f);
            vtRow(dst, stride, y)[x] = top;
            vtRow(dst, stride, y)[w - 1 - x] = top;
            vtRow(dst, stride, h - 1 - y)[x] = bottom;
            vtRow(dst, stride, h - 1 - y)[w - 1 - x] = bottom;
        }
    }
}

void vtDrawScrollbar(unsigned int* dst, int w, int h, int stride, int total_radius,
                     float fill_radius, float glow_outer, float glow_inner, float glow_strength,
                     float glow_offset, unsigned int colour)
{
    zv_media_assertf(w >= 8 && w <= 96, "w>=8 && w<=96");
    zv_media_assertf(h >= 8 && h <= 96, "h>=8 && h<=96");
    zv_media_assertf(!(h & 1), "!(h&1)");
    zv_media_assertf(!(w & 1), "!(w&1)");
    zv_media_assertf(total_radius * 2 <= h / 2, "total_radius*2<=h/2");
    zv_media_assertf(dst != nullptr, "dst");
    vtClear(dst, w, h, stride);
    const int r = total_radius;
    for (int cap = 0; cap < 2; ++cap) {
        int first_row = cap == 0 ? 0 : h / 2;
        for (int j = 0; j < 2 * r; ++j) {
            unsigned int* row = vtRow(dst, stride, first_row + j);
            for (int x = 0; x < w; ++x) {
                int inside = 0;
                float weight = 0;
                for (int l = 0; l < 16; ++l) {
                    for (int m = 0; m < 16; ++m) {
                        float px = x + (m + 0.5f) / 16.0f;
                        float py = j + (l + 0.5f) / 16.0f;
                        if (vtCapDistance(w, r, px, py) <= fill_radius) {
                            ++inside;
                            weight += 1.0f;
                            continue;
                        }
                        // The first cap glows offset vertically, the second horizontally.
                        float glow_d = cap == 0 ? vtCapDistance(w, r, px, py - glow_offset)
                                                : vtCapDistance(w, r, px - glow_offset, py);
                        weight += glow_strength * vtClamp01(1.0f - (glow_d - glow_inner) /
                                                                       (glow_outer - glow_inner));
                    }
                }
                float f = inside / 256.0f;
                float g = weight / 256.0f;
                auto channel = [](float v) {
                    int b = static_cast<int>(v + 0.5f);
                    return static_cast<unsigned>(std::min(std::max(b, 0), 255));
                };
                row[x] = channel(g * (colour >> 24)) << 24 |
                         channel(f * ((colour >> 16) & 0xff)) << 16 |
                         channel(f * ((colour >> 8) & 0xff)) << 8 | channel(f * (colour & 0xff));
            }
        }
    }
}

void vtDrawSelfVideoContainer(unsigned int* dst, int w, int h, int stride, float inset,
                              float radius, float margin, bool open_left, bool open_right,
                              bool open_top, bool open_bottom, bool follow_open_edges,
                              bool extend_open_edges, int device_pixel_ratio, bool strong_band)
{
    zv_media_assertf(1 == device_pixel_ratio || 2 == device_pixel_ratio || 3 == device_pixel_ratio,
                     "1==device_pixel_ratio || 2==device_pixel_ratio || 3==device_pixel_ratio");
    zv_media_assertf(dst != nullptr, "dst");
    const float far = 1000.0f;
    float ox0 = open_left ? -far : 0.0f;
    float ox1 = open_right ? w + far : static_cast<float>(w);
    float oy0 = open_top ? -far : 0.0f;
    float oy1 = open_bottom ? h + far : static_cast<float>(h);
    vtShape outer{ox0, ox1 - ox0, oy0, oy1 - oy0, radius};

    float ix0 = inset, ix1 = w - inset, iy0 = inset, iy1 = h - inset;
    if (follow_open_edges) {
        ix0 = open_left ? 2.0f : ix0;
        ix1 = open_right ? w - 2.0f : ix1;
        iy0 = open_top ? inset / 2 : iy0;
        iy1 = open_bottom ? h - inset / 2 : iy1;
    }
    if (extend_open_edges) {
        ix0 -= open_left ? 100.0f : 0.0f;
        ix1 += open_right ? 100.0f : 0.0f;
        iy0 -= open_top ? 100.0f : 0.0f;
        iy1 += open_bottom ? 100.0f : 0.0f;
    }
    vtShape inner{ix0, ix1 - ix0, iy0, iy1 - iy0, radius - inset};

    const float band_inner = (radius - inset + margin) * (radius - inset + margin);
    const float band_outer = (radius - margin) * (radius - margin);
    const float weak_band = strong_band ? 0.35f : 0.15f;
    const float inner_limit = inner.rho * inner.rho;
    const float outer_limit = outer.rho * outer.rho;
    std::vector<float> inner_x(static_cast<size_t>(w) * 8), outer_x(static_cast<size_t>(w) * 8);
    for (int x = 0; x < w; ++x) {
        for (int m = 0; m < 8; ++m) {
            float px = vtContainerSample(x, m);
            inner_x[x * 8 + m] = vtSideExcessSquared(inner.a0, inner.length_a, inner.rho, px);
            outer_x[x * 8 + m] = vtSideExcessSquared(outer.a0, outer.length_a, outer.rho, px);
        }
    }
    for (int y = 0; y < h; ++y) {
        float inner_y[8], outer_y[8];
        for (int l = 0; l < 8; ++l) {
            float py = vtContainerSample(y, l);
            inner_y[l] = vtSideExcessSquared(inner.b0, inner.length_b, inner.rho, py);
            outer_y[l] = vtSideExcessSquared(outer.b0, outer.length_b, outer.rho, py);
        }
        unsigned int* row = vtRow(dst, stride, y);
        for (int x = 0; x < w; ++x) {
            const float* inner_row = &inner_x[x * 8];
            const float* outer_row = &outer_x[x * 8];
            int in_inner = 0, in_outer = 0;
            float band = 0;
            for (int l = 0; l < 8; ++l) {
                for (int m = 0; m < 8; ++m) {
                    float e_inner = inner_row[m] + inner_y[l];
                    float e_outer = outer_row[m] + outer_y[l];
                    in_inner += e_inner < inner_limit ? 1 : 0;
                    in_outer += e_outer < outer_limit ? 1 : 0;
                    band += (e_inner > band_inner && e_outer < band_outer) ? 0.35f : weak_band;
                }
            }
            row[x] = vtByte(in_inner / 64.0f) | vtByte(0.75f * in_outer / 64.0f) << 8 |
                     vtByte(band / 64.0f) << 16;
        }
    }
    if (!extend_open_edges) {
        return;
    }
    if (open_top) {
        for (int y = 0; y < std::min(device_pixel_ratio, h); ++y) {
            unsigned int* row = vtRow(dst, stride, y);
            for (int x = 0; x < w - 1; ++x) {
                row[x] = (row[x] & 0xff000000u) | (row[w - 1] & 0x00ffffffu);
            }
        }
    }
    if (open_left) {
        for (int y = 1; y < h; ++y) {
            for (int x = 0; x < std::min(device_pixel_ratio, w); ++x) {
                vtRow(dst, stride, y)[x] = vtRow(dst, stride, 0)[x];
            }
        }
    }
}

// Every compositor asks for the same few textures at each scale and style, and supersampling one
// costs thousands of times more than copying it: each distinct request is drawn once per process,
// into a buffer of whole rows, whose rows are copied out in each caller's stride.
class vtMemo
{
public:
    template <typename Draw>
    void draw(const std::string& key, unsigned int* dst, int w, int h, int stride, Draw draw)
    {
        zv_media_assertf(dst != nullptr, "dst");
        if (w <= 0 || h <= 0) {
            draw(dst, stride); // the drawing's own checks refuse the size
            return;
        }
        {
            std::lock_guard<std::mutex> hold(m_lock);
            auto found = m_drawn.find(key);
            if (found != m_drawn.end()) {
                copyRows(found->second, dst, w, h, stride);
                return;
            }
        }
        std::vector<unsigned int> drawing(static_cast<size_t>(w) * static_cast<size_t>(h));
        draw(drawing.data(), w * 4); // checks the size first
        copyRows(drawing, dst, w, h, stride);
        std::lock_guard<std::mutex> hold(m_lock);
        // Styles are few; a caller cycling through endless parameters only costs a redraw.
        if (m_drawn.size() >= kMaxEntries) {
            m_drawn.clear();
        }
        m_drawn.emplace(key, std::move(drawing));
    }

private:
    static constexpr size_t kMaxEntries = 256;

    static void copyRows(const std::vector<unsigned int>& from, unsigned int* dst, int w, int h,
                         int stride)
    {
        // A narrower stride would lay the rows over each other: a caller counting its stride in
        // pixels, not bytes.
        zv_media_assertf(stride >= w * 4, "stride>=w*4");
        for (int y = 0; y < h; ++y) {
            std::memcpy(vtRow(dst, stride, y), from.data() + static_cast<size_t>(y) * w,
                        sizeof(unsigned int) * static_cast<size_t>(w));
        }
    }

    std::mutex m_lock;
    std::map<std::string, std::vector<unsigned int>> m_drawn;
};

vtMemo& vtTextures()
{
    // Never destroyed: compositors on other threads may still ask while the process exits.
    static vtMemo* memo = new vtMemo;
    return *memo;
}

// The request's identity: which texture, then every argument's bytes.
template <typename... Values> std::string vtKey(const Values&... values)
{
    std::string key;
    (key.append(reinterpret_cast<const char*>(&values), sizeof(values)), ...);
    return key;
}

} // namespace

void create_pane_border_texture_raw(unsigned int* dst, int w, int h, int stride, float corner,
                                    float shadow_outer, float shadow_inner, float shadow_offset,
                                    float fill_radius, float ring_outer, float ring_inner,
                                    float ring_strength, float ring_offset)
{
    vtTextures().draw(vtKey('p', w, h, corner, shadow_outer, shadow_inner, shadow_offset,
                            fill_radius, ring_outer, ring_inner, ring_strength, ring_offset),
                      dst, w, h, stride, [&](unsigned int* to, int row_stride) {
                          vtDrawPaneBorder(to, w, h, row_stride, corner, shadow_outer, shadow_inner,
                                           shadow_offset, fill_radius, ring_outer, ring_inner,
                                           ring_strength, ring_offset);
                      });
}

void create_scrollbar_texture_raw(unsigned int* dst, int w, int h, int stride, int total_radius,
                                  float fill_radius, float glow_outer, float glow_inner,
                                  float glow_strength, float glow_offset, unsigned int colour)
{
    vtTextures().draw(vtKey('s', w, h, total_radius, fill_radius, glow_outer, glow_inner,
                            glow_strength, glow_offset, colour),
                      dst, w, h, stride, [&](unsigned int* to, int row_stride) {
                          vtDrawScrollbar(to, w, h, row_stride, total_radius, fill_radius,
                                          glow_outer, glow_inner, glow_strength, glow_offset,
                                          colour);
                      });
}

void create_self_video_container_texture_raw(unsigned int* dst, int w, int h, int stride,
                                             float inset, float spare, float radius, float margin,
                                             bool open_left, bool open_right, bool open_top,
                                             bool open_bottom, bool follow_open_edges,
                                             bool extend_open_edges, int device_pixel_ratio,
                                             bool strong_band)
{
    (void)spare;
    vtTextures().draw(
        vtKey('c', w, h, inset, radius, margin, open_left, open_right, open_top, open_bottom,
              follow_open_edges, extend_open_edges, device_pixel_ratio, strong_band),
        dst, w, h, stride, [&](unsigned int* to, int row_stride) {
            vtDrawSelfVideoContainer(to, w, h, row_stride, inset, radius, margin, open_left,
                                     open_right, open_top, open_bottom, follow_open_edges,
                                     extend_open_edges, device_pixel_ratio, strong_band);
        });
}
