#include "tests/media/video/video_compose/fake_font_service.h"

#include "media/video/video_compose/zv_font.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videoutils/videoutils.h"

#include <atomic>

namespace {

struct FakeFontJob
{
    zv_font_job_data_t data; // first: the decider sees only this
    zv_font_job_data_state_t issued;
};

bool fake_font_working = false;
int fake_font_issue_budget = -1;
std::atomic<int> fake_font_live{0};

bool fakeFontIssue(unsigned count, unsigned horizontal_size, unsigned size,
                   zv_font_job_data_t* data, zv_font_job_data_state_t kind)
{
    if (fake_font_issue_budget == 0) {
        return false;
    }
    if (fake_font_issue_budget > 0) {
        --fake_font_issue_budget;
    }
    if (!fake_font_working || !data) {
        return true;
    }
    auto* job = reinterpret_cast<FakeFontJob*>(data);
    job->issued = kind;
    data->text_width = int(count * horizontal_size);
    if (kind == ZV_FONT_JOB_DATA_BITMAP) {
        data->line_height = int(size);
        data->ascent = int(size * 3 / 4);
        data->descent = int(size) - data->ascent;
        if (data->glyphs) {
            videosurface_destroy(data->glyphs);
        }
        int w = data->text_width > 2 ? data->text_width : 2;
        int h = size > 2 ? int(size) : 2;
        data->glyphs = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, (w + 1) & ~1,
                                           (h + 1) & ~1, VIDEOSURFACE_FLAG_ALPHA);
        videosurface_clear(data->glyphs,
                           videosurface_get_colour(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 2));
    }
    return true;
}

} // namespace

namespace fakefont {

void setWorking(bool working)
{
    fake_font_working = working;
    fake_font_issue_budget = -1;
}

void setIssueBudget(int n)
{
    fake_font_issue_budget = n;
}

int liveJobs()
{
    return fake_font_live;
}

} // namespace fakefont

zv_font_job_queue_t* zv_font_thread_init(media_environment*, unsigned)
{
    return nullptr;
}

bool zv_font_load(zv_font_job_queue_t*, unsigned, const char*)
{
    return true;
}

bool zv_font_destroy(zv_font_job_queue_t*, unsigned)
{
    return true;
}

bool zv_font_extent(zv_font_job_queue_t*, unsigned, unsigned, unsigned*, unsigned count,
                    unsigned horizontal_size, unsigned size, zv_font_job_data_t* data)
{
    return fakeFontIssue(count, horizontal_size, size, data, ZV_FONT_JOB_DATA_EXTENT);
}

bool zv_font_bitmap(zv_font_job_queue_t*, unsigned, unsigned, unsigned*, unsigned count,
                    unsigned horizontal_size, unsigned size, zv_font_job_data_t* data)
{
    return fakeFontIssue(count, horizontal_size, size, data, ZV_FONT_JOB_DATA_BITMAP);
}

zv_font_job_data_t* zv_font_data_alloc(zv_font_job_queue_t*)
{
    if (!fake_font_working) {
        return nullptr;
    }
    ++fake_font_live;
    return &(new FakeFontJob{})->data;
}

void zv_font_data_free(zv_font_job_queue_t*, zv_font_job_data_t* data)
{
    if (!data) {
        return;
    }
    auto* job = reinterpret_cast<FakeFontJob*>(data);
    if (data->glyphs) {
        videosurface_destroy(data->glyphs);
    }
    delete job;
    --fake_font_live;
}

void zv_font_data_reference(zv_font_job_data_t*) {}

bool zv_font_data_ready(zv_font_job_data_t* data, zv_font_job_data_state_t state)
{
    return data && reinterpret_cast<FakeFontJob*>(data)->issued == state;
}

void zv_font_cache_data_destroy(void* cached)
{
    auto* plaque = static_cast<zv_font_cached_plaque*>(cached);
    if (plaque && plaque->bitmap) {
        videosurface_destroy(plaque->bitmap);
    }
}

void zv_font_cache_periodic_tasks() {}

void zv_font_cache_flush() {}
