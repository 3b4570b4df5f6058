#include "tests/support/gl_compose_owner.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/video/client_side_compose/client_side_compose_overlay.h"
#include "media/video/client_side_compose/client_side_compose_render_helper.h"
#include "media/video/client_side_compose/client_side_compose_self_video.h"
#include "media/video/videosurface/videosurface.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstring>

#include <dlfcn.h>

namespace zvtest {

namespace {

// Entry points beyond GL 1.1, fetched from the driver.
struct GlFunctions
{
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers;
    PFNGLCREATESHADERPROC createShader;
    PFNGLSHADERSOURCEPROC shaderSource;
    PFNGLCOMPILESHADERPROC compileShader;
    PFNGLGETSHADERIVPROC getShaderiv;
    PFNGLGETSHADERINFOLOGPROC getShaderInfoLog;
    PFNGLCREATEPROGRAMPROC createProgram;
    PFNGLATTACHSHADERPROC attachShader;
    PFNGLBINDATTRIBLOCATIONPROC bindAttribLocation;
    PFNGLLINKPROGRAMPROC linkProgram;
    PFNGLGETPROGRAMIVPROC getProgramiv;
    PFNGLUSEPROGRAMPROC useProgram;
    PFNGLGETUNIFORMLOCATIONPROC getUniformLocation;
    PFNGLUNIFORM1IPROC uniform1i;
    PFNGLUNIFORM1FPROC uniform1f;
    PFNGLUNIFORM2FPROC uniform2f;
    PFNGLVERTEXATTRIBPOINTERPROC vertexAttribPointer;
    PFNGLENABLEVERTEXATTRIBARRAYPROC enableVertexAttribArray;
    PFNGLACTIVETEXTUREPROC activeTexture;
    PFNGLDELETEPROGRAMPROC deleteProgram;
    PFNGLDELETESHADERPROC deleteShader;
};

template <typename T> bool load(T* fn, const char* name)
{
    *fn = reinterpret_cast<T>(glXGetProcAddress(reinterpret_cast<const GLubyte*>(name)));
    return *fn != nullptr;
}

const char* kVertexShader = R"(#version 120
attribute vec2 pos;
attribute vec2 tc;
uniform vec2 canvas;
varying vec2 v_tc;
void main()
{
    v_tc = tc;
    gl_Position = vec4(pos.x / canvas.x * 2.0 - 1.0, pos.y / canvas.y * 2.0 - 1.0, 0.0, 1.0);
}
)";

// BT.601 studio range to RGB.
const char* kYuvShader = R"(#version 120
uniform sampler2D ty;
uniform sampler2D tu;
uniform sampler2D tv;
uniform float alpha;
varying vec2 v_tc;
void main()
{
    float y = (texture2D(ty, v_tc).r - 16.0 / 255.0) * 1.164;
    float u = texture2D(tu, v_tc).r - 0.5;
    float v = texture2D(tv, v_tc).r - 0.5;
    gl_FragColor = vec4(y + 1.596 * v, y - 0.392 * u - 0.813 * v, y + 2.017 * u, alpha);
}
)";

const char* kRgbaShader = R"(#version 120
uniform sampler2D ty;
uniform float alpha;
varying vec2 v_tc;
void main()
{
    vec4 c = texture2D(ty, v_tc);
    gl_FragColor = vec4(c.rgb, c.a * alpha);
}
)";

// The pane border's texture: a dark shadow (alpha) under a light ring (green); the fill
// (blue) is where the picture shows, drawn before, and neither darkens it.
const char* kBorderShader = R"(#version 120
uniform sampler2D ty;
uniform float alpha;
varying vec2 v_tc;
void main()
{
    vec4 c = texture2D(ty, v_tc);
    float outside = 1.0 - c.b;
    float ring = c.g * outside;
    gl_FragColor = vec4(vec3(ring), max(c.a * 0.6 * outside, ring) * alpha);
}
)";

struct Program
{
    GLuint id = 0;
    GLint canvas = -1;
    GLint alpha = -1;
};

} // namespace

struct GlComposeOwner::State
{
    Display* display = nullptr;
    Window window = 0;
    Colormap colormap = 0;
    GLXContext context = nullptr;
    GlFunctions gl{};
    GLuint framebuffer = 0;
    GLuint target = 0;
    Program yuv;
    Program rgba;
    Program border;
};

namespace {

GLuint compile(const GlFunctions& gl, GLenum kind, const char* text, std::string* why)
{
    GLuint s = gl.createShader(kind);
    gl.shaderSource(s, 1, &text, nullptr);
    gl.compileShader(s);
    GLint ok = 0;
    gl.getShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        gl.getShaderInfoLog(s, sizeof log, nullptr, log);
        *why = std::string("shader: ") + log;
        return 0;
    }
    return s;
}

bool link(const GlFunctions& gl, const char* fragment, Program* p, std::string* why)
{
    GLuint vs = compile(gl, GL_VERTEX_SHADER, kVertexShader, why);
    GLuint fs = compile(gl, GL_FRAGMENT_SHADER, fragment, why);
    if (!vs || !fs) {
        return false;
    }
    p->id = gl.createProgram();
    gl.attachShader(p->id, vs);
    gl.attachShader(p->id, fs);
    gl.bindAttribLocation(p->id, 0, "pos");
    gl.bindAttribLocation(p->id, 1, "tc");
    gl.linkProgram(p->id);
    gl.deleteShader(vs);
    gl.deleteShader(fs);
    GLint ok = 0;
    gl.getProgramiv(p->id, GL_LINK_STATUS, &ok);
    if (!ok) {
        *why = "shader program did not link";
        return false;
    }
    gl.useProgram(p->id);
    p->canvas = gl.getUniformLocation(p->id, "canvas");
    p->alpha = gl.getUniformLocation(p->id, "alpha");
    gl.uniform1i(gl.getUniformLocation(p->id, "ty"), 0);
    GLint tu = gl.getUniformLocation(p->id, "tu");
    if (tu >= 0) {
        gl.uniform1i(tu, 1);
        gl.uniform1i(gl.getUniformLocation(p->id, "tv"), 2);
    }
    return true;
}

GLuint planeTexture(int texture_width, int texture_height, GLenum format, int width, int height,
                    int row_length, const void* pixels)
{
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GLenum internal = format == GL_LUMINANCE ? GL_LUMINANCE : GL_RGBA;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), texture_width, texture_height, 0,
                 format, GL_UNSIGNED_BYTE, nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return id;
}

} // namespace

GlComposeOwner::GlComposeOwner() : m_state(new State) {}

GlComposeOwner::~GlComposeOwner()
{
    if (m_csc) {
        client_side_compose_set_running(m_csc, false);
        client_side_compose_reset(m_csc, true, true);
        client_side_compose_purge(m_csc);
        client_side_compose_destroy(m_csc);
    }
    State* s = m_state;
    if (s->context) {
        if (s->framebuffer) {
            s->gl.deleteFramebuffers(1, &s->framebuffer);
            glDeleteTextures(1, &s->target);
        }
        if (s->yuv.id) {
            s->gl.deleteProgram(s->yuv.id);
        }
        if (s->rgba.id) {
            s->gl.deleteProgram(s->rgba.id);
        }
        if (s->border.id) {
            s->gl.deleteProgram(s->border.id);
        }
        glXMakeCurrent(s->display, None, nullptr);
        glXDestroyContext(s->display, s->context);
    }
    if (s->window) {
        XDestroyWindow(s->display, s->window);
        XFreeColormap(s->display, s->colormap);
    }
    if (s->display) {
        XCloseDisplay(s->display);
    }
    delete s;
}

bool GlComposeOwner::start(int width, int height, bool client_side_allowed)
{
    State* s = m_state;
    // Keeps Mesa's software driver mapped after the context goes, so that what it keeps for the
    // life of the process is still named (and suppressed) in the leak report.
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    m_width = width;
    m_height = height;
    s->display = XOpenDisplay(nullptr);
    if (!s->display) {
        m_why = "no X display";
        return false;
    }
    int attributes[] = {GLX_RGBA, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    XVisualInfo* visual = glXChooseVisual(s->display, DefaultScreen(s->display), attributes);
    if (!visual) {
        m_why = "no GLX visual";
        return false;
    }
    Window root = RootWindow(s->display, visual->screen);
    s->colormap = XCreateColormap(s->display, root, visual->visual, AllocNone);
    XSetWindowAttributes wa{};
    wa.colormap = s->colormap;
    s->window = XCreateWindow(s->display, root, 0, 0, 16, 16, 0, visual->depth, InputOutput,
                              visual->visual, CWColormap, &wa);
    s->context = glXCreateContext(s->display, visual, nullptr, True);
    XFree(visual);
    if (!s->context || !glXMakeCurrent(s->display, s->window, s->context)) {
        m_why = "no GLX context";
        return false;
    }
    GlFunctions& gl = s->gl;
    bool loaded =
        load(&gl.genFramebuffers, "glGenFramebuffers") &&
        load(&gl.bindFramebuffer, "glBindFramebuffer") &&
        load(&gl.framebufferTexture2D, "glFramebufferTexture2D") &&
        load(&gl.checkFramebufferStatus, "glCheckFramebufferStatus") &&
        load(&gl.deleteFramebuffers, "glDeleteFramebuffers") &&
        load(&gl.createShader, "glCreateShader") && load(&gl.shaderSource, "glShaderSource") &&
        load(&gl.compileShader, "glCompileShader") && load(&gl.getShaderiv, "glGetShaderiv") &&
        load(&gl.getShaderInfoLog, "glGetShaderInfoLog") &&
        load(&gl.createProgram, "glCreateProgram") && load(&gl.attachShader, "glAttachShader") &&
        load(&gl.bindAttribLocation, "glBindAttribLocation") &&
        load(&gl.linkProgram, "glLinkProgram") && load(&gl.getProgramiv, "glGetProgramiv") &&
        load(&gl.useProgram, "glUseProgram") &&
        load(&gl.getUniformLocation, "glGetUniformLocation") &&
        load(&gl.uniform1i, "glUniform1i") && load(&gl.uniform1f, "glUniform1f") &&
        load(&gl.uniform2f, "glUniform2f") &&
        load(&gl.vertexAttribPointer, "glVertexAttribPointer") &&
        load(&gl.enableVertexAttribArray, "glEnableVertexAttribArray") &&
        load(&gl.activeTexture, "glActiveTexture") && load(&gl.deleteProgram, "glDeleteProgram") &&
        load(&gl.deleteShader, "glDeleteShader");
    if (!loaded) {
        m_why = "GL 2 entry points missing";
        return false;
    }
    glGenTextures(1, &s->target);
    glBindTexture(GL_TEXTURE_2D, s->target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.genFramebuffers(1, &s->framebuffer);
    gl.bindFramebuffer(GL_FRAMEBUFFER, s->framebuffer);
    gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->target, 0);
    if (gl.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        m_why = "framebuffer incomplete";
        return false;
    }
    if (!link(gl, kYuvShader, &s->yuv, &m_why) || !link(gl, kRgbaShader, &s->rgba, &m_why) ||
        !link(gl, kBorderShader, &s->border, &m_why)) {
        return false;
    }
    m_csc = client_side_compose_create(nullptr, nullptr, onRender, onUpload, onPurge, onBackchannel,
                                       nullptr, this, client_side_allowed);
    client_side_compose_reset(m_csc, true, true);
    client_side_compose_set_running(m_csc, true);
    return true;
}

std::string GlComposeOwner::renderer() const
{
    const GLubyte* r = glGetString(GL_RENDERER);
    return r ? reinterpret_cast<const char*>(r) : "";
}

void GlComposeOwner::resize(int width, int height)
{
    m_width = width;
    m_height = height;
    m_pixelsValid = false;
    glBindTexture(GL_TEXTURE_2D, m_state->target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

void GlComposeOwner::frame(videosurface* picture, layout_info* layout, int ticks)
{
    client_side_compose_set_canvas_dimensions(m_csc, m_width, m_height, nullptr, false, 0, 0);
    client_side_compose_step(m_csc, ticks);
    if (picture) {
        client_side_compose_texture* t =
            client_side_compose_texture_create(m_csc, picture, true, false, false, 0);
        client_side_compose_texture_check_valid_for_use(t, 0);
        client_side_compose_new_surface(m_csc, t, picture->width, picture->height,
                                        (picture->width + 15) & ~15, (picture->height + 15) & ~15,
                                        1, 1, layout);
        client_side_compose_texture_safe_destroy(&t);
    }
    client_side_compose_render_frame(m_csc);
}

uint32_t GlComposeOwner::pixel(int x, int y)
{
    if (!m_pixelsValid) {
        readBack();
    }
    // Row 0 of the read-back is the canvas's top: the vertex shader maps canvas y straight to
    // framebuffer rows.
    const uint8_t* p = &m_pixels[(static_cast<size_t>(y) * m_width + x) * 4];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

void GlComposeOwner::readBack()
{
    m_pixels.assign(static_cast<size_t>(m_width) * m_height * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, m_pixels.data());
    m_pixelsValid = true;
}

void GlComposeOwner::onUpload(client_side_compose_texture* texture)
{
    static_cast<GlComposeOwner*>(texture->csc->user_data)->upload(texture);
}

void GlComposeOwner::onPurge(client_side_compose_texture* texture)
{
    static_cast<GlComposeOwner*>(texture->csc->user_data)->purge(texture);
}

void GlComposeOwner::onRender(client_side_compose*, void* user)
{
    static_cast<GlComposeOwner*>(user)->render();
}

void GlComposeOwner::onBackchannel(void* user, const uint8_t* bytes, int length)
{
    static_cast<GlComposeOwner*>(user)->m_messages.emplace_back(bytes, bytes + length);
}

void GlComposeOwner::upload(client_side_compose_texture* texture)
{
    const videosurface* s = texture->surface;
    const int pw = (s->width + 15) & ~15;
    const int ph = (s->height + 15) & ~15;
    if (s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
        texture->native_texture_0 =
            planeTexture(pw, ph, GL_LUMINANCE, s->width, s->height, s->stride_y, s->y);
        texture->native_texture_1 = planeTexture(pw / 2, ph / 2, GL_LUMINANCE, (s->width + 1) / 2,
                                                 (s->height + 1) / 2, s->stride_uv, s->u);
        texture->native_texture_2 = planeTexture(pw / 2, ph / 2, GL_LUMINANCE, (s->width + 1) / 2,
                                                 (s->height + 1) / 2, s->stride_uv, s->v);
        texture->type = CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420;
        texture->memory_bytes = static_cast<uint32_t>(pw * ph * 3 / 2);
        m_liveTextures += 3;
    } else if (s->fmt == VIDEOSURFACE_PIXEL_FORMAT_RGB32) {
        texture->native_texture_0 =
            planeTexture(pw, ph, GL_BGRA, s->width, s->height, s->stride_rgb / 4, s->rgb32);
        texture->type = CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_RGBA;
        texture->memory_bytes = static_cast<uint32_t>(pw * ph * 4);
        m_liveTextures += 1;
    } else {
        return; // stays surface only: the upload failed
    }
    texture->padded_width = texture->texture_width = pw;
    texture->padded_height = texture->texture_height = ph;
}

void GlComposeOwner::purge(client_side_compose_texture* texture)
{
    GLuint names[3] = {texture->native_texture_0, texture->native_texture_1,
                       texture->native_texture_2};
    for (GLuint n : names) {
        if (n) {
            glDeleteTextures(1, &n);
            m_liveTextures--;
        }
    }
    texture->native_texture_0 = texture->native_texture_1 = texture->native_texture_2 = 0;
    texture->memory_bytes = 0;
    texture->type = CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY;
}

void GlComposeOwner::drawTexture(client_side_compose_texture* texture, const float* dest,
                                 const float* tex, float alpha)
{
    State* s = m_state;
    const bool yuv = texture->type == CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420;
    const Program& p = yuv ? s->yuv : s->rgba;
    s->gl.useProgram(p.id);
    s->gl.uniform2f(p.canvas, static_cast<float>(m_width), static_cast<float>(m_height));
    s->gl.uniform1f(p.alpha, alpha);
    GLuint names[3] = {texture->native_texture_0, texture->native_texture_1,
                       texture->native_texture_2};
    for (int i = 0; i < (yuv ? 3 : 1); ++i) {
        s->gl.activeTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, names[i]);
    }
    s->gl.activeTexture(GL_TEXTURE0);
    // dest and tex: left, right, top, bottom.
    const float positions[8] = {dest[0], dest[2], dest[1], dest[2],
                                dest[0], dest[3], dest[1], dest[3]};
    const float coords[8] = {tex[0], tex[2], tex[1], tex[2], tex[0], tex[3], tex[1], tex[3]};
    s->gl.vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
    s->gl.vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, coords);
    s->gl.enableVertexAttribArray(0);
    s->gl.enableVertexAttribArray(1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void GlComposeOwner::drawObject(client_side_compose_object* object)
{
    zv_media_assertf(object->type == CLIENT_SIDE_COMPOSE_OBJECT_TYPE_PANE,
                     "csc unknown object type %d\n", object->type);
    client_side_compose_surface* slot = object->surface_index < CLIENT_SIDE_COMPOSE_MAX_SURFACES
                                            ? &m_csc->surfaces[object->surface_index]
                                            : nullptr;
    if (!slot || !client_side_compose_texture_check_valid_for_use(slot->texture, 0)) {
        return;
    }
    csc_pane_texture_parameters p;
    client_side_compose_get_pane_parameters(m_csc, object, &p, slot->padded_width,
                                            slot->padded_height, slot->padded_width,
                                            slot->padded_height);
    const float dest[4] = {p.dest_left, p.dest_right, p.dest_top, p.dest_bottom};
    const float tex[4] = {p.tex_left, p.tex_right, p.tex_top, p.tex_bottom};
    const float alpha = object->current.alpha * object->fade;
    drawTexture(slot->texture, dest, tex, alpha);
    if (object->current.border > 0.5f) {
        drawBorder(object, slot, alpha);
    }
}

void GlComposeOwner::drawBorder(client_side_compose_object* object,
                                client_side_compose_surface* slot, float alpha)
{
    State* s = m_state;
    // The ratio-2 drawing on displays denser than 1.5.
    client_side_compose_texture* t = m_csc->border_textures[m_csc->device_pixel_ratio > 1.5f];
    if (!client_side_compose_texture_check_valid_for_use(
            t, CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_RGBA)) {
        return;
    }
    csc_pane_with_border_texture_parameters b;
    client_side_compose_get_pane_with_border_parameters(m_csc, object, &b, slot->padded_width,
                                                        slot->padded_height, slot->padded_width,
                                                        slot->padded_height, 32, 4, 2, 1, 3, 8);
    float positions[CSC_BORDER_STRIP_LENGTH * 2];
    float coords[CSC_BORDER_STRIP_LENGTH * 2];
    // The border texture is 32 of its own units wide, drawn from its top-left texel.
    const float su = static_cast<float>(t->width) / t->texture_width;
    const float sv = static_cast<float>(t->height) / t->texture_height;
    for (int i = 0; i < CSC_BORDER_STRIP_LENGTH; ++i) {
        positions[2 * i] = b.grid_x[b.strip[i][0]];
        positions[2 * i + 1] = b.grid_y[b.strip[i][1]];
        coords[2 * i] = b.border_u[b.strip[i][0]] * su;
        coords[2 * i + 1] = b.border_v[b.strip[i][1]] * sv;
    }
    s->gl.useProgram(s->border.id);
    s->gl.uniform2f(s->border.canvas, static_cast<float>(m_width), static_cast<float>(m_height));
    s->gl.uniform1f(s->border.alpha, alpha);
    s->gl.activeTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t->native_texture_0);
    s->gl.vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
    s->gl.vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, coords);
    s->gl.enableVertexAttribArray(0);
    s->gl.enableVertexAttribArray(1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, CSC_BORDER_STRIP_LENGTH);
}

void GlComposeOwner::drawPicture(float r, float g, float b, client_side_compose_texture* texture)
{
    m_pixelsValid = false;
    m_state->gl.bindFramebuffer(GL_FRAMEBUFFER, m_state->framebuffer);
    glViewport(0, 0, m_width, m_height);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (texture && client_side_compose_texture_check_valid_for_use(texture, 0)) {
        const float dest[4] = {0, float(m_width), 0, float(m_height)};
        const float tex[4] = {0, float(texture->width) / texture->texture_width, 0,
                              float(texture->height) / texture->texture_height};
        drawTexture(texture, dest, tex, 1.0f);
    }
    glFinish();
}

void GlComposeOwner::render()
{
    m_pixelsValid = false;
    State* s = m_state;
    s->gl.bindFramebuffer(GL_FRAMEBUFFER, s->framebuffer);
    glViewport(0, 0, m_width, m_height);
    uint32_t word = 0;
    std::memcpy(&word, &m_csc->background_r, 3);
    glClearColor((word & 0xff) / 255.0f, ((word >> 8) & 0xff) / 255.0f,
                 ((word >> 16) & 0xff) / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (m_csc->main_video_enabled) {
        for (int layer = 0; layer < CLIENT_SIDE_COMPOSE_NUM_LAYERS; ++layer) {
            for (client_side_compose_object* o = m_csc->layers[layer]; o; o = o->next) {
                if (o->flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_VISIBLE) {
                    drawObject(o);
                }
            }
        }
    }
    for (int i = 0; i < CLIENT_SIDE_COMPOSE_MAX_OVERLAYS; ++i) {
        client_side_compose_texture* t = m_csc->overlay_textures[i];
        if (!t || m_csc->overlay_hidden[i] ||
            !client_side_compose_texture_check_valid_for_use(
                t, CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_RGBA)) {
            continue;
        }
        const float dest[4] = {float(m_csc->overlay_x[i][0]), float(m_csc->overlay_x[i][1]),
                               float(m_csc->overlay_y[i][0]), float(m_csc->overlay_y[i][1])};
        const float tex[4] = {0, float(t->width) / t->texture_width, 0,
                              float(t->height) / t->texture_height};
        drawTexture(t, dest, tex, 1.0f);
    }
    client_side_compose_self_video* self = m_csc->self_video;
    if (self->enabled && self->running) {
        client_side_compose_self_video_check(self, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
        client_side_compose_texture* t = self->texture;
        if (t && self->visibility > 0 && client_side_compose_texture_check_valid_for_use(t, 0)) {
            const float f = static_cast<float>(self->frame_width);
            const float dest[4] = {self->rect[0] + f, self->rect[1] - f, self->rect[2] + f,
                                   self->rect[3] - f};
            const float tex[4] = {0, float(t->width) / t->texture_width, 0,
                                  float(t->height) / t->texture_height};
            drawTexture(t, dest, tex, self->visibility * self->brightness);
        }
    }
    glFinish();
}

} // namespace zvtest
// Mesa's driver and its LLVM back end keep allocations for the life of the process once a
// context has existed; they are not the compositor's leaks. Nor is what D-Bus keeps for a Qt
// application on an X server.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\nleak:libLLVM\nleak:libGLX_mesa.so\nleak:libdbus-1.so\n";
}
