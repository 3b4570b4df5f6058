// The fuzz targets' entry points, as the replay program finds them by name.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZvFuzzEntry
{
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

// Ends with a row whose name is null.
extern const ZvFuzzEntry zv_fuzz_entries[];
