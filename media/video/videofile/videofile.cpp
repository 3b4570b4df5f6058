#include "media/video/videofile/videofile.h"

#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_clock/media_clock.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/colourspace/colourspace.h"
#include "media/video/videosurface/videosurface.h"

#include <cstring>

namespace {

// The first underscore from the start after which "<w>x<h>_<rate>" reads three numbers.
bool vfParseName(const char* path, unsigned* width, unsigned* height, unsigned* rate)
{
    for (const char* p = std::strchr(path, '_'); p != nullptr; p = std::strchr(p + 1, '_')) {
        if (std::sscanf(p + 1, "%ux%u_%u", width, height, rate) == 3) {
            return true;
        }
    }
    return false;
}

void vfReadRows(videofile* vf, uint8_t* plane, int stride, int bytes, int rows)
{
    for (int r = 0; r < rows; ++r) {
        zv_media_assertf(bytes == static_cast<int>(std::fread(plane + r * stride, 1, bytes, vf->f)),
                         "vf->width==(s32)fread(surf->y+y*surf->stride_y, 1, vf->width, vf->f)");
    }
}

void vfWriteRows(videofile* vf, const uint8_t* plane, int stride, int bytes, int rows)
{
    for (int r = 0; r < rows; ++r) {
        zv_media_assertf(bytes ==
                             static_cast<int>(std::fwrite(plane + r * stride, 1, bytes, vf->f)),
                         "vf->width==(s32)fwrite(surf->y+y*surf->stride_y, 1, vf->width, vf->f)");
    }
}

} // namespace

bool videofile_parse_name(const char* path, unsigned* width, unsigned* height, unsigned* rate)
{
    return vfParseName(path, width, height, rate);
}

videofile* videofile_open(media_environment* env, const char* path, unsigned flags, float framerate)
{
    ensure_media_environment(&env);
    unsigned width = 0;
    unsigned height = 0;
    unsigned rate = 0;
    bool named = vfParseName(path, &width, &height, &rate);
    zv_media_assertf(named, "ret==0");
    // A size from a file name is outside input: one that no picture can have (or whose frame
    // size does not fit the record) is refused like a file that cannot be opened.
    uint64_t frameSize = static_cast<uint64_t>(width) * height * 3 / 2;
    if (width > INT32_MAX || height > INT32_MAX || frameSize > INT32_MAX ||
        !videosurface_validate_dimensions(VIDEOSURFACE_PIXEL_FORMAT_YUV420, static_cast<int>(width),
                                          static_cast<int>(height))) {
        std::printf("ERROR: Could not open file %s\n", path);
        return nullptr;
    }
    bool write = (flags & VIDEOFILE_FLAG_WRITE) != 0;
    FILE* f = write ? std::fopen(path, "wb") : zv_open_file_for_reading(path);
    if (f == nullptr) {
        std::printf("ERROR: Could not open file %s\n", path);
        return nullptr;
    }
    videofile* vf = static_cast<videofile*>(zv_calloc(sizeof(videofile), "videofile"));
    zv_media_assertf(vf != nullptr, "vf!=0");
    vf->environment = env;
    vf->f = f;
    vf->write = write ? 1 : 0;
    vf->width = static_cast<int32_t>(width);
    vf->height = static_cast<int32_t>(height);
    vf->framerate = framerate > 0 ? framerate : static_cast<float>(rate);
    vf->frame_size = static_cast<int32_t>(frameSize);
    if (!write) {
        fseeko(f, 0, SEEK_END);
        vf->file_size = ftello(f);
        fseeko(f, 0, SEEK_SET);
        vf->num_frames = static_cast<int32_t>(vf->file_size / vf->frame_size);
    }
    return vf;
}

float videofile_framerate(videofile* vf)
{
    return vf->framerate;
}

int videofile_width(videofile* vf)
{
    return vf->width;
}

int videofile_height(videofile* vf)
{
    return vf->height;
}

int videofile_num_frames(videofile* vf)
{
    return vf->num_frames;
}

videosurface* videofile_get_frame(videofile* vf)
{
    zv_media_assertf(vf->write == 0, "vf->write==0");
    // A file shorter than one frame has nothing to play.
    if (vf->num_frames <= 0) {
        return nullptr;
    }
    videosurface* surf =
        videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, vf->width, vf->height, 0);
    zv_media_assertf(surf != nullptr, "surf");
    fseeko(vf->f, static_cast<off_t>(vf->frame_index) * vf->frame_size, SEEK_SET);
    vfReadRows(vf, surf->y, surf->stride_y, vf->width, vf->height);
    vfReadRows(vf, surf->u, surf->stride_uv, vf->width / 2, vf->height / 2);
    vfReadRows(vf, surf->v, surf->stride_uv, vf->width / 2, vf->height / 2);
    media_clock* clock = vf->environment->clock;
    surf->metadata.sample_time = vf->next_sample_time;
    surf->metadata.ntp_time = media_clock_ntp(clock);
    videosurface_set_source_creation_time(surf, clock);
    if (vf->framerate > 0) {
        vf->next_sample_time += static_cast<uint64_t>(90000.0f / vf->framerate);
    }
    vf->frame_index = (vf->frame_index + 1) % vf->num_frames;
    return surf;
}

videosurface* videofile_get_frame(videofile* vf, int n)
{
    if (vf->num_frames > 0) {
        vf->frame_index = ((n % vf->num_frames) + vf->num_frames) % vf->num_frames;
    }
    return videofile_get_frame(vf);
}

void videofile_prefetch_frames(videofile* vf, int n)
{
    if (vf == nullptr) {
        return;
    }
    int frames = n < vf->num_frames ? n : vf->num_frames;
    int64_t left = static_cast<int64_t>(frames) * vf->frame_size;
    unsigned char scratch[2048];
    while (left > 0) {
        size_t want = left < 2048 ? static_cast<size_t>(left) : sizeof(scratch);
        if (std::fread(scratch, 1, want, vf->f) != want) {
            break;
        }
        left -= static_cast<int64_t>(want);
    }
}

void videofile_write_frame(videofile* vf, videosurface* surf)
{
    zv_media_assertf(vf->write != 0, "vf->write!=0");
    videosurface_sync(surf, VIDEOSURFACE_SYNC_ALL);
    videosurface* yuv = videosurface_convert(surf, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
    zv_media_assertf(yuv != nullptr, "yuv");
    // Rows of the file's width are read from the picture: a picture of another size would be
    // read out of its bounds.
    zv_media_assertf(yuv->width == vf->width && yuv->height == vf->height, "yuv->width==vf->width");
    vfWriteRows(vf, yuv->y, yuv->stride_y, vf->width, vf->height);
    vfWriteRows(vf, yuv->u, yuv->stride_uv, vf->width / 2, vf->height / 2);
    vfWriteRows(vf, yuv->v, yuv->stride_uv, vf->width / 2, vf->height / 2);
    videosurface_destroy(yuv);
}

void videofile_close(videofile* vf)
{
    if (vf == nullptr) {
        return;
    }
    std::fclose(vf->f);
    zv_free(vf);
}
