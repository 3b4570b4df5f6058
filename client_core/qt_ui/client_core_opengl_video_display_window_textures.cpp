// The display's textures: the compose layer's upload and purge callbacks, planes made into
// one-channel textures padded to block multiples (so filtering never reads undefined texels),
// and Qt images made into surfaces for the window's setters.
#include "client_core/qt_ui/client_core_opengl_video_display_window.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/misc/zv_display_debug.h"
#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/videosurface/videosurface.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ClientCore {
namespace QtUi {

namespace {

int roundUp(int value, int round)
{
    return (value + round - 1) / round * round;
}

// dst: rows of w bytes, dstStep apart, from the visible part of src. Beyond each visible row's
// visibleWidth bytes, and in the rows from visibleRows on, the bytes are fill, or with extend
// the row's last visible byte and the last visible row.
void copy_block_bottom_right(unsigned char* dst, int dstStep, const unsigned char* src, int srcStep,
                             int visibleWidth, int visibleRows, int w, int rows, bool extend,
                             unsigned char fill)
{
    zv_media_assertf(!(w & 7), "!(w&7)");
    const int wo = std::min(visibleWidth, w);
    const int ho = std::min(visibleRows, rows);
    zv_media_assertf(wo > 0, "wo>0");
    zv_media_assertf(ho > 0, "ho>0");
    zv_media_assertf(dst != nullptr, "dst");
    zv_media_assertf(src != nullptr, "src");
    for (int r = 0; r < rows; r++) {
        unsigned char* out = dst + r * dstStep;
        if (r < ho) {
            const unsigned char* in = src + r * srcStep;
            memcpy(out, in, size_t(wo));
            memset(out + wo, extend ? in[wo - 1] : fill, size_t(w - wo));
        } else if (extend) {
            memcpy(out, dst + (ho - 1) * dstStep, size_t(w));
        } else {
            memset(out, fill, size_t(w));
        }
    }
}

void copy_block_pad_bottom_right(unsigned char* dst, int dstStep, const unsigned char* src,
                                 int srcStep, int visibleWidth, int visibleRows, int w, int rows,
                                 unsigned char fill)
{
    copy_block_bottom_right(dst, dstStep, src, srcStep, visibleWidth, visibleRows, w, rows, false,
                            fill);
}

void copy_block_extend_bottom_right(unsigned char* dst, int dstStep, const unsigned char* src,
                                    int srcStep, int visibleWidth, int visibleRows, int w, int rows)
{
    copy_block_bottom_right(dst, dstStep, src, srcStep, visibleWidth, visibleRows, w, rows, true,
                            0);
}

// The window whose compose instance holds the texture.
VideoDisplayWindow* textureWindow(client_side_compose_texture* texture)
{
    zv_media_assertf(texture != nullptr, "texture");
    zv_media_assertf(texture->csc != nullptr, "csc");
    zv_media_assertf(texture->csc->user_data != nullptr, "disp");
    return static_cast<VideoDisplayWindow*>(texture->csc->user_data);
}

} // namespace

void VideoDisplayWindow::cscTextureUploadCallback(client_side_compose_texture* texture)
{
    textureWindow(texture)->upload_texture(texture);
}

void VideoDisplayWindow::cscTexturePurgeCallback(client_side_compose_texture* texture)
{
    textureWindow(texture)->purge_texture(texture);
}

bool VideoDisplayWindow::makeContextCurrent()
{
    QOpenGLContext* own = context();
    if (!own)
        return false;
    if (QOpenGLContext::currentContext() != own)
        makeCurrent();
    return QOpenGLContext::currentContext() == own;
}

unsigned int VideoDisplayWindow::create_texture(int width, int height, int round, bool pad,
                                                unsigned char fill, unsigned char* src, int stride)
{
    zv_media_assertf(src != nullptr, "src");
    zv_media_assertf(round == 16 || round == 8, "(16==round)||(8==round)");
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (!current || width <= 0 || height <= 0)
        return 0;
    QOpenGLFunctions* f = current->functions();
    const int E = roundUp(width, round);
    const int F = roundUp(height, round);
    // Errors left by earlier work are not this texture's: log them and go on.
    for (GLenum error; (error = f->glGetError()) != GL_NO_ERROR;)
        printf("gl: error %d before texture\n", int(error));

    GLuint name = 0;
    f->glGenTextures(1, &name);
    f->glBindTexture(GL_TEXTURE_2D, name);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, stride);
    if (F == height && stride >= E) {
        // The plane's rows cover the whole allocation: one upload (the right block below
        // replaces what lies beyond the visible width).
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, E, F, 0, GL_RED, GL_UNSIGNED_BYTE, src);
    } else {
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, E, F, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, src);
    }

    std::vector<unsigned char> scratch(size_t(round) * size_t(std::max(E, F)));
    const int rightX = width / round * round;
    const int bottomY = height / round * round;
    // Right block: the columns of the last partial block, in the rows of whole blocks.
    if (rightX < E && bottomY > 0) {
        const int blockWidth = E - rightX;
        if (pad)
            copy_block_pad_bottom_right(scratch.data(), blockWidth, src + rightX, stride,
                                        width - rightX, bottomY, blockWidth, bottomY, fill);
        else
            copy_block_extend_bottom_right(scratch.data(), blockWidth, src + rightX, stride,
                                           width - rightX, bottomY, blockWidth, bottomY);
        f->glPixelStorei(GL_UNPACK_ROW_LENGTH, blockWidth);
        f->glTexSubImage2D(GL_TEXTURE_2D, 0, rightX, 0, blockWidth, bottomY, GL_RED,
                           GL_UNSIGNED_BYTE, scratch.data());
    }
    // Bottom block: every column of the rows of the last partial block.
    if (bottomY < F) {
        const int rows = F - bottomY;
        const unsigned char* from = src + size_t(bottomY) * size_t(stride);
        if (pad)
            copy_block_pad_bottom_right(scratch.data(), E, from, stride, width, height - bottomY, E,
                                        rows, fill);
        else
            copy_block_extend_bottom_right(scratch.data(), E, from, stride, width, height - bottomY,
                                           E, rows);
        f->glPixelStorei(GL_UNPACK_ROW_LENGTH, E);
        f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, bottomY, E, rows, GL_RED, GL_UNSIGNED_BYTE,
                           scratch.data());
    }
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // A texture the driver could not make is not used: the frame goes on without it.
    bool failed = false;
    for (GLenum error; (error = f->glGetError()) != GL_NO_ERROR; failed = true)
        printf("gl: error %d making a %dx%d texture\n", int(error), E, F);
    if (failed) {
        f->glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

void VideoDisplayWindow::update_texture(client_side_compose_texture* texture, unsigned int name0,
                                        unsigned int name1, unsigned int name2, int type,
                                        unsigned int bytes, int width, int height,
                                        int allocatedWidth, int allocatedHeight,
                                        int allocatedWidth2, int allocatedHeight2)
{
    checkMarker();
    zv_media_assertf(texture->type == CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY,
                     "CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY==texture->type");
    zv_media_assertf(!texture->native_texture_0, "!texture->native_texture_0");
    zv_media_assertf(!texture->native_texture_1, "!texture->native_texture_1");
    zv_media_assertf(!texture->native_texture_2, "!texture->native_texture_2");
    texture->native_texture_0 = name0;
    texture->native_texture_1 = name1;
    texture->native_texture_2 = name2;
    texture->type = type;
    texture->memory_bytes = bytes;
    texture->width = width;
    texture->height = height;
    texture->texture_width = allocatedWidth;
    texture->texture_height = allocatedHeight;
    texture->padded_width = allocatedWidth2;
    texture->padded_height = allocatedHeight2;
    QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
    if (type == CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420) {
        zv_media_assertf(f->glIsTexture(name0) && f->glIsTexture(name1) && f->glIsTexture(name2),
                         "glIsTexture");
    } else if (type == CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_RGBA) {
        zv_media_assertf(f->glIsTexture(name0) && !name1 && !name2, "glIsTexture");
    } else {
        printf("unknown texture type %d\n", type);
    }
    update_display_stats(ZV_DISPLAY_DEBUG_EVENT_TEXTURE_CREATED, int(bytes), 1, 0);
}

void VideoDisplayWindow::upload_texture(client_side_compose_texture* texture)
{
    videosurface* surf = texture->surface;
    zv_media_assertf(surf != nullptr, "surf");
    if (!makeContextCurrent())
        return;
    videosurface_validate(surf);
    videosurface_sync(surf, VIDEOSURFACE_SYNC_ALL);
    const int w16 = roundUp(surf->width, 16);
    const int h16 = roundUp(surf->height, 16);
    if (texture->is_video) {
        // Video is only asked for in GL mode 1.
        if (m_glMode != 1)
            return;
        zv_media_assertf(surf->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420,
                         "VIDEOSURFACE_PIXEL_FORMAT_YUV420==surf->fmt");
        const bool pad = texture->pad_edges != 0;
        unsigned int names[3] = {
            create_texture(surf->width, surf->height, 16, pad, 51, surf->y, surf->stride_y),
            create_texture(surf->width >> 1, surf->height >> 1, 8, pad, 127, surf->u,
                           surf->stride_uv),
            create_texture(surf->width >> 1, surf->height >> 1, 8, pad, 127, surf->v,
                           surf->stride_uv)};
        if (!names[0] || !names[1] || !names[2]) {
            // The texture stays surface-only and is reported as not valid for use.
            for (unsigned int& name : names)
                if (name)
                    delete_texture(&name);
            return;
        }
        update_texture(
            texture, names[0], names[1], names[2], CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420,
            unsigned((h16 + h16 / 2) * w16), surf->width, surf->height, w16, h16, w16, h16);
        return;
    }
    zv_media_assertf(surf->fmt == VIDEOSURFACE_PIXEL_FORMAT_RGB32,
                     "VIDEOSURFACE_PIXEL_FORMAT_RGB32==surf->fmt");
    QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
    GLuint name = 0;
    f->glGenTextures(1, &name);
    f->glBindTexture(GL_TEXTURE_2D, name);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, surf->stride_rgb);
    // The surface's memory covers the block-rounded size, extended by create_surface.
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w16, h16, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                    surf->rgb32);
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (!checkGlErrors("image texture")) {
        delete_texture(&name);
        return;
    }
    update_texture(texture, name, 0, 0, CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_RGBA,
                   unsigned(w16 * h16 * 4), surf->width, surf->height, w16, h16, w16, h16);
}

void VideoDisplayWindow::purge_texture(client_side_compose_texture* texture)
{
    checkMarker();
    zv_media_assertf(texture->type != CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY,
                     "CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY!=texture->type");
    unsigned int names[3] = {texture->native_texture_0, texture->native_texture_1,
                             texture->native_texture_2};
    // Without the context the names died with it.
    const bool current = makeContextCurrent();
    if (texture->type == CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420) {
        if (current)
            for (unsigned int& name : names)
                delete_texture(&name);
    } else if (texture->type == CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_RGBA) {
        zv_media_assertf(names[1] == 0, "0==texture_names[1]");
        zv_media_assertf(names[2] == 0, "0==texture_names[2]");
        if (current)
            delete_texture(&names[0]);
    } else {
        printf("unknown texture type %d\n", texture->type);
    }
    update_display_stats(ZV_DISPLAY_DEBUG_EVENT_TEXTURE_RELEASED, int(texture->memory_bytes), 1, 0);
    texture->native_texture_0 = texture->native_texture_1 = texture->native_texture_2 = 0;
    texture->type = CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY;
    texture->memory_bytes = 0;
    texture->texture_width = texture->texture_height = 0;
    texture->padded_width = texture->padded_height = 0;
}

videosurface* VideoDisplayWindow::create_surface(QImage const& image)
{
    if (!videosurface_validate_dimensions(VIDEOSURFACE_PIXEL_FORMAT_RGB32, image.width(),
                                          image.height()))
        return nullptr;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    if (argb.isNull())
        return nullptr;
    videosurface* surf = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, argb.width(),
                                             argb.height(), VIDEOSURFACE_FLAG_ALPHA);
    if (!surf)
        return nullptr;
    zv_media_assertf(videosurface_has_alpha(surf), "videosurface_has_alpha(surf)");
    const int stride = argb.bytesPerLine() / 4;
    const uint32_t* pixels = reinterpret_cast<const uint32_t*>(argb.constBits());
    for (int row = 0; row < argb.height(); row++)
        memcpy(surf->rgb32 + row * surf->stride_rgb, pixels + row * stride,
               size_t(argb.width()) * 4);
    videosurface_extend_right_bottom_16(surf);
    return surf;
}

} // namespace QtUi
} // namespace ClientCore
