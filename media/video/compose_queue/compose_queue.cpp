// Operation records sit one after another in one buffer: a type byte at the current end, then
// the record at the next multiple of 8 bytes, so a frame costs no allocation once the buffer has
// grown to its working size.
#include "media/video/compose_queue/compose_queue.h"

#include "common/zv_debugout/zv_debugout.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/media_environment/media_heap.h"
#include "media/media_common/zv_media_util/zv_media_util.h"
#include "media/video/layout/layout_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const int CQ_BUF_STEP = 256;
const int CQ_MAX_BUF = 1024 * 1024 * static_cast<int>(sizeof(compose_queue_op_surface_copy_t));
const int CQ_SRC_STEP = 16;
const int CQ_MAX_SRC = 1024 * 1024;

void cqCheck(const compose_queue* q)
{
    zv_media_assertf(q != nullptr, "q");
    zv_media_assertf(q->marker == COMPOSE_QUEUE_MARKER_VALUE, "bad compose queue marker %x",
                     q->marker);
}

int cqRecordOffset(int type_offset)
{
    return (type_offset + 1 + 7) & ~7;
}

// Appends a type byte and room for a record; returns the record.
void* cqAppend(compose_queue* q, uint8_t type, int record_size)
{
    int record = cqRecordOffset(q->buf_used);
    int needed = record + record_size;
    if (needed > q->buf_size) {
        int new_buf_size = (needed + CQ_BUF_STEP - 1) / CQ_BUF_STEP * CQ_BUF_STEP;
        zv_media_assertf(new_buf_size <= CQ_MAX_BUF,
                         "new_buf_size<=(int)(1024*1024*sizeof(compose_queue_op_surface_copy_t))");
        auto* grown = static_cast<uint8_t*>(zv_calloc(new_buf_size, "compose queue"));
        zv_media_assertf(grown != nullptr, "new_buf");
        if (q->buf != nullptr) {
            std::memcpy(grown, q->buf, q->buf_used);
            zv_free(q->buf);
        }
        q->buf = grown;
        q->buf_size = new_buf_size;
    }
    q->buf[q->buf_used] = type;
    q->buf_used = needed;
    return q->buf + record;
}

int cqSourceIndex(compose_queue* q, videosurface* src)
{
    for (int i = 0; i < q->num_src; ++i) {
        if (q->src[i] == src) {
            return i;
        }
    }
    dbgout("cq new src", static_cast<uint32_t>(q->num_src));
    if (q->num_src == q->max_src) {
        int new_max_src = q->max_src + CQ_SRC_STEP;
        dbgout("cq new max src", static_cast<uint32_t>(new_max_src));
        zv_media_assertf(new_max_src <= CQ_MAX_SRC, "new_max_src<=1024*1024");
        auto* grown = static_cast<videosurface**>(
            zv_calloc(sizeof(videosurface*) * new_max_src, "compose queue surface"));
        zv_media_assertf(grown != nullptr, "new_src");
        if (q->src != nullptr) {
            std::memcpy(grown, q->src, sizeof(videosurface*) * q->num_src);
            zv_free(q->src);
        }
        q->src = grown;
        q->max_src = new_max_src;
    }
    q->src[q->num_src] = videosurface_reference(src);
    return q->num_src++;
}

void cqDropParent(compose_queue* q)
{
    videosurface_safe_destroy(&q->passthrough_parent, false);
}

// Forgets every operation, source and the passthrough parent.
void cqDiscard(compose_queue* q)
{
    for (int i = 0; i < q->num_src; ++i) {
        videosurface_destroy(q->src[i]);
        q->src[i] = nullptr;
    }
    q->num_src = 0;
    q->buf_used = 0;
    q->start = 0;
    cqDropParent(q);
}

void cqUpdateExtent(compose_queue* q, const videosurface_rectangle& r)
{
    if (r.w <= 0 || r.h <= 0) {
        return;
    }
    videosurface_rectangle& e = q->extent;
    int x = std::min<int>(e.x, r.x);
    int y = std::min<int>(e.y, r.y);
    int w = std::max<int>(e.x + e.w, r.x + r.w) - x;
    int h = std::max<int>(e.y + e.h, r.y + r.h) - y;
    e = {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
         static_cast<int16_t>(h)};
}

bool cqOpaqueFullCover(const videosurface* src, int dst_x, int dst_y, int w, int h, int alpha,
                       int frame_w, int frame_h)
{
    return dst_x == 0 && dst_y == 0 && w == frame_w && h == frame_h && alpha == 255 &&
           !src->has_alpha;
}

void cqOpenFrame(compose_queue* q, unsigned flags)
{
    q->flags = flags;
    cqDropParent(q);
    q->passthrough_reasons = 0;
    compose_queue_reset_clip_window(q);
    q->extent = {static_cast<int16_t>(q->width), static_cast<int16_t>(q->height),
                 static_cast<int16_t>(-q->width), static_cast<int16_t>(-q->height)};
    q->started_frame = 1;
}

struct cqOpView
{
    int offset;
    uint8_t* type;
    void* record;
};

// Calls fn for every operation from offset first.
template <typename Fn> void cqForEachOp(compose_queue* q, int first, Fn fn)
{
    int offset = first;
    while (offset < q->buf_used) {
        uint8_t* type = q->buf + offset;
        void* record = q->buf + cqRecordOffset(offset);
        int size = 0;
        switch (*type & ~COMPOSE_QUEUE_OP_DISABLED) {
        case COMPOSE_QUEUE_OP_SOLID_COLOUR:
            size = sizeof(compose_queue_op_solid_colour_t);
            break;
        case COMPOSE_QUEUE_OP_SURFACE_COPY:
            size = sizeof(compose_queue_op_surface_copy_t);
            break;
        default:
            zv_media_assertf(0, "unknown compose_queue op %d", *type);
            return;
        }
        fn(cqOpView{offset, type, record});
        offset = cqRecordOffset(offset) + size;
    }
}

// The first pass: operations move into the output's coordinates and are clipped to it; the last
// opaque copy covering the whole output becomes the first operation to execute.
void cqFilterOps(compose_queue* q, videosurface* out, int origin_x, int origin_y)
{
    cqForEachOp(q, 0, [&](cqOpView op) {
        dbgout("cq filter op", static_cast<uint32_t>(op.offset), *op.type);
        if ((*op.type & ~COMPOSE_QUEUE_OP_DISABLED) == COMPOSE_QUEUE_OP_SOLID_COLOUR) {
            auto* s = static_cast<compose_queue_op_solid_colour_t*>(op.record);
            videosurface_rectangle r{static_cast<int16_t>(s->x - origin_x),
                                     static_cast<int16_t>(s->y - origin_y), s->w, s->h};
            videosurface_clip_set_window(out->width, out->height, &r, nullptr);
            s->x = r.x;
            s->y = r.y;
            s->w = r.w;
            s->h = r.h;
            if (r.w == 0 || r.h == 0) {
                *op.type |= COMPOSE_QUEUE_OP_DISABLED;
            }
            return;
        }
        auto* c = static_cast<compose_queue_op_surface_copy_t*>(op.record);
        zv_media_assertf(c->src_index >= 0 && c->src_index < q->num_src,
                         "op->src_index>=0&&op->src_index<q->num_src");
        videosurface* src = q->src[c->src_index];
        videosurface_coordinates at{static_cast<int16_t>(c->dst_x - origin_x),
                                    static_cast<int16_t>(c->dst_y - origin_y)};
        videosurface_rectangle r{c->src_x, c->src_y, c->w, c->h};
        videosurface_clip_copy_window(out->width, out->height, &at, src, &r, nullptr);
        c->src_x = r.x;
        c->src_y = r.y;
        c->w = r.w;
        c->h = r.h;
        c->dst_x = at.x;
        c->dst_y = at.y;
        if (r.w == 0 || r.h == 0) {
            *op.type |= COMPOSE_QUEUE_OP_DISABLED;
            return;
        }
        if (!(*op.type & COMPOSE_QUEUE_OP_DISABLED) &&
            cqOpaqueFullCover(src, at.x, at.y, r.w, r.h, c->alpha, out->width, out->height)) {
            q->start = op.offset;
        }
    });
}

void cqExecuteOps(compose_queue* q, videosurface* out)
{
    cqForEachOp(q, q->start, [&](cqOpView op) {
        dbgout("cq flush op", static_cast<uint32_t>(op.offset), *op.type);
        if (*op.type & COMPOSE_QUEUE_OP_DISABLED) {
            return;
        }
        if (*op.type == COMPOSE_QUEUE_OP_SOLID_COLOUR) {
            auto* s = static_cast<compose_queue_op_solid_colour_t*>(op.record);
            videosurface_set(out, videosurface_rectangle{s->x, s->y, s->w, s->h}, s->colour);
            return;
        }
        auto* c = static_cast<compose_queue_op_surface_copy_t*>(op.record);
        videosurface_coordinates at{c->dst_x, c->dst_y};
        videosurface_rectangle r{c->src_x, c->src_y, c->w, c->h};
        if (c->alpha == 255) {
            videosurface_clipped_copy(out, at, q->src[c->src_index], r, nullptr);
        } else {
            videosurface_clipped_copy_constant_alpha(out, at, q->src[c->src_index], r, c->alpha,
                                                     nullptr);
        }
    });
}

void cqCloseFrame(compose_queue* q)
{
    dbgout("cq flush cleanup");
    cqDiscard(q);
    q->dst = nullptr;
    q->started_frame = 0;
    dbgout("cq flush done");
}

} // namespace

compose_queue* compose_queue_create()
{
    dbgout("cq create");
    auto* q = static_cast<compose_queue*>(zv_calloc(sizeof(compose_queue), "compose queue"));
    zv_media_assertf(q != nullptr, "q");
    q->marker = COMPOSE_QUEUE_MARKER_VALUE;
    dbgout("cq create ok");
    return q;
}

void compose_queue_start_frame(compose_queue* q, videosurface* target, unsigned flags)
{
    cqCheck(q);
    dbgout("cq frame 1");
    zv_media_assertf(!q->started_frame, "!q->started_frame");
    zv_media_assertf(!(flags & COMPOSE_QUEUE_FLAG_ALLOW_PASSTHROUGH),
                     "!(flags&COMPOSE_QUEUE_FLAG_ALLOW_PASSTHROUGH)");
    zv_media_assertf(!(flags & COMPOSE_QUEUE_FLAG_AUTO_CROP),
                     "!(flags&COMPOSE_QUEUE_FLAG_AUTO_CROP)");
    zv_media_assertf(target != nullptr, "dst");
    q->dst = videosurface_reference(target);
    q->fmt = target->fmt;
    q->width = target->width;
    q->height = target->height;
    cqOpenFrame(q, flags);
}

void compose_queue_start_frame(compose_queue* q, videosurface_pixel_format_t fmt, int width,
                               int height, unsigned flags)
{
    cqCheck(q);
    dbgout("cq frame 2");
    zv_media_assertf(!q->started_frame, "!q->started_frame");
    zv_media_assertf(videosurface_validate_dimensions(fmt, width, height),
                     "videosurface_validate_dimensions(fmt, width, height)");
    q->dst = nullptr;
    q->fmt = fmt;
    q->width = width;
    q->height = height;
    cqOpenFrame(q, flags);
}

void compose_queue_post_op_solid_colour(compose_queue* q, int x, int y, int w, int h,
                                        unsigned colour, unsigned op_flags)
{
    cqCheck(q);
    dbgout("cq solid 1", static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    zv_media_assertf(q->started_frame, "q->started_frame");
    videosurface_rectangle r{static_cast<int16_t>(x), static_cast<int16_t>(y),
                             static_cast<int16_t>(w), static_cast<int16_t>(h)};
    videosurface_clip_set_window(q->width, q->height, &r, &q->clip);
    if (!(op_flags & COMPOSE_QUEUE_OP_FLAG_NO_EXTENT)) {
        cqUpdateExtent(q, r);
    }
    if (r.w == 0 || r.h == 0) {
        return;
    }
    dbgout("cq solid 2");
    auto* op = static_cast<compose_queue_op_solid_colour_t*>(
        cqAppend(q, COMPOSE_QUEUE_OP_SOLID_COLOUR, sizeof(compose_queue_op_solid_colour_t)));
    *op = {r.x, r.y, r.w, r.h, colour};
    cqDropParent(q);
}

void compose_queue_post_op_surface_copy(compose_queue* q, int src_x, int src_y, int dst_x,
                                        int dst_y, int w, int h, videosurface* src,
                                        unsigned char alpha, unsigned op_flags)
{
    cqCheck(q);
    dbgout("cq copy 1", static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    zv_media_assertf(q->started_frame, "q->started_frame");
    zv_media_assertf(src != nullptr, "src");
    videosurface_rectangle r{static_cast<int16_t>(src_x), static_cast<int16_t>(src_y),
                             static_cast<int16_t>(w), static_cast<int16_t>(h)};
    videosurface_coordinates at{static_cast<int16_t>(dst_x), static_cast<int16_t>(dst_y)};
    videosurface_clip_copy_window(q->width, q->height, &at, src, &r, &q->clip);
    if (!(op_flags & COMPOSE_QUEUE_OP_FLAG_NO_EXTENT)) {
        cqUpdateExtent(q, videosurface_rectangle{at.x, at.y, r.w, r.h});
    }
    if (cqOpaqueFullCover(src, at.x, at.y, r.w, r.h, alpha, q->width, q->height)) {
        // Everything so far is hidden behind this copy.
        dbgout("cq reset 1", static_cast<uint32_t>(q->buf_used));
        cqDiscard(q);
        dbgout("cq reset 2");
    }
    if (r.w == 0 || r.h == 0) {
        return;
    }
    dbgout("cq copy 2");
    int index = cqSourceIndex(q, src);
    dbgout("cq copy add surf", static_cast<uint32_t>(index));
    auto* op = static_cast<compose_queue_op_surface_copy_t*>(
        cqAppend(q, COMPOSE_QUEUE_OP_SURFACE_COPY, sizeof(compose_queue_op_surface_copy_t)));
    *op = {r.x, r.y, r.w, r.h, at.x, at.y, static_cast<int16_t>(index), alpha, 0};
    cqDropParent(q);
    dbgout("cq copy 3");

    bool whole = r.x == 0 && r.y == 0 && r.w == src->width && r.h == src->height && alpha == 255 &&
                 !src->has_alpha;
    bool placed;
    if (q->flags & COMPOSE_QUEUE_FLAG_AUTO_CROP) {
        dbgout("cq passthrough_parent crop");
        placed =
            at.x == q->extent.x && at.y == q->extent.y && r.w == q->extent.w && r.h == q->extent.h;
    } else {
        dbgout("cq passthrough_parent no crop");
        placed = at.x == 0 && at.y == 0 && r.w == q->width && r.h == q->height;
    }
    if (whole && placed) {
        dbgout("cq copy set passthrough");
        q->passthrough_parent = videosurface_reference(src);
        q->passthrough_offset = {at.x, at.y};
        return;
    }
    if (!whole) {
        q->passthrough_reasons |= COMPOSE_QUEUE_REASON_NOT_WHOLE_OPAQUE;
        if (src->has_alpha) {
            q->passthrough_reasons |= COMPOSE_QUEUE_REASON_SOURCE_ALPHA;
        }
    }
    q->passthrough_reasons |= COMPOSE_QUEUE_REASON_NOT_PARENT;
}

void compose_queue_set_clip_window(compose_queue* q, videosurface_rectangle clip)
{
    cqCheck(q);
    dbgout("cq set clip 1");
    q->clip = clip;
    dbgout("cq set clip 2");
}

void compose_queue_reset_clip_window(compose_queue* q)
{
    cqCheck(q);
    dbgout("cq reset clip");
    q->clip = {0, 0, static_cast<int16_t>(q->width), static_cast<int16_t>(q->height)};
}

videosurface* compose_queue_end_frame(compose_queue* q, int* x, int* y)
{
    cqCheck(q);
    dbgout("cq end");
    zv_media_assertf(q->started_frame, "q->started_frame");
    dbgout("cq flush");
    videosurface* out = nullptr;
    int origin_x = 0;
    int origin_y = 0;
    if ((q->flags & COMPOSE_QUEUE_FLAG_ALLOW_PASSTHROUGH) && q->passthrough_parent != nullptr) {
        dbgout("cq passthrough");
        zv_media_assertf(q->dst == nullptr, "!(videosurface_t*)q->dst.videosurface");
        out = videosurface_derived_copy(q->passthrough_parent);
        if (out->layout != nullptr) {
            layout_info_destroy(out->layout);
            out->layout = nullptr;
        }
        origin_x = q->passthrough_offset.x;
        origin_y = q->passthrough_offset.y;
    } else {
        out = q->dst;
        if (out == nullptr) {
            dbgout("cq create dst surface");
            int w = q->width;
            int h = q->height;
            if ((q->flags & COMPOSE_QUEUE_FLAG_AUTO_CROP) && q->extent.w >= 64 &&
                q->extent.h >= 64) {
                w = q->extent.w;
                h = q->extent.h;
                origin_x = q->extent.x;
                origin_y = q->extent.y;
            }
            out = videosurface_create(q->fmt, w, h, 0);
            zv_media_assertf(out != nullptr, "out");
        }
        q->start = 0;
        cqFilterOps(q, out, origin_x, origin_y);
        cqExecuteOps(q, out);
    }
    if (x != nullptr) {
        *x = origin_x;
    }
    if (y != nullptr) {
        *y = origin_y;
    }
    cqCloseFrame(q);
    return out;
}

void compose_queue_destroy(compose_queue* q)
{
    cqCheck(q);
    dbgout("cq destroy");
    zv_media_assertf(!q->started_frame, "!q->started_frame");
    zv_free(q->buf);
    zv_free(q->src);
    zv_media_assertf(0 == q->num_src, "0==q->num_src");
    zv_media_assertf(0 == q->passthrough_parent, "0==q->passthrough_parent");
    q->marker = COMPOSE_QUEUE_MARKER_DEAD;
    zv_free(q);
}

void compose_queue_dump(compose_queue* q)
{
    cqCheck(q);
    std::printf("----------------------- compose_queue_dump -----------------------\n");
    std::printf("cq %p %dx%d fmt %s marker 0x%08x\n", static_cast<void*>(q), q->width, q->height,
                videosurface_pixel_format_name(q->fmt), q->marker);
    std::printf("extent %dx%d at %d,%d\n", q->extent.w, q->extent.h, q->extent.x, q->extent.y);
    std::printf("passthrough %p offset %d,%d\n", static_cast<void*>(q->passthrough_parent),
                q->passthrough_offset.x, q->passthrough_offset.y);
    std::printf("buf %p size %d used %d start %d\n", static_cast<void*>(q->buf), q->buf_size,
                q->buf_used, q->start);
    for (int i = 0; i < q->num_src; ++i) {
        videosurface* s = q->src[i];
        std::printf("src %d %p %4dx%4d fmt %s\n", i, static_cast<void*>(s), s->width, s->height,
                    videosurface_pixel_format_name(s->fmt));
    }
    int offset = 0;
    while (offset < q->buf_used) {
        uint8_t type = q->buf[offset];
        int disabled = (type & COMPOSE_QUEUE_OP_DISABLED) ? 1 : 0;
        const uint8_t* record = q->buf + cqRecordOffset(offset);
        if ((type & ~COMPOSE_QUEUE_OP_DISABLED) == COMPOSE_QUEUE_OP_SOLID_COLOUR) {
            const auto* s = reinterpret_cast<const compose_queue_op_solid_colour_t*>(record);
            std::printf("solid off %3d dis %d %4dx%4d at %4d,%4d col 0x%08x\n", offset, disabled,
                        s->w, s->h, s->x, s->y, s->colour);
            offset = cqRecordOffset(offset) + static_cast<int>(sizeof(*s));
        } else if ((type & ~COMPOSE_QUEUE_OP_DISABLED) == COMPOSE_QUEUE_OP_SURFACE_COPY) {
            const auto* c = reinterpret_cast<const compose_queue_op_surface_copy_t*>(record);
            std::printf("copy off %3d d %d src %2d alpha 0x%02x %4dx%4d %4d,%4d->%4d,%4d\n", offset,
                        disabled, c->src_index, c->alpha, c->w, c->h, c->src_x, c->src_y, c->dst_x,
                        c->dst_y);
            offset = cqRecordOffset(offset) + static_cast<int>(sizeof(*c));
        } else {
            std::printf("unknown compose_queue op %d\n", type);
            break;
        }
    }
    std::printf("------------------------------------------------------------------\n");
    std::fflush(stdout);
}
