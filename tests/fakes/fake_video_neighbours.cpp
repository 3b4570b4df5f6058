#include "tests/fakes/fake_video_neighbours.h"

#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/jitter_buffer/jitter_buffer.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/video/include/debug_display.h"
#include "media/video/videosurface/videosurface.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

std::atomic<int> s_live_layouts{0};
std::atomic<int> s_layout_inits{0};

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

// ---------------------------------------------------------------------------------------------
// Jitter buffer and debug display

namespace {

std::mutex s_jitter_mutex;
std::deque<fakevideo::JitterDecision> s_jitter_script;
std::vector<fakevideo::JitterPoll> s_jitter_polls;
float s_jitter_min_delay;
float s_jitter_max_delay;

std::atomic<int> s_display_creates{0};
std::atomic<int> s_display_draws{0};
std::atomic<int> s_display_last_size{0};
// Any non-null address stands for the display.
char s_fake_display;

} // namespace

namespace fakevideo {

void scriptJitterBuffer(const std::vector<JitterDecision>& decisions)
{
    std::lock_guard<std::mutex> lock(s_jitter_mutex);
    s_jitter_script.assign(decisions.begin(), decisions.end());
    s_jitter_polls.clear();
}

std::vector<JitterPoll> jitterPolls()
{
    std::lock_guard<std::mutex> lock(s_jitter_mutex);
    return s_jitter_polls;
}

float jitterMinDelay()
{
    return s_jitter_min_delay;
}

float jitterMaxDelay()
{
    return s_jitter_max_delay;
}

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

} // namespace fakevideo

__attribute__((weak)) void jitter_buffer_init(jitter_buffer_t* jb, media_environment* environment,
                                              float nominal_ms, float floor_ms)
{
    std::memset(static_cast<void*>(jb), 0, sizeof(*jb));
    jb->environment = environment;
    jb->nominal = nominal_ms;
    jb->floor = floor_ms;
    jb->max_delay = 1000;
}

__attribute__((weak)) void jitter_buffer_destroy(jitter_buffer_t*) {}

__attribute__((weak)) void jitter_buffer_set_min_delay(jitter_buffer_t* jb, float ms)
{
    jb->min_delay = ms;
    s_jitter_min_delay = ms;
}

__attribute__((weak)) void jitter_buffer_set_max_delay(jitter_buffer_t* jb, float ms)
{
    jb->max_delay = ms;
    s_jitter_max_delay = ms;
}

__attribute__((weak)) void jitter_buffer_poll(jitter_buffer_t* jb, float delay_ms, float elapsed_ms,
                                              float offset_ms, bool follow_delay)
{
    std::lock_guard<std::mutex> lock(s_jitter_mutex);
    s_jitter_polls.push_back({delay_ms, elapsed_ms, offset_ms, follow_delay});
    if (s_jitter_script.empty()) {
        return;
    }
    fakevideo::JitterDecision d = s_jitter_script.front();
    s_jitter_script.pop_front();
    jb->action = d.action;
    jb->repeat_count = d.repeat_count;
    jb->target_size = d.target_ms;
}

__attribute__((weak)) unsigned jitter_buffer_get_report_string(jitter_buffer_t*, char* text,
                                                               unsigned size, bool)
{
    int n = std::snprintf(text, size, "AvgDelay %d\n", 0);
    return n < 0 ? 0 : static_cast<unsigned>(n) < size ? static_cast<unsigned>(n) : size - 1;
}

__attribute__((weak)) unsigned jitter_buffer_get_debug_string(jitter_buffer_t* jb, char* text,
                                                              unsigned size)
{
    int n = std::snprintf(text, size, "VJB: %d->%d->%d BA %d\n", 0, 0, 0,
                          static_cast<int>(jb->bad_periods));
    return n < 0 ? 0 : static_cast<unsigned>(n) < size ? static_cast<unsigned>(n) : size - 1;
}

__attribute__((weak)) display* display_create(const char*, int, int)
{
    s_display_creates.fetch_add(1);
    return reinterpret_cast<display*>(&s_fake_display);
}

__attribute__((weak)) void display_draw(display* d, videosurface* s)
{
    if (d == nullptr || s == nullptr) {
        return;
    }
    s_display_last_size.store(s->width * 65536 + s->height);
    s_display_draws.fetch_add(1);
}
