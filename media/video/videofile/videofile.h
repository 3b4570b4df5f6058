// Raw planar YUV 4:2:0 video files: no header, frames one after another, each the Y plane (height
// rows of width bytes) then U and V (height / 2 rows of width / 2 bytes each). Size and frame
// rate come from the file name, which holds "_<width>x<height>_<rate>" (talk_352x288_30.yuv).
//
// 1. vf = videofile_open(env or null, path, flags, framerate): bit 0 of flags writes (the file
//    is created or truncated), otherwise reads; a framerate above 0 replaces the name's. Null
//    when the file cannot be opened or its size is one no picture can have.
// 2. Reading: videofile_get_frame gives the next frame as a new YUV420 surface (the caller
//    destroys it), stamped with picture times; after the last whole frame it starts again.
//    Writing: videofile_write_frame appends a picture of the file's size.
// 3. videofile_close.
// One thread at a time per file. Misuse (a name without a size, the wrong mode, a short read or
// write) stops the process.
#pragma once

#include <cstdint>
#include <cstdio>

struct media_environment;
struct videosurface;

static const unsigned VIDEOFILE_FLAG_WRITE = 0x1;

struct videofile
{
    media_environment* environment;
    FILE* f;
    uint32_t write;
    int32_t width;
    int32_t height;
    float framerate;
    int32_t frame_size;
    int64_t file_size;
    int32_t num_frames;
    int32_t frame_index;
    uint64_t next_sample_time;
};

// True when the name carries "_<width>x<height>_<rate>", which videofile_open requires.
bool videofile_parse_name(const char* path, unsigned* width, unsigned* height, unsigned* rate);
videofile* videofile_open(media_environment* env, const char* path, unsigned flags,
                          float framerate);
float videofile_framerate(videofile* vf);
int videofile_width(videofile* vf);
int videofile_height(videofile* vf);
int videofile_num_frames(videofile* vf);
videosurface* videofile_get_frame(videofile* vf);
// Frame n modulo the number of frames, then as above.
videosurface* videofile_get_frame(videofile* vf, int n);
// Reads up to n frames from the current position and discards them, so that the system caches
// them; nothing for null.
void videofile_prefetch_frames(videofile* vf, int n);
// Waits for the picture's planes and writes it as YUV420.
void videofile_write_frame(videofile* vf, videosurface* surf);
void videofile_close(videofile* vf);
