// Start-up and memory of the signal kit: ipp_init once per process (zv_media_app_init calls
// it) sets the using flag and makes the kit's block allocator; the kit's users then take
// their records with zv_ipp_malloc / zv_ipp_calloc and return them with zv_ipp_free.
#pragma once

#include <cstddef>

struct media_environment;

// Safe from several threads: the first caller does the work, the others wait for it. A null
// environment is the default one.
void ipp_init(media_environment* env);
bool is_using_ipp();

// Blocks of the kit's allocator; calling them before ipp_init stops the process.
void* zv_ipp_malloc(size_t size, const char* name);
void* zv_ipp_calloc(size_t size, const char* name);
// Null is ignored.
void zv_ipp_free(void* p);
// Kept for callers that check a block; it checks nothing.
void zv_ipp_mem_check(void* p);
