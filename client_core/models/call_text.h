// The text copy the call's sources share: a bounded copy that takes a null text as empty.
#pragma once

#include "common/text_utils/zv_string.h"

namespace ClientCore {
namespace Models {

inline void copyText(char* out, unsigned long size, const char* text)
{
    zv_string_copy(out, unsigned(size), text ? text : "");
}

} // namespace Models
} // namespace ClientCore
