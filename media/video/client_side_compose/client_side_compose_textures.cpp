// Textures of the client-side compositor: a surface, and GPU objects made by the owner.
#include "media/video/client_side_compose/client_side_compose_textures.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/client_side_compose/client_side_compose.h"
#include "media/video/videosurface/videosurface.h"

#include <cstring>

namespace {

void copySurfaceGeometry(client_side_compose_texture* t, const videosurface* s)
{
    t->width = s->width;
    t->height = s->height;
    t->aspect_num = static_cast<int32_t>(s->metadata.par.num);
    t->aspect_den = static_cast<int32_t>(s->metadata.par.den);
}

} // namespace

client_side_compose_texture* client_side_compose_texture_create(client_side_compose* csc,
                                                                videosurface* surface,
                                                                bool is_video, bool flag2,
                                                                bool pad_edges, float scale)
{
    zv_media_assertf(csc != nullptr, "csc");
    if (!surface) {
        return nullptr;
    }
    auto* t = static_cast<client_side_compose_texture*>(
        zv_malloc(sizeof(client_side_compose_texture), "csc texture"));
    if (!t) {
        return nullptr;
    }
    std::memset(t, 0, sizeof *t);
    zv_media_marker_init(&t->marker);
    t->surface = videosurface_reference(surface);
    copySurfaceGeometry(t, surface);
    t->dirty = 1;
    t->type = CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY;
    t->is_video = is_video;
    t->flag2 = flag2;
    t->pad_edges = pad_edges;
    t->csc = csc;
    t->scale = scale;
    t->reference_count = 1;
    return t;
}

client_side_compose_texture*
client_side_compose_texture_reference(client_side_compose_texture* texture)
{
    if (!texture) {
        return nullptr;
    }
    int32_t prev = __atomic_fetch_add(&texture->reference_count, 1, __ATOMIC_ACQ_REL);
    zv_media_assertf(prev > 0, "prev>0");
    return texture;
}

void client_side_compose_texture_destroy(client_side_compose_texture* texture)
{
    zv_media_assertf(texture != nullptr, "texture");
    int32_t prev = __atomic_fetch_sub(&texture->reference_count, 1, __ATOMIC_ACQ_REL);
    zv_media_assertf(prev > 0, "prev>0");
    if (prev != 1) {
        return;
    }
    client_side_compose_texture_purge(texture);
    zv_media_marker_destroy(&texture->marker, "client_side_compose_texture");
    videosurface_destroy(texture->surface);
    zv_free(texture);
}

void client_side_compose_texture_safe_destroy(client_side_compose_texture** texture)
{
    zv_media_assertf(texture != nullptr, "texture");
    if (*texture) {
        client_side_compose_texture_destroy(*texture);
        *texture = nullptr;
    }
}

void client_side_compose_texture_purge(client_side_compose_texture* texture)
{
    if (!texture || texture->type == CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY) {
        return;
    }
    zv_media_marker_check(&texture->marker, "client_side_compose_texture");
    zv_media_assertf(texture->csc->texture_purge_callback != nullptr,
                     "texture->csc->texture_purge_callback");
    texture->csc->texture_purge_callback(texture);
}

bool client_side_compose_texture_check_valid_for_use(client_side_compose_texture* texture,
                                                     int wanted_type)
{
    if (!texture) {
        return false;
    }
    zv_media_marker_check(&texture->marker, "client_side_compose_texture");
    if (texture->dirty) {
        // A stale upload of the previous surface goes first.
        client_side_compose_texture_purge(texture);
    }
    if (texture->type == CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY) {
        zv_media_assertf(texture->csc->texture_upload_callback != nullptr,
                         "texture->csc->texture_upload_callback");
        texture->csc->texture_upload_callback(texture);
        if (texture->type != CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY) {
            texture->dirty = 0;
        }
    }
    if (wanted_type == 0) {
        return texture->type != CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY;
    }
    return texture->type == wanted_type;
}

void client_side_compose_texture_replace_surface(client_side_compose_texture* texture,
                                                 videosurface* surface, float scale)
{
    zv_media_assertf(texture != nullptr, "texture");
    zv_media_assertf(surface != nullptr, "surf");
    zv_media_marker_check(&texture->marker, "client_side_compose_texture");
    videosurface* old = texture->surface;
    texture->surface = videosurface_reference(surface);
    videosurface_destroy(old);
    copySurfaceGeometry(texture, surface);
    texture->dirty = 1;
    texture->scale = scale;
}

void client_side_compose_texture_displayed_size(const client_side_compose_texture* texture,
                                                int* width, int* height)
{
    float s = texture->scale > 0 ? texture->scale : 1.0f;
    *width = static_cast<int>(static_cast<float>(texture->width) / s);
    *height = static_cast<int>(static_cast<float>(texture->height) / s);
}
