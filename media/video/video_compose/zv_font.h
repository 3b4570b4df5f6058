// The font service of the video composer's text decider: an asynchronous job service that
// measures (extent jobs) and renders (bitmap jobs) pane texts.
//
// This build has no font library, so the service is empty: there is no job queue and no
// thread, fonts load and unload at once, every job is accepted as issued and no job data is
// ever made or ready. Its callers are built to live with that (no pane text is ever drawn).
// Every operation accepts null queues and null job data and touches none of its arguments.
#pragma once

struct media_environment;
struct videosurface;
typedef void zv_font_job_queue_t;

enum zv_font_job_data_state_t {
    ZV_FONT_JOB_DATA_NONE = 0,
    ZV_FONT_JOB_DATA_EXTENT = 1,
    ZV_FONT_JOB_DATA_BITMAP = 2
};

// What a finished job holds for the text decider; a working service may keep more after it.
// Valid once zv_font_data_ready reports the job's kind.
struct zv_font_job_data_t
{
    // Extent and bitmap: the advance width of the whole text, in pixels.
    int text_width;
    // Bitmap: the distance between two baselines.
    int line_height;
    // Bitmap: rows of the glyph bitmap above and below the baseline.
    int ascent;
    int descent;
    // Bitmap: the rendered text, text_width x (ascent + descent), with its coverage as alpha;
    // the job data owns it.
    videosurface* glyphs;
};

// The data of a finished plaque in the font cache (the text decider's): released through
// zv_font_cache_data_destroy when the cache lets go of it.
static const unsigned ZV_FONT_CACHED_PLAQUE_MARKER = 0x12563478u;
static const unsigned ZV_FONT_CACHED_PLAQUE_POST_PROCESSED = 1;
struct zv_font_cached_plaque
{
    unsigned marker;
    unsigned type;
    videosurface* bitmap; // one reference, the cache's
    short x_margin;
    short y_margin;
};

zv_font_job_queue_t* zv_font_thread_init(media_environment* env, unsigned flags);
bool zv_font_load(zv_font_job_queue_t* queue, unsigned font_index, const char* font_file);
bool zv_font_destroy(zv_font_job_queue_t* queue, unsigned font_index);
bool zv_font_extent(zv_font_job_queue_t* queue, unsigned font, unsigned second_font,
                    unsigned* characters, unsigned count, unsigned horizontal_size, unsigned size,
                    zv_font_job_data_t* data);
bool zv_font_bitmap(zv_font_job_queue_t* queue, unsigned font, unsigned second_font,
                    unsigned* characters, unsigned count, unsigned horizontal_size, unsigned size,
                    zv_font_job_data_t* data);
zv_font_job_data_t* zv_font_data_alloc(zv_font_job_queue_t* queue);
void zv_font_data_free(zv_font_job_queue_t* queue, zv_font_job_data_t* data);
void zv_font_data_reference(zv_font_job_data_t* data);
bool zv_font_data_ready(zv_font_job_data_t* data, zv_font_job_data_state_t state);
void zv_font_cache_data_destroy(void* cached);
void zv_font_cache_periodic_tasks();
void zv_font_cache_flush();
