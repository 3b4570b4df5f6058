// The media heap: blocks of the default media environment's allocator, tagged for its leak log,
// and whole files loaded into such blocks. The first call builds the default environment when
// nothing has yet.
//
// Every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Null when memory is short.
void* zv_malloc(size_t size, const char* tag);
// Zeroed; running out of memory stops the process.
void* zv_calloc(size_t size, const char* tag);
// Null is ignored.
void zv_free(void* p);
void* base_malloc(size_t size, const char* tag);
void base_free(void* p);
// Kept for callers that check a block; it checks nothing.
void zv_mem_check(void* p, const char* tag);

struct zv_buffer
{
    unsigned char* data;
    uint32_t length;
};

// The whole file in a block of the media heap, opened as zv_open_file_for_reading does. A file
// that cannot be opened or read whole prints a line and gives an empty buffer (null data,
// length 0).
zv_buffer zv_load_file(const char* path);
// Returns the data to the media heap; an empty buffer is ignored.
void zv_buffer_destroy(zv_buffer buffer);
