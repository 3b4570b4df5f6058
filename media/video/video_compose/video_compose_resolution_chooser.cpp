// The resolution chooser: expands choices into candidates, scores each candidate with a cost
// function and keeps the cheapest; the decision is cached behind a key of its inputs.
#include "media/video/video_compose/video_compose_resolution_chooser.h"

#include "common/text_utils/zv_string.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_decisions/media_decisions.h"
#include "media/media_common/zv_media_util/media_memory.h"
#include "media/video/video_compose/video_compose_trace.h"

#include <cmath>
#include <cstring>

namespace {

const uint32_t kChooserFramePeriods[] = {1500, 1800,  3000,  3003,  3600,
                                         6006, 12012, 14000, 30000, 45000};
const uint32_t CHOOSER_MAX_PERIOD = 45000;
const uint32_t CHOOSER_NO_DISPLAY = 4096;
const double CHOOSER_EXCLUDED = 1e30;

struct ChooserTableRow
{
    uint16_t width;
    uint16_t height;
    uint16_t aspect_numerator;
    uint16_t aspect_denominator;
};

// Rows 0..19 are standard sizes, 20 and 21 are used only when they match exactly.
const ChooserTableRow kChooserSizes[] = {
    {176, 144, 12, 11}, {256, 144, 1, 1},     {320, 240, 1, 1},   {416, 240, 1, 1},
    {432, 240, 1, 1},   {352, 288, 12, 11},   {512, 288, 1, 1},   {576, 448, 1, 1},
    {640, 360, 1, 1},   {640, 480, 1, 1},     {704, 576, 12, 11}, {768, 448, 28, 27},
    {768, 448, 1, 1},   {848, 480, 213, 212}, {852, 480, 1, 1},   {864, 480, 212, 216},
    {1024, 576, 1, 1},  {1024, 768, 1, 1},    {1280, 720, 1, 1},  {1920, 1080, 1, 1},
    {1600, 1200, 1, 1}, {1920, 1200, 1, 1},   {144, 176, 11, 12}, {144, 256, 1, 1},
    {240, 320, 1, 1},   {240, 416, 1, 1},     {288, 352, 11, 12}, {288, 512, 1, 1},
    {360, 640, 1, 1},   {448, 576, 11, 12},   {448, 768, 1, 1},   {480, 640, 1, 1},
    {480, 848, 1, 1},   {576, 704, 11, 12},   {720, 1280, 1, 1},  {768, 1024, 1, 1},
    {1080, 1920, 1, 1}, {1024, 192, 1, 1},    {320, 960, 1, 1},
};
const int CHOOSER_STANDARD_ROWS = 20;
const int CHOOSER_MATCH_1X1_ROWS = 22;

const uint8_t kMagicMatches[][2] = {{1, 1}, {2, 3}, {1, 2}, {1, 3}, {0, 0}};

void chooserFreeList(video_compose_resolution_chooser* c,
                     video_compose_resolution_chooser_list_entry** list)
{
    while (*list) {
        video_compose_resolution_chooser_list_entry* next = (*list)->next;
        media_block_free(c->block_allocator, *list);
        *list = next;
    }
}

// Appends a copy with its square size.
video_compose_resolution_chooser_list_entry*
chooserListAdd(video_compose_resolution_chooser* c,
               video_compose_resolution_chooser_list_entry** list,
               const video_resolution_choice* choice)
{
    auto* e = static_cast<video_compose_resolution_chooser_list_entry*>(
        media_block_alloc(c->block_allocator, sizeof(video_compose_resolution_chooser_list_entry)));
    zv_media_assertf(e != nullptr, "resolution chooser list entry");
    std::memset(e, 0, sizeof *e);
    e->choice = *choice;
    resolution_choice_square_size(e);
    while (*list) {
        list = &(*list)->next;
    }
    *list = e;
    return e;
}

void chooserUpdateDisplay(video_compose_resolution_chooser* c)
{
    uint32_t w = c->receiver_display_width;
    uint32_t h = c->receiver_display_height;
    if (uint64_t(c->display_size_hint_width) * c->display_size_hint_height < uint64_t(w) * h) {
        w = c->display_size_hint_width;
        h = c->display_size_hint_height;
    }
    if (w != c->effective_display_width || h != c->effective_display_height) {
        c->recompute = true;
    }
    c->effective_display_width = w;
    c->effective_display_height = h;
    c->display_known = w != CHOOSER_NO_DISPLAY || h != CHOOSER_NO_DISPLAY;
}

void chooserExpandChoice(video_compose_resolution_chooser* c, const video_resolution_choice* ch)
{
    c->recompute = true;
    if (ch->width != 0 && ch->height != 0) {
        chooserListAdd(c, &c->candidates, ch);
        return;
    }
    video_resolution_choice limited = *ch;
    uint32_t limit = static_cast<uint32_t>(
        media_decisions_max_macroblocks_per_second_by_throttle_level(int(c->throttle_level)));
    if (limit != 0) {
        if (limited.max_macroblocks_per_second > limit) {
            limited.max_macroblocks_per_second = limit;
        }
        if (limited.max_static_macroblocks_per_second > limit) {
            limited.max_static_macroblocks_per_second = limit;
        }
    }
    video_resolution_choice base;
    std::memset(&base, 0, sizeof base);
    base.mpi = 1;
    base.max_frame_size = limited.max_frame_size;
    base.max_macroblocks_per_second = limited.max_macroblocks_per_second;
    base.max_static_macroblocks_per_second = limited.max_static_macroblocks_per_second;
    base.max_bit_rate = limited.max_bit_rate;
    if (ch->match_source) {
        video_resolution_choice s = base;
        s.width = 352;
        s.height = 288;
        s.standard = true;
        s.match_source = true;
        s.pixel_aspect_ratio_numerator = 1;
        s.pixel_aspect_ratio_denominator = 1;
        s.frame_period = resolution_choice_frame_period(&s);
        chooserListAdd(c, &c->candidates, &s);
    }
    if (ch->match_display) {
        for (const uint8_t* magic : kMagicMatches) {
            video_resolution_choice d = base;
            d.width = 352;
            d.height = 288;
            d.standard = true;
            d.match_display = true;
            d.magic_match_numerator = magic[0];
            d.magic_match_denominator = magic[1];
            d.pixel_aspect_ratio_numerator = 1;
            d.pixel_aspect_ratio_denominator = 1;
            d.frame_period = resolution_choice_frame_period(&d);
            chooserListAdd(c, &c->candidates, &d);
        }
    }
    int row = 0;
    for (const ChooserTableRow& r : kChooserSizes) {
        uint32_t mb = (uint32_t(r.width) * r.height + 255) >> 8;
        if (mb <= limited.max_frame_size) {
            video_resolution_choice t = base;
            t.width = r.width;
            t.height = r.height;
            t.standard = row < CHOOSER_STANDARD_ROWS;
            t.match_1x1 = row >= CHOOSER_STANDARD_ROWS && row < CHOOSER_MATCH_1X1_ROWS;
            t.pixel_aspect_ratio_numerator = r.aspect_numerator;
            t.pixel_aspect_ratio_denominator = r.aspect_denominator;
            t.frame_period = resolution_choice_frame_period(&t);
            chooserListAdd(c, &c->candidates, &t);
        }
        ++row;
    }
}

uint32_t chooserRoundEvenClamp(double value, uint32_t low, uint32_t high)
{
    uint32_t v = value <= 0 ? 0 : static_cast<uint32_t>(value) & ~1u;
    return v < low ? low : (v > high ? high : v);
}

// Resizes a wildcard candidate to the inputs of this decision.
void chooserSetCandidateSize(video_compose_resolution_chooser_list_entry* e, uint32_t width,
                             uint32_t height, uint32_t aspect_numerator,
                             uint32_t aspect_denominator)
{
    e->choice.width = static_cast<uint16_t>(width);
    e->choice.height = static_cast<uint16_t>(height);
    e->choice.pixel_aspect_ratio_numerator = static_cast<uint16_t>(aspect_numerator);
    e->choice.pixel_aspect_ratio_denominator = static_cast<uint16_t>(aspect_denominator);
    resolution_choice_square_size(e);
    e->choice.frame_period = resolution_choice_frame_period(&e->choice);
}

double chooserRatio(double a, double b)
{
    double hi = a > b ? a : b;
    double lo = a > b ? b : a;
    return lo > 0 ? hi / lo : CHOOSER_EXCLUDED;
}

struct ChooserInputs
{
    uint32_t w;
    uint32_t h;
    uint32_t tw;
    uint32_t th;
    uint32_t d;
    bool single_pane;
    bool client_encoder;
    double input_aspect;
};

// The cost of one candidate, or a value above best when it cannot win.
double chooserCost(const video_compose_resolution_chooser* c,
                   const video_compose_resolution_chooser_list_entry* e, const ChooserInputs& in,
                   double best)
{
    const video_resolution_choice& ch = e->choice;
    double cost = 0;
    if (!ch.match_display && !ch.match_source) {
        cost = c->display_known ? 1e8 : 2e6;
    }
    double aspect_den = double(ch.pixel_aspect_ratio_denominator) * ch.height;
    double aspect =
        aspect_den > 0 ? double(ch.pixel_aspect_ratio_numerator) * ch.width / aspect_den : 1.0;
    if (c->aspect_preference) {
        bool fits =
            c->prefer_16_9 ? (aspect >= 1.65 && aspect <= 1.9) : (aspect >= 1.2 && aspect <= 1.45);
        if (!fits) {
            cost += 1.2e8;
        }
    }
    if (ch.max_frame_size != 0 &&
        uint64_t(ch.width) * ch.height > uint64_t(ch.max_frame_size) * 256) {
        return CHOOSER_EXCLUDED;
    }
    if (in.client_encoder && (ch.width != in.tw || ch.height != in.th)) {
        cost += 5e7;
    }
    if (cost > best) {
        return cost;
    }
    uint32_t min_rate =
        static_cast<uint32_t>(media_decisions_get_min_bit_rate(ch.width, ch.height));
    if (c->quality) {
        min_rate /= 8;
    }
    if (c->bit_rate_hint < min_rate) {
        cost += 3e7;
    }
    uint64_t limit = c->quality ? uint64_t(in.d) * 8 : in.d;
    if (uint64_t(ch.mpi) * ch.frame_period > limit) {
        cost += 2e7;
    }
    double square = double(e->square_width) * e->square_height;
    if (e->square_width + 1 < in.tw || e->square_height + 1 < in.th) {
        cost += 1.5e7 - square;
    } else if (!c->display_known &&
               (ch.width != c->result.width || ch.height != c->result.height ||
                ch.pixel_aspect_ratio_numerator != c->result.pixel_aspect_ratio_numerator ||
                ch.pixel_aspect_ratio_denominator != c->result.pixel_aspect_ratio_denominator)) {
        cost += square;
    }
    if (cost > best) {
        return cost;
    }
    if (c->display_aspect_hint_height != 0) {
        double k = double(c->display_aspect_hint_width) / c->display_aspect_hint_height;
        if (k > 0.05) {
            double q = chooserRatio(k, aspect);
            if (q > 1.2) {
                cost += 5e6;
            }
            if (q > 1.5) {
                cost += 5e6;
            }
            if (q > 1.05 && c->usage_hint) {
                cost += 1e7;
            }
        }
    }
    if (in.single_pane) {
        double snapped = aspect;
        if (aspect >= 1.28 && aspect <= 1.34) {
            snapped = 4.0 / 3.0;
        } else if (aspect >= 1.7 && aspect <= 1.805) {
            snapped = 16.0 / 9.0;
        }
        double q = chooserRatio(snapped, in.input_aspect);
        double z = chooserRatio(aspect, in.input_aspect);
        if (q > 1.15) {
            cost += 5e6;
        }
        if (q > 1.35) {
            cost += 5e6;
        }
        if (z > 1.05 && c->usage_hint) {
            cost += 1e7;
        }
    }
    if (cost > best) {
        return cost;
    }
    if (!in.single_pane && ch.match_source) {
        cost += 1e7;
    }
    return cost;
}

} // namespace

void resolution_choice_square_size(video_compose_resolution_chooser_list_entry* e)
{
    const video_resolution_choice& ch = e->choice;
    uint32_t n = ch.pixel_aspect_ratio_numerator;
    uint32_t d = ch.pixel_aspect_ratio_denominator;
    e->square_width = ch.width;
    e->square_height = ch.height;
    if (n != d && n != 0 && d != 0) {
        if (d < n) {
            e->square_width = (uint32_t(ch.width) * n + d / 2) / d;
        } else {
            e->square_height = (uint32_t(ch.height) * d + n / 2) / n;
        }
    }
}

uint32_t resolution_choice_frame_period(const video_resolution_choice* ch)
{
    uint32_t mb = (uint32_t(ch->width) * ch->height + 255) >> 8;
    if (ch->max_frame_size < mb || mb == 0) {
        return 0;
    }
    uint32_t mbps = ch->max_macroblocks_per_second > ch->max_static_macroblocks_per_second
                        ? ch->max_macroblocks_per_second
                        : ch->max_static_macroblocks_per_second;
    double rate = double(mbps) / mb;
    if (rate <= 0) {
        return CHOOSER_MAX_PERIOD;
    }
    double p = 90000.0 / rate;
    if (p > CHOOSER_MAX_PERIOD) {
        return CHOOSER_MAX_PERIOD;
    }
    uint32_t period = static_cast<uint32_t>(p);
    uint32_t best = CHOOSER_MAX_PERIOD;
    uint32_t best_distance = UINT32_MAX;
    for (uint32_t entry : kChooserFramePeriods) {
        if (int64_t(entry) < int64_t(period) - 5) {
            continue;
        }
        uint32_t distance = entry > period ? entry - period : period - entry;
        if (distance < best_distance) {
            best = entry;
            best_distance = distance;
        }
    }
    return best;
}

uint32_t video_compose_resolution_chooser_classify_period(uint32_t fp)
{
    if (fp > CHOOSER_MAX_PERIOD) {
        return CHOOSER_MAX_PERIOD;
    }
    uint32_t best = kChooserFramePeriods[0];
    uint32_t best_distance = UINT32_MAX;
    for (uint32_t entry : kChooserFramePeriods) {
        uint32_t distance = entry > fp ? entry - fp : fp - entry;
        if (distance < best_distance) {
            best = entry;
            best_distance = distance;
        }
    }
    return best;
}

video_compose_resolution_chooser*
video_compose_resolution_chooser_create(media_block_allocator* allocator, const char* name)
{
    zv_media_assertf(allocator != nullptr, "resolution chooser allocator");
    auto* c = static_cast<video_compose_resolution_chooser*>(
        media_block_alloc(allocator, sizeof(video_compose_resolution_chooser)));
    if (!c) {
        return nullptr;
    }
    std::memset(c, 0, sizeof *c);
    c->recompute = true;
    c->display_size_hint_width = CHOOSER_NO_DISPLAY;
    c->display_size_hint_height = CHOOSER_NO_DISPLAY;
    c->bit_rate_hint = 4000000;
    c->receiver_display_width = CHOOSER_NO_DISPLAY;
    c->receiver_display_height = CHOOSER_NO_DISPLAY;
    c->block_allocator = allocator;
    zv_string_copy(c->name, sizeof c->name, name ? name : "unnamed");
    return c;
}

void video_compose_resolution_chooser_destroy(video_compose_resolution_chooser* c)
{
    video_compose_resolution_chooser_reset(c);
    media_block_free(c->block_allocator, c);
}

void video_compose_resolution_chooser_reset(video_compose_resolution_chooser* c)
{
    video_compose_tracef(c->trace, "%s res chooser reset", c->name);
    chooserFreeList(c, &c->choices);
    chooserFreeList(c, &c->candidates);
}

void video_compose_resolution_chooser_add(video_compose_resolution_chooser* c,
                                          const video_resolution_choice* ch)
{
    video_compose_tracef(c->trace,
                         "%s res chooser add %dx%d mpi %d standard %d 1x1 %d source %d display %d "
                         "magic %d:%d par %d:%d fp %u max fs %u max mbps %u max smbps %u max br %u",
                         c->name, ch->width, ch->height, ch->mpi, ch->standard, ch->match_1x1,
                         ch->match_source, ch->match_display, ch->magic_match_numerator,
                         ch->magic_match_denominator, ch->pixel_aspect_ratio_numerator,
                         ch->pixel_aspect_ratio_denominator, ch->frame_period, ch->max_frame_size,
                         ch->max_macroblocks_per_second, ch->max_static_macroblocks_per_second,
                         ch->max_bit_rate);
    chooserListAdd(c, &c->choices, ch);
    c->choices_changed = true;
}

void video_compose_resolution_chooser_set_quality(video_compose_resolution_chooser* c, bool quality)
{
    c->quality = quality;
    c->recompute = true;
}

void video_compose_resolution_chooser_display_size_hint(video_compose_resolution_chooser* c,
                                                        unsigned width, unsigned height)
{
    bool given = width != 0 && height != 0;
    c->display_size_hint_width = given ? width : CHOOSER_NO_DISPLAY;
    c->display_size_hint_height = given ? height : CHOOSER_NO_DISPLAY;
    chooserUpdateDisplay(c);
}

void video_compose_resolution_chooser_display_aspect_ratio_hint(video_compose_resolution_chooser* c,
                                                                unsigned width, unsigned height)
{
    c->display_aspect_hint_width = width;
    c->display_aspect_hint_height = height;
    c->recompute = true;
}

void video_compose_resolution_chooser_bit_rate_hint(video_compose_resolution_chooser* c,
                                                    unsigned bits_per_second)
{
    if (bits_per_second != c->bit_rate_hint) {
        video_compose_tracef(c->trace, "%s res chooser bitrate hint %d was %d", c->name,
                             int(bits_per_second), int(c->bit_rate_hint));
    }
    c->bit_rate_hint = bits_per_second;
    c->recompute = true;
}

void video_compose_resolution_chooser_usage_hint(video_compose_resolution_chooser* c,
                                                 bool client_encoder)
{
    c->usage_hint = client_encoder;
    c->recompute = true;
}

void video_compose_resolution_chooser_dar_preference(video_compose_resolution_chooser* c,
                                                     bool enabled, bool prefer_16_9)
{
    c->aspect_preference = enabled;
    c->prefer_16_9 = prefer_16_9;
}

void video_compose_resolution_chooser_set_backchannel_data(video_compose_resolution_chooser* c,
                                                           const video_backchannel_data* data)
{
    if (!c || !data) {
        return;
    }
    c->backchannel = *data;
    bool given = data->display_size_given != 0;
    c->receiver_display_width = given ? data->display_width : CHOOSER_NO_DISPLAY;
    c->receiver_display_height = given ? data->display_height : CHOOSER_NO_DISPLAY;
    chooserUpdateDisplay(c);
}

void video_compose_resolution_chooser_set_trace(video_compose_resolution_chooser* c,
                                                const zv_trace_stuff* trace)
{
    if (c) {
        c->trace = trace;
    }
}

const video_compose_resolution_chooser_result*
video_compose_resolution_chooser_choose(video_compose_resolution_chooser* c, unsigned w, unsigned h,
                                        unsigned fp, unsigned throttle_level, bool single_pane,
                                        bool client_encoder, bool contains_content,
                                        aspect_ratio main_pane_aspect, bool fixed_frame_rate)
{
    if (throttle_level != c->throttle_level && c->call_count % 32 == 0) {
        c->throttle_level = throttle_level;
        c->choices_changed = true;
    }
    if (c->choices_changed) {
        chooserFreeList(c, &c->candidates);
        for (video_compose_resolution_chooser_list_entry* e = c->choices; e; e = e->next) {
            chooserExpandChoice(c, &e->choice);
        }
        c->choices_changed = false;
    }
    uint32_t d = video_compose_resolution_chooser_classify_period(fp);
    uint64_t key = (uint64_t(c->throttle_level) << 3) ^ (uint64_t(single_pane) << 31) ^
                   ((uint64_t(w) << 16) + h) ^ (uint64_t(contains_content) << 30) ^
                   (uint64_t(d) << 11);
    bool key_changed = key != c->input_key;
    if (key_changed) {
        video_compose_tracef(c->trace,
                             "%s res chooser input changed no downscale %dx%d min fp %d "
                             "(unclassified %d) throttle %d single pane %d contains content %d "
                             "main pane par %d:%d fixed fr %d",
                             c->name, int(w), int(h), int(d), int(fp), int(c->throttle_level),
                             single_pane, contains_content, int(main_pane_aspect.num),
                             int(main_pane_aspect.den), fixed_frame_rate);
    }
    if (!key_changed && !c->recompute && c->call_count % 256 != 0 && c->result.width != 0 &&
        c->result.height != 0) {
        ++c->call_count;
        return &c->result;
    }
    c->input_key = key;
    ++c->call_count;
    video_compose_resolution_chooser_result previous = c->result;
    video_compose_resolution_chooser_result& r = c->result;
    if (!c->candidates) {
        r.width = 352;
        r.height = 288;
        r.pixel_aspect_ratio_numerator = 12;
        r.pixel_aspect_ratio_denominator = 11;
        r.frame_period = d > 3003 ? d : 3003;
        r.max_macroblocks_per_second = 12000;
        r.max_static_macroblocks_per_second = 0;
    } else {
        ChooserInputs in;
        in.w = w;
        in.h = h;
        in.tw = w;
        in.th = h;
        in.d = d;
        in.single_pane = single_pane;
        in.client_encoder = client_encoder;
        uint32_t dw = c->effective_display_width;
        uint32_t dh = c->effective_display_height;
        if (c->display_known) {
            if (single_pane) {
                if (dw < in.tw) {
                    in.th = uint32_t(uint64_t(h) * dw / w);
                    in.tw = dw;
                }
                if (dh < in.th) {
                    in.tw = uint32_t(uint64_t(in.tw) * dh / in.th);
                    in.th = dh;
                }
            } else if (uint64_t(dw) * dh < uint64_t(w) * h) {
                in.tw = dw;
                in.th = dh;
            }
            in.tw = (in.tw + 1) & ~1u;
            in.th = (in.th + 1) & ~1u;
        }
        double input_den = double(main_pane_aspect.den) * h;
        in.input_aspect = input_den != 0 ? double(main_pane_aspect.num) * w / input_den : 1.0;
        bool shrink_content = contains_content && single_pane && client_encoder;

        double best_cost = CHOOSER_EXCLUDED;
        video_compose_resolution_chooser_list_entry* best = c->candidates;
        for (video_compose_resolution_chooser_list_entry* e = c->candidates; e; e = e->next) {
            video_resolution_choice& ch = e->choice;
            if (ch.match_source) {
                double sw = w;
                double sh = h;
                uint64_t allowed = uint64_t(ch.max_frame_size) * 256;
                if (shrink_content && allowed < uint64_t(w) * h) {
                    double s = std::sqrt(double(allowed) / (double(w) * h));
                    sw = s * w;
                    sh = s * h;
                }
                chooserSetCandidateSize(e, chooserRoundEvenClamp(sw, 128, 4096),
                                        chooserRoundEvenClamp(sh, 64, 4096), main_pane_aspect.num,
                                        main_pane_aspect.den);
            }
            if (ch.match_display) {
                if (!c->display_known || dw == 0 || dh == 0) {
                    continue;
                }
                int mw = int(in.tw);
                int mh = int(in.th);
                if (ch.magic_match_denominator != 0 && ch.magic_match_numerator != 0) {
                    mw = int(uint64_t(in.tw) * ch.magic_match_numerator /
                             ch.magic_match_denominator);
                    mh = int(uint64_t(in.th) * ch.magic_match_numerator /
                             ch.magic_match_denominator);
                } else {
                    media_decisions_reduce_resolution_by_bitrate(&mw, &mh, int(c->bit_rate_hint));
                }
                chooserSetCandidateSize(e, chooserRoundEvenClamp(mw, 128, 4096),
                                        chooserRoundEvenClamp(mh, 64, 4096), 1, 1);
            }
            bool eligible =
                (single_pane && ch.match_1x1 && ch.width == in.tw && ch.height == in.th) ||
                ch.standard || c->display_known;
            if (!eligible) {
                continue;
            }
            double cost = chooserCost(c, e, in, best_cost);
            if (cost < best_cost) {
                best_cost = cost;
                best = e;
            }
        }
        const video_resolution_choice& b = best->choice;
        r.width = b.width;
        r.height = b.height;
        r.pixel_aspect_ratio_numerator = b.pixel_aspect_ratio_numerator;
        r.pixel_aspect_ratio_denominator = b.pixel_aspect_ratio_denominator;
        r.max_macroblocks_per_second = b.max_macroblocks_per_second;
        r.max_static_macroblocks_per_second = b.max_static_macroblocks_per_second;
        r.max_frame_size = b.max_frame_size;
        if (b.max_macroblocks_per_second != 0) {
            r.frame_period = b.frame_period > d ? b.frame_period : d;
            r.picture_interval_multiplier = 1;
        } else {
            r.frame_period = b.frame_period;
            uint32_t i = b.mpi;
            if (fixed_frame_rate) {
                r.picture_interval_multiplier = b.mpi;
            } else {
                while (i < 8 && uint64_t(i + 1) * b.frame_period < d) {
                    ++i;
                }
                r.picture_interval_multiplier = static_cast<uint8_t>(i);
            }
        }
    }
    bool same = r.width == previous.width && r.height == previous.height &&
                r.frame_period == previous.frame_period &&
                r.picture_interval_multiplier == previous.picture_interval_multiplier &&
                r.pixel_aspect_ratio_numerator == previous.pixel_aspect_ratio_numerator &&
                r.pixel_aspect_ratio_denominator == previous.pixel_aspect_ratio_denominator;
    if (same && key_changed) {
        video_compose_tracef(c->trace, "%s res chooser res unchanged %dx%d:%d:%d PAR %d:%d",
                             c->name, int(r.width), int(r.height), int(r.frame_period),
                             r.picture_interval_multiplier, r.pixel_aspect_ratio_numerator,
                             r.pixel_aspect_ratio_denominator);
    } else if (!same) {
        video_compose_tracef(
            c->trace, "%s res chooser new res %dx%d:%d:%d PAR %d:%d (was %dx%d:%d:%d PAR %d:%d)",
            c->name, int(r.width), int(r.height), int(r.frame_period),
            r.picture_interval_multiplier, r.pixel_aspect_ratio_numerator,
            r.pixel_aspect_ratio_denominator, int(previous.width), int(previous.height),
            int(previous.frame_period), previous.picture_interval_multiplier,
            previous.pixel_aspect_ratio_numerator, previous.pixel_aspect_ratio_denominator);
    }
    c->recompute = false;
    r.changed = 0;
    zv_media_assertf(r.width != 0 && r.height != 0, "resolution chooser result %ux%u", r.width,
                     r.height);
    return &r;
}
