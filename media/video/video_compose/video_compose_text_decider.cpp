// The text decider: groups of pane texts step through measuring (extent jobs), sizing, rendering
// (bitmap jobs) and plaque making, one step per composed frame.
#include "media/video/video_compose/video_compose_text_decider.h"

#include "media/media_common/include/zv_generic_cache.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils.h"
#include "media/video/videoutils/videoutils_draw.h"

#include <algorithm>
#include <climits>
#include <cstring>

generic_cache* video_compose_text_font_cache = nullptr;

namespace {

void textCheckDecider(video_compose_text_decider_t* d)
{
    zv_media_assertf(d != nullptr, "text decider");
    zv_media_marker_check(&d->marker, "text decider");
}

void textCheckGroup(video_compose_text_group* g)
{
    zv_media_marker_check(&g->marker, "text group");
}

void textCheckElement(video_compose_text_element_t* e)
{
    zv_media_assertf(e != nullptr, "text element");
    zv_media_marker_check(&e->marker, "text element");
}

void textReleaseJob(video_compose_text_decider_t* d, video_compose_text_element_t* e)
{
    if (e->font_job) {
        zv_font_data_free(d->font_job_queue, e->font_job);
    }
    e->font_job = nullptr;
    e->current_job = ZV_FONT_JOB_DATA_NONE;
    if (e->bitmap) {
        videosurface_destroy(e->bitmap);
    }
    e->bitmap = nullptr;
}

// Releases every job and bitmap of the group and gives its font size: the smallest pane height
// or maximum size of its elements, at most limit.
uint32_t textClearGroup(video_compose_text_decider_t* d, video_compose_text_group* g,
                        uint32_t limit)
{
    uint32_t size = limit;
    for (video_compose_text_element_t* e = g->elements; e; e = e->next) {
        textCheckElement(e);
        textReleaseJob(d, e);
        uint32_t fits = uint32_t(std::max(0, int(std::min(e->pane_height, e->maximum_size))));
        size = std::min(size, fits);
    }
    return size;
}

void textSetSize(video_compose_text_group* g, uint32_t size, uint8_t num, uint8_t den)
{
    g->font_size = size;
    g->horizontal_font_size = (num != 0 && den != 0) ? size * den / num : size;
}

bool textIssue(video_compose_text_decider_t* d, video_compose_text_group* g,
               video_compose_text_element_t* e, zv_font_job_data_state_t kind)
{
    if (!e->font_job) {
        e->font_job = zv_font_data_alloc(d->font_job_queue);
    }
    bool issued =
        kind == ZV_FONT_JOB_DATA_EXTENT
            ? zv_font_extent(d->font_job_queue, e->font_index, e->second_font_index, e->characters,
                             e->count, g->horizontal_font_size, g->font_size, e->font_job)
            : zv_font_bitmap(d->font_job_queue, e->font_index, e->second_font_index, e->characters,
                             e->count, g->horizontal_font_size, g->font_size, e->font_job);
    if (issued) {
        e->current_job = kind;
    }
    return issued;
}

// Issues extent jobs to the elements without one; the first refusal stops the pass.
void textIssueExtents(video_compose_text_decider_t* d, video_compose_text_group* g)
{
    g->state = TEXT_GROUP_PRECHARGING_EXTENT;
    for (video_compose_text_element_t* e = g->elements; e; e = e->next) {
        if (e->current_job == ZV_FONT_JOB_DATA_NONE &&
            !textIssue(d, g, e, ZV_FONT_JOB_DATA_EXTENT)) {
            break;
        }
    }
    g->state = TEXT_GROUP_DECIDING;
}

bool textReady(const video_compose_text_element_t* e, zv_font_job_data_state_t kind)
{
    return e->current_job == kind && zv_font_data_ready(e->font_job, kind);
}

uint32_t textEvenMargin(int line_height)
{
    return uint32_t(std::max(0, line_height / 2 + 1)) & ~1u;
}

// The plaque of a rendered text, made on a cache miss: glyphs on the element's background.
zv_font_cached_plaque textMakePlaque(const video_compose_text_element_t* e, uint8_t num,
                                     uint8_t den)
{
    const zv_font_job_data_t* job = e->font_job;
    zv_media_assertf(job != nullptr && job->glyphs != nullptr, "text glyphs");
    int glyph_width = job->glyphs->width;
    int glyph_height = job->glyphs->height;
    uint32_t m = textEvenMargin(job->line_height);
    // Horizontal distances follow the output's pixel aspect ratio.
    uint32_t mh = (num != 0 && den != 0) ? m * den / num : m;
    unsigned black = videosurface_get_colour(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 1) & 0xffffffu;
    unsigned blue = videosurface_get_colour(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 7) & 0xffffffu;
    zv_font_cached_plaque out;
    std::memset(&out, 0, sizeof out);
    out.marker = ZV_FONT_CACHED_PLAQUE_MARKER;
    out.type = ZV_FONT_CACHED_PLAQUE_POST_PROCESSED;
    int text_x = 0;
    int text_y = 0;
    switch (e->background_type) {
    case VIDEO_COMPOSE_TEXT_BACKGROUND_STRIP:
    case VIDEO_COMPOSE_TEXT_BACKGROUND_LIGHT_STRIP: {
        unsigned colour = e->background_type == VIDEO_COMPOSE_TEXT_BACKGROUND_STRIP
                              ? black | 0x80000000u
                              : blue | 0x34000000u;
        int strip = std::max(0, e->pane_width - 2 * e->x_offset);
        out.bitmap =
            videosurface_create_plaque(glyph_width, glyph_height, VIDEOSURFACE_PLAQUE_STYLE_BAR,
                                       unsigned(strip), colour, m, 0, 0, &text_x, &text_y);
        out.x_margin = int16_t(m);
        out.y_margin = int16_t(m);
        break;
    }
    case VIDEO_COMPOSE_TEXT_BACKGROUND_CARTOUCHE:
        out.bitmap =
            videosurface_create_plaque(glyph_width, glyph_height, VIDEOSURFACE_PLAQUE_STYLE_ROUNDED,
                                       mh, m, black | 0x80000000u, 2 * mh, m, &text_x, &text_y);
        out.x_margin = int16_t(2 * mh);
        out.y_margin = int16_t(m);
        break;
    default:
        // No background: a clear plaque with the margins around the text.
        out.bitmap =
            videosurface_create_plaque(glyph_width, glyph_height, VIDEOSURFACE_PLAQUE_STYLE_ROUNDED,
                                       0, 0, 0, mh, m, &text_x, &text_y);
        out.x_margin = int16_t(mh);
        out.y_margin = int16_t(m);
        break;
    }
    zv_media_assertf(out.bitmap != nullptr, "text plaque");
    videosurface_clipped_copy(out.bitmap, text_x, text_y, job->glyphs, 0, 0, glyph_width,
                              glyph_height);
    return out;
}

void textRenderElement(video_compose_text_element_t* e, uint8_t num, uint8_t den)
{
    zv_media_assertf(textReady(e, ZV_FONT_JOB_DATA_BITMAP), "text bitmap job not ready");
    zv_media_assertf(video_compose_text_font_cache != nullptr, "font cache");
    uint8_t key[VIDEO_COMPOSE_TEXT_CACHE_KEY_SIZE];
    video_compose_text_decider_cache_key(e, key);
    uint32_t hash = video_compose_text_decider_cache_hash(key, sizeof key);
    generic_cache_block* block =
        generic_cache_lookup(video_compose_text_font_cache, hash, key, sizeof key);
    if (!block) {
        zv_font_cached_plaque plaque = textMakePlaque(e, num, den);
        int cost = plaque.bitmap->width * plaque.bitmap->height * 3 / 2;
        block =
            generic_cache_create_block(key, sizeof key, reinterpret_cast<unsigned char*>(&plaque),
                                       sizeof plaque, zv_font_cache_data_destroy, cost);
        zv_media_assertf(block != nullptr, "font cache block");
        generic_cache_add(video_compose_text_font_cache, block, hash);
    }
    zv_font_cached_plaque cached;
    std::memcpy(&cached, block->data, sizeof cached);
    zv_media_assertf(cached.marker == ZV_FONT_CACHED_PLAQUE_MARKER && cached.bitmap != nullptr,
                     "cached plaque");
    if (e->bitmap) {
        videosurface_destroy(e->bitmap);
    }
    e->bitmap = videosurface_reference(cached.bitmap);
    e->bitmap_x_margin = cached.x_margin;
    e->bitmap_y_margin = cached.y_margin;
    generic_cache_destroy_block(block);
}

void textProcessDeciding(video_compose_text_decider_t* d, video_compose_text_group* g, uint8_t num,
                         uint8_t den)
{
    uint32_t size = g->font_size;
    for (video_compose_text_element_t* e = g->elements; e; e = e->next) {
        if (textReady(e, ZV_FONT_JOB_DATA_EXTENT) && e->font_job->text_width > e->pane_width &&
            e->font_job->text_width > 0) {
            uint32_t candidate = uint32_t(std::max(0, int(e->pane_width))) * g->font_size /
                                 uint32_t(e->font_job->text_width);
            size = std::min(size, candidate);
        }
    }
    if (size < g->font_size) {
        textSetSize(g, textClearGroup(d, g, size), num, den);
        textIssueExtents(d, g);
        return;
    }
    textIssueExtents(d, g);
    for (video_compose_text_element_t* e = g->elements; e; e = e->next) {
        if (!textReady(e, ZV_FONT_JOB_DATA_EXTENT)) {
            return;
        }
    }
    g->state = TEXT_GROUP_PRECHARGING_BITMAP;
    for (video_compose_text_element_t* e = g->elements; e; e = e->next) {
        zv_media_assertf(e->current_job == ZV_FONT_JOB_DATA_EXTENT, "text element without extent");
        if (!textIssue(d, g, e, ZV_FONT_JOB_DATA_BITMAP)) {
            break;
        }
    }
    g->state = TEXT_GROUP_DECIDED;
}

void textProcessGroup(video_compose_text_decider_t* d, video_compose_text_group* g, uint8_t num,
                      uint8_t den)
{
    switch (g->state) {
    case TEXT_GROUP_IDLE:
        textSetSize(g, textClearGroup(d, g, UINT_MAX), num, den);
        textIssueExtents(d, g);
        break;
    case TEXT_GROUP_DECIDING:
        textProcessDeciding(d, g, num, den);
        break;
    case TEXT_GROUP_DECIDED: {
        bool all_ready = true;
        bool issuing = true;
        for (video_compose_text_element_t* e = g->elements; e; e = e->next) {
            if (issuing && e->current_job != ZV_FONT_JOB_DATA_BITMAP) {
                issuing = textIssue(d, g, e, ZV_FONT_JOB_DATA_BITMAP);
            }
            all_ready = all_ready && textReady(e, ZV_FONT_JOB_DATA_BITMAP);
        }
        if (all_ready) {
            g->state = TEXT_GROUP_RENDERED_TEXT;
        }
        break;
    }
    case TEXT_GROUP_RENDERED_TEXT:
        for (video_compose_text_element_t* e = g->elements; e; e = e->next) {
            textRenderElement(e, num, den);
        }
        g->state = TEXT_GROUP_DONE;
        break;
    case TEXT_GROUP_DONE:
        break;
    default:
        zv_media_assertf(0, "text group state %d", int(g->state));
    }
}

bool textGroupHasSize(video_compose_text_group* g)
{
    for (video_compose_text_element_t* e = g->elements; e; e = e->next) {
        if (e->pane_width > 0 && e->pane_height > 0) {
            return true;
        }
    }
    return false;
}

void textFreeGroupIfEmpty(video_compose_text_decider_t* d, video_compose_text_group* g)
{
    if (g->elements) {
        return;
    }
    video_compose_text_group** list = g->group_id != 0 ? &d->grouped : &d->ungrouped;
    while (*list && *list != g) {
        list = &(*list)->next;
    }
    zv_media_assertf(*list == g, "text group not in its list");
    *list = g->next;
    zv_media_marker_destroy(&g->marker, "text group");
    media_block_free(d->block_allocator, g);
}

} // namespace

video_compose_text_decider_t* video_compose_text_decider_create(media_block_allocator* allocator)
{
    zv_media_assertf(allocator != nullptr, "text decider allocator");
    auto* d = static_cast<video_compose_text_decider_t*>(
        media_block_alloc(allocator, sizeof(video_compose_text_decider_t)));
    if (!d) {
        return nullptr;
    }
    std::memset(d, 0, sizeof *d);
    zv_media_marker_init(&d->marker);
    d->block_allocator = allocator;
    return d;
}

void video_compose_text_decider_destroy(video_compose_text_decider_t* d)
{
    textCheckDecider(d);
    zv_media_assertf(d->ungrouped == nullptr && d->grouped == nullptr,
                     "text decider destroyed with texts");
    zv_media_marker_destroy(&d->marker, "text decider");
    media_block_free(d->block_allocator, d);
}

void video_compose_text_decider_set_font_job_queue(video_compose_text_decider_t* d,
                                                   zv_font_job_queue_t* queue)
{
    textCheckDecider(d);
    d->font_job_queue = queue;
}

video_compose_text_element_t*
video_compose_text_decider_add_text(video_compose_text_decider_t* d, const uint32_t* characters,
                                    unsigned count, unsigned font_index, unsigned second_font_index,
                                    int vertical, int horizontal, uint32_t group_id,
                                    unsigned background)
{
    textCheckDecider(d);
    auto* e = static_cast<video_compose_text_element_t*>(
        media_block_alloc(d->block_allocator, sizeof(video_compose_text_element_t)));
    zv_media_assertf(e != nullptr, "text element block");
    std::memset(e, 0, sizeof *e);
    zv_media_marker_init(&e->marker);
    video_compose_text_group* g = nullptr;
    if (group_id != 0) {
        for (g = d->grouped; g && g->group_id != group_id; g = g->next) {
            textCheckGroup(g);
        }
    }
    if (!g) {
        g = static_cast<video_compose_text_group*>(
            media_block_alloc(d->block_allocator, sizeof(video_compose_text_group)));
        zv_media_assertf(g != nullptr, "text group block");
        std::memset(g, 0, sizeof *g);
        zv_media_marker_init(&g->marker);
        g->group_id = group_id;
        video_compose_text_group** list = group_id != 0 ? &d->grouped : &d->ungrouped;
        g->next = *list;
        *list = g;
    }
    textCheckGroup(g);
    g->state = TEXT_GROUP_IDLE;
    e->next = g->elements;
    g->elements = e;
    e->group = g;
    unsigned n = std::min(count, unsigned(VIDEO_COMPOSE_TEXT_MAX_CHARACTERS));
    if (characters && n) {
        std::memcpy(e->characters, characters, n * sizeof(uint32_t));
    }
    e->count = uint8_t(characters ? n : 0);
    e->font_index = uint8_t(font_index);
    e->second_font_index = uint8_t(second_font_index);
    e->vertical_position = int8_t(vertical);
    e->horizontal_position = int8_t(horizontal);
    e->background_type = uint8_t(background);
    e->current_job = ZV_FONT_JOB_DATA_NONE;
    return e;
}

void video_compose_text_decider_remove_text(video_compose_text_decider_t* d,
                                            video_compose_text_element_t* e)
{
    textCheckDecider(d);
    textCheckElement(e);
    video_compose_text_group* g = e->group;
    textCheckGroup(g);
    if (g->group_id == 0) {
        zv_media_assertf(g->elements == e && e->next == nullptr, "ungrouped text group");
    }
    video_compose_text_element_t** link = &g->elements;
    while (*link && *link != e) {
        link = &(*link)->next;
    }
    zv_media_assertf(*link == e, "text element not in its group");
    *link = e->next;
    textFreeGroupIfEmpty(d, g);
    textReleaseJob(d, e);
    zv_media_marker_destroy(&e->marker, "text element");
    media_block_free(d->block_allocator, e);
}

void video_compose_text_decider_set_pane_size(video_compose_text_element_t* e, int pane_width,
                                              int pane_height, int x_offset, int y_offset,
                                              int maximum_size)
{
    textCheckElement(e);
    if (e->current_job != ZV_FONT_JOB_DATA_NONE && e->pane_width == int16_t(pane_width) &&
        e->pane_height == int16_t(pane_height) && e->maximum_size == int16_t(maximum_size) &&
        e->x_offset == int16_t(x_offset) && e->y_offset == int16_t(y_offset)) {
        return;
    }
    e->pane_width = int16_t(pane_width);
    e->pane_height = int16_t(pane_height);
    e->x_offset = int16_t(x_offset);
    e->y_offset = int16_t(y_offset);
    e->maximum_size = int16_t(maximum_size);
    textCheckGroup(e->group);
    e->group->state = TEXT_GROUP_IDLE;
}

void video_compose_text_decider_decide(video_compose_text_decider_t* d, uint8_t par_numerator,
                                       uint8_t par_denominator)
{
    textCheckDecider(d);
    for (video_compose_text_group* list : {d->ungrouped, d->grouped}) {
        for (video_compose_text_group* g = list; g; g = g->next) {
            textCheckGroup(g);
            if (textGroupHasSize(g)) {
                textProcessGroup(d, g, par_numerator, par_denominator);
            }
        }
    }
}

videosurface* video_compose_text_decider_get_bitmap(video_compose_text_element_t* e, int* x, int* y)
{
    textCheckElement(e);
    if (e->group->state != TEXT_GROUP_DONE) {
        return nullptr;
    }
    zv_media_assertf(e->bitmap != nullptr, "text element without bitmap");
    int w = e->bitmap->width;
    int h = e->bitmap->height;
    int px = (e->pane_width - w) / 2;
    if (e->horizontal_position < 0) {
        px = e->x_offset + e->bitmap_x_margin;
    } else if (e->horizontal_position > 0) {
        px = e->pane_width - w - e->bitmap_x_margin - e->x_offset;
    }
    int py = (e->pane_height - h) / 2;
    if (e->vertical_position < 0) {
        py = e->y_offset + e->bitmap_y_margin;
    } else if (e->vertical_position > 0) {
        py = e->pane_height - h - e->bitmap_y_margin - e->y_offset;
    }
    if (x) {
        *x = px;
    }
    if (y) {
        *y = py;
    }
    return videosurface_reference(e->bitmap);
}

void video_compose_text_decider_cache_key(const video_compose_text_element_t* e,
                                          uint8_t key[VIDEO_COMPOSE_TEXT_CACHE_KEY_SIZE])
{
    std::memset(key, 0, VIDEO_COMPOSE_TEXT_CACHE_KEY_SIZE);
    key[0] = 1;
    key[1] = e->count;
    key[2] = e->font_index;
    key[3] = e->second_font_index;
    key[4] = e->background_type;
    key[5] = 0;
    const int16_t sizes[] = {e->pane_width, e->pane_height, e->maximum_size, e->x_offset,
                             e->y_offset};
    std::memcpy(key + 6, sizes, sizeof sizes);
    std::memcpy(key + 16, e->characters, std::min<size_t>(e->count, 64) * sizeof(uint32_t));
}

uint32_t video_compose_text_decider_cache_hash(const uint8_t* key, int length)
{
    uint32_t h = 0;
    for (int i = 0; i < length; ++i) {
        h = h * 33 + key[i];
    }
    return h;
}
