// The GUID comparison the message board's sources share: bytewise equality of two GUIDs.
#pragma once

#include "common/zv_random/zv_guid.h"

#include <cstring>

namespace ClientCore {
namespace Models {

inline bool sameGuid(const ZvGuid& a, const ZvGuid& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)) == 0;
}

} // namespace Models
} // namespace ClientCore
