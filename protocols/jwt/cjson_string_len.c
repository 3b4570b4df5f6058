#include "protocols/jwt/cjson_string_len.h"

#include <string.h>

cJSON* cJSON_CreateStringLen(const char* text, size_t length)
{
    // Start from an empty string item so that the item's flags are cJSON's own, then swap in a
    // copy taken with cJSON's allocator, which cJSON_Delete will release.
    cJSON* item = cJSON_CreateString("");
    if (item == NULL) {
        return NULL;
    }
    char* copy = (char*)cJSON_malloc(length + 1);
    if (copy == NULL) {
        cJSON_Delete(item);
        return NULL;
    }
    if (length != 0) {
        memcpy(copy, text, length);
    }
    copy[length] = '\0';
    cJSON_free(item->valuestring);
    item->valuestring = copy;
    return item;
}
