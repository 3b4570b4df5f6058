#include "media/video/screen_grab/screen_grab.h"

#include "common/zv_environment/zv_thread.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/mhint/mhint.h"
#include "media/video/videosurface/videosurface.h"
#include "platform/portal/zv_pipewire_capture.h"
#include "platform/portal/zv_portal_screencast.h"
#include "platform/x11/zv_x11_capture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline uint8_t avg(uint8_t p, uint8_t q)
{
    return uint8_t((p + q + 1) >> 1);
}

inline uint8_t clamp255(int v)
{
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The block with the cursor blended in, or the block itself when the cursor misses it.
const uint8_t* blendCursor(const uint8_t* block, int stride, const screen_grab_cursor* cursor,
                           int cx, int cy, uint8_t* work, int* work_stride)
{
    if (cursor == nullptr || cursor->pixels == nullptr)
        return block;
    const int cw = cursor->width << cursor->shift, ch = cursor->height << cursor->shift;
    if (cx > 15 || cy > 15 || cx + cw <= 0 || cy + ch <= 0)
        return block;
    for (int r = 0; r < 16; r++)
        memcpy(work + r * 64, block + r * stride, 64);
    for (int r = std::max(0, cy); r < std::min(16, cy + ch); r++) {
        const uint8_t* crow = cursor->pixels + ((r - cy) >> cursor->shift) * cursor->stride;
        for (int col = std::max(0, cx); col < std::min(16, cx + cw); col++) {
            const uint8_t* cp = crow + ((col - cx) >> cursor->shift) * 4;
            uint8_t* p = work + r * 64 + col * 4;
            const int a = cp[3];
            for (int k = 0; k < 3; k++)
                p[k] = uint8_t((p[k] * (255 - a) + cp[k] * a + 128) >> 8);
        }
    }
    *work_stride = 64;
    return work;
}

// Change detection of one block: each group of four rows averaged (4:1 vertically, rounding
// up at each step) against the thumbnail row kept from the previous capture, which it replaces.
// Returns the sum of absolute byte differences.
unsigned detectPlain(const uint8_t* pixels, int stride, uint8_t* thumbnail_rows,
                     int thumbnail_stride)
{
    unsigned sad = 0;
    for (int group = 0; group < 4; group++) {
        const uint8_t* r0 = pixels + (group * 4) * stride;
        const uint8_t* r1 = r0 + stride;
        const uint8_t* r2 = r1 + stride;
        const uint8_t* r3 = r2 + stride;
        uint8_t* t = thumbnail_rows + group * thumbnail_stride;
        for (int i = 0; i < 64; i++) {
            const uint8_t a = avg(avg(r3[i], r2[i]), avg(r1[i], r0[i]));
            sad += unsigned(a > t[i] ? a - t[i] : t[i] - a);
            t[i] = a;
        }
    }
    return sad;
}

#if defined(__SSE2__)
// The same with 16-byte averages (pavgb rounds up like avg) and sums of differences (psadbw).
unsigned detectSse2(const uint8_t* pixels, int stride, uint8_t* thumbnail_rows,
                    int thumbnail_stride)
{
    __m128i sum = _mm_setzero_si128();
    for (int group = 0; group < 4; group++) {
        const uint8_t* r0 = pixels + (group * 4) * stride;
        uint8_t* t = thumbnail_rows + group * thumbnail_stride;
        for (int i = 0; i < 64; i += 16) {
            const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i));
            const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + stride + i));
            const __m128i a2 =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 2 * stride + i));
            const __m128i a3 =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + 3 * stride + i));
            const __m128i a = _mm_avg_epu8(_mm_avg_epu8(a3, a2), _mm_avg_epu8(a1, a0));
            __m128i* tp = reinterpret_cast<__m128i*>(t + i);
            sum = _mm_add_epi64(sum, _mm_sad_epu8(a, _mm_loadu_si128(tp)));
            _mm_storeu_si128(tp, a);
        }
    }
    return unsigned(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
}
#endif

void convertToYuv(const uint8_t* block, int stride, uint8_t* y_out, int y_stride, uint8_t* u_out,
                  uint8_t* v_out, int uv_stride)
{
    for (int r = 0; r < 16; r++) {
        const uint8_t* p = block + r * stride;
        uint8_t* yo = y_out + r * y_stride;
        for (int c = 0; c < 16; c++) {
            const int b = p[4 * c], g = p[4 * c + 1], rr = p[4 * c + 2];
            yo[c] = clamp255((8 * b + 78 * g + 23 * rr + 2112) >> 7);
        }
    }
    for (int r = 0; r < 8; r++) {
        const uint8_t* p0 = block + (2 * r) * stride;
        const uint8_t* p1 = p0 + stride;
        uint8_t* uo = u_out + r * uv_stride;
        uint8_t* vo = v_out + r * uv_stride;
        for (int c = 0; c < 8; c++) {
            int sb = 0, sg = 0, sr = 0;
            for (int k = 0; k < 2; k++) {
                const int at = (2 * c + k) * 4;
                sb += avg(p0[at], p1[at]);
                sg += avg(p0[at + 1], p1[at + 1]);
                sr += avg(p0[at + 2], p1[at + 2]);
            }
            uo[c] = clamp255((112 * sb - 83 * sg - 25 * sr + 65792) >> 9);
            vo[c] = clamp255((-9 * sb - 101 * sg + 112 * sr + 65792) >> 9);
        }
    }
}

// Copies the blocks of columns x0 to x1 (exclusive, multiples of 16) of the band at y: a run
// of unchanged blocks goes in one copy per row.
void copyBlocks(const videosurface* from, videosurface* to, int x0, int x1, int y)
{
    if (x1 <= x0)
        return;
    const size_t n = size_t(x1 - x0);
    for (int r = 0; r < 16; r++)
        memcpy(to->y + (y + r) * to->stride_y + x0, from->y + (y + r) * from->stride_y + x0, n);
    for (int r = 0; r < 8; r++) {
        const int cy = y / 2 + r, cx = x0 / 2;
        memcpy(to->u + cy * to->stride_uv + cx, from->u + cy * from->stride_uv + cx, n / 2);
        memcpy(to->v + cy * to->stride_uv + cx, from->v + cy * from->stride_uv + cx, n / 2);
    }
}

// ---------------------------------------------------------------------------------------------
// The grab thread

// The cursor in capture coordinates, kept for one capture.
struct CaptureCursor
{
    ZvX11Cursor image;
    screen_grab_cursor placed;
};

// Where the captures come from: the X server, or the screen cast of the desktop portal's share
// while one runs (a Wayland desktop, whose screen the X server cannot see).
struct CaptureSources
{
    ZvX11Capture* x11;
    ZvPipewireCapture* cast;
    uint32_t share;         // the share the cast belongs to
    bool castShown;         // the cast gave a picture
    ZvScreenCursor cursor;  // the cast's cursor, for one capture
    const char* x11Failure; // what the last X capture found wrong, said once
    bool x11Shown;          // an X capture gave a picture
};

void deliver(screen_grab* g, const uint8_t* pixels, int stride, int width, int height,
             const screen_grab_cursor* cursor)
{
    videosurface* picture = screen_grab_convert_frame(&g->converter, pixels, stride, width, height,
                                                      cursor, zv_90khz_clock());
    if (picture != nullptr && g->callback != nullptr)
        g->callback(g->context, picture, nullptr, nullptr);
}

// A desktop capture that fails says why once, not at every period; a screen that cannot be
// read before it ever gave a picture (a rootless XWayland's root) ends the share, which shows
// none.
void noteX11Failure(CaptureSources* sources, ZvX11Capture* capture, const screen_grab_parameters& p)
{
    const char* failure = zv_x11_capture_failure(capture);
    if (failure == sources->x11Failure)
        return;
    sources->x11Failure = failure;
    printf("screen grab x11: can't capture display %d: %s\n", int(p.monitor_id), failure);
    if (!sources->x11Shown && strcmp(failure, "no such monitor") != 0)
        zv_portal_report_x_screen_unreadable();
}

void captureX11(screen_grab* g, CaptureSources* sources, const screen_grab_parameters& p)
{
    ZvX11Capture* capture = sources->x11;
    ZvX11Image image;
    // The portal's source stands for the whole screen where the X server shares instead.
    const bool monitor = p.monitor != 0 && p.monitor_id != ZV_PORTAL_CHOOSER_DISPLAY_ID;
    // A window that has gone delivers nothing, and says nothing.
    const bool ok = p.window ? zv_x11_capture_window(capture, p.window_id, &image)
                             : zv_x11_capture_desktop(capture, monitor, p.monitor_id, &image);
    if (!ok) {
        if (!p.window)
            noteX11Failure(sources, capture, p);
        return;
    }
    if (!p.window) {
        sources->x11Failure = nullptr;
        sources->x11Shown = true;
    }
    // X gives no cursor visibility, so the flag alone decides. X screens have one pixel per
    // point: the cursor is drawn at its own size.
    CaptureCursor cursor{};
    const screen_grab_cursor* drawn = nullptr;
    if (p.cursor && zv_x11_capture_cursor(capture, &cursor.image)) {
        cursor.placed = {cursor.image.pixels.data(),
                         cursor.image.width,
                         cursor.image.height,
                         cursor.image.width * 4,
                         cursor.image.left - image.x,
                         cursor.image.top - image.y,
                         0};
        drawn = &cursor.placed;
    }
    deliver(g, image.pixels, image.stride, image.width, image.height, drawn);
}

// The newest picture of the cast, again at every period while the screen stands still, as the
// X server's captures come. A cursor the stream sends beside its pictures is drawn when the
// parameters ask for it (where it draws it in itself, the portal decides). A cast that ended
// delivers nothing, as a window that has gone, and tells the share's owner once.
void captureCast(screen_grab* g, CaptureSources* sources, const screen_grab_parameters& p)
{
    // A cast that ends before its first picture, or that could not be opened, never shared.
    if (sources->cast == nullptr || zv_pipewire_capture_ended(sources->cast)) {
        zv_portal_share_report_ended(sources->share, sources->castShown
                                                         ? ZV_SCREEN_SHARE_MISSING_NOTHING
                                                         : ZV_SCREEN_SHARE_MISSING_PIPEWIRE);
        return;
    }
    ZvPipewireImage image;
    if (!zv_pipewire_capture_frame(sources->cast, &image))
        return;
    sources->castShown = true;
    screen_grab_cursor placed{};
    const bool drawn = p.cursor && zv_pipewire_capture_cursor(sources->cast, &sources->cursor);
    if (drawn)
        placed = {sources->cursor.pixels.data(),
                  sources->cursor.width,
                  sources->cursor.height,
                  sources->cursor.width * 4,
                  sources->cursor.x - sources->cursor.hotX,
                  sources->cursor.y - sources->cursor.hotY,
                  0};
    deliver(g, image.pixels, image.stride, image.width, image.height, drawn ? &placed : nullptr);
}

// Follows the portal's share: a new one replaces the cast.
void followShare(CaptureSources* sources)
{
    const uint32_t share = zv_portal_share_id();
    if (share == 0 || share == sources->share)
        return;
    ZvPortalStream stream;
    if (!zv_portal_share_stream(&stream))
        return;
    zv_pipewire_capture_close(sources->cast);
    sources->cast = zv_pipewire_capture_open(stream.fd, stream.node);
    sources->share = stream.share;
    sources->castShown = false;
}

void captureFrame(screen_grab* g, CaptureSources* sources)
{
    zv_media_marker_check(&g->marker, "screen grab");
    platform_spin_lock(&g->lock);
    const screen_grab_parameters p = g->parameters;
    platform_spin_unlock(&g->lock);
    followShare(sources);
    if (sources->share != 0) {
        captureCast(g, sources, p);
        return;
    }
    if (sources->x11 == nullptr)
        sources->x11 = zv_x11_capture_open();
    if (sources->x11 != nullptr)
        captureX11(g, sources, p);
}

void screenGrabThreadFn(void* argument)
{
    auto* g = static_cast<screen_grab*>(argument);
    zv_media_marker_check(&g->marker, "screen grab");
    CaptureSources sources{};
    while (!g->stop_requested) {
        const int tradeoff = g->tradeoff;
        captureFrame(g, &sources);
        // Sleeps in short steps so that destroy does not wait a whole period.
        for (unsigned slept = 0; slept < screen_grab_period_ms(tradeoff) && !g->stop_requested;
             slept += 5)
            usleep(5000);
    }
    zv_x11_capture_close(sources.x11);
    zv_pipewire_capture_close(sources.cast);
    // The share ends with the grab that showed it; the next one asks the portal again (which
    // chooses the same source by its restore token).
    if (sources.share != 0)
        zv_portal_share_stop(sources.share);
    g->stopped.store(1);
}

void printParams(const char* what, const screen_grab_parameters* p)
{
    printf("screen grab x11: %s params window %d 0x%08x%08x monitor %d 0x%08x\n", what, p->window,
           unsigned(p->window_id >> 32), unsigned(p->window_id), p->monitor, p->monitor_id);
}

} // namespace

const screen_grab_detect_fn screen_grab_detect_plain = detectPlain;
#if defined(__SSE2__)
const screen_grab_detect_fn screen_grab_detect = detectSse2;
#else
const screen_grab_detect_fn screen_grab_detect = detectPlain;
#endif

int screen_grab_convert_block(const uint8_t* block, int stride, uint8_t* thumbnail_rows,
                              int thumbnail_stride, bool forced, const screen_grab_cursor* cursor,
                              int cursor_x, int cursor_y, uint8_t* y_out, int y_stride,
                              uint8_t* u_out, uint8_t* v_out, int uv_stride)
{
    uint8_t work[16 * 64];
    int work_stride = stride;
    const uint8_t* pixels =
        blendCursor(block, stride, cursor, cursor_x, cursor_y, work, &work_stride);
    const unsigned sad = screen_grab_detect(pixels, work_stride, thumbnail_rows, thumbnail_stride);
    if (sad == 0 && !forced)
        return 0;
    convertToYuv(pixels, work_stride, y_out, y_stride, u_out, v_out, uv_stride);
    return 1;
}

videosurface* screen_grab_convert_frame(screen_grab_converter* g, const uint8_t* pixels, int stride,
                                        int width, int height, const screen_grab_cursor* cursor,
                                        uint64_t time)
{
    width = std::min(width & ~1, SCREEN_GRAB_MAX_SIZE);
    height = std::min(height & ~1, SCREEN_GRAB_MAX_SIZE);
    if (width <= 0 || height <= 0)
        return nullptr;
    const bool size_changed = width != g->width || height != g->height;
    if (size_changed) {
        screen_grab_converter_release(g);
        g->width = width;
        g->height = height;
        g->padded_width = (width + 15) & ~15;
        g->padded_height = (height + 15) & ~15;
    }
    videosurface* picture = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, width, height, 0);
    if (picture == nullptr) {
        printf("screen_grab_x11: failed to create cap frame %d x %d\n", width, height);
        return nullptr;
    }
    videosurface_disallow_derived_surfaces(picture);
    picture->mh = mhint_create(g->padded_width, g->padded_height, true);
    picture->metadata.par = aspect_ratio_make(1, 1);
    picture->metadata.flags &= ~VIDEOSURFACE_PAR_MADE_UP;
    picture->metadata.flags |= VIDEOSURFACE_LATENCY_TOLERANT;
    picture->metadata.sample_time = time;
    videosurface_set_source_creation_time(picture, time);
    if (g->thumbnails == nullptr) {
        g->thumbnails = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, g->padded_width,
                                            g->padded_height / 4, 0);
        if (g->thumbnails == nullptr) {
            printf("screen_grab_x11: failed to create cap frame scale %d x %d\n", g->padded_width,
                   g->padded_height / 4);
            videosurface_destroy(picture);
            return nullptr;
        }
    }
    uint8_t edge[16 * 64];
    const int thumbnail_stride = g->thumbnails->stride_rgb * 4;
    const int mb_stride = picture->mh->mb_stride;
    for (int y = 0; y < height; y += 16) {
        const bool forced = size_changed || (((unsigned(y) / 16) ^ g->capture_count) & 31) == 0;
        const bool cursor_in_band = cursor != nullptr && y + 16 > cursor->top &&
                                    cursor->top + (cursor->height << cursor->shift) > y;
        uint8_t* thumbnail_rows =
            reinterpret_cast<uint8_t*>(g->thumbnails->rgb32) + (y / 4) * thumbnail_stride;
        int run_start = 0; // the first of the unchanged blocks not copied yet
        for (int x = 0; x < width; x += 16) {
            const uint8_t* block = pixels + size_t(y) * stride + size_t(x) * 4;
            int block_stride = stride;
            if (x + 16 > width || y + 16 > height) {
                // The part past the picture's edge is black with alpha 0.
                memset(edge, 0, sizeof edge);
                const int columns = std::min(16, width - x), rows = std::min(16, height - y);
                for (int r = 0; r < rows; r++)
                    memcpy(edge + r * 64, block + size_t(r) * stride, size_t(columns) * 4);
                block = edge;
                block_stride = 64;
            }
            const int converted = screen_grab_convert_block(
                block, block_stride, thumbnail_rows + x * 4, thumbnail_stride, forced,
                cursor_in_band ? cursor : nullptr, cursor_in_band ? cursor->left - x : 0,
                cursor_in_band ? cursor->top - y : 0, picture->y + y * picture->stride_y + x,
                picture->stride_y, picture->u + (y / 2) * picture->stride_uv + x / 2,
                picture->v + (y / 2) * picture->stride_uv + x / 2, picture->stride_uv);
            if (converted) {
                copyBlocks(g->previous, picture, run_start, x, y);
                run_start = x + 16;
            } else {
                zv_media_assertf(g->previous != nullptr, "py!=0");
            }
            mh_mb_ptr(picture->mh, x / 16 + mb_stride * (y / 16))->flags =
                converted ? SCREEN_GRAB_BLOCK_CONVERTED : SCREEN_GRAB_BLOCK_UNCHANGED;
        }
        copyBlocks(g->previous, picture, run_start, (width + 15) & ~15, y);
    }
    if (g->previous != nullptr)
        videosurface_destroy(g->previous);
    g->previous = picture;
    g->capture_count++;
    return picture;
}

void screen_grab_converter_release(screen_grab_converter* g)
{
    videosurface_safe_destroy(&g->previous, false);
    videosurface_safe_destroy(&g->thumbnails, false);
}

unsigned screen_grab_period_ms(int tradeoff)
{
    return tradeoff == 1 ? 33 : (tradeoff == -1 ? 133 : 66);
}

screen_grab* screen_grab_create(media_environment*, void* context,
                                const screen_grab_parameters* parameters,
                                screen_grab_frame_fn callback)
{
    auto* g = static_cast<screen_grab*>(zv_calloc(sizeof(screen_grab), "screen grab"));
    zv_media_assertf(g != nullptr, "sg!=0");
    g->context = context;
    g->callback = callback;
    g->parameters = *parameters;
    g->tradeoff.store(0);
    platform_spin_lock_init(&g->lock);
    printParams("initial", parameters);
    zv_media_marker_init(&g->marker);
    if (!zv_thread_start(screenGrabThreadFn, g))
        g->stopped.store(1);
    return g;
}

void screen_grab_change_params(screen_grab* g, const screen_grab_parameters* parameters)
{
    if (g == nullptr)
        return;
    zv_media_marker_check(&g->marker, "screen grab");
    zv_media_assertf(parameters != nullptr, "params");
    printParams("change", parameters);
    platform_spin_lock(&g->lock);
    g->parameters = *parameters;
    platform_spin_unlock(&g->lock);
}

void screen_grab_set_cpu_tradeoff(screen_grab* g, int tradeoff)
{
    if (g != nullptr)
        g->tradeoff.store(tradeoff);
}

void screen_grab_set_diagnostics_enabled(screen_grab*, bool, uint64_t) {}

void screen_grab_destroy(screen_grab* g)
{
    if (g == nullptr)
        return;
    zv_media_marker_check(&g->marker, "screen grab");
    g->stop_requested.store(1);
    while (!g->stopped.load())
        usleep(1000);
    screen_grab_converter_release(&g->converter);
    zv_media_marker_destroy(&g->marker, "screen grab");
    zv_free(g);
}
