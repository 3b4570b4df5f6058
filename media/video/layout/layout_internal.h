// What the layout record's files share.
#pragma once

#include "media/video/layout/layout_info.h"

// The record's hash over its image as it is now (never 0); the record is not changed.
uint32_t layout_info_compute_hash(const layout_info* li);
