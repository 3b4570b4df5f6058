#include "media/video/videosurface/region_of_interest.h"

#include "media/media_common/include/zv_media_debug.h"

#include <algorithm>
#include <cstring>

void roi_init(region_of_interest* roi)
{
    std::memset(roi, 0, sizeof(*roi));
}

void roi_union(const region_of_interest* a, const region_of_interest* b, region_of_interest* out)
{
    zv_media_assertf(a != nullptr, "src_a!=0");
    bool b_valid = b != nullptr && b->valid;
    if (a->valid && b_valid) {
        region_of_interest r;
        roi_init(&r);
        if (a->outside == b->outside) {
            r.valid = 1;
            r.outside = a->outside;
            if (a->outside) {
                // Blocks outside both rectangles are outside their bounding rectangle.
                r.left = std::min(a->left, b->left);
                r.top = std::min(a->top, b->top);
                r.right = std::max(a->right, b->right);
                r.bottom = std::max(a->bottom, b->bottom);
            } else {
                r.left = std::max(a->left, b->left);
                r.top = std::max(a->top, b->top);
                r.right = std::min(a->right, b->right);
                r.bottom = std::min(a->bottom, b->bottom);
            }
        }
        *out = r;
    } else if (a->valid) {
        *out = *a;
    } else if (b != nullptr) {
        *out = *b;
    } else {
        roi_init(out);
    }
}

bool roi_macroblock_in_region(const region_of_interest* roi, int x, int y)
{
    if (!roi->valid) {
        return true;
    }
    if (!roi->outside) {
        return x >= roi->left && x + 16 <= roi->right && y >= roi->top && y + 16 <= roi->bottom;
    }
    return roi->left >= x + 16 || x >= roi->right || roi->top >= y + 16 || y >= roi->bottom;
}
