#include "tests/fakes/fake_video_neighbours.h"

#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/video/videosurface/videosurface.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

} // namespace

namespace fakevideo {

layout_info* makeLayout(const std::vector<layout_pane>& panes, uint16_t width, uint16_t height)
{
    layout_info* l = layout_info_create(static_cast<int>(panes.size()));
    l->num_panes = static_cast<uint8_t>(panes.size());
    l->width = width;
    l->height = height;
    for (size_t i = 0; i < panes.size(); ++i) {
        l->panes[i] = panes[i];
    }
    layout_info_set_hash(l, true);
    return l;
}

int liveLayouts()
{
    return layout_info_periodic_stuff();
}

// Containers are the media runtime's own; only their contents are made up here.
zv_media_control_container* makeContainer(const std::vector<uint32_t>& uids)
{
    zv_media_control_container* c = zv_media_control_container_create(nullptr, "fake", 2048);
    for (uint32_t uid : uids) {
        zv_media_control_container_append(c, ZV_MEDIA_CONTROL_PANE_SERVER_NAME, 0, uid, nullptr);
    }
    return c;
}

namespace {

void collectUid(void* user, const zv_media_control_header* h)
{
    static_cast<std::vector<uint32_t>*>(user)->push_back(zv_media_control_header_uid(h));
}

} // namespace

std::vector<uint32_t> containerUids(const zv_media_control_container* c)
{
    std::vector<uint32_t> uids;
    zv_media_control_container_iterate(const_cast<zv_media_control_container*>(c), &uids,
                                       collectUid);
    return uids;
}

int containerReferences(const zv_media_control_container* c)
{
    return c->reference_count;
}

// Each live container holds blocks of the default media block allocator.
int liveContainers()
{
    return media_block_allocator_get_outstanding_allocations(
        zv_media_get_default_block_allocator());
}

} // namespace fakevideo

// ---------------------------------------------------------------------------------------------
// Debug display

namespace {

std::atomic<int> s_display_creates{0};
std::atomic<int> s_display_draws{0};
std::atomic<int> s_display_last_size{0};
// Any non-null address stands for the display.
char s_fake_display;

} // namespace

namespace fakevideo {

int displayCreates()
{
    return s_display_creates.load();
}

int displayDraws()
{
    return s_display_draws.load();
}

int lastDisplayDrawSize()
{
    return s_display_last_size.load();
}

void* displayCreate(const char*)
{
    s_display_creates.fetch_add(1);
    return &s_fake_display;
}

void displayDraw(void* window, videosurface* s)
{
    if (window == nullptr || s == nullptr) {
        return;
    }
    s_display_last_size.store(s->width * 65536 + s->height);
    s_display_draws.fetch_add(1);
}

} // namespace fakevideo
