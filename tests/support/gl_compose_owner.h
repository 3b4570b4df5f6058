// An OpenGL owner of a client-side compositor for tests: GLX on the X server named by DISPLAY
// (Mesa's software renderer under Xvfb), a framebuffer object of the canvas size, uploads of
// planar YUV 4:2:0 pictures as three textures (type 7) and of RGB32 images as one RGBA texture
// (type 6), purges, and a render callback that draws the background, the pane layers (with
// their borders), the overlays and the self view from the compositor's records with its render
// parameters. Tests read the drawn pixels back.
//
// How to use: XvfbDisplay x; x.start(); GlComposeOwner owner; if (!owner.start(640, 360, true))
// GTEST_SKIP() << owner.why(); owner.frame(picture, layout, 3000); owner.pixel(x, y) ...
// Everything runs on the thread that called start.
#pragma once

#include "media/video/client_side_compose/client_side_compose.h"

#include <cstdint>
#include <string>
#include <vector>

struct videosurface;

namespace zvtest {

class GlComposeOwner
{
public:
    GlComposeOwner();
    ~GlComposeOwner();
    GlComposeOwner(const GlComposeOwner&) = delete;
    GlComposeOwner& operator=(const GlComposeOwner&) = delete;

    // Opens the display, makes the context and the framebuffer, creates the running compositor.
    bool start(int width, int height, bool client_side_allowed);
    const std::string& why() const { return m_why; }
    // GL_RENDERER of the context.
    std::string renderer() const;
    client_side_compose* compositor() const { return m_csc; }

    // A new canvas size (the window was resized): the next frames are drawn at width x height.
    void resize(int width, int height);
    // One displayed frame in the owner's calling order: canvas, step, the picture (may be null)
    // with its layout, render.
    void frame(videosurface* picture, layout_info* layout, int ticks);
    // The canvas pixel at (x, y) from the top left, as 0xRRGGBB.
    uint32_t pixel(int x, int y);
    // Back-channel messages the compositor sent so far (the caller may clear them).
    std::vector<std::vector<uint8_t>>& messages() { return m_messages; }
    // For a compositor the owner does not make itself (a display object's): upload and purge its
    // textures, and draw one frame of a background and a picture fitted to the canvas.
    void uploadTexture(client_side_compose_texture* texture) { upload(texture); }
    void purgeTexture(client_side_compose_texture* texture) { purge(texture); }
    void drawPicture(float r, float g, float b, client_side_compose_texture* texture);
    // Textures the owner holds on the GPU now.
    int liveTextures() const { return m_liveTextures; }

private:
    static void onUpload(client_side_compose_texture* texture);
    static void onPurge(client_side_compose_texture* texture);
    static void onRender(client_side_compose* csc, void* user);
    static void onBackchannel(void* user, const uint8_t* bytes, int length);
    void upload(client_side_compose_texture* texture);
    void purge(client_side_compose_texture* texture);
    void render();
    void drawTexture(client_side_compose_texture* texture, const float* dest, const float* tex,
                     float alpha);
    void drawObject(client_side_compose_object* object);
    void drawBorder(client_side_compose_object* object, client_side_compose_surface* slot,
                    float alpha);
    void readBack();

    struct State;
    State* m_state = nullptr;
    client_side_compose* m_csc = nullptr;
    int m_width = 0;
    int m_height = 0;
    int m_liveTextures = 0;
    bool m_pixelsValid = false;
    std::vector<uint8_t> m_pixels;
    std::vector<std::vector<uint8_t>> m_messages;
    std::string m_why;
};

} // namespace zvtest
