// The layout wire form, versions 3 (plain fields), 4 and 5 (each value predicted from the
// previous panes, a bit when the prediction holds). The writer scans the values written in
// full to choose the field widths, counts the exact number of bits, and only then writes.
#include "media/video/layout/layout_internal.h"

#include "common/text_utils/zv_printf.h"
#include "common/zv_media_log/zv_media_log.h"
#include "media/media_common/include/zv_media_debug.h"
#include "media/media_common/zv_media_util/zv_media_util.h"

#include <algorithm>
#include <cstring>

namespace {

enum LayoutField { LAYOUT_FIELD_X = 0, LAYOUT_FIELD_Y = 1, LAYOUT_FIELD_F = 2 };

int bitLength(uint32_t v)
{
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Scans (collects the largest values written in full), counts or writes, MSB first.
struct LayoutBitWriter
{
    enum Mode { SCAN, COUNT, WRITE };
    Mode mode;
    uint8_t* out;
    uint32_t bits;
    int width[3];
    uint32_t largest[3];

    void raw(uint32_t value, int n)
    {
        if (mode == WRITE) {
            for (int i = n - 1; i >= 0; --i) {
                if ((value >> i) & 1) {
                    out[bits >> 3] |= static_cast<uint8_t>(0x80 >> (bits & 7));
                }
                ++bits;
            }
        } else {
            bits += static_cast<uint32_t>(n);
        }
    }
    void full(uint32_t value, LayoutField field)
    {
        largest[field] = std::max(largest[field], value);
        raw(value, width[field]);
    }
    void pred(uint16_t value, uint16_t prediction, LayoutField field)
    {
        if (value == prediction) {
            raw(1, 1);
        } else {
            raw(0, 1);
            full(value, field);
        }
    }
};

struct LayoutBitReader
{
    const uint8_t* in;
    uint32_t num_bits;
    uint32_t bits;
    bool error;

    uint32_t get(int n)
    {
        if (num_bits - bits < static_cast<uint32_t>(n)) {
            error = true;
            bits = num_bits;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bits) {
            v = (v << 1) | ((in[bits >> 3] >> (7 - (bits & 7))) & 1);
        }
        return v;
    }
    uint16_t pred(uint16_t prediction, int n)
    {
        if (get(1)) {
            return prediction;
        }
        return static_cast<uint16_t>(get(n));
    }
};

// The predictor of the next pane's rectangle: the next pane in the row, or the start of the
// next row when a row repeats the previous one.
struct LayoutPredictor
{
    uint16_t x, y, w, h;
    uint16_t gap;
    uint16_t last_x, last_y, last_w, last_h;
    int index;
    int row_length;
    uint16_t row_x[16];
    uint16_t row_w[16];

    void update(uint16_t nx, uint16_t ny, uint16_t nw, uint16_t nh)
    {
        if (last_w == 0) {
            gap = std::min(nx, ny);
        } else if (ny == last_y) {
            gap = static_cast<uint16_t>(nx - last_w - last_x);
        }
        if (last_x >= nx) {
            row_length = index;
            index = 0;
        }
        if (index < 16 && row_x[index] == nx && row_w[index] == nw) {
            if (index + 1 < row_length) {
                x = row_x[index + 1];
                w = row_w[index + 1];
                y = ny;
            } else {
                x = row_x[0];
                w = row_w[0];
                y = static_cast<uint16_t>(ny + nh + gap);
            }
        } else {
            x = static_cast<uint16_t>(nx + nw + gap);
            w = nw;
            y = ny;
        }
        h = nh;
        if (index < 16) {
            row_x[index] = nx;
            row_w[index] = nw;
            ++index;
        }
        last_x = nx;
        last_y = ny;
        last_w = nw;
        last_h = nh;
    }
};

uint16_t layoutCheckValue(uint32_t hash, const uint8_t* supplement, int length)
{
    uint32_t u = 0;
    if (supplement && length > 0) {
        uint32_t words[LAYOUT_SUPPLEMENT_MAX / 4];
        std::memcpy(words, supplement, length);
        u = zv_media_util_block_hash(reinterpret_cast<uint8_t*>(words), length);
    }
    uint32_t z = hash ^ u;
    return static_cast<uint16_t>((z & 0xffff) ^ (z >> 16));
}

void emitVersion3(const layout_info* li, LayoutBitWriter& w)
{
    w.raw(3, 4);
    w.raw(li->flags, 8);
    w.raw(li->num_panes, 8);
    w.raw(w.width[LAYOUT_FIELD_X], 4);
    w.raw(w.width[LAYOUT_FIELD_Y], 4);
    w.raw(w.width[LAYOUT_FIELD_F], 2);
    w.raw(li->width, w.width[LAYOUT_FIELD_X]);
    w.raw(li->height, w.width[LAYOUT_FIELD_Y]);
    for (int i = 0; i < li->num_panes; ++i) {
        const layout_pane& p = li->panes[i];
        w.raw(p.x, w.width[LAYOUT_FIELD_X]);
        w.raw(p.y, w.width[LAYOUT_FIELD_Y]);
        w.raw(p.width, w.width[LAYOUT_FIELD_X]);
        w.raw(p.height, w.width[LAYOUT_FIELD_Y]);
        w.raw(p.flags & 7, w.width[LAYOUT_FIELD_F]);
        if (p.flags & LAYOUT_PANE_FLAG_UID) {
            w.raw(p.uid >> 16, 16);
            w.raw(p.uid & 0xffff, 16);
        }
    }
}

void emitPredicted(const layout_info* li, int version, const uint8_t* supplement,
                   int supplement_length, uint16_t check, LayoutBitWriter& w)
{
    w.raw(static_cast<uint32_t>(version), 4);
    w.raw(li->flags, 8);
    w.raw(li->num_panes, 8);
    w.raw(static_cast<uint32_t>(w.width[LAYOUT_FIELD_X] - 1) & 15, 4);
    w.raw(static_cast<uint32_t>(w.width[LAYOUT_FIELD_Y] - 1) & 15, 4);
    w.raw(static_cast<uint32_t>(w.width[LAYOUT_FIELD_F] - 1) & 15, 4);
    w.full(li->width, LAYOUT_FIELD_X);
    w.full(li->height, LAYOUT_FIELD_Y);
    if (li->flags & LAYOUT_FLAG_HAS_LOGICAL_INFO) {
        w.pred(li->lgl_w, li->width, LAYOUT_FIELD_X);
        w.pred(li->lgl_h, li->height, LAYOUT_FIELD_Y);
    }
    if (li->flags & LAYOUT_FLAG_HAS_DOCK) {
        w.pred(li->dock_min_y, static_cast<uint16_t>(li->width / 2), LAYOUT_FIELD_X);
        w.pred(li->dock_max_y, static_cast<uint16_t>(li->height / 2), LAYOUT_FIELD_Y);
    }
    LayoutPredictor s{};
    LayoutPredictor s2{};
    uint16_t dx = 0;
    uint16_t dy = 0;
    uint32_t previous_flags = 7;
    for (int i = 0; i < li->num_panes; ++i) {
        const layout_pane& p = li->panes[i];
        w.pred(p.x, s.x, LAYOUT_FIELD_X);
        w.pred(p.width, s.w, LAYOUT_FIELD_X);
        w.pred(p.y, s.y, LAYOUT_FIELD_Y);
        w.pred(p.height, s.h, LAYOUT_FIELD_Y);
        s.update(p.x, p.y, p.width, p.height);
        w.pred(static_cast<uint16_t>(p.flags), static_cast<uint16_t>(previous_flags),
               LAYOUT_FIELD_F);
        previous_flags = p.flags;
        if (p.flags & LAYOUT_PANE_FLAG_UID) {
            w.raw(p.uid >> 16, 16);
            w.raw(p.uid & 0xffff, 16);
        }
        if (p.flags & LAYOUT_PANE_FLAG_SOURCE_INFO) {
            w.pred(p.orig_w, p.width, LAYOUT_FIELD_X);
            w.pred(p.scale_w, p.width, LAYOUT_FIELD_X);
            w.pred(p.crop_l, 0, LAYOUT_FIELD_X);
            w.pred(p.orig_h, p.height, LAYOUT_FIELD_Y);
            w.pred(p.scale_h, p.height, LAYOUT_FIELD_Y);
            w.pred(p.crop_t, 0, LAYOUT_FIELD_Y);
        }
        if (p.flags & LAYOUT_PANE_FLAG_LOGICAL) {
            if (version == 4) {
                w.pred(p.lgl_w, p.width, LAYOUT_FIELD_X);
                w.pred(p.lgl_x, static_cast<uint16_t>(p.x + dx), LAYOUT_FIELD_X);
                w.pred(p.lgl_h, p.height, LAYOUT_FIELD_Y);
                w.pred(p.lgl_y, static_cast<uint16_t>(p.y + dy), LAYOUT_FIELD_Y);
                dx = static_cast<uint16_t>(p.lgl_x - p.x);
                dy = static_cast<uint16_t>(p.lgl_y - p.y);
            } else {
                w.pred(p.lgl_x, s2.x, LAYOUT_FIELD_X);
                w.pred(p.lgl_w, s2.w, LAYOUT_FIELD_X);
                w.pred(p.lgl_y, s2.y, LAYOUT_FIELD_Y);
                w.pred(p.lgl_h, s2.h, LAYOUT_FIELD_Y);
                s2.update(p.lgl_x, p.lgl_y, p.lgl_w, p.lgl_h);
            }
        }
    }
    if (supplement) {
        w.raw(1, 1);
        w.raw(static_cast<uint32_t>(supplement_length - 1), 8);
        for (int i = 0; i < supplement_length; ++i) {
            w.raw(supplement[i], 8);
        }
    } else {
        w.raw(0, 1);
    }
    w.raw(check, 16);
}

// Why a record cannot be written in this version, or null. Received layouts are checked
// here instead of stopping the writer.
const char* layoutUnwritable(const layout_info* li, int version, int supplement_length)
{
    if (supplement_length > LAYOUT_SUPPLEMENT_MAX) {
        return "supplement_length<=256";
    }
    if (version == 3) {
        uint32_t largest = std::max(li->width, li->height);
        for (int i = 0; i < li->num_panes; ++i) {
            const layout_pane& p = li->panes[i];
            largest = std::max(
                {largest, uint32_t(p.x), uint32_t(p.y), uint32_t(p.width), uint32_t(p.height)});
        }
        return largest > 32766 ? "version 3 value above 32766" : nullptr;
    }
    if (!(li->flags & LAYOUT_FLAG_HAS_LOGICAL_INFO) && (li->lgl_w || li->lgl_h)) {
        return "0==li->lgl_w";
    }
    if (!(li->flags & LAYOUT_FLAG_HAS_DOCK) && (li->dock_min_y || li->dock_max_y)) {
        return "0==li->dock_min_y";
    }
    for (int i = 0; i < li->num_panes; ++i) {
        const layout_pane& p = li->panes[i];
        if (p.flags & ~LAYOUT_ALL_PANE_FLAGS) {
            return "!(pane->flags&~all_pane_flags)";
        }
        if (!(p.flags & LAYOUT_PANE_FLAG_SOURCE_INFO) &&
            (p.orig_w || p.orig_h || p.scale_w || p.scale_h || p.crop_l || p.crop_t)) {
            return "0==pane->orig_w";
        }
        if (!(p.flags & LAYOUT_PANE_FLAG_LOGICAL) && (p.lgl_w || p.lgl_h || p.lgl_x || p.lgl_y)) {
            return "0==pane->lgl_w";
        }
        if ((p.flags & LAYOUT_PANE_FLAG_LOGICAL) && !(li->flags & LAYOUT_FLAG_HAS_LOGICAL_INFO)) {
            return "li->flags&LAYOUT_FLAG_HAS_LOGICAL_INFO";
        }
    }
    return nullptr;
}

int layoutVersion(const layout_info* li)
{
    return li->preferred_tx_version < 4 ? 3 : (li->preferred_tx_version == 4 ? 4 : 5);
}

// Bytes written, 0 when the buffer is too small. The record was checked.
int layoutWrite(const layout_info* li, uint8_t* buffer, int size, const uint8_t* supplement,
                int supplement_length)
{
    int version = layoutVersion(li);
    LayoutBitWriter w{};
    if (version == 3) {
        uint32_t xs = li->width;
        uint32_t ys = li->height;
        uint32_t fs = 0;
        for (int i = 0; i < li->num_panes; ++i) {
            const layout_pane& p = li->panes[i];
            xs = std::max({xs, uint32_t(p.x), uint32_t(p.width)});
            ys = std::max({ys, uint32_t(p.y), uint32_t(p.height)});
            fs = std::max(fs, p.flags & 7);
        }
        w.width[LAYOUT_FIELD_X] = bitLength(xs + 1);
        w.width[LAYOUT_FIELD_Y] = bitLength(ys + 1);
        w.width[LAYOUT_FIELD_F] = std::max(1, bitLength(fs));
        w.mode = LayoutBitWriter::COUNT;
        emitVersion3(li, w);
    } else {
        uint32_t hash = li->hash ? li->hash : layout_info_compute_hash(li);
        uint16_t check = layoutCheckValue(hash, supplement, supplement_length);
        w.mode = LayoutBitWriter::SCAN;
        emitPredicted(li, version, supplement, supplement_length, check, w);
        for (int f = 0; f < 3; ++f) {
            w.width[f] = std::max(1, bitLength(w.largest[f]));
            zv_media_assertf(w.width[f] <= 16, "nb_x<=16");
        }
        w.mode = LayoutBitWriter::COUNT;
        w.bits = 0;
        emitPredicted(li, version, supplement, supplement_length, check, w);
    }
    int bytes = static_cast<int>((w.bits + 7) / 8);
    if (bytes > size) {
        return 0;
    }
    std::memset(buffer, 0, bytes);
    w.mode = LayoutBitWriter::WRITE;
    w.out = buffer;
    w.bits = 0;
    if (version == 3) {
        emitVersion3(li, w);
    } else {
        uint32_t hash = li->hash ? li->hash : layout_info_compute_hash(li);
        emitPredicted(li, version, supplement, supplement_length,
                      layoutCheckValue(hash, supplement, supplement_length), w);
    }
    return bytes;
}

bool layoutPaneBefore(const layout_pane& a, const layout_pane& b, bool logical)
{
    if (logical) {
        return a.lgl_y != b.lgl_y ? a.lgl_y < b.lgl_y : a.lgl_x < b.lgl_x;
    }
    return a.y != b.y ? a.y < b.y : a.x < b.x;
}

layout_info* layoutIncompatible()
{
    layout_info* li = layout_info_create(0);
    if (li) {
        li->incompatible_version = 1;
        layout_info_set_hash(li, true);
    }
    return li;
}

} // namespace

int layout_info_serialize(layout_info* layout, uint8_t* buffer, int size, const uint8_t* supplement,
                          int supplement_length, bool sort, const char* name)
{
    if (!layout || !buffer || size <= 0) {
        return 0;
    }
    zv_media_marker_check(&layout->marker, "layout_info_serialize");
    if (!supplement || supplement_length <= 0) {
        supplement = nullptr;
        supplement_length = 0;
    }
    const char* why = layoutUnwritable(layout, layoutVersion(layout), supplement_length);
    if (why) {
        zv_media_logf(ZV_MEDIA_LOG_VIDEO, ZV_MEDIA_LOG_LEVEL_ERROR,
                      "%s layout serialize refused: %s\n", name ? name : "(unknown)", why);
        return 0;
    }
    if (!sort) {
        return layoutWrite(layout, buffer, size, supplement, supplement_length);
    }
    layout_info* copy = layout_info_copy(layout);
    if (!copy) {
        return 0;
    }
    bool logical = (copy->flags & LAYOUT_FLAG_HAS_LOGICAL_INFO) != 0;
    std::stable_sort(copy->panes, copy->panes + copy->num_panes,
                     [logical](const layout_pane& a, const layout_pane& b) {
                         return layoutPaneBefore(a, b, logical);
                     });
    layout_info_set_hash(copy, true);
    int before = copy->num_panes;
    int bytes = 0;
    while ((bytes = layoutWrite(copy, buffer, size, supplement, supplement_length)) == 0) {
        if (copy->num_panes < 2) {
            break;
        }
        --copy->num_panes;
        layout_info_set_hash(copy, true);
    }
    if (bytes > 0 && copy->num_panes != before) {
        zv_media_logf(ZV_MEDIA_LOG_VIDEO, ZV_MEDIA_LOG_LEVEL_ERROR,
                      "%s layout serialize dropping %d panes (%d->%d) version %d buffer size %d\n",
                      name ? name : "(unknown)", before - copy->num_panes, before, copy->num_panes,
                      layout->preferred_tx_version, size);
    }
    layout_info_destroy(copy);
    return bytes;
}

layout_info* layout_info_deserialize(const uint8_t* bytes, int length, bool skip_check)
{
    if (!bytes || length <= 0) {
        return layoutIncompatible();
    }
    LayoutBitReader r{bytes, static_cast<uint32_t>(length) * 8, 0, false};
    int version = static_cast<int>(r.get(4));
    if (version < 3 || version > 5) {
        return layoutIncompatible();
    }
    uint8_t flags = static_cast<uint8_t>(r.get(8));
    int num_panes = static_cast<int>(r.get(8));
    if (num_panes > LAYOUT_INFO_MAX_PANES) {
        return nullptr;
    }
    int nx = 0;
    int ny = 0;
    int nf = 0;
    if (version == 3) {
        nx = static_cast<int>(r.get(4));
        ny = static_cast<int>(r.get(4));
        nf = static_cast<int>(r.get(2));
    } else {
        nx = static_cast<int>(r.get(4)) + 1;
        ny = static_cast<int>(r.get(4)) + 1;
        nf = static_cast<int>(r.get(4)) + 1;
    }
    layout_info* li = layout_info_create(num_panes);
    if (!li) {
        return nullptr;
    }
    li->flags = flags;
    li->num_panes = static_cast<uint8_t>(num_panes);
    li->width = static_cast<uint16_t>(r.get(nx));
    li->height = static_cast<uint16_t>(r.get(ny));
    bool refused = false;
    if (version == 3) {
        for (int i = 0; i < num_panes; ++i) {
            layout_pane& p = li->panes[i];
            p.x = static_cast<uint16_t>(r.get(nx));
            p.y = static_cast<uint16_t>(r.get(ny));
            p.width = static_cast<uint16_t>(r.get(nx));
            p.height = static_cast<uint16_t>(r.get(ny));
            p.flags = r.get(nf) & 7;
            if (p.flags & LAYOUT_PANE_FLAG_UID) {
                p.uid = r.get(16) << 16;
                p.uid |= r.get(16);
            }
        }
        if (r.error) {
            layout_info_destroy(li);
            return nullptr;
        }
        layout_info_set_hash(li, true);
        return li;
    }
    if (flags & LAYOUT_FLAG_HAS_LOGICAL_INFO) {
        li->lgl_w = r.pred(li->width, nx);
        li->lgl_h = r.pred(li->height, ny);
    }
    if (flags & LAYOUT_FLAG_HAS_DOCK) {
        li->dock_min_y = r.pred(static_cast<uint16_t>(li->width / 2), nx);
        li->dock_max_y = r.pred(static_cast<uint16_t>(li->height / 2), ny);
    }
    LayoutPredictor s{};
    LayoutPredictor s2{};
    uint16_t dx = 0;
    uint16_t dy = 0;
    uint32_t previous_flags = 7;
    for (int i = 0; i < num_panes && !refused; ++i) {
        layout_pane& p = li->panes[i];
        p.x = r.pred(s.x, nx);
        p.width = r.pred(s.w, nx);
        p.y = r.pred(s.y, ny);
        p.height = r.pred(s.h, ny);
        s.update(p.x, p.y, p.width, p.height);
        p.flags = r.pred(static_cast<uint16_t>(previous_flags), nf);
        previous_flags = p.flags;
        if ((p.flags & ~LAYOUT_ALL_PANE_FLAGS) ||
            ((p.flags & LAYOUT_PANE_FLAG_LOGICAL) && !(flags & LAYOUT_FLAG_HAS_LOGICAL_INFO))) {
            refused = true;
            break;
        }
        if (p.flags & LAYOUT_PANE_FLAG_UID) {
            p.uid = r.get(16) << 16;
            p.uid |= r.get(16);
        }
        if (p.flags & LAYOUT_PANE_FLAG_SOURCE_INFO) {
            p.orig_w = r.pred(p.width, nx);
            p.scale_w = r.pred(p.width, nx);
            p.crop_l = r.pred(0, nx);
            p.orig_h = r.pred(p.height, ny);
            p.scale_h = r.pred(p.height, ny);
            p.crop_t = r.pred(0, ny);
        }
        if (p.flags & LAYOUT_PANE_FLAG_LOGICAL) {
            if (version == 4) {
                p.lgl_w = r.pred(p.width, nx);
                p.lgl_x = r.pred(static_cast<uint16_t>(p.x + dx), nx);
                p.lgl_h = r.pred(p.height, ny);
                p.lgl_y = r.pred(static_cast<uint16_t>(p.y + dy), ny);
                dx = static_cast<uint16_t>(p.lgl_x - p.x);
                dy = static_cast<uint16_t>(p.lgl_y - p.y);
            } else {
                p.lgl_x = r.pred(s2.x, nx);
                p.lgl_w = r.pred(s2.w, nx);
                p.lgl_y = r.pred(s2.y, ny);
                p.lgl_h = r.pred(s2.h, ny);
                s2.update(p.lgl_x, p.lgl_y, p.lgl_w, p.lgl_h);
            }
        }
    }
    if (refused) {
        layout_info_destroy(li);
        return nullptr;
    }
    uint8_t supplement[LAYOUT_SUPPLEMENT_MAX];
    int supplement_length = 0;
    if (r.get(1)) {
        supplement_length = static_cast<int>(r.get(8)) + 1;
        for (int i = 0; i < supplement_length; ++i) {
            supplement[i] = static_cast<uint8_t>(r.get(8));
        }
    }
    uint16_t received = static_cast<uint16_t>(r.get(16));
    layout_info_set_hash(li, true);
    if (skip_check) {
        return li;
    }
    uint16_t computed =
        layoutCheckValue(li->hash, supplement_length ? supplement : nullptr, supplement_length);
    if (r.error || computed != received) {
        zv_printf("layout deserialize error: hash 0x%04x expected 0x%04x bs error %d\n", computed,
                  received, r.error ? 1 : 0);
        layout_info_destroy(li);
        return nullptr;
    }
    return li;
}

bool layout_info_serialize_verify(layout_info* layout, const uint8_t* bytes, int length)
{
    if (!layout || !bytes) {
        return false;
    }
    layout_info* read = layout_info_deserialize(bytes, length, true);
    uint32_t a = layout->hash ? layout->hash : layout_info_compute_hash(layout);
    uint32_t b = read ? read->hash : 0;
    bool equal = read && a == b;
    if (!equal) {
        const char* dashes = "-----------------------------------------------";
        zv_printf("%s\n", dashes);
        zv_printf("layout_info_serialize_verify mismatch:\n");
        zv_printf("original layout info:\n");
        layout_info_dump_print(layout);
        zv_printf("serialized len %d:\n", length);
        for (int i = 0; i < length; ++i) {
            zv_printf("%02x ", bytes[i]);
            if ((i & 7) == 7 || i == length - 1) {
                zv_printf("\n");
            }
        }
        zv_printf("reconstructed layout info:\n");
        layout_info_dump_print(read);
        zv_printf("%s\n", dashes);
    }
    layout_info_destroy(read);
    return equal;
}
