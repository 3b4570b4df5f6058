// The empty font service: every result is the fixed one its callers rely on to make progress.
#include "media/video/video_compose/zv_font.h"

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

bool zv_font_extent(zv_font_job_queue_t*, unsigned, unsigned, unsigned*, unsigned, unsigned,
                    unsigned, zv_font_job_data_t*)
{
    return true;
}

bool zv_font_bitmap(zv_font_job_queue_t*, unsigned, unsigned, unsigned*, unsigned, unsigned,
                    unsigned, zv_font_job_data_t*)
{
    return true;
}

zv_font_job_data_t* zv_font_data_alloc(zv_font_job_queue_t*)
{
    return nullptr;
}

void zv_font_data_free(zv_font_job_queue_t*, zv_font_job_data_t*) {}

void zv_font_data_reference(zv_font_job_data_t*) {}

bool zv_font_data_ready(zv_font_job_data_t*, zv_font_job_data_state_t)
{
    return false;
}

void zv_font_cache_data_destroy(void*) {}

void zv_font_cache_periodic_tasks() {}

void zv_font_cache_flush() {}
