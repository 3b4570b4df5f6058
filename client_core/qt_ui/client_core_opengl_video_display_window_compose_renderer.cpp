// The drawing side of the display: the GL set-up with its seven shader programs, the per-frame
// intake of pictures, and the render callback through which the compose layer has each frame
// drawn (background, panes with or without a border, scroll bars, overlays, the self view and
// its buttons). Pictures are planar YUV420, turned into RGB in the fragment shaders.
#include "client_core/qt_ui/client_core_opengl_video_display_window.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/misc/zv_display_debug.h"
#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/client_side_compose/client_side_compose_render_helper.h"
#include "media/video/client_side_compose/client_side_compose_self_video.h"
#include "media/video/client_side_compose/client_side_compose_snapshot.h"
#include "media/video/videosurface/videosurface.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace ClientCore {
namespace QtUi {

namespace {

int g_brokenProgram = -1;

unsigned long long microsecondsSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count());
}

int roundUp16(int value)
{
    return (value + 15) & ~15;
}

// Attribute and uniform positions shared by every program's table.
enum {
    U_SAMPLER0,
    U_SAMPLER1,
    U_SAMPLER2,
    U_SAMPLER3,
    U_ALPHA,
    U_DIM,
    U_WIDTH,
    U_HEIGHT,
    U_TOP,
    U_BOTTOM
};
enum { A_VERTEX, A_TEX_Y, A_TEX_UV, A_TEX_3 };

const char* kVertexYuv = R"(
attribute vec4 vertex;
attribute vec2 texcoord_y_in;
attribute vec2 texcoord_uv_in;
varying vec2 texcoord_y;
varying vec2 texcoord_uv;
void main()
{
    gl_Position = vertex;
    texcoord_y = texcoord_y_in;
    texcoord_uv = texcoord_uv_in;
}
)";

const char* kVertexBorder = R"(
attribute vec4 vertex;
attribute vec2 texcoord_y_in;
attribute vec2 texcoord_uv_in;
attribute vec2 texcoord_border_in;
varying vec2 texcoord_y;
varying vec2 texcoord_uv;
varying vec2 texcoord_border;
void main()
{
    gl_Position = vertex;
    texcoord_y = texcoord_y_in;
    texcoord_uv = texcoord_uv_in;
    texcoord_border = texcoord_border_in;
}
)";

const char* kVertexContainer = R"(
attribute vec4 vertex;
attribute vec2 texcoord_y_in;
attribute vec2 texcoord_uv_in;
attribute vec2 texcoord_container_in;
varying vec2 texcoord_y;
varying vec2 texcoord_uv;
varying vec2 texcoord_container;
void main()
{
    gl_Position = vertex;
    texcoord_y = texcoord_y_in;
    texcoord_uv = texcoord_uv_in;
    texcoord_container = texcoord_container_in;
}
)";

const char* kVertexButton = R"(
attribute vec4 vertex;
attribute vec2 texcoord_in;
attribute vec2 texcoord_container_in;
varying vec2 texcoord;
varying vec2 texcoord_container;
void main()
{
    gl_Position = vertex;
    texcoord = texcoord_in;
    texcoord_container = texcoord_container_in;
}
)";

#define ZV_YUV_HEAD                                                                                \
    "uniform sampler2D sampler0;\n"                                                                \
    "uniform sampler2D sampler1;\n"                                                                \
    "uniform sampler2D sampler2;\n"                                                                \
    "varying vec2 texcoord_y;\n"                                                                   \
    "varying vec2 texcoord_uv;\n"                                                                  \
    "vec3 yuv_rgb(float y, float u, float v)\n"                                                    \
    "{\n"                                                                                          \
    "    y = y - 0.0625; u = u - 0.5; v = v - 0.5;\n"                                              \
    "    return vec3(1.164 * y + 1.793 * v, 1.164 * y - 0.213 * u - 0.533 * v,\n"                  \
    "                1.164 * y + 2.112 * u);\n"                                                    \
    "}\n"                                                                                          \
    "vec3 picture_rgb()\n"                                                                         \
    "{\n"                                                                                          \
    "    return yuv_rgb(texture2D(sampler0, texcoord_y).r, texture2D(sampler1, texcoord_uv).r,\n"  \
    "                   texture2D(sampler2, texcoord_uv).r);\n"                                    \
    "}\n"

const char* kFragment0 = ZV_YUV_HEAD R"(
void main()
{
    gl_FragColor = vec4(picture_rgb(), 1.0);
}
)";

// Bicubic luma (b = -0.5, c = 0.75) from nine bilinear taps.
const char* kFragment1 = ZV_YUV_HEAD R"(
uniform int texture_0_width;
uniform int texture_0_height;
void main()
{
    const float b = -0.5;
    const float c = 0.75;
    vec2 size = vec2(float(texture_0_width), float(texture_0_height));
    vec2 t = texcoord_y * size - 0.5;
    vec2 i = floor(t);
    vec2 f = t - i;
    i = i + 0.5;
    vec2 f2 = f * f;
    vec2 f3 = f2 * f;
    vec2 c0 = (-b / 6.0 - c) * f3 + (b / 2.0 + 2.0 * c) * f2 + (-b / 2.0 - c) * f + b / 6.0;
    vec2 c1 = (-1.5 * b - c + 2.0) * f3 + (2.0 * b + c - 3.0) * f2 + (-b / 3.0 + 1.0);
    vec2 c2 = (1.5 * b + c - 2.0) * f3 + (-2.5 * b - 2.0 * c + 3.0) * f2 + (b / 2.0 + c) * f
              + b / 6.0;
    vec2 c3 = 1.0 - (c0 + c1 + c2);
    vec2 c12 = c1 + c2;
    vec2 a = c2 / c12;
    vec3 xs = vec3(-1.0, a.x, 2.0);
    vec3 ys = vec3(-1.0, a.y, 2.0);
    vec3 wx = vec3(c0.x, c12.x, c3.x);
    vec3 wy = vec3(c0.y, c12.y, c3.y);
    float y = 0.0;
    for (int r = 0; r < 3; r++) {
        float row = 0.0;
        for (int k = 0; k < 3; k++)
            row += wx[k] * texture2D(sampler0, (i + vec2(xs[k], ys[r])) / size).r;
        y += wy[r] * row;
    }
    gl_FragColor = vec4(yuv_rgb(y, texture2D(sampler1, texcoord_uv).r,
                                texture2D(sampler2, texcoord_uv).r), 1.0);
}
)";

const char* kFragment2 = ZV_YUV_HEAD R"(
uniform float alpha;
void main()
{
    gl_FragColor = vec4(picture_rgb(), alpha);
}
)";

const char* kFragment3 = ZV_YUV_HEAD R"(
uniform float alpha;
uniform float dim;
void main()
{
    gl_FragColor = vec4(picture_rgb() * dim, alpha);
}
)";

const char* kFragment4 = ZV_YUV_HEAD R"(
uniform sampler2D sampler_border;
uniform float alpha;
varying vec2 texcoord_border;
void main()
{
    vec4 border = texture2D(sampler_border, texcoord_border);
    vec3 rgb = picture_rgb();
    rgb = border.a + (1.0 - border.a) * rgb;
    rgb = border.b * rgb;
    gl_FragColor = vec4(rgb, alpha * border.g);
}
)";

const char* kFragment5 = ZV_YUV_HEAD R"(
uniform sampler2D sampler_container;
uniform float alpha;
uniform float dim;
varying vec2 texcoord_container;
void main()
{
    vec4 video = vec4(picture_rgb() * dim, 1.0);
    vec4 k = texture2D(sampler_container, texcoord_container);
    vec4 container = vec4(k.r, k.r, k.r, k.g);
    vec4 colour = (1.0 - k.b) * container + k.b * video;
    gl_FragColor = vec4(colour.rgb, colour.a * alpha);
}
)";

const char* kFragment6 = R"(
uniform sampler2D sampler_container;
uniform float alpha;
uniform vec4 colour_top;
uniform vec4 colour_bottom;
varying vec2 texcoord;
varying vec2 texcoord_container;
void main()
{
    float k = clamp(texcoord.y, 0.0, 1.0);
    vec4 gradient = (1.0 - k) * colour_top + k * colour_bottom;
    vec4 c = texture2D(sampler_container, texcoord_container);
    vec4 container = vec4(c.r, c.r, c.r, c.g);
    vec4 colour = (1.0 - c.b) * container + c.b * gradient;
    gl_FragColor = vec4(colour.rgb, colour.a * alpha);
}
)";

struct ProgramSource
{
    const char* vertex;
    const char* fragment;
    const char* attributes[VideoDisplayWindow::NUM_ATTRIBUTES];
    const char* uniforms[VideoDisplayWindow::NUM_UNIFORMS];
};

#define ZV_YUV_ATTRIBUTES "vertex", "texcoord_y_in", "texcoord_uv_in"
#define ZV_YUV_SAMPLERS "sampler0", "sampler1", "sampler2"

const ProgramSource kPrograms[VideoDisplayWindow::NUM_PROGRAMS] = {
    {kVertexYuv, kFragment0, {ZV_YUV_ATTRIBUTES, nullptr}, {ZV_YUV_SAMPLERS}},
    {kVertexYuv,
     kFragment1,
     {ZV_YUV_ATTRIBUTES, nullptr},
     {ZV_YUV_SAMPLERS, nullptr, nullptr, nullptr, "texture_0_width", "texture_0_height"}},
    {kVertexYuv, kFragment2, {ZV_YUV_ATTRIBUTES, nullptr}, {ZV_YUV_SAMPLERS, nullptr, "alpha"}},
    {kVertexYuv,
     kFragment3,
     {ZV_YUV_ATTRIBUTES, nullptr},
     {ZV_YUV_SAMPLERS, nullptr, "alpha", "dim"}},
    {kVertexBorder,
     kFragment4,
     {ZV_YUV_ATTRIBUTES, "texcoord_border_in"},
     {ZV_YUV_SAMPLERS, "sampler_border", "alpha"}},
    {kVertexContainer,
     kFragment5,
     {ZV_YUV_ATTRIBUTES, "texcoord_container_in"},
     {ZV_YUV_SAMPLERS, "sampler_container", "alpha", "dim"}},
    {kVertexButton,
     kFragment6,
     {"vertex", "texcoord_in", nullptr, "texcoord_container_in"},
     {nullptr, nullptr, nullptr, "sampler_container", "alpha", nullptr, nullptr, nullptr,
      "colour_top", "colour_bottom"}},
};

QOpenGLFunctions* gl()
{
    return QOpenGLContext::currentContext()->functions();
}

void bindPlane(QOpenGLFunctions* f, unsigned unit, GLuint name, GLint filter, GLint wrapS,
               GLint wrapT, float border)
{
    f->glActiveTexture(GL_TEXTURE0 + unit);
    f->glBindTexture(GL_TEXTURE_2D, name);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
    if (wrapS == GL_CLAMP_TO_BORDER || wrapT == GL_CLAMP_TO_BORDER) {
        const float colour[4] = {border, border, border, border};
        glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, colour);
    }
}

void bindYuv(QOpenGLFunctions* f, const client_side_compose_texture* t, GLint lumaFilter,
             GLint wrapS = GL_CLAMP_TO_EDGE, GLint wrapT = GL_CLAMP_TO_EDGE)
{
    bindPlane(f, 0, t->native_texture_0, lumaFilter, wrapS, wrapT, 0.2f);
    bindPlane(f, 1, t->native_texture_1, GL_LINEAR, wrapS, wrapT, 0.5f);
    bindPlane(f, 2, t->native_texture_2, GL_LINEAR, wrapS, wrapT, 0.5f);
}

// Texturing, blending, arrays and program back to their resting state.
void finishDraw(QOpenGLFunctions* f, QOpenGLShaderProgram* program, const int* attributes)
{
    f->glDisable(GL_BLEND);
    for (int a = 0; a < VideoDisplayWindow::NUM_ATTRIBUTES; a++)
        if (attributes[a] >= 0)
            program->disableAttributeArray(attributes[a]);
    program->release();
    for (int unit = 3; unit >= 0; unit--) {
        f->glActiveTexture(GL_TEXTURE0 + unsigned(unit));
        f->glBindTexture(GL_TEXTURE_2D, 0);
    }
    glDisable(GL_TEXTURE_2D);
}

} // namespace

void VideoDisplayWindow::breakShaderForTests(int program)
{
    g_brokenProgram = program;
}

void VideoDisplayWindow::initializeGL()
{
    QOpenGLFunctions* f = gl();
    printf("init gl: %d %d\n", context() ? 1 : 0, isValid() ? 1 : 0);
    GLint units = 0;
    f->glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    auto text = [f](GLenum which) {
        const GLubyte* s = f->glGetString(which);
        return s ? reinterpret_cast<const char*>(s) : "";
    };
    const QSurfaceFormat actual = context()->format();
    printf("init gl: %s/%s/%s/%s %d 0x%08x %d\n", text(GL_VERSION), text(GL_VENDOR),
           text(GL_RENDERER), text(GL_SHADING_LANGUAGE_VERSION), units,
           (unsigned(actual.majorVersion()) << 8) | unsigned(actual.minorVersion()),
           isValid() ? 1 : 0);
    checkGlErrors(nullptr);
    destroy_gl();
    checkGlErrors(nullptr);
    f->glClearColor(0, 0, 0, 0);

    bool ok = true;
    for (int p = 0; p < NUM_PROGRAMS; p++) {
        const ProgramSource& source = kPrograms[p];
        m_programs[p] = new QOpenGLShaderProgram();
        const char* fragment = p == g_brokenProgram ? "void main() { broken }" : source.fragment;
        ok = m_programs[p]->addShaderFromSourceCode(QOpenGLShader::Vertex, source.vertex) && ok;
        ok = m_programs[p]->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) && ok;
        ok = m_programs[p]->link() && ok;
        for (int a = 0; a < NUM_ATTRIBUTES; a++) {
            m_attributes[p][a] = -1;
            if (source.attributes[a] && m_programs[p]->isLinked()) {
                m_attributes[p][a] = m_programs[p]->attributeLocation(source.attributes[a]);
                ok = ok && m_attributes[p][a] >= 0;
            }
        }
        for (int u = 0; u < NUM_UNIFORMS; u++) {
            m_uniforms[p][u] = -1;
            if (source.uniforms[u] && m_programs[p]->isLinked()) {
                m_uniforms[p][u] = m_programs[p]->uniformLocation(source.uniforms[u]);
                ok = ok && m_uniforms[p][u] >= 0;
            }
        }
    }
    printf("init gl: shader compile %d\n", ok ? 1 : 0);
    if (ok && checkGlErrors("shader set-up")) {
        m_glMode = 1;
    } else {
        for (QOpenGLShaderProgram*& program : m_programs) {
            delete program;
            program = nullptr;
        }
        m_glMode = 0;
    }
    printf("init gl: cleanup %d %d\n", ok ? 1 : 0, m_glMode);
    checkGlErrors(nullptr);
    setVideoFormat(m_glMode == 1);
    setDescription(true);
    checkGlErrors(nullptr);
    printf("init gl ok\n");
}

void VideoDisplayWindow::destroy_gl()
{
    printf("destroy gl\n");
    for (QOpenGLShaderProgram*& program : m_programs) {
        delete program;
        program = nullptr;
    }
    if (m_csc)
        client_side_compose_purge(m_csc);
    m_glMode = 0;
    setDescription(false);
    printf("destroy gl ok\n");
}

QSize VideoDisplayWindow::framebufferSize() const
{
    // As the widget sizes its buffer: each side rounded to the nearest device pixel.
    return size() * devicePixelRatioF();
}

void VideoDisplayWindow::resizeGL(int, int)
{
    const QSize device = framebufferSize();
    gl()->glViewport(0, 0, device.width(), device.height());
    checkGlErrors("resize");
}

void VideoDisplayWindow::paintGL()
{
    const bool takeLock = !m_resizeInProgress;
    if (takeLock)
        lockLayout();
    reportErrors();
    updateDevicePixelRatios();
    checkGlErrors("paint");
    if (m_glMode == 0 || !m_running) {
        m_frameStale = false;
        if (takeLock)
            unlockLayout();
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    // The widget sets the viewport before each paint with its sides truncated, a device pixel
    // short of its buffer at some sizes at a fractional ratio: the canvas covers the buffer.
    const QSize device = framebufferSize();
    gl()->glViewport(0, 0, device.width(), device.height());
    const int canvasWidth = width();
    const int canvasHeight = height() - m_inset;
    client_side_compose_set_canvas_dimensions(m_csc, canvasWidth, canvasHeight, nullptr, false,
                                              m_inset, m_crop);
    // A frame the frame clock asked for after stepping the composition itself is not stepped
    // again.
    if (!m_tickStepped)
        client_side_compose_step(m_csc, 3000);
    m_tickStepped = false;

    // The frame clock may have fetched the pictures already.
    videosurface* heldRx = m_heldRx;
    m_heldRx = nullptr;
    if (videosurface* picture =
            heldRx ? heldRx : getRxVideoSurface(m_pictureTimestamp, width(), height())) {
        videosurface_validate(picture);
        const unsigned long long pts = picture->metadata.sample_time;
        if (picture->fmt != VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
            m_errors |= ERROR_WRONG_FORMAT;
            printf("opengl display '%s': received picture is %s, wanted %s\n", m_name,
                   videosurface_pixel_format_name(picture->fmt),
                   videosurface_pixel_format_name(VIDEOSURFACE_PIXEL_FORMAT_YUV420));
        } else if (m_lastRxTimestamp == 0 || pts != m_lastRxTimestamp) {
            update_display_stats(ZV_DISPLAY_DEBUG_EVENT_MAIN_SOURCE, picture->width,
                                 picture->height, microsecondsSince(start));
            const auto made = std::chrono::steady_clock::now();
            client_side_compose_texture* texture =
                client_side_compose_texture_create(m_csc, picture, true, false, false, 0);
            if (texture && client_side_compose_texture_check_valid_for_use(texture, 0)) {
                client_side_compose_new_surface(
                    m_csc, texture, picture->width, picture->height, roundUp16(picture->width),
                    roundUp16(picture->height), int(picture->metadata.par.num),
                    int(picture->metadata.par.den), picture->layout);
                m_lastRxTimestamp = pts;
                m_everHadFrame = true;
                update_display_stats(ZV_DISPLAY_DEBUG_EVENT_MAIN_UPLOAD, texture->texture_width,
                                     texture->texture_height, microsecondsSince(made));
            } else {
                m_errors |= texture ? ERROR_RX_TEXTURE_INVALID : ERROR_RX_TEXTURE_NOT_MADE;
            }
            client_side_compose_texture_safe_destroy(&texture);
        }
        videosurface_destroy(picture);
    }

    client_side_compose_self_video* self = m_csc->self_video;
    int extentWidth = 0, extentHeight = 0;
    client_side_compose_self_video_get_surface_canvas_extent(self, &extentWidth, &extentHeight);
    const auto selfStart = std::chrono::steady_clock::now();
    videosurface* heldSelf = m_heldSelf;
    m_heldSelf = nullptr;
    if (videosurface* picture =
            heldSelf ? heldSelf
                     : getSelfVideoSurface(m_pictureTimestamp, extentWidth, extentHeight)) {
        videosurface_validate(picture);
        const unsigned long long pts = picture->metadata.sample_time;
        if (picture->fmt != VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
            m_errors |= ERROR_WRONG_FORMAT;
            printf("opengl display '%s': self-view picture is %s, wanted %s\n", m_name,
                   videosurface_pixel_format_name(picture->fmt),
                   videosurface_pixel_format_name(VIDEOSURFACE_PIXEL_FORMAT_YUV420));
        } else if (m_lastSelfTimestamp == 0 || pts != m_lastSelfTimestamp) {
            update_display_stats(ZV_DISPLAY_DEBUG_EVENT_SELF_SOURCE, picture->width,
                                 picture->height, microsecondsSince(selfStart));
            const auto made = std::chrono::steady_clock::now();
            client_side_compose_texture* texture =
                client_side_compose_texture_create(m_csc, picture, true, false, true, 0);
            if (texture && client_side_compose_texture_check_valid_for_use(texture, 0)) {
                int num = int(picture->metadata.par.num);
                int den = int(picture->metadata.par.den);
                if (den == 0)
                    num = den = 1;
                client_side_compose_self_video_new_surface(
                    self, texture, picture->width, picture->height, picture->metadata.source_width,
                    picture->metadata.source_height, num, den);
                m_lastSelfTimestamp = pts;
                update_display_stats(ZV_DISPLAY_DEBUG_EVENT_SELF_UPLOAD, texture->texture_width,
                                     texture->texture_height, microsecondsSince(made));
            } else {
                m_errors |= texture ? ERROR_SELF_TEXTURE_INVALID : ERROR_SELF_TEXTURE_NOT_MADE;
            }
            client_side_compose_texture_safe_destroy(&texture);
        }
        videosurface_destroy(picture);
    }

    client_side_compose_render_frame(m_csc);
    update_display_stats(ZV_DISPLAY_DEBUG_EVENT_RENDER, canvasWidth, canvasHeight,
                         microsecondsSince(start));
    m_drawnAt = std::chrono::steady_clock::now();
    m_presentPending = true;
    checkGlErrors("frame");
    client_side_compose_update_debug(m_csc, m_displayDebugId);
    client_side_compose_snapshot_take(m_csc, m_drawn.get());
    m_clockDrawn = client_side_compose_drawn_from_clock(m_csc);
    m_frameStale = false;
    if (takeLock)
        unlockLayout();
}

void VideoDisplayWindow::framePresented()
{
    if (!m_presentPending)
        return;
    m_presentPending = false;
    update_display_stats(ZV_DISPLAY_DEBUG_EVENT_PRESENT, width(), height() - m_inset,
                         microsecondsSince(m_drawnAt));
}

void VideoDisplayWindow::csc_render_callback(client_side_compose* csc)
{
    zv_media_assertf(m_csc == csc, "m_csc==csc");
    QOpenGLFunctions* f = gl();
    if (f->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return;
    csc_render_background(csc);
    if (csc->main_video_enabled) {
        for (int layer = 0; layer < CLIENT_SIDE_COMPOSE_NUM_LAYERS; layer++) {
            for (client_side_compose_object* object = csc->layers[layer]; object;
                 object = object->next) {
                if (!(object->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_VISIBLE))
                    continue;
                if (object->type == CLIENT_SIDE_COMPOSE_OBJECT_TYPE_PANE)
                    csc_render_pane(object);
                else
                    printf("csc unknown object type %d\n", object->type);
            }
        }
    }
    for (int i = 0; i < CLIENT_SIDE_COMPOSE_MAX_OVERLAYS; i++) {
        client_side_compose_texture* overlay = csc->overlay_textures[i];
        if (csc->overlay_hidden[i] || !overlay ||
            !client_side_compose_texture_check_valid_for_use(
                overlay, CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_RGBA))
            continue;
        render_icon(overlay, (csc->overlay_x[i][0] + csc->overlay_x[i][1]) / 2,
                    (csc->overlay_y[i][0] + csc->overlay_y[i][1]) / 2, 1.0f, false);
    }
    checkGlErrors("overlays");
    if (csc->self_video->enabled)
        csc_render_self_video();
    checkGlErrors("self view");
}

void VideoDisplayWindow::csc_render_background(client_side_compose* csc)
{
    QOpenGLFunctions* f = gl();
    f->glClearColor(csc->background_r / 255.0f, csc->background_g / 255.0f,
                    csc->background_b / 255.0f, 1.0f);
    f->glClear(GL_COLOR_BUFFER_BIT);
}

int VideoDisplayWindow::interfaceVariant() const
{
    return m_windowPixelRatio > 1.5 ? 1 : 0;
}

int VideoDisplayWindow::paneProgram(float alpha, bool oneToOne, bool enlarged) const
{
    if (alpha < 0.99f)
        return 2;
    if (oneToOne && m_windowPixelRatio == 1.0)
        return 0;
    if (m_csc->video_quality >= 1 && enlarged)
        return 1;
    return 0;
}

void VideoDisplayWindow::drawYuv(int program, const client_side_compose_texture* texture,
                                 const float* canvasXY, const float* luma, const float* chroma,
                                 int count, unsigned int mode, bool nearest, float alpha,
                                 int sourceW, int sourceH)
{
    QOpenGLFunctions* f = gl();
    QOpenGLShaderProgram* p = m_programs[program];
    const int* a = m_attributes[program];
    const int* u = m_uniforms[program];
    float ndc[2 * 32];
    toDeviceCoordinates(canvasXY, ndc, count);
    p->bind();
    bindYuv(f, texture, nearest ? GL_NEAREST : GL_LINEAR);
    p->setUniformValue(u[U_SAMPLER0], 0);
    p->setUniformValue(u[U_SAMPLER1], 1);
    p->setUniformValue(u[U_SAMPLER2], 2);
    if (u[U_WIDTH] >= 0) {
        p->setUniformValue(u[U_WIDTH], sourceW);
        p->setUniformValue(u[U_HEIGHT], sourceH);
    }
    if (alpha < 0.99f) {
        f->glEnable(GL_BLEND);
        f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (u[U_ALPHA] >= 0)
            p->setUniformValue(u[U_ALPHA], alpha);
    } else {
        glColor4f(1, 1, 1, 1);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        f->glDisable(GL_BLEND);
    }
    p->setAttributeArray(a[A_VERTEX], GL_FLOAT, ndc, 2);
    p->setAttributeArray(a[A_TEX_Y], GL_FLOAT, luma, 2);
    p->setAttributeArray(a[A_TEX_UV], GL_FLOAT, chroma, 2);
    p->enableAttributeArray(a[A_VERTEX]);
    p->enableAttributeArray(a[A_TEX_Y]);
    p->enableAttributeArray(a[A_TEX_UV]);
    f->glDrawArrays(mode, 0, count);
    finishDraw(f, p, a);
    m_lastProgram = program;
    m_programDraws[program]++;
    m_lastLumaFilter = nearest ? GL_NEAREST : GL_LINEAR;
}

void VideoDisplayWindow::toDeviceCoordinates(const float* canvasXY, float* ndc, int count) const
{
    const float w = float(m_csc->canvas_width);
    const float h = float(m_csc->canvas_height);
    for (int i = 0; i < count; i++) {
        ndc[2 * i] = 2.0f * canvasXY[2 * i] / w - 1.0f;
        ndc[2 * i + 1] = 1.0f - 2.0f * canvasXY[2 * i + 1] / h;
    }
}

void VideoDisplayWindow::csc_render_pane(client_side_compose_object* object)
{
    client_side_compose* csc = m_csc;
    if (object->surface_index >= CLIENT_SIDE_COMPOSE_MAX_SURFACES) {
        printf("csc_render_pane: bad surface index %d\n", object->surface_index);
        return;
    }
    zv_media_assertf(object->index >= 0 && object->index < CLIENT_SIDE_COMPOSE_MAX_OBJECTS,
                     "index>=0 && index<CLIENT_SIDE_COMPOSE_MAX_OBJECTS");
    client_side_compose_surface* slot = &csc->surfaces[object->surface_index];
    zv_media_assertf(slot->reference_count > 0, "surface->reference_count>0");
    client_side_compose_texture* texture = slot->texture;
    if (!texture) {
        printf("csc_render_pane: NULL texture\n");
        return;
    }
    zv_media_marker_check(&texture->marker, "client_side_compose_texture");
    if (!client_side_compose_texture_check_valid_for_use(texture, 0)) {
        m_errors |= ERROR_RX_TEXTURE_INVALID;
        return;
    }
    if (texture->type != CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420)
        return;
    const float alpha = object->current.alpha * object->fade;
    const int sw = roundUp16(slot->width);
    const int sh = roundUp16(slot->height);
    const int variant = interfaceVariant();

    if (object->current.border > 0.5f) {
        client_side_compose_texture* border = csc->border_textures[variant];
        if (border && client_side_compose_texture_check_valid_for_use(
                          border, CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_RGBA)) {
            renderBorderedPane(object, texture, border, alpha, sw, sh);
            return;
        }
        m_errors |= ERROR_UI_TEXTURE_INVALID;
    }

    csc_pane_texture_parameters p;
    client_side_compose_get_pane_parameters(csc, object, &p, sw, sh, sw, sh);
    const int program = paneProgram(alpha, p.one_to_one, p.wider || p.taller);
    const bool nearest = p.one_to_one && m_windowPixelRatio == 1.0;
    const float xy[8] = {p.dest_left,  p.dest_top,    p.dest_left,  p.dest_bottom,
                         p.dest_right, p.dest_bottom, p.dest_right, p.dest_top};
    const float luma[8] = {p.tex_left,  p.tex_top,    p.tex_left,  p.tex_bottom,
                           p.tex_right, p.tex_bottom, p.tex_right, p.tex_top};
    const float chroma[8] = {p.tex2_left,  p.tex2_top,    p.tex2_left,  p.tex2_bottom,
                             p.tex2_right, p.tex2_bottom, p.tex2_right, p.tex2_top};
    drawYuv(program, texture, xy, luma, chroma, 4, GL_QUADS, nearest, alpha, sw, sh);
    renderContentScrollbars(object);
}

void VideoDisplayWindow::renderBorderedPane(client_side_compose_object* object,
                                            client_side_compose_texture* texture,
                                            client_side_compose_texture* border, float alpha,
                                            int sw, int sh)
{
    csc_pane_with_border_texture_parameters p;
    client_side_compose_get_pane_with_border_parameters(m_csc, object, &p, sw, sh, sw, sh, 32, 4, 2,
                                                        1, 3, 8);
    const int n = CSC_BORDER_STRIP_LENGTH;
    float xy[2 * n], luma[2 * n], chroma[2 * n], frame[2 * n], ndc[2 * n];
    for (int i = 0; i < n; i++) {
        const int c = p.strip[i][0], r = p.strip[i][1];
        xy[2 * i] = p.grid_x[c];
        xy[2 * i + 1] = p.grid_y[r];
        luma[2 * i] = p.grid_u[c];
        luma[2 * i + 1] = p.grid_v[r];
        chroma[2 * i] = p.grid_u2[c];
        chroma[2 * i + 1] = p.grid_v2[r];
        frame[2 * i] = p.border_u[c];
        frame[2 * i + 1] = p.border_v[r];
    }
    toDeviceCoordinates(xy, ndc, n);
    QOpenGLFunctions* f = gl();
    QOpenGLShaderProgram* program = m_programs[4];
    const int* a = m_attributes[4];
    const int* u = m_uniforms[4];
    program->bind();
    bindYuv(f, texture, GL_LINEAR);
    bindPlane(f, 3, border->native_texture_0, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, 0);
    program->setUniformValue(u[U_SAMPLER0], 0);
    program->setUniformValue(u[U_SAMPLER1], 1);
    program->setUniformValue(u[U_SAMPLER2], 2);
    program->setUniformValue(u[U_SAMPLER3], 3);
    program->setUniformValue(u[U_ALPHA], alpha);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    program->setAttributeArray(a[A_VERTEX], GL_FLOAT, ndc, 2);
    program->setAttributeArray(a[A_TEX_Y], GL_FLOAT, luma, 2);
    program->setAttributeArray(a[A_TEX_UV], GL_FLOAT, chroma, 2);
    program->setAttributeArray(a[A_TEX_3], GL_FLOAT, frame, 2);
    for (int i = 0; i < NUM_ATTRIBUTES; i++)
        program->enableAttributeArray(a[i]);
    f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 24);
    finishDraw(f, program, a);
    m_programDraws[4]++;

    // The picture inside the frame: the grid's centre cell.
    const int cells[4][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}};
    float innerXY[8], innerLuma[8], innerChroma[8];
    for (int i = 0; i < 4; i++) {
        innerXY[2 * i] = p.grid_x[cells[i][0]];
        innerXY[2 * i + 1] = p.grid_y[cells[i][1]];
        innerLuma[2 * i] = p.grid_u[cells[i][0]];
        innerLuma[2 * i + 1] = p.grid_v[cells[i][1]];
        innerChroma[2 * i] = p.grid_u2[cells[i][0]];
        innerChroma[2 * i + 1] = p.grid_v2[cells[i][1]];
    }
    const bool nearest = p.one_to_one && m_windowPixelRatio == 1.0;
    drawYuv(paneProgram(alpha, p.one_to_one, p.wider || p.taller), texture, innerXY, innerLuma,
            innerChroma, 4, GL_TRIANGLE_STRIP, nearest, alpha, sw, sh);
}

void VideoDisplayWindow::scrollbarThumb(float lo, float hi, int extent, float* from, float* to)
{
    const float first = std::max(0.0f, lo);
    const float last = std::min(float(extent), hi);
    const float track = last - first - 40;
    const float start = first + 20;
    const float span = hi - lo;
    const float p = std::min(1.0f, std::max(0.0f, -lo / span));
    const float q = std::min(1.0f, std::max(0.0f, (float(extent) - lo) / span));
    float a = start + p * track;
    float b = start + q * track;
    if (p < 0.5f) {
        b = std::max(b, a + 32);
        a = std::min(a, b - 32);
    } else {
        a = std::min(a, b - 32);
        b = std::max(b, a + 32);
    }
    *from = a;
    *to = b;
}

void VideoDisplayWindow::drawFixed(unsigned int mode, const float* canvasXY, const float* st,
                                   int count)
{
    float ndc[2 * 8];
    toDeviceCoordinates(canvasXY, ndc, count);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, ndc);
    glTexCoordPointer(2, GL_FLOAT, 0, st);
    glDrawArrays(mode, 0, count);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void VideoDisplayWindow::beginFixed(unsigned int texture, int filter, float alpha)
{
    QOpenGLFunctions* f = gl();
    f->glUseProgram(0);
    f->glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glColor4f(1, 1, 1, alpha);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void VideoDisplayWindow::endFixed()
{
    QOpenGLFunctions* f = gl();
    f->glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    f->glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
}

void VideoDisplayWindow::renderContentScrollbars(client_side_compose_object* object)
{
    client_side_compose* csc = m_csc;
    client_side_compose_texture* bar = csc->scrollbar_textures[interfaceVariant()];
    if (!bar || !client_side_compose_texture_check_valid_for_use(
                    bar, CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_RGBA)) {
        m_errors |= ERROR_UI_TEXTURE_INVALID;
        return;
    }
    float alpha =
        client_side_compose_get_scrollbar_alpha(csc, object) * object->current.alpha * object->fade;
    if (alpha < 0.01f)
        return;
    alpha = std::min(alpha, 1.0f);
    csc_pane_texture_parameters p;
    const client_side_compose_surface* slot = &csc->surfaces[object->surface_index];
    client_side_compose_get_pane_parameters(csc, object, &p, roundUp16(slot->width),
                                            roundUp16(slot->height), roundUp16(slot->width),
                                            roundUp16(slot->height));
    const float x0 = p.dest_left, x1 = p.dest_right, y0 = p.dest_top, y1 = p.dest_bottom;
    const int W = csc->canvas_width, H = csc->canvas_height;
    const float caps[8] = {0, 0, 0.1875f, 0.1875f, 0.8125f, 0.8125f, 1, 1};
    beginFixed(bar->native_texture_0, GL_NEAREST, alpha);
    if (x0 < 0 || x1 > W) {
        float a, b;
        scrollbarThumb(x0, x1, W, &a, &b);
        const float stops[4] = {float(int(a)), float(int(a) + 6), float(int(b) - 6), float(int(b))};
        const float top =
            float(int(y1 - 8 < std::max(0.0f, y0) + 20 ? y1 - 20 : std::max(0.0f, y0) + 8));
        float xy[16], st[16];
        for (int i = 0; i < 8; i++) {
            xy[2 * i] = stops[i / 2];
            xy[2 * i + 1] = (i & 1) ? top + 12 : top;
            st[2 * i] = caps[i];
            st[2 * i + 1] = (i & 1) ? 0.375f : 0.0f;
        }
        drawFixed(GL_TRIANGLE_STRIP, xy, st, 8);
    }
    if (y0 < 0 || y1 > H) {
        float a, b;
        scrollbarThumb(y0, y1, H, &a, &b);
        const float stops[4] = {float(int(a)), float(int(a) + 6), float(int(b) - 6), float(int(b))};
        const float left = float(int(std::max(x0 + 8, std::min(float(W), x1) - 20)));
        float xy[16], st[16];
        for (int i = 0; i < 8; i++) {
            xy[2 * i] = (i & 1) ? left : left + 12;
            xy[2 * i + 1] = stops[i / 2];
            st[2 * i] = caps[i];
            st[2 * i + 1] = (i & 1) ? 0.875f : 0.5f;
        }
        drawFixed(GL_TRIANGLE_STRIP, xy, st, 8);
    }
    endFixed();
}

void VideoDisplayWindow::render_icon(client_side_compose_texture* texture, int centreX, int centreY,
                                     float alpha, bool mirror)
{
    if (!texture || !client_side_compose_texture_check_valid_for_use(
                        texture, CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_RGBA))
        return;
    if (!gl()->glIsTexture(texture->native_texture_0))
        return;
    const double d = texture->scale > 0.01f ? double(texture->scale) : m_windowPixelRatio;
    const double w = m_windowPixelRatio;
    GLint filter = GL_LINEAR;
    double offset = 0;
    if (w == d) {
        filter = GL_NEAREST;
    } else if (w == 2 * d) {
        offset = 0.25;
    } else if (2 * w == d) {
        offset = 1;
    }
    const double sizeW = texture->width / d;
    const double sizeH = texture->height / d;
    // On a whole device pixel: at a fractional ratio a canvas pixel's edge may fall inside one,
    // and an image drawn pixel for pixel from there samples its texels at their edges.
    const float left = float(std::round(int(centreX - sizeW / 2) * w) / w);
    const float top = float(std::round(int(centreY - sizeH / 2) * w) / w);
    const float right = left + float(sizeW);
    const float bottom = top + float(sizeH);
    float s0 = float(offset / texture->texture_width);
    float s1 = float((offset + texture->width) / texture->texture_width);
    if (mirror)
        std::swap(s0, s1);
    const float t0 = float(offset / texture->texture_height);
    const float t1 = float((offset + texture->height) / texture->texture_height);
    const float xy[8] = {left, top, left, bottom, right, bottom, right, top};
    const float st[8] = {s0, t0, s0, t1, s1, t1, s1, t0};
    beginFixed(texture->native_texture_0, filter, alpha);
    drawFixed(GL_QUADS, xy, st, 4);
    endFixed();
    checkGlErrors("icon");
}

int VideoDisplayWindow::buttonContainerIndex(int position, int count, bool right)
{
    const int shape = count == 1 ? 3 : position == 0 ? 0 : position == count - 1 ? 2 : 1;
    return 3 + shape + (right ? 4 : 0);
}

void VideoDisplayWindow::csc_render_self_video()
{
    client_side_compose_self_video* self = m_csc->self_video;
    if (m_glMode != 1)
        return;
    zv_media_marker_check(&self->marker, "client_side_compose_self_video");
    client_side_compose_self_video_check(self, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    int extentWidth = 0, extentHeight = 0;
    client_side_compose_self_video_get_surface_canvas_extent(self, &extentWidth, &extentHeight);
    if (!extentWidth || !extentHeight || self->visibility < 0.001f || !self->texture)
        return;
    if (!client_side_compose_texture_check_valid_for_use(self->texture, 0)) {
        m_errors |= ERROR_SELF_TEXTURE_INVALID;
        return;
    }
    if (self->texture->type != CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420)
        return;
    const int border = self->frame_width;
    self_video_object_render_params picture = {};
    picture.outer[0] = int(self->rect[0]);
    picture.outer[1] = int(self->rect[1]);
    picture.outer[2] = int(self->rect[2]);
    picture.outer[3] = int(self->rect[3]);
    picture.inner[0] = picture.outer[0] + border;
    picture.inner[1] = picture.outer[1] - border;
    picture.inner[2] = picture.outer[2] + border;
    picture.inner[3] = picture.outer[3] - border;
    picture.container_texture_index[0] =
        self->buttons_alpha <= 0.001f ? 0 : (self->buttons_right ? 2 : 1);
    picture.alpha = self->visibility;
    csc_render_self_video_object(self, &picture);

    if (self->buttons_alpha > 0.001f) {
        int present[CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS];
        int n = 0;
        for (int b = 0; b < CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_BUTTONS; b++)
            if (self->button_present[b])
                present[n++] = b;
        const int gap = buttonGap(self);
        for (int k = 0; k < n; k++) {
            const int b = present[k];
            self_video_object_render_params button = {};
            button.outer[0] = int(self->button_x[b][0]);
            button.outer[1] = int(self->button_x[b][1]);
            button.outer[2] =
                int(k == 0 ? self->button_y[b][0] : self->button_y[present[k - 1]][1]);
            button.outer[3] = int(self->button_y[b][1]);
            button.inner[0] = button.outer[0] + gap;
            button.inner[1] = button.outer[1] - gap;
            button.inner[2] = button.outer[2] + gap;
            button.inner[3] = button.outer[3] - gap;
            if (self->buttons_right)
                button.inner[0] -= border - 2;
            else
                button.inner[1] += border - 2;
            if (k > 0)
                button.inner[2] -= border / 2;
            if (k < n - 1)
                button.inner[3] += border / 2;
            button.container_texture_index[0] = buttonContainerIndex(k, n, self->buttons_right);
            button.alpha = self->buttons_alpha * self->visibility;
            button.is_button = true;
            button.button_index = b;
            const int touched =
                client_side_compose_self_video_touch_in_button_range(self, b) ? 1 : 0;
            if (b == 2)
                button.button_state = !self->tx_button_enabled ? 6
                                      : !self->tx_enabled      ? 2 * touched + 3
                                                               : 2 * touched;
            else if (b == 1)
                button.button_state = 2 * touched;
            else
                button.button_state = 2 * touched + (self->shown ? 0 : 3);
            button.mirror =
                b == 0 && (self->position == CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_TR ||
                           self->position == CLIENT_SIDE_COMPOSE_SELF_VIDEO_POSITION_BR);
            csc_render_self_video_object(self, &button);
        }
    }
    checkGlErrors("self view");
}

int VideoDisplayWindow::buttonGap(const client_side_compose_self_video* self)
{
    return self->container_param_2;
}

void VideoDisplayWindow::selfViewTextureStops(const client_side_compose_self_video* self,
                                              const client_side_compose_texture* texture,
                                              const int* inner, float* s, float* t, int* wrapS,
                                              int* wrapT)
{
    const float w = float(inner[1] - inner[0]);
    const float h = float(inner[3] - inner[2]);
    const float b = float(self->frame_width);
    const float p = float(buttonGap(self));
    const float ps[4] = {-b / w, p / w, (w - p) / w, (w + b) / w};
    const float pt[4] = {-b / h, p / h, (h - p) / h, (h + b) / h};
    *wrapS = *wrapT = GL_CLAMP_TO_EDGE;
    for (int i = 0; i < 4; i++) {
        s[i] = ps[i];
        t[i] = pt[i];
    }
    if (self->style == 1 && texture->width > 0 && texture->height > 0 && h > 0) {
        float num = float(self->aspect_num), den = float(self->aspect_den);
        if (den == 0)
            num = den = 1;
        const float R = num * float(texture->width) / (float(texture->height) * den);
        const float Q = w / h;
        if (Q < R) {
            for (int i = 0; i < 4; i++)
                t[i] = t[i] * (R / Q) + (1 - R / Q) / 2;
            *wrapT = GL_CLAMP_TO_BORDER;
        } else {
            for (int i = 0; i < 4; i++)
                s[i] = s[i] * (Q / R) + (1 - Q / R) / 2;
            *wrapS = GL_CLAMP_TO_BORDER;
        }
    }
    // The texture is allocated in whole blocks: the picture covers only part of it.
    if (texture->texture_width > 0 && texture->width % 16)
        for (int i = 0; i < 4; i++)
            s[i] *= float(texture->width) / float(texture->texture_width);
    if (texture->texture_height > 0 && texture->height % 16)
        for (int i = 0; i < 4; i++)
            t[i] *= float(texture->height) / float(texture->texture_height);
}

void VideoDisplayWindow::csc_render_self_video_object(client_side_compose_self_video* self,
                                                      self_video_object_render_params* params)
{
    const int index = params->container_texture_index[0];
    zv_media_assertf(index >= 0 && index < CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_CONTAINER_TEXTURES,
                     "params->container_texture_index[0]>=0 && "
                     "params->container_texture_index[0]<"
                     "CLIENT_SIDE_COMPOSE_SELF_VIDEO_NUM_CONTAINER_TEXTURES");
    const int variant = interfaceVariant();
    client_side_compose_texture* container = self->container_textures[variant][index];
    if (!container || !client_side_compose_texture_check_valid_for_use(
                          container, CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_RGBA)) {
        printf("csc_render_self_video_object: bad container texture %p %d\n",
               static_cast<void*>(container), index);
        return;
    }
    if (params->alpha <= 0.001f)
        return;
    if (params->is_button) {
        zv_media_assertf(params->button_index >= 0 && params->button_index < 3,
                         "params->button_index");
        zv_media_assertf(params->button_state >= 0 && params->button_state < 7,
                         "params->button_state");
    }
    const int* o = params->outer;
    const float g = float(self->frame_width + buttonGap(self));
    const float xs[4] = {float(o[0]), o[0] + g, o[1] - g, float(o[1])};
    const float ys[4] = {float(o[2]), o[2] + g, o[3] - g, float(o[3])};
    const float cw = float(container->texture_width ? container->texture_width : container->width);
    const float ch =
        float(container->texture_height ? container->texture_height : container->height);
    // The high-resolution container is drawn at twice the scale: its corners span twice the
    // texels for the same g canvas pixels.
    const float gt = g * float(variant + 1);
    const float cs[4] = {0, gt / cw, (cw - gt) / cw, 1};
    const float ct[4] = {0, gt / ch, (ch - gt) / ch, 1};
    client_side_compose_texture* texture = self->texture;
    float ps[4], pt[4];
    GLint wrapS = GL_CLAMP_TO_EDGE, wrapT = GL_CLAMP_TO_EDGE;
    if (params->is_button) {
        const float w = float(params->inner[1] - params->inner[0]);
        const float h = float(params->inner[3] - params->inner[2]);
        const float b = float(self->frame_width), p = float(buttonGap(self));
        const float bs[4] = {-b / w, p / w, (w - p) / w, (w + b) / w};
        const float bt[4] = {-b / h, p / h, (h - p) / h, (h + b) / h};
        std::copy(bs, bs + 4, ps);
        std::copy(bt, bt + 4, pt);
    } else {
        zv_media_assertf(texture && texture->type == CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420,
                         "CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420==texture->type");
        selfViewTextureStops(self, texture, params->inner, ps, pt, &wrapS, &wrapT);
    }
    static const int kStrip[26][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0},
                                      {3, 1}, {3, 1}, {2, 1}, {3, 2}, {2, 2}, {3, 3}, {2, 3},
                                      {2, 3}, {2, 2}, {1, 3}, {1, 2}, {0, 3}, {0, 2}, {0, 2},
                                      {0, 1}, {1, 2}, {1, 1}, {2, 2}, {2, 1}};
    float xy[52], ndc[52], pic[52], cont[52];
    for (int i = 0; i < 26; i++) {
        const int c = kStrip[i][0], r = kStrip[i][1];
        xy[2 * i] = xs[c];
        xy[2 * i + 1] = ys[r];
        pic[2 * i] = ps[c];
        pic[2 * i + 1] = pt[r];
        cont[2 * i] = cs[c];
        cont[2 * i + 1] = ct[r];
    }
    toDeviceCoordinates(xy, ndc, 26);
    QOpenGLFunctions* f = gl();
    const int program = params->is_button ? 6 : 5;
    QOpenGLShaderProgram* p = m_programs[program];
    const int* a = m_attributes[program];
    const int* u = m_uniforms[program];
    p->bind();
    if (params->is_button) {
        const uint32_t* colours = self->button_colours[params->button_index][params->button_state];
        auto rgba = [](uint32_t c) {
            return QVector4D(((c >> 16) & 0xff) / 255.0f, ((c >> 8) & 0xff) / 255.0f,
                             (c & 0xff) / 255.0f, ((c >> 24) & 0xff) / 255.0f);
        };
        p->setUniformValue(u[U_TOP], rgba(colours[0]));
        p->setUniformValue(u[U_BOTTOM], rgba(colours[1]));
    } else {
        bindYuv(f, texture, GL_LINEAR, wrapS, wrapT);
        p->setUniformValue(u[U_SAMPLER0], 0);
        p->setUniformValue(u[U_SAMPLER1], 1);
        p->setUniformValue(u[U_SAMPLER2], 2);
        p->setUniformValue(u[U_DIM], self->brightness);
        p->setAttributeArray(a[A_TEX_UV], GL_FLOAT, pic, 2);
        p->enableAttributeArray(a[A_TEX_UV]);
    }
    bindPlane(f, 3, container->native_texture_0, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, 0);
    p->setUniformValue(u[U_SAMPLER3], 3);
    p->setUniformValue(u[U_ALPHA], params->alpha);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    p->setAttributeArray(a[A_VERTEX], GL_FLOAT, ndc, 2);
    p->setAttributeArray(a[A_TEX_Y], GL_FLOAT, pic, 2);
    p->setAttributeArray(a[A_TEX_3], GL_FLOAT, cont, 2);
    p->enableAttributeArray(a[A_VERTEX]);
    p->enableAttributeArray(a[A_TEX_Y]);
    p->enableAttributeArray(a[A_TEX_3]);
    f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 26);
    finishDraw(f, p, a);
    m_programDraws[program]++;

    const int cx = (params->inner[0] + params->inner[1]) / 2;
    const int cy = (params->inner[2] + params->inner[3]) / 2;
    if (!params->is_button) {
        if (self->brightness < 0.999f && self->overlay_texture)
            render_icon(self->overlay_texture, cx, cy, (1 - self->brightness) * 2, false);
    } else {
        client_side_compose_texture* image =
            self->button_textures[params->button_index][params->button_state];
        if (image)
            render_icon(image, cx, cy, params->alpha, params->mirror);
    }
}

} // namespace QtUi
} // namespace ClientCore
