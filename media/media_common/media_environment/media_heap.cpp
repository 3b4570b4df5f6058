#include "media/media_common/media_environment/media_heap.h"

#include "common/memory_allocator/memory_allocator.h"
#include "common/text_utils/zv_printf.h"
#include "common/zv_debugout/zv_debugout.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <assert.h>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// Assertions name the file these functions were first written in.
const char* const kMediaHeapSource = "media/media_common/zv_media_util/zv_media_util";

} // namespace

void* zv_malloc(size_t size, const char* tag)
{
    if (size > UINT_MAX) {
        return nullptr;
    }
    return zv_media_get_default_allocator()->allocateDynamic(static_cast<unsigned>(size), tag);
}

void* zv_calloc(size_t size, const char* tag)
{
    void* p = zv_malloc(size, tag);
    if (!p) {
        __assert_fail("p!=0", kMediaHeapSource, __LINE__, __func__);
    }
    std::memset(p, 0, size);
    return p;
}

void zv_free(void* p)
{
    if (p) {
        zv_media_get_default_allocator()->releaseDynamic(p);
    }
}

void* base_malloc(size_t size, const char* tag)
{
    return zv_malloc(size, tag);
}

void base_free(void* p)
{
    zv_free(p);
}

void zv_mem_check(void*, const char*) {}

// ---------------------------------------------------------------------------------------------
// Files

zv_buffer zv_load_file(const char* path)
{
    zv_buffer buffer = {nullptr, 0};
    dbgout("zv_load_file");
    FILE* f = zv_open_file_for_reading(path);
    if (!f) {
        zv_printf("Could not open file %s\n", path ? path : "(null)");
        return buffer;
    }
    long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        length = std::ftell(f);
    }
    if (length < 0 || length > INT_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
        zv_printf("Could not read file %s\n", path);
        std::fclose(f);
        return buffer;
    }
    dbgout("zv_load_file len", static_cast<uint32_t>(length));
    // One byte more than the file keeps an empty file's buffer distinct from a failed load.
    unsigned char* data = static_cast<unsigned char*>(zv_malloc(size_t(length) + 1, "zv_malloc"));
    if (!data) {
        __assert_fail("buf!=0", kMediaHeapSource, __LINE__, __func__);
    }
    size_t got = std::fread(data, 1, size_t(length), f);
    std::fclose(f);
    if (got != size_t(length)) {
        zv_printf("Could not read file %s\n", path);
        zv_free(data);
        return buffer;
    }
    buffer.data = data;
    buffer.length = static_cast<uint32_t>(length);
    return buffer;
}

void zv_buffer_destroy(zv_buffer buffer)
{
    zv_free(buffer.data);
}
