#include "tests/fakes/fake_video_neighbours.h"

#include "media/media_common/include/zv_media_control.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

struct zv_media_control_container
{
    std::atomic<int> references;
    std::vector<uint32_t> uids;
};

namespace {

std::atomic<int> s_live_layouts{0};
std::atomic<int> s_layout_inits{0};
std::atomic<int> s_live_containers{0};

uint32_t fakeLayoutMarker(const layout_info* l)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(l) + 8) ^ 0xdeadbeefu;
}

} // namespace

namespace fakevideo {

layout_info* makeLayout(const std::vector<layout_pane>& panes, uint16_t width, uint16_t height)
{
    size_t size = sizeof(layout_info) + panes.size() * sizeof(layout_pane);
    layout_info* l = static_cast<layout_info*>(std::calloc(1, size));
    l->reference_count = 1;
    l->marker = fakeLayoutMarker(l);
    l->max_panes = static_cast<uint8_t>(panes.size());
    l->num_panes = static_cast<uint8_t>(panes.size());
    l->width = width;
    l->height = height;
    for (size_t i = 0; i < panes.size(); ++i) {
        l->panes[i] = panes[i];
    }
    s_live_layouts.fetch_add(1);
    return l;
}

int liveLayouts()
{
    return s_live_layouts.load();
}

int layoutInitCalls()
{
    return s_layout_inits.load();
}

zv_media_control_container* makeContainer(const std::vector<uint32_t>& uids)
{
    zv_media_control_container* c = new zv_media_control_container();
    c->references = 1;
    c->uids = uids;
    s_live_containers.fetch_add(1);
    return c;
}

std::vector<uint32_t> containerUids(const zv_media_control_container* c)
{
    return c->uids;
}

int containerReferences(const zv_media_control_container* c)
{
    return c->references.load();
}

int liveContainers()
{
    return s_live_containers.load();
}

} // namespace fakevideo

__attribute__((weak)) void layout_init(MemoryAllocator*)
{
    s_layout_inits.fetch_add(1);
}

__attribute__((weak)) void layout_info_periodic_stuff() {}

__attribute__((weak)) layout_info* layout_info_reference(layout_info* l)
{
    if (l == nullptr) {
        return nullptr;
    }
    if (l->marker != fakeLayoutMarker(l) ||
        __atomic_fetch_add(&l->reference_count, 1, __ATOMIC_ACQ_REL) <= 0) {
        std::abort();
    }
    return l;
}

__attribute__((weak)) void layout_info_destroy(layout_info* l)
{
    if (l->marker != fakeLayoutMarker(l)) {
        std::abort();
    }
    int prev = __atomic_fetch_sub(&l->reference_count, 1, __ATOMIC_ACQ_REL);
    if (prev <= 0) {
        std::abort();
    }
    if (prev == 1) {
        l->marker = 0xdeadbeefu;
        std::free(l);
        s_live_layouts.fetch_sub(1);
    }
}

__attribute__((weak)) zv_media_control_container*
zv_media_control_container_reference(zv_media_control_container* c)
{
    if (c != nullptr) {
        c->references.fetch_add(1);
    }
    return c;
}

__attribute__((weak)) void zv_media_control_container_destroy(zv_media_control_container* c)
{
    if (c != nullptr && c->references.fetch_sub(1) == 1) {
        delete c;
        s_live_containers.fetch_sub(1);
    }
}

__attribute__((weak)) zv_media_control_container*
zv_media_control_container_filter(zv_media_control_container* c, uint32_t uid)
{
    if (c == nullptr) {
        return nullptr;
    }
    std::vector<uint32_t> kept;
    for (uint32_t u : c->uids) {
        if (u == uid) {
            kept.push_back(u);
        }
    }
    return fakevideo::makeContainer(kept);
}
