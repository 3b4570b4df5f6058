// Recording, drawing and the display thread of the debug graphs. One spin lock guards the
// dataset list and every dataset; the overlay releases it between counting the visible datasets
// and drawing them.
#include "media/video/graph/graph.h"

#include "common/zv_environment/zv_thread.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/include/zv_media_once.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/graph/graph_internal.h"
#include "media/video/layout/layout_info.h"
#include "media/video/videoutils/picofont.h"
#include "media/video/videoutils/videoutils.h"
#include "platform/spin_lock/spin_lock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

struct graphState
{
    graph_data* datasets;
    PlatformSpinLock lock;
    void* window;
};

std::atomic<bool> s_graph_enabled{false};
char s_graph_filter[257];
zv_media_once s_graph_once;
graphState* s_graph_state;

const unsigned GRAPH_AGGREGATE =
    GRAPH_FLAG_MAX | GRAPH_FLAG_MIN | GRAPH_FLAG_AVERAGE | GRAPH_FLAG_SUM;
const int GRAPH_THREAD_PERIOD_MS = 30;

void graphThread(void*);

graphState* graphEnsureStarted()
{
    zv_media_once_run(&s_graph_once, [] {
        s_graph_state = static_cast<graphState*>(zv_calloc(sizeof(graphState), "graph stuff"));
        zv_media_assertf(s_graph_state != nullptr, "graph stuff");
        platform_spin_lock_init(&s_graph_state->lock);
        zv_thread_start(graphThread, s_graph_state);
    });
    return s_graph_state;
}

// Only series whose names appear in the configured value are kept.
bool graphWanted(const char* name)
{
    return s_graph_enabled.load(std::memory_order_acquire) && name != nullptr &&
           std::strstr(s_graph_filter, name) != nullptr;
}

void graphFullName(char* out, size_t size, const char* name, const void* object)
{
    if (object != nullptr) {
        std::snprintf(out, size, "%s:%p", name, object);
    } else {
        std::snprintf(out, size, "%s", name);
    }
}

// Under the lock: the dataset of that name, created at the end of the list when missing.
graph_data* graphLookup(graphState* st, const char* full_name, bool create)
{
    graph_data** link = &st->datasets;
    for (; *link != nullptr; link = &(*link)->next) {
        if (std::strcmp((*link)->name, full_name) == 0) {
            return *link;
        }
    }
    if (!create) {
        return nullptr;
    }
    auto* d = static_cast<graph_data*>(zv_calloc(sizeof(graph_data), "graph data"));
    zv_media_assertf(d != nullptr, "graph data");
    d->range_max = -1000000.0f;
    d->range_min = 1000000.0f;
    std::snprintf(d->name, sizeof(d->name), "%s", full_name);
    *link = d;
    return d;
}

void graphStore(graph_data* d, uint64_t time, float value)
{
    d->points[d->num_points % GRAPH_MAX_POINTS] = {time, value};
    ++d->num_points;
}

bool graphPointShown(const graph_data* d, const graph_point& p, uint64_t now)
{
    return (d->flags & GRAPH_FLAG_STATIC) ||
           now - p.time <= static_cast<uint64_t>(d->window) * 1000000u;
}

bool graphVisible(const graph_data* d, uint64_t now)
{
    if (d->flags & GRAPH_FLAG_STATIC) {
        return true;
    }
    int n = std::min(d->num_points, GRAPH_MAX_POINTS);
    for (int i = 0; i < n; ++i) {
        if (graphPointShown(d, d->points[i], now)) {
            return true;
        }
    }
    return false;
}

struct graphPlot
{
    videosurface* s;
    int x0, y0, w, h;
};

void graphPixel(const graphPlot& p, int x, int y, uint8_t value)
{
    int px = p.x0 + x;
    int py = p.y0 + y;
    if (px >= 0 && py >= 0 && px < p.s->width && py < p.s->height) {
        p.s->y[py * p.s->stride_y + px] = value;
    }
}

void graphLabel(const graphPlot& p, float value, int y)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.6g", value);
    int tw, th;
    picofont_get_extent(text, &tw, &th);
    picofont_write_string(p.s, text, p.x0 + 4, p.y0 + y - th / 2, 0);
    graphPixel(p, 0, y, 255);
}

void overlay_one_graph_int(const graphPlot& p, graph_data* d, uint64_t now)
{
    int n = std::min(d->num_points, GRAPH_MAX_POINTS);
    bool any = false;
    float c = 0, dmin = 0;
    for (int i = 0; i < n; ++i) {
        if (!graphPointShown(d, d->points[i], now)) {
            continue;
        }
        float v = d->points[i].value;
        c = any ? std::max(c, v) : v;
        dmin = any ? std::min(dmin, v) : v;
        any = true;
    }
    if (c == dmin) {
        c += 0.1f;
        dmin -= 0.1f;
    }
    // The range follows growing data at once and shrinking data slowly.
    float e = std::min(d->range_min, dmin);
    float f = std::max(d->range_max, c);
    d->range_min = e + 0.01f * (f - e);
    d->range_max = f - 0.01f * (f - d->range_min);
    bool min_label = true, max_label = true;
    if (d->flags & GRAPH_FLAG_ZERO) {
        if (e > 0) {
            e = 0;
            min_label = false;
        }
        if (f < 0) {
            f = 0;
            max_label = false;
        }
    }
    const float m = e - (f - e) / 16;
    const float top = f + (f - e) / 16;
    auto y_of = [&](float v) { return static_cast<int>(p.h * (1 - (v - m) / (top - m))); };

    for (int y = 0; y <= p.h; ++y) {
        for (int x = 0; x <= p.w; ++x) {
            int px = p.x0 + x, py = p.y0 + y;
            if (px < p.s->width && py < p.s->height) {
                uint8_t* b = &p.s->y[py * p.s->stride_y + px];
                *b = (x == 0 || x == p.w || y == 0 || y == p.h) ? 128 : *b / 2;
            }
        }
    }
    int zero_y = y_of(0);
    if (d->flags & GRAPH_FLAG_ZERO) {
        for (int x = 0; x <= p.w; ++x) {
            graphPixel(p, x, zero_y, 255);
        }
    }
    if ((d->flags & GRAPH_FLAG_ZERO_MARKER) && d->hi != d->lo) {
        int mx = static_cast<int>((0 - d->lo) * p.w / (d->hi - d->lo));
        if (mx >= 0 && mx <= p.w) {
            for (int y = 0; y <= p.h; ++y) {
                graphPixel(p, mx, y, 255);
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        const graph_point& pt = d->points[i];
        int xx;
        if (d->flags & GRAPH_FLAG_STATIC) {
            xx = static_cast<int>(static_cast<float>(pt.time) / d->num_points * p.w);
        } else {
            uint64_t age = now - pt.time;
            if (d->window <= 0 || age > static_cast<uint64_t>(d->window) * 1000000u) {
                continue;
            }
            xx = static_cast<int>((1 - static_cast<double>(age) / (d->window * 1e6)) * p.w);
        }
        int yy = y_of(pt.value);
        zv_media_assertf(xx >= 0, "xx>=0");
        zv_media_assertf(xx <= p.w, "xx<=w");
        zv_media_assertf(yy >= 0, "yy>=0");
        zv_media_assertf(yy <= p.h, "yy<=h");
        if (d->flags & GRAPH_FLAG_BARS) {
            for (int y = std::min(yy, zero_y); y <= std::max(yy, zero_y); ++y) {
                graphPixel(p, xx, y, 255);
            }
        } else {
            graphPixel(p, xx, yy, 255);
        }
    }
    int tw, th;
    picofont_get_extent(d->name, &tw, &th);
    picofont_write_string(p.s, d->name, p.x0 + p.w - 4 - tw, p.y0 + 4, 0);
    if (min_label) {
        graphLabel(p, e, y_of(e));
    }
    if (max_label) {
        graphLabel(p, f, y_of(f));
    }
}

int graphCountVisible(graphState* st, uint64_t now)
{
    platform_spin_lock(&st->lock);
    int visible = 0;
    for (graph_data* d = st->datasets; d != nullptr; d = d->next) {
        visible += graphVisible(d, now) ? 1 : 0;
    }
    platform_spin_unlock(&st->lock);
    return visible;
}

void graphThread(void* arg)
{
    auto* st = static_cast<graphState*>(arg);
    for (;;) {
        zv_sleep(GRAPH_THREAD_PERIOD_MS);
        platform_spin_lock(&st->lock);
        bool any = st->datasets != nullptr;
        platform_spin_unlock(&st->lock);
        graph_window_create_fn create = nullptr;
        graph_window_draw_fn draw = nullptr;
        if (!s_graph_enabled.load(std::memory_order_acquire) || !any ||
            !graph_get_window(&create, &draw)) {
            continue;
        }
        if (st->window == nullptr) {
            st->window = create("graph_display");
        }
        videosurface* black = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 1280, 720, 0);
        if (black == nullptr) {
            continue;
        }
        videosurface_clear(black);
        videosurface* drawn = overlay_graphs(black, false);
        draw(st->window, drawn);
        videosurface_destroy(drawn);
        videosurface_destroy(black);
    }
}

} // namespace

void check_graph_config()
{
    char value[257] = {0};
    if (!zv_configfile_get_string_parameter("graph", value, 256)) {
        s_graph_enabled.store(false, std::memory_order_release);
        return;
    }
    std::memcpy(s_graph_filter, value, sizeof(s_graph_filter));
    s_graph_enabled.store(true, std::memory_order_release);
    graphEnsureStarted();
}

void real_graph_data(const char* name, const void* object, float value, unsigned flags,
                     unsigned window)
{
    if (!graphWanted(name)) {
        return;
    }
    graphState* st = graphEnsureStarted();
    char full_name[128];
    graphFullName(full_name, sizeof(full_name), name, object);
    uint64_t now = zv_microsecond_clock();
    platform_spin_lock(&st->lock);
    graph_data* d = graphLookup(st, full_name, true);
    bool store = true;
    // The flags of the previous call decide, so a new dataset's first sample is stored as it is.
    if (d->flags & GRAPH_AGGREGATE) {
        if (d->acc_count == 0) {
            d->accumulator = value;
            d->acc_count = 1;
            store = false;
        } else {
            ++d->acc_count;
            if (d->flags & GRAPH_FLAG_MAX) {
                d->accumulator = std::max(d->accumulator, value);
            } else if (d->flags & GRAPH_FLAG_MIN) {
                d->accumulator = std::min(d->accumulator, value);
            } else {
                d->accumulator += value;
            }
            uint32_t interval = window * 1000000u / GRAPH_MAX_POINTS;
            if (static_cast<uint32_t>(now - d->last_update) < interval) {
                store = false;
            } else {
                value = d->accumulator;
                if (d->flags & GRAPH_FLAG_AVERAGE) {
                    value /= d->acc_count;
                }
                d->last_update = now;
                d->acc_count = 0;
            }
        }
    }
    if (store) {
        graphStore(d, now, value);
    }
    d->flags = flags;
    d->window = static_cast<int32_t>(window);
    platform_spin_unlock(&st->lock);
}

void real_graph_dataset(const char* name, const void* object, const float* values, float lo,
                        float hi, int num, unsigned flags)
{
    if (!graphWanted(name)) {
        return;
    }
    zv_media_assertf(num <= GRAPH_MAX_POINTS, "num<=GRAPH_MAX_POINTS");
    graphState* st = graphEnsureStarted();
    char full_name[128];
    graphFullName(full_name, sizeof(full_name), name, object);
    platform_spin_lock(&st->lock);
    graph_data* d = graphLookup(st, full_name, true);
    d->num_points = num;
    d->lo = lo;
    d->hi = hi;
    for (int i = 0; i < num; ++i) {
        d->points[i] = {static_cast<uint64_t>(i), values[i]};
    }
    d->flags = flags | GRAPH_FLAG_STATIC;
    d->window = num;
    platform_spin_unlock(&st->lock);
}

videosurface* overlay_graphs(videosurface* s, bool copy)
{
    if (s == nullptr) {
        return nullptr;
    }
    uint64_t now = zv_microsecond_clock();
    graphState* st = zv_media_once_done(&s_graph_once) ? s_graph_state : nullptr;
    int visible = 0;
    if (s_graph_enabled.load(std::memory_order_acquire) && st != nullptr) {
        visible = graphCountVisible(st, now);
    }
    if (visible == 0) {
        return videosurface_reference(s);
    }
    videosurface* out;
    if (s->fmt == VIDEOSURFACE_PIXEL_FORMAT_YUV420) {
        out = copy ? videosurface_copy(s) : videosurface_reference(s);
    } else {
        // A conversion is a shared version of s: draw on a copy of it.
        videosurface* converted = videosurface_convert(s, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
        out = videosurface_copy(converted);
        videosurface_safe_destroy(&converted, false);
    }
    if (out == nullptr) {
        return videosurface_reference(s);
    }
    if (out->layout == nullptr && s->layout != nullptr) {
        out->layout = layout_info_reference(s->layout);
    }
    int a = 2;
    while (a * a < visible) {
        ++a;
    }
    const int cell_w = out->width / a;
    const int cell_h = out->height / a;
    platform_spin_lock(&st->lock);
    int k = 0;
    for (graph_data* d = st->datasets; d != nullptr && k < a * a; d = d->next) {
        if (!graphVisible(d, now)) {
            continue;
        }
        int cx = (k % a) * cell_w;
        int cy = (k / a) * cell_h;
        graphPlot plot{out, cx + cell_w / 10, cy + cell_h / 10, cell_w * 8 / 10, cell_h * 8 / 10};
        overlay_one_graph_int(plot, d, now);
        ++k;
    }
    platform_spin_unlock(&st->lock);
    return out;
}

const graph_data* graph_find_dataset(const char* name)
{
    if (!zv_media_once_done(&s_graph_once)) {
        return nullptr;
    }
    platform_spin_lock(&s_graph_state->lock);
    const graph_data* d = graphLookup(s_graph_state, name, false);
    platform_spin_unlock(&s_graph_state->lock);
    return d;
}
