// A drawable texture of the client-side compositor: one video surface, turned into GPU objects by
// the compositor owner's upload callback the first time it is about to be drawn and given back
// through its purge callback. The compositor itself never touches the GPU.
//
// 1. t = client_side_compose_texture_create(csc, surface, ...): one reference, type 1 (surface
//    only); the texture holds its own reference on the surface.
// 2. Before drawing: client_side_compose_texture_check_valid_for_use(t, wanted type) uploads when
//    needed (on the thread that holds the owner's GPU context).
// 3. Holders take client_side_compose_texture_reference and give it back with _destroy; the last
//    one purges the GPU objects and releases the surface.
// Only the reference count is atomic; everything else belongs to the owner's thread.
#pragma once

#include <cstdint>

struct videosurface;
struct client_side_compose;

// Only the surface is held, nothing is on the GPU. Every other type is chosen by the uploader.
static const int32_t CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY = 1;
// One RGBA texture.
static const int32_t CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_RGBA = 6;
// Three plane textures of a planar YUV 4:2:0 picture.
static const int32_t CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_OPENGL_YUV420 = 7;

struct client_side_compose_texture
{
    int32_t reference_count; // atomic
    uint32_t marker;
    videosurface* surface; // one reference held
    int32_t type;
    uint8_t is_video; // for the uploader: a video picture (else an interface image)
    uint8_t flag2;    // for the uploader; nothing here reads it
    uint8_t dirty;    // the next check for use purges before it uploads
    uint32_t memory_bytes;
    uint32_t native_texture_0;
    uint32_t native_texture_1;
    uint32_t native_texture_2;
    client_side_compose* csc;
    int32_t width;
    int32_t height;
    int32_t aspect_num;
    int32_t aspect_den;
    int32_t padded_width;
    int32_t padded_height;
    int32_t texture_width;
    int32_t texture_height;
    uint8_t pad_edges; // for the uploader: fill beyond the picture instead of repeating edges
    float scale;       // the image's pixel ratio: displayed size = size / scale (0 counts as 1)
};

// Null for a null surface or when memory runs out. csc must not be null.
client_side_compose_texture* client_side_compose_texture_create(client_side_compose* csc,
                                                                videosurface* surface,
                                                                bool is_video, bool flag2,
                                                                bool pad_edges, float scale);
// Adds one reference; null gives null.
client_side_compose_texture*
client_side_compose_texture_reference(client_side_compose_texture* texture);
// Drops one reference (texture not null); the last purges, releases the surface and frees.
void client_side_compose_texture_destroy(client_side_compose_texture* texture);
// Destroys *texture when not null and clears the pointer.
void client_side_compose_texture_safe_destroy(client_side_compose_texture** texture);
// Gives back the GPU objects; null and surface-only textures are ignored.
void client_side_compose_texture_purge(client_side_compose_texture* texture);
// Uploads when needed; wanted_type 0 accepts any uploaded type, else only that type.
bool client_side_compose_texture_check_valid_for_use(client_side_compose_texture* texture,
                                                     int wanted_type);
// Swaps the surface in place; the GPU copy is refreshed by the next check for use.
void client_side_compose_texture_replace_surface(client_side_compose_texture* texture,
                                                 videosurface* surface, float scale);
// The displayed size: the texture size over its scale (0 counts as 1).
void client_side_compose_texture_displayed_size(const client_side_compose_texture* texture,
                                                int* width, int* height);
