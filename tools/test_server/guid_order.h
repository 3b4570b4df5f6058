// The order of GUIDs by their bytes, for the maps and sets of the server's services.
#pragma once

#include "common/zv_random/zv_guid.h"

#include <cstring>

namespace ZvTestServer {

struct GuidLess
{
    bool operator()(const ZvGuid& a, const ZvGuid& b) const
    {
        return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) < 0;
    }
};

} // namespace ZvTestServer
