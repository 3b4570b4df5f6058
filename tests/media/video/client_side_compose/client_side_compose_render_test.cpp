// Overlays and the render parameters the owner draws with.
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/client_side_compose/client_side_compose_overlay.h"
#include "media/video/client_side_compose/client_side_compose_render_helper.h"
#include "tests/media/video/client_side_compose/csc_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace csctest;

class CscRenderTest : public ::testing::Test
{
protected:
    void SetUp() override { csc = makeCompositor(&rec, true); }
    void TearDown() override { client_side_compose_destroy(csc); }
    void setOverlay(int index, int w, int h, float scale)
    {
        videosurface* s =
            videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, w, h, VIDEOSURFACE_FLAG_ALPHA);
        client_side_compose_overlay_set(csc, index, s, scale);
        videosurface_destroy(s);
    }
    static client_side_compose_object object(int w, int h, float left, float top, float cw,
                                             float ch)
    {
        client_side_compose_object o;
        std::memset(&o, 0, sizeof o);
        o.w = static_cast<int16_t>(w);
        o.h = static_cast<int16_t>(h);
        o.current = {1, 0, left, left + cw, top, top + ch};
        return o;
    }
    FakeClock clock;
    Recorder rec;
    client_side_compose* csc = nullptr;
};

TEST_F(CscRenderTest, OverlaysStackCentredWithGaps)
{
    client_side_compose_set_canvas_dimensions(csc, 300, 400, nullptr, false, 0, 0);
    setOverlay(0, 100, 100, 1);
    setOverlay(1, 60, 50, 1);
    EXPECT_EQ(115, csc->overlay_y[0][0]);
    EXPECT_EQ(215, csc->overlay_y[0][1]);
    EXPECT_EQ(235, csc->overlay_y[1][0]);
    EXPECT_EQ(285, csc->overlay_y[1][1]);
    EXPECT_EQ(100, csc->overlay_x[0][0]);
    EXPECT_EQ(120, csc->overlay_x[1][0]);
    client_side_compose_lookup_result r{};
    EXPECT_TRUE(client_side_compose_overlay_lookup(csc, 150, 235, &r));
    EXPECT_EQ(2, r.kind);
    EXPECT_EQ(1, r.overlay_index);
    // Pixel ratio 2 lays out at half size, 0 at full size.
    setOverlay(0, 200, 200, 2);
    EXPECT_EQ(100, csc->overlay_y[0][1] - csc->overlay_y[0][0]);
    setOverlay(0, 100, 100, 0);
    EXPECT_EQ(100, csc->overlay_x[0][1] - csc->overlay_x[0][0]);
    // Hiding keeps the texture until the next step; the others close up.
    client_side_compose_overlay_set(csc, 0, nullptr, 0);
    EXPECT_NE(nullptr, csc->overlay_textures[0]);
    EXPECT_EQ(0, csc->overlay_y[0][1]);
    EXPECT_EQ((400 - 50 - 20 + 20) / 2, csc->overlay_y[1][0]);
    client_side_compose_step(csc, 3000);
    EXPECT_EQ(nullptr, csc->overlay_textures[0]);
}

TEST_F(CscRenderTest, SnapsToOneToOneAndTwoToOne)
{
    struct
    {
        const char* title;
        float cw, ch;
        uint8_t one, two, wider;
        float dest_w;
    } cases[] = {
        {"641x360 for 640x360 is drawn 1:1", 641, 360, 1, 0, 0, 640},
        {"1280x720 is exactly 2:1", 1280, 720, 0, 1, 1, 1280},
        {"900x500 is neither", 900, 500, 0, 0, 1, 900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        client_side_compose_object o = object(640, 360, 10.7f, 20.2f, c.cw, c.ch);
        csc_pane_texture_parameters p;
        client_side_compose_get_pane_parameters(csc, &o, &p, 1024, 512, 2048, 1024);
        EXPECT_EQ(c.one, p.one_to_one);
        EXPECT_EQ(c.two, p.two_to_one);
        EXPECT_EQ(c.wider, p.wider);
        EXPECT_FLOAT_EQ(c.dest_w, p.dest_right - p.dest_left);
        EXPECT_FLOAT_EQ(640.0f / 1024, p.tex_right);
        EXPECT_FLOAT_EQ(360.0f / 1024, p.tex2_bottom);
        if (c.one || c.two) {
            EXPECT_EQ(p.dest_left, static_cast<float>(static_cast<int>(p.dest_left)));
        }
    }
}

TEST_F(CscRenderTest, ContentPaneDrawsOnlyItsCrop)
{
    client_side_compose_object o = object(320, 180, 0, 0, 1280, 720);
    o.pane.flags = LAYOUT_PANE_FLAG_CONTENT | LAYOUT_PANE_FLAG_SOURCE_INFO;
    o.pane.scale_w = 640;
    o.pane.scale_h = 360;
    o.pane.crop_l = 160;
    o.pane.crop_t = 90;
    csc_pane_texture_parameters p;
    client_side_compose_get_pane_parameters(csc, &o, &p, 320, 180, 320, 180);
    EXPECT_TRUE(p.two_to_one);
    EXPECT_FLOAT_EQ(320, p.dest_left);
    EXPECT_FLOAT_EQ(960, p.dest_right);
    EXPECT_FLOAT_EQ(180, p.dest_top);
    EXPECT_FLOAT_EQ(540, p.dest_bottom);
}

TEST_F(CscRenderTest, ScrollbarAlphaFollowsOverhangAndTime)
{
    client_side_compose_set_canvas_dimensions(csc, 640, 360, nullptr, false, 0, 0);
    client_side_compose_object o = object(640, 360, -36, 0, 640 + 36, 360);
    o.pane.flags = LAYOUT_PANE_FLAG_CONTENT;
    o.last_interaction = clock.ms();
    EXPECT_FLOAT_EQ(1, client_side_compose_get_scrollbar_alpha(csc, &o));
    clock.advanceMs(1160);
    EXPECT_FLOAT_EQ(1, client_side_compose_get_scrollbar_alpha(csc, &o));
    clock.advanceMs(180);
    EXPECT_FLOAT_EQ(0, client_side_compose_get_scrollbar_alpha(csc, &o));
    o.last_interaction = clock.ms();
    o.current.left = -4;
    EXPECT_FLOAT_EQ(0, client_side_compose_get_scrollbar_alpha(csc, &o)) << "4 pixels";
    o.current.left = -20;
    EXPECT_FLOAT_EQ(0.5f, client_side_compose_get_scrollbar_alpha(csc, &o));
    o.pane.flags = 0;
    EXPECT_FLOAT_EQ(0, client_side_compose_get_scrollbar_alpha(csc, &o)) << "not a content pane";
}

// A point of the grid cell (column, row) at fractions (fx, fy) of the cell.
bool insideTriangle(const float* a, const float* b, const float* c, float x, float y)
{
    auto side = [](const float* p, const float* q, float x, float y) {
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0]);
    };
    float d1 = side(a, b, x, y);
    float d2 = side(b, c, x, y);
    float d3 = side(c, a, x, y);
    bool neg = d1 < 0 || d2 < 0 || d3 < 0;
    bool pos = d1 > 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

TEST_F(CscRenderTest, BorderGridAndStripCoverEveryCell)
{
    client_side_compose_object o = object(200, 100, 50.6f, 30.2f, 400.5f, 200.4f);
    o.x = 100;
    o.y = 40;
    csc_pane_with_border_texture_parameters p;
    client_side_compose_get_pane_with_border_parameters(csc, &o, &p, 1024, 512, 1024, 512, 32, 4, 2,
                                                        1, 3, 8);
    EXPECT_FALSE(p.one_to_one);
    const float gx[4] = {48, 54, 446, 452};
    const float gy[4] = {29, 34, 226, 233};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(gx[i], p.grid_x[i]) << i;
        EXPECT_FLOAT_EQ(gy[i], p.grid_y[i]) << i;
    }
    // The picture coordinates reach past the pane by the same amounts in picture pixels.
    const float fx = 200.0f / 400;
    EXPECT_FLOAT_EQ((100 - 2 * fx) / 1024, p.grid_u[0]);
    EXPECT_FLOAT_EQ((300 + 2 * fx) / 1024, p.grid_u[3]);
    const float bu[4] = {2.0f / 32, 8.0f / 32, 24.0f / 32, 30.0f / 32};
    const float bv[4] = {3.0f / 32, 8.0f / 32, 24.0f / 32, 31.0f / 32};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(bu[i], p.border_u[i]) << i;
        EXPECT_FLOAT_EQ(bv[i], p.border_v[i]) << i;
    }
    // As one triangle strip over the grid, the 26 vertices cover all nine cells.
    for (int col = 0; col < 3; ++col) {
        for (int row = 0; row < 3; ++row) {
            for (float f : {0.1f, 0.5f, 0.9f}) {
                float x = p.grid_x[col] + (p.grid_x[col + 1] - p.grid_x[col]) * f;
                float y = p.grid_y[row] + (p.grid_y[row + 1] - p.grid_y[row]) * (1 - f);
                bool covered = false;
                for (int k = 0; k + 2 < CSC_BORDER_STRIP_LENGTH && !covered; ++k) {
                    float v[3][2];
                    for (int j = 0; j < 3; ++j) {
                        v[j][0] = p.grid_x[p.strip[k + j][0]];
                        v[j][1] = p.grid_y[p.strip[k + j][1]];
                    }
                    covered = insideTriangle(v[0], v[1], v[2], x, y);
                }
                EXPECT_TRUE(covered) << "cell " << col << "," << row << " at " << f;
            }
        }
    }
}

} // namespace
