#include "media/media_common/zv_media_util/media_debug_file_name.h"

#include "media/media_common/zv_media_util/zv_configfile.h"

#include <cstring>

bool media_debug_file_name(const char* name, char* out, int size)
{
    if (out == nullptr || size <= 0) {
        return false;
    }
    out[0] = 0;
    if (name == nullptr) {
        return false;
    }
    size_t length = strnlen(name, MEDIA_DEBUG_FILE_NAME_MAX + 1);
    if (length == 0 || length > MEDIA_DEBUG_FILE_NAME_MAX || strchr(name, '/') != nullptr ||
        strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        return false;
    }
    media_get_debug_file_path(out, size, name);
    // A path cut by the buffer would name another file.
    if (strlen(out) < length) {
        out[0] = 0;
        return false;
    }
    return true;
}
