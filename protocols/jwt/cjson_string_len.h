// The program's one addition to cJSON: a string item made from a counted text, for texts that
// are not terminated (base64 pieces cut from a larger buffer).
#pragma once

#include <cjson/cJSON.h>

#ifdef __cplusplus
extern "C" {
#endif

// A new string item holding the length bytes at text followed by a terminator; NULL when memory
// runs out. The caller owns the item (cJSON_Delete, or hand it to an array or object).
cJSON* cJSON_CreateStringLen(const char* text, size_t length);

#ifdef __cplusplus
}
#endif
