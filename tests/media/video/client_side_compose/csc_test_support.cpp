#include "tests/media/video/client_side_compose/csc_test_support.h"

#include "media/media_common/zv_media_util/zv_media_util.h"
#include "tests/fakes/fake_video_neighbours.h"

#include <cstring>

namespace csctest {

namespace {

uint64_t g_now_us = 0;

unsigned long long fakeMicroseconds()
{
    return g_now_us;
}

Recorder* recorderOf(client_side_compose* csc)
{
    return static_cast<Recorder*>(csc->user_data);
}

void onInit(client_side_compose*, void* user)
{
    static_cast<Recorder*>(user)->inits++;
}

void onDestroy(client_side_compose*, void* user)
{
    static_cast<Recorder*>(user)->destroys++;
}

void onRender(client_side_compose*, void* user)
{
    static_cast<Recorder*>(user)->renders++;
}

void onUpload(client_side_compose_texture* t)
{
    Recorder* r = recorderOf(t->csc);
    r->uploads++;
    if (!r->fail_uploads) {
        t->type = r->upload_type;
        t->native_texture_0 = 1;
    }
}

void onPurge(client_side_compose_texture* t)
{
    recorderOf(t->csc)->purges++;
    t->native_texture_0 = 0;
    t->type = CLIENT_SIDE_COMPOSE_TEXTURE_TYPE_SURFACE_ONLY;
}

void onBackchannel(void* user, const uint8_t* bytes, int length)
{
    static_cast<Recorder*>(user)->messages.emplace_back(bytes, bytes + length);
}

void onFeedback(void* user, int type, const uint8_t*, int)
{
    static_cast<Recorder*>(user)->feedback.push_back(type);
}

} // namespace

FakeClock::FakeClock(uint64_t start_ms)
{
    g_now_us = start_ms * 1000;
    zv_set_microsecond_clock_fn(fakeMicroseconds);
}

FakeClock::~FakeClock()
{
    zv_set_microsecond_clock_fn(nullptr);
}

void FakeClock::setMs(uint64_t ms)
{
    g_now_us = ms * 1000;
}

void FakeClock::advanceMs(uint64_t ms)
{
    g_now_us += ms * 1000;
}

uint64_t FakeClock::ms() const
{
    return g_now_us / 1000;
}

std::vector<std::vector<uint8_t>> Recorder::messagesOfKind(uint8_t kind) const
{
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : messages) {
        if (m.size() > 8 && m[8] == kind) {
            out.push_back(m);
        }
    }
    return out;
}

client_side_compose* makeCompositor(Recorder* recorder, bool client_side_allowed, bool backchannel)
{
    client_side_compose* csc = client_side_compose_create(
        onInit, onDestroy, onRender, onUpload, onPurge, backchannel ? onBackchannel : nullptr,
        onFeedback, recorder, client_side_allowed);
    client_side_compose_reset(csc, true, true);
    client_side_compose_set_running(csc, true);
    return csc;
}

videosurface* solidPicture(int width, int height, uint8_t y, uint8_t u, uint8_t v)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
    for (int r = 0; r < height; ++r) {
        std::memset(s->y + r * s->stride_y, y, static_cast<size_t>(width));
    }
    for (int r = 0; r < (height + 1) / 2; ++r) {
        std::memset(s->u + r * s->stride_uv, u, static_cast<size_t>((width + 1) / 2));
        std::memset(s->v + r * s->stride_uv, v, static_cast<size_t>((width + 1) / 2));
    }
    s->metadata.par.num = 1;
    s->metadata.par.den = 1;
    return s;
}

client_side_compose_texture* pictureTexture(client_side_compose* csc, int width, int height)
{
    videosurface* s = solidPicture(width, height, 0x80, 0x80, 0x80);
    client_side_compose_texture* t =
        client_side_compose_texture_create(csc, s, true, false, false, 0);
    videosurface_destroy(s);
    return t;
}

client_side_compose_texture* feed(client_side_compose* csc, int width, int height,
                                  layout_info* layout)
{
    client_side_compose_texture* t = pictureTexture(csc, width, height);
    client_side_compose_texture_check_valid_for_use(t, 0);
    client_side_compose_new_surface(csc, t, width, height, (width + 15) & ~15, (height + 15) & ~15,
                                    1, 1, layout);
    client_side_compose_texture* kept = t;
    client_side_compose_texture_safe_destroy(&t);
    return kept; // for identity checks only: the compositor may hold the last reference
}

layout_pane pane(uint32_t uid, int x, int y, int w, int h, uint32_t flags)
{
    layout_pane p{};
    p.uid = uid;
    p.x = static_cast<uint16_t>(x);
    p.y = static_cast<uint16_t>(y);
    p.width = static_cast<uint16_t>(w);
    p.height = static_cast<uint16_t>(h);
    p.flags = flags;
    return p;
}

layout_info* clientSideLayout(const std::vector<layout_pane>& panes, int width, int height,
                              uint8_t flags)
{
    layout_info* l =
        fakevideo::makeLayout(panes, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    l->flags = flags;
    layout_info_set_hash(l, true);
    return l;
}

client_side_compose_object* objectWithUid(client_side_compose* csc, uint32_t uid)
{
    for (auto& o : csc->objects) {
        if (!(o.flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_FREE) &&
            (o.flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_HAS_UID) && o.uid == uid) {
            return &o;
        }
    }
    return nullptr;
}

int objectsInUse(const client_side_compose* csc)
{
    int n = 0;
    for (const auto& o : csc->objects) {
        n += !(o.flags & CLIENT_SIDE_COMPOSE_OBJECT_FLAG_FREE);
    }
    return n;
}

void settle(client_side_compose* csc)
{
    for (int i = 0; i < 30; ++i) {
        client_side_compose_step(csc, 3000);
    }
}

} // namespace csctest
