// The display drawn by Mesa's software renderer on a private X server: the shader set-up, the
// textures made of pictures (sizes, padding, purging), the pictures drawn by the programs and
// filters the renderer chooses, and what the frame clock repaints.
#include "tests/client_core/qt_ui/display_test_support.h"

#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/client_side_compose/client_side_compose_overlay.h"
#include "media/video/client_side_compose/client_side_compose_self_video.h"
#include "media/video/client_side_compose/client_side_compose_textures.h"
#include "media/video/videosurface/videosurface.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <GL/gl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using displaytest::TestDisplay;
using displaytest::Yuv;

class OpenGlDisplayTest : public displaytest::DisplayTest
{
};

// The eight bars of a colour-bar picture (white, yellow, cyan, green, magenta, red, blue,
// black in studio-range BT.601 values).
const std::vector<Yuv> kBars = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};

std::vector<unsigned char> readTexture(unsigned name, int width, int height)
{
    QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
    std::vector<unsigned char> texels(size_t(width * height));
    f->glBindTexture(GL_TEXTURE_2D, name);
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

int textureSize(unsigned name, GLenum which)
{
    GLint value = 0;
    QOpenGLContext::currentContext()->functions()->glBindTexture(GL_TEXTURE_2D, name);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, which, &value);
    return value;
}

TEST_F(OpenGlDisplayTest, ProgramsLinkAndABrokenShaderMakesAUselessDisplay)
{
    {
        TestDisplay display(false, 0xff0000);
        ASSERT_TRUE(display.showRunning(176, 144));
        EXPECT_EQ(1, display.glMode());
        ASSERT_FALSE(display.formats.empty());
        EXPECT_TRUE(display.formats.back());
        EXPECT_NE(nullptr, strstr(display.description(), "llvmpipe")) << display.description();
    }
    ClientCore::QtUi::VideoDisplayWindow::breakShaderForTests(4);
    TestDisplay display(false, 0xff0000);
    EXPECT_FALSE(display.showRunning(176, 144));
    ClientCore::QtUi::VideoDisplayWindow::breakShaderForTests(-1);
    EXPECT_EQ(0, display.glMode());
    EXPECT_STREQ("opengl useless display", display.description());
    ASSERT_FALSE(display.formats.empty());
    EXPECT_FALSE(display.formats.back());
    videosurface* picture = displaytest::solidPicture(176, 144, kBars[0], 90);
    display.setPicture(picture);
    videosurface_destroy(picture);
    const QImage image = display.paint(3);
    // Nothing drawn: not the red background, and no picture asked for.
    EXPECT_NE(qRgb(255, 0, 0), image.pixel(88, 72) & 0xffffff);
    EXPECT_EQ(0u, display.pictureAsks());
}

TEST_F(OpenGlDisplayTest, ColourBarsShownOneToOneKeepTheirColours)
{
    TestDisplay display;
    ASSERT_TRUE(display.showRunning(176, 144));
    videosurface* picture = displaytest::barsPicture(176, 144, kBars, 900);
    display.setPicture(picture);
    videosurface_destroy(picture);
    const QImage image = display.paint(12);
    EXPECT_EQ(0, display.lastProgram());
    EXPECT_EQ(GL_NEAREST, display.lastLumaFilter());
    for (size_t i = 0; i < kBars.size(); i++) {
        const int x = int(176 * (2 * i + 1) / 16);
        EXPECT_PRED3(displaytest::near, image.pixel(x, 72), displaytest::expectedRgb(kBars[i]), 2)
            << "bar " << i << " got " << std::hex << image.pixel(x, 72);
    }
}

TEST_F(OpenGlDisplayTest, EnlargedPicturesUseTheQualitysProgramAndFilter)
{
    struct Case
    {
        int quality;
        int program;
    };
    for (const Case& c : {Case{2, 1}, Case{0, 0}}) {
        TestDisplay display;
        ASSERT_TRUE(display.showRunning(352, 288));
        display.setVideoQuality(c.quality);
        videosurface* picture = displaytest::barsPicture(176, 144, kBars, 900);
        display.setPicture(picture);
        videosurface_destroy(picture);
        const QImage image = display.paint(12);
        EXPECT_EQ(c.program, display.lastProgram()) << "quality " << c.quality;
        EXPECT_EQ(GL_LINEAR, display.lastLumaFilter());
        EXPECT_PRED3(displaytest::near, image.pixel(22, 144), displaytest::expectedRgb(kBars[0]),
                     2);
        EXPECT_NE(nullptr, strstr(display.description(), c.quality ? "qual=high" : "qual=low"));
    }
}

TEST_F(OpenGlDisplayTest, AHalfTransparentPaneBlendsWithTheBackground)
{
    TestDisplay display(false, 0x0000ff);
    ASSERT_TRUE(display.showRunning(176, 144));
    const Yuv white = kBars[0];
    videosurface* picture = displaytest::solidPicture(176, 144, white, 900);
    display.setPicture(picture);
    videosurface_destroy(picture);
    display.paint(12);
    // Halfway through the fade-in the pane is drawn translucent over the blue background.
    client_side_compose_object* pane = display.compose()->layers[0];
    for (int l = 0; !pane && l < CLIENT_SIDE_COMPOSE_NUM_LAYERS; l++)
        pane = display.compose()->layers[l];
    ASSERT_NE(nullptr, pane);
    pane->current.alpha = 0.5f;
    pane->to.alpha = 0.5f;
    pane->duration = 0;
    const QImage image = display.paint(1);
    EXPECT_EQ(2, display.lastProgram());
    const QRgb got = image.pixel(88, 72);
    EXPECT_NEAR(128, qRed(got), 4);
    EXPECT_NEAR(255, qBlue(got), 4) << std::hex << got;
}

TEST_F(OpenGlDisplayTest, ARepeatedPictureIsNotUploadedAgain)
{
    TestDisplay display;
    ASSERT_TRUE(display.showRunning(176, 144));
    videosurface* first = displaytest::solidPicture(176, 144, kBars[1], 900);
    display.setPicture(first);
    display.paint(2);
    client_side_compose_texture* shown =
        display.compose()->surfaces[display.compose()->current_surface_index].texture;
    display.paint(3);
    // The same timestamp: the composition still holds the texture of the first upload.
    EXPECT_EQ(shown, display.compose()->surfaces[display.compose()->current_surface_index].texture);
    videosurface* second = displaytest::solidPicture(176, 144, kBars[5], 3870);
    display.setPicture(second);
    const QImage image = display.paint(12);
    EXPECT_PRED3(displaytest::near, image.pixel(88, 72), displaytest::expectedRgb(kBars[5]), 2);
    videosurface_destroy(first);
    videosurface_destroy(second);
}

TEST_F(OpenGlDisplayTest, TexturesArePaddedToBlocks)
{
    TestDisplay display;
    ASSERT_TRUE(display.showRunning(176, 144));
    display.makeCurrent();
    client_side_compose* csc = display.compose();

    // 176x144: no padding, U and V 88x72, 38016 bytes.
    videosurface* plain = displaytest::solidPicture(176, 144, kBars[2], 90);
    client_side_compose_texture* t =
        client_side_compose_texture_create(csc, plain, true, false, false, 0);
    ASSERT_TRUE(client_side_compose_texture_check_valid_for_use(t, 0));
    EXPECT_EQ(CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420, t->type);
    EXPECT_EQ(38016u, t->memory_bytes);
    EXPECT_EQ(176, textureSize(t->native_texture_0, GL_TEXTURE_WIDTH));
    EXPECT_EQ(144, textureSize(t->native_texture_0, GL_TEXTURE_HEIGHT));
    EXPECT_EQ(88, textureSize(t->native_texture_1, GL_TEXTURE_WIDTH));
    EXPECT_EQ(72, textureSize(t->native_texture_2, GL_TEXTURE_HEIGHT));

    // Purging deletes the three names and leaves a surface-only texture.
    const unsigned names[3] = {t->native_texture_0, t->native_texture_1, t->native_texture_2};
    client_side_compose_texture_purge(t);
    display.makeCurrent();
    QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
    for (unsigned name : names)
        EXPECT_FALSE(f->glIsTexture(name));
    EXPECT_EQ(CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY, t->type);
    EXPECT_EQ(0u, t->memory_bytes);
    client_side_compose_texture_purge(t); // not purged a second time
    client_side_compose_texture_destroy(t);
    videosurface_destroy(plain);

    // 170x100: 176x112; the padding repeats the edges, or is dark grey for the self view.
    videosurface* odd = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 170, 100, 0);
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 170; x++)
            odd->y[y * odd->stride_y + x] = uint8_t(x + y);
    for (int y = 0; y < 50; y++)
        for (int x = 0; x < 85; x++)
            odd->u[y * odd->stride_uv + x] = odd->v[y * odd->stride_uv + x] = uint8_t(200 - x);
    for (bool pad : {false, true}) {
        display.makeCurrent();
        client_side_compose_texture* p =
            client_side_compose_texture_create(csc, odd, true, false, pad, 0);
        ASSERT_TRUE(client_side_compose_texture_check_valid_for_use(p, 0));
        EXPECT_EQ(176, p->texture_width);
        EXPECT_EQ(112, p->texture_height);
        const std::vector<unsigned char> luma = readTexture(p->native_texture_0, 176, 112);
        const std::vector<unsigned char> chroma = readTexture(p->native_texture_1, 88, 56);
        EXPECT_EQ(uint8_t(5 + 7), luma[7 * 176 + 5]);
        for (int y : {0, 50, 99, 100, 111})
            for (int x : {170, 175}) {
                const int edgeY = std::min(y, 99);
                const unsigned char want =
                    pad && (x >= 170 || y >= 100) ? 51 : uint8_t(169 + edgeY);
                EXPECT_EQ(want, luma[size_t(y * 176 + x)]) << pad << " " << x << "," << y;
            }
        EXPECT_EQ(pad ? 51 : uint8_t(60 + 99), luma[111 * 176 + 60]);
        EXPECT_EQ(pad ? 127 : uint8_t(200 - 84), chroma[10 * 88 + 87]);
        EXPECT_EQ(pad ? 127 : uint8_t(200 - 3), chroma[55 * 88 + 3]);
        client_side_compose_texture_destroy(p);
    }
    videosurface_destroy(odd);
}

TEST_F(OpenGlDisplayTest, AnImageTheSurfacesRefuseSetsNothing)
{
    TestDisplay display;
    EXPECT_EQ(nullptr, ClientCore::QtUi::VideoDisplayWindow::create_surface(
                           QImage(5000, 10, QImage::Format_ARGB32)));
    QImage ok(20, 10, QImage::Format_ARGB32);
    ok.fill(qRgba(10, 20, 30, 255));
    videosurface* surface = ClientCore::QtUi::VideoDisplayWindow::create_surface(ok);
    ASSERT_NE(nullptr, surface);
    EXPECT_EQ(VIDEOSURFACE_PIXEL_FORMAT_RGB32, surface->fmt);
    EXPECT_TRUE(videosurface_has_alpha(surface));
    // Edges extended to the block: column 31 repeats column 19.
    EXPECT_EQ(surface->rgb32[19], surface->rgb32[31]);
    videosurface_destroy(surface);

    display.setOverlay(3, ok);
    EXPECT_NE(nullptr, display.compose()->overlay_textures[3]);
    display.setOverlay(3, QImage(5000, 10, QImage::Format_ARGB32));
    EXPECT_TRUE(display.compose()->overlay_textures[3] == nullptr ||
                display.compose()->overlay_hidden[3]);
    client_side_compose_texture* before = display.compose()->self_video->overlay_texture;
    display.setSelfVideoOverlay(QImage(5000, 10, QImage::Format_ARGB32));
    EXPECT_EQ(before, display.compose()->self_video->overlay_texture);
}

TEST_F(OpenGlDisplayTest, OverlaysAreDrawnCentred)
{
    TestDisplay display(false, 0x000000);
    ASSERT_TRUE(display.showRunning(176, 144));
    QImage square(32, 32, QImage::Format_ARGB32);
    square.fill(qRgba(0, 255, 0, 255));
    display.setOverlay(0, square);
    const QImage image = display.paint(2);
    EXPECT_PRED3(displaytest::near, image.pixel(88, 72), qRgb(0, 255, 0), 2);
    EXPECT_PRED3(displaytest::near, image.pixel(88 - 20, 72), qRgb(0, 0, 0), 2);
    EXPECT_PRED3(displaytest::near, image.pixel(88, 72 + 20), qRgb(0, 0, 0), 2);
}

TEST_F(OpenGlDisplayTest, ABorderedPaneIsFramedAndTheSelfViewDrawnInItsContainer)
{
    TestDisplay display(true, 0x000000);
    ASSERT_TRUE(display.showRunning(352, 288));
    videosurface* picture =
        displaytest::contentPicture(176, 144, kBars[3], 900, CSC_PANE_FLAG_BORDER);
    display.setPicture(picture);
    videosurface_destroy(picture);
    videosurface* self = displaytest::solidPicture(176, 144, kBars[5], 900);
    display.setSelfPicture(self);
    videosurface_destroy(self);
    QImage dim(16, 16, QImage::Format_ARGB32);
    dim.fill(qRgba(255, 255, 255, 255));
    display.setSelfVideoOverlay(dim);
    display.setSelfVideoDimState(true);
    const QImage image = display.paint(20);
    EXPECT_GT(display.programDraws(4), 0) << "the frame";
    EXPECT_GT(display.programDraws(5), 0) << "the self view in its container";
    EXPECT_EQ(0u, display.collectedErrors());
    // The self view's picture shows, dimmed, inside its container (left of its overlay); the
    // pane's picture shows beside it.
    const client_side_compose_self_video* selfView = display.compose()->self_video;
    const float* rect = selfView->rect;
    // The shader dims the converted colour before it is clamped.
    const float b = selfView->brightness;
    const float y = kBars[5].y / 255.0f - 0.0625f, u = kBars[5].u / 255.0f - 0.5f,
                v = kBars[5].v / 255.0f - 0.5f;
    auto channel = [b](float c) { return int(std::min(1.0f, std::max(0.0f, c * b)) * 255 + 0.5f); };
    const QRgb dimmed =
        qRgb(channel(1.164f * y + 1.793f * v), channel(1.164f * y - 0.213f * u - 0.533f * v),
             channel(1.164f * y + 2.112f * u));
    const int selfX = int(rect[0]) + selfView->frame_width + 6;
    const int selfY = int((rect[2] + rect[3]) / 2);
    EXPECT_PRED3(displaytest::near, image.pixel(selfX, selfY), dimmed, 3)
        << selfX << "," << selfY << " brightness " << b;
    const int paneX = int(rect[1]) + 16;
    ASSERT_LT(paneX, 352 - 16);
    EXPECT_PRED3(displaytest::near, image.pixel(paneX, 144), displaytest::expectedRgb(kBars[3]), 2);
}

TEST_F(OpenGlDisplayTest, ScrollBarThumbsFollowThePicture)
{
    struct Case
    {
        float lo, hi;
        int extent;
        float from, to;
    };
    // Track from 20 to extent - 20.
    const Case cases[] = {
        {0, 400, 400, 20, 380},     // wholly inside: the whole track
        {0, 800, 400, 20, 200},     // twice the width, scrolled fully left: the first half
        {-400, 400, 400, 200, 380}, // fully right: the second half
        {-3900, 100, 100, 48, 80},  // a tiny visible part keeps 32 pixels
    };
    for (const Case& c : cases) {
        float from = 0, to = 0;
        ClientCore::QtUi::VideoDisplayWindow::scrollbarThumb(c.lo, c.hi, c.extent, &from, &to);
        EXPECT_FLOAT_EQ(c.from, from) << c.lo << ".." << c.hi;
        EXPECT_FLOAT_EQ(c.to, to) << c.lo << ".." << c.hi;
    }
}

TEST_F(OpenGlDisplayTest, SelfViewButtonsTakeTheirContainerShapes)
{
    using ClientCore::QtUi::VideoDisplayWindow;
    EXPECT_EQ(6, VideoDisplayWindow::buttonContainerIndex(0, 1, false));
    EXPECT_EQ(10, VideoDisplayWindow::buttonContainerIndex(0, 1, true));
    const int left[3] = {3, 4, 5};
    const int right[3] = {7, 8, 9};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(left[k], VideoDisplayWindow::buttonContainerIndex(k, 3, false));
        EXPECT_EQ(right[k], VideoDisplayWindow::buttonContainerIndex(k, 3, true));
    }
}

TEST_F(OpenGlDisplayTest, AWideSelfViewInANarrowerFrameGetsDarkBands)
{
    TestDisplay display(false, 0x000000);
    ASSERT_TRUE(display.showRunning(192, 144));
    display.setMainVideoEnabled(false);
    display.setSelfVideoStyle(1, 0, 0, 192 * 144, false);
    videosurface* self = displaytest::solidPicture(320, 180, kBars[1], 900);
    display.setSelfPicture(self);
    videosurface_destroy(self);
    const QImage image = display.paint(30);
    // The picture in the middle; grey (the border colour of the planes, through the
    // container's translucency) above and below it.
    const QRgb middle = image.pixel(96, 72);
    EXPECT_GT(qRed(middle), qBlue(middle) + 100) << std::hex << middle;
    for (int y : {6, 138}) {
        const QRgb band = image.pixel(96, y);
        EXPECT_NEAR(qRed(band), qBlue(band), 3) << std::hex << band;
        EXPECT_NEAR(qGreen(band), qBlue(band), 3) << std::hex << band;
        EXPECT_GT(qRed(band), 10) << std::hex << band;
        EXPECT_LT(qRed(band), 80) << std::hex << band;
    }
}

} // namespace
