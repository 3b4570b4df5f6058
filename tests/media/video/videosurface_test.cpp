// Video surface creation, references and release, views, versions, passthrough ids and
// metadata.
#include "common/whiteboard/message.h"
#include "media/media_common/cpu_info/zv_cpu_info.h"
#include "media/media_common/include/zv_media_control.h"
#include "media/media_common/media_environment/media_environment.h"
#include "media/media_common/rtp/rtp.h"
#include "media/video/mhint/mhint.h"
#include "media/video/videosurface/videosurface.h"
#include "media/video/videosurface/videosurface_extend.h"
#include "tests/fakes/fake_video_neighbours.h"
#include "tests/media/video/video_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t inUse()
{
    videosurface_stats stats;
    videosurface_get_stats(&stats);
    return stats.surfaces_in_use;
}

// True when body stops the process with the expected text in its output.
bool diesWith(const std::function<void()>& body, const std::string& text, std::string* out)
{
    bool killed = false;
    *out = videotest::childOutput(body, &killed);
    return killed && out->find(text) != std::string::npos;
}

ptrdiff_t offsetOf(const videosurface* s, const void* p)
{
    return static_cast<const uint8_t*>(p) - static_cast<const uint8_t*>(s->mem);
}

// ---------------------------------------------------------------------------------------------
// Creation

TEST(VideosurfaceCreate, LaysOutPlanesAsTheTablesSay)
{
    struct Case
    {
        const char* title;
        videosurface_pixel_format_t fmt;
        int w, h;
        unsigned flags;
        int stride;       // stride_y, stride_rgb, stride_rgb24 or stride_yuv422
        uint64_t block;   // pixel block size
        ptrdiff_t first;  // y (or the only plane)
        ptrdiff_t second; // u or uv
        ptrdiff_t alpha;
        int stride_alpha;
    } cases[] = {
        // 16 wide: align_up(80, 64) = 128 is a power of two, so 64 more.
        {"YUV420 16x16", VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16, 16, 0, 192, 23168, 6176, 18512, 0,
         0},
        {"YUV420 192x64", VIDEOSURFACE_PIXEL_FORMAT_YUV420, 192, 64, 0, 320, 61568, 10272, 46160, 0,
         0},
        {"YUV420 100x50", VIDEOSURFACE_PIXEL_FORMAT_YUV420, 100, 50, 0, 192, 36992, 6176, 27728, 0,
         0},
        {"YUV420 alpha 64x32", VIDEOSURFACE_PIXEL_FORMAT_YUV420, 64, 32, VIDEOSURFACE_FLAG_ALPHA,
         192, 52352, 6176, 21584, 27776, 256},
        {"NV12 64x32", VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12, 64, 32, 0, 256, 36864, 8224, 28704, 0,
         0},
        {"NV21 100x50", VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21, 100, 50, 0, 384, 73728, 12320, 55328, 0,
         0},
        {"RGB32 17x9", VIDEOSURFACE_PIXEL_FORMAT_RGB32, 17, 9, 0, 32, 2048, 0, 0, 0, 0},
        {"RGB32 alpha 4x4", VIDEOSURFACE_PIXEL_FORMAT_RGB32, 4, 4, VIDEOSURFACE_FLAG_ALPHA, 16,
         1024, 0, 0, 0, 0},
        {"RGB565 17x9", VIDEOSURFACE_PIXEL_FORMAT_RGB565, 17, 9, 0, 32, 1024, 0, 0, 0, 0},
        {"RGB24 17x9", VIDEOSURFACE_PIXEL_FORMAT_RGB24, 17, 9, 0, 64, 576, 0, 0, 0, 0},
        {"GREYSCALE 17x9", VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE, 17, 9, 0, 64, 576, 0, 0, 0, 0},
        {"YUV422 18x10", VIDEOSURFACE_PIXEL_FORMAT_YUV422, 18, 10, 0, 64, 1024, 0, 0, 0, 0},
        {"UYVY 34x2", VIDEOSURFACE_PIXEL_FORMAT_UYVY, 34, 2, 0, 128, 2048, 0, 0, 0, 0},
        {"RAW 5000x3", VIDEOSURFACE_PIXEL_FORMAT_RAW, 5000, 3, 0, 0, 15000, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.block, videosurface_block_size(c.fmt, c.w, c.h, c.flags));
        videosurface* s = videosurface_create(c.fmt, c.w, c.h, c.flags);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(1, s->strong_reference_count);
        EXPECT_EQ(SFLAG_OK, s->sflags);
        EXPECT_EQ(VIDEOSURFACE_MARKER_VALUE, s->marker2);
        EXPECT_TRUE(s->allow_derived);
        EXPECT_TRUE(s->metadata.flags & VIDEOSURFACE_PAR_MADE_UP);
        switch (c.fmt) {
        case VIDEOSURFACE_PIXEL_FORMAT_YUV420:
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(s->mem) % 64);
            EXPECT_EQ(c.stride, s->stride_y);
            EXPECT_EQ(c.stride, s->stride_uv);
            EXPECT_EQ(c.first, offsetOf(s, s->y));
            EXPECT_EQ(c.second, offsetOf(s, s->u));
            EXPECT_EQ(c.second + c.stride / 2, offsetOf(s, s->v));
            EXPECT_EQ(32, s->border);
            EXPECT_EQ(c.flags != 0, s->has_alpha != 0);
            if (c.flags) {
                EXPECT_EQ(c.alpha, offsetOf(s, s->alpha));
                EXPECT_EQ(c.stride_alpha, s->stride_alpha);
            } else {
                EXPECT_EQ(nullptr, s->alpha);
            }
            break;
        case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12:
        case VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21:
            EXPECT_EQ(c.stride, s->stride_y);
            EXPECT_EQ(c.first, offsetOf(s, s->y));
            EXPECT_EQ(c.second, offsetOf(s, s->uv));
            EXPECT_EQ(nullptr, s->u);
            EXPECT_EQ(32, s->border);
            break;
        case VIDEOSURFACE_PIXEL_FORMAT_RGB32:
            EXPECT_EQ(c.stride, s->stride_rgb);
            EXPECT_EQ(s->mem, static_cast<void*>(s->rgb32));
            EXPECT_EQ(c.flags != 0, s->has_alpha != 0);
            break;
        case VIDEOSURFACE_PIXEL_FORMAT_RGB565:
            EXPECT_EQ(c.stride, s->stride_rgb);
            EXPECT_EQ(s->mem, static_cast<void*>(s->rgb565));
            break;
        case VIDEOSURFACE_PIXEL_FORMAT_RGB24:
            EXPECT_EQ(c.stride, s->stride_rgb24);
            EXPECT_EQ(s->mem, static_cast<void*>(s->rgb24));
            break;
        case VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE:
            EXPECT_EQ(c.stride, s->stride_y);
            EXPECT_EQ(s->mem, static_cast<void*>(s->y));
            EXPECT_EQ(0, s->border);
            break;
        case VIDEOSURFACE_PIXEL_FORMAT_YUV422:
        case VIDEOSURFACE_PIXEL_FORMAT_UYVY:
            EXPECT_EQ(c.stride, s->stride_yuv422);
            EXPECT_EQ(s->mem, static_cast<void*>(s->yuv422));
            break;
        case VIDEOSURFACE_PIXEL_FORMAT_RAW:
            EXPECT_EQ(s->mem, s->raw);
            break;
        default:
            break;
        }
        // The whole block is ours to write (ASan checks the size).
        std::memset(s->mem, 0x5a, static_cast<size_t>(c.block));
        videosurface_destroy(s);
    }
}

TEST(VideosurfaceCreate, EncodedAndEmptyFormats)
{
    uint32_t before = inUse();
    videosurface* rtp = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RTP, 640, 360, 0);
    ASSERT_NE(nullptr, rtp);
    auto* table = static_cast<videosurface_rtp_packets*>(rtp->mem);
    EXPECT_EQ(0, table->num_packets);
    EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&table->marker)) ^ 0xdeadbeefu,
              table->marker);
    EXPECT_EQ(nullptr, table->packets[255]);
    // The packets the picture holds go with its memory.
    unsigned packets_before = 0;
    rtp_stats(nullptr, &packets_before, nullptr);
    const char payload[] = "picture";
    for (int i = 0; i < 3; ++i) {
        table->packets[table->num_packets++] =
            rtp_packet_create(nullptr, 96, i == 2, 100 + i, 9000, 0x1234, payload, 7);
    }
    rtp_packet* kept = rtp_packet_reference(table->packets[1]);

    // A whiteboard picture may be empty; it owns its message bundle.
    videosurface* wb = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_WHITEBOARD, 0, 0, 0);
    ASSERT_NE(nullptr, wb);
    ASSERT_NE(nullptr, wb->raw);
    static_cast<whiteboard::MessageBundle*>(wb->raw)->add(whiteboard::Message::END_PATH);
    EXPECT_EQ(wb->mem, wb->raw);

    videosurface* wrapped =
        videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_WRAPPED_PIXELBUFFER, 64, 64, 0);
    ASSERT_NE(nullptr, wrapped);
    EXPECT_EQ(nullptr, wrapped->mem);
    EXPECT_EQ(before + 3, inUse());
    videosurface_destroy(rtp);
    unsigned packets_after = 0;
    rtp_stats(nullptr, &packets_after, nullptr);
    EXPECT_EQ(packets_before + 1, packets_after);
    rtp_packet_destroy(kept);
    videosurface_destroy(wb);
    videosurface_destroy(wrapped);
    EXPECT_EQ(before, inUse());
}

TEST(VideosurfaceCreate, SizesTheAllocatorCannotServeGiveNull)
{
    uint32_t before = inUse();
    // 65536 x 65536 wraps to 0 in 32 bits; 70000 x 70000 to a small positive size.
    EXPECT_EQ(nullptr, videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RAW, 65536, 65536, 0));
    EXPECT_EQ(nullptr, videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RAW, 70000, 70000, 0));
    EXPECT_EQ(nullptr,
              videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RAW, 0x7fffffff, 0x7fffffff, 0));
    // The allocator's largest class holds blocks below 0x60000000 bytes.
    EXPECT_EQ(nullptr, videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RAW, 0x6000, 0x10000, 0));
    EXPECT_EQ(0x5fffe000u,
              videosurface_block_size(VIDEOSURFACE_PIXEL_FORMAT_RAW, 0x5fffe, 0x1000, 0));
    EXPECT_FALSE(videosurface_validate_dimensions(VIDEOSURFACE_PIXEL_FORMAT_RAW, 65536, 65536));
    EXPECT_EQ(VIDEOSURFACE_BLOCK_TOO_LARGE,
              videosurface_block_size(VIDEOSURFACE_PIXEL_FORMAT_RAW, 70000, 70000, 0));
    EXPECT_EQ(before, inUse());
}

TEST(VideosurfaceCreate, DimensionRule)
{
    struct Case
    {
        videosurface_pixel_format_t fmt;
        int w, h;
        bool valid;
    } cases[] = {
        {VIDEOSURFACE_PIXEL_FORMAT_YUV420, 640, 480, true},
        {VIDEOSURFACE_PIXEL_FORMAT_YUV420, 17, 16, false},
        {VIDEOSURFACE_PIXEL_FORMAT_YUV420, 16, 17, false},
        {VIDEOSURFACE_PIXEL_FORMAT_YUV420, 4096, 4096, true},
        {VIDEOSURFACE_PIXEL_FORMAT_YUV420, 4098, 16, false},
        {VIDEOSURFACE_PIXEL_FORMAT_YUV420, 0, 16, false},
        {VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12, 18, 3, false},
        {VIDEOSURFACE_PIXEL_FORMAT_YUV422, 17, 2, false},
        {VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE, 17, 9, true},
        {VIDEOSURFACE_PIXEL_FORMAT_RGB32, 17, 9, true},
        {VIDEOSURFACE_PIXEL_FORMAT_RGB24, 17, 9, true},
        {VIDEOSURFACE_PIXEL_FORMAT_RGB565, 17, 9, true},
        {VIDEOSURFACE_PIXEL_FORMAT_RGB32, 4097, 9, false},
        {VIDEOSURFACE_PIXEL_FORMAT_RAW, 5000, 5001, true},
        {VIDEOSURFACE_PIXEL_FORMAT_RAW, -1, 5, false},
        {VIDEOSURFACE_PIXEL_FORMAT_WHITEBOARD, 0, 0, true},
        {VIDEOSURFACE_PIXEL_FORMAT_WHITEBOARD, -3, 7, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.valid, videosurface_validate_dimensions(c.fmt, c.w, c.h))
            << videosurface_pixel_format_name(c.fmt) << " " << c.w << "x" << c.h;
    }
    EXPECT_EQ(1, videosurface_get_position_alignment_factor(VIDEOSURFACE_PIXEL_FORMAT_RAW));
    EXPECT_EQ(2, videosurface_get_position_alignment_factor(VIDEOSURFACE_PIXEL_FORMAT_UYVY));
    EXPECT_STREQ("WHITEBOARD",
                 videosurface_pixel_format_name(VIDEOSURFACE_PIXEL_FORMAT_WHITEBOARD));
    EXPECT_STREQ("unknown",
                 videosurface_pixel_format_name(static_cast<videosurface_pixel_format_t>(16)));
}

TEST(VideosurfaceCreate, RefusedFormatsAndMisuseStopTheProcess)
{
    struct Case
    {
        const char* title;
        std::function<void()> body;
        const char* text;
    } cases[] = {
        {"NV12_GPU", [] { videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU, 64, 64, 0); },
         "zv_media_assert"},
        {"JPEG", [] { videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_JPEG, 64, 64, 0); },
         "zv_media_assert"},
        {"format 16",
         [] { videosurface_create(static_cast<videosurface_pixel_format_t>(16), 64, 64, 0); },
         "zv_media_assert"},
        {"alpha on NV12",
         [] {
             videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12, 64, 64,
                                 VIDEOSURFACE_FLAG_ALPHA);
         },
         "VIDEOSURFACE_PIXEL_FORMAT_RGB32==fmt"},
        {"odd YUV420", [] { videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 17, 16, 0); },
         "videosurface_validate failed dimension check YUV420 17x16"},
        {"YUV420 above 4096",
         [] { videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 4098, 16, 0); },
         "dimension check YUV420 4098x16"},
        {"second release callback",
         [] {
             videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, 4, 4, 0);
             videosurface_set_release_callback(s, nullptr, [](void*) {});
             videosurface_set_release_callback(s, nullptr, [](void*) {});
         },
         "surf->release_callback==0"},
        {"reference after the last holder let go",
         [] {
             // Two versions held elsewhere keep the structure, not the right to use it.
             videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, 4, 4, 0);
             for (int w : {2, 3}) {
                 videosurface_set_as_derivation(
                     videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, w, 2, 0), s);
             }
             videosurface_destroy(s);
             videosurface_reference(s);
         },
         "s->strong_reference_count!=0"},
        {"must be last",
         [] {
             videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, 4, 4, 0);
             videosurface_reference(s);
             videosurface_safe_destroy(&s, true);
         },
         "((*surf)->strong_reference_count + (*surf)->weak_reference_count)==1"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_TRUE(diesWith(c.body, c.text, &out)) << c.title << ": " << out;
    }
}

TEST(VideosurfaceCreate, ModuleStateAndHistoryHash)
{
    // ((h & 0x1fffff00) << 3 | h >> 21) ^ (v << 8), then | ((h + 1) & 0xff).
    EXPECT_EQ(0x00000001u, videosurface_history_hash(0, 0, "x"));
    EXPECT_EQ(0x00000801u, videosurface_history_hash(0, 8, "x"));
    EXPECT_EQ(((((0x12345678u & 0x1fffff00u) << 3) | (0x12345678u >> 21)) ^ (0xabu << 8)) | 0x79u,
              videosurface_history_hash(0x12345678u, 0xab, "dec intra frame"));
    EXPECT_EQ(videosurface_history_hash(5, 6, "a"), videosurface_history_hash(5, 6, "b"));

    uint32_t before = inUse();
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 640, 480, 0);
    videosurface_stats stats;
    videosurface_get_stats(&stats);
    EXPECT_EQ(before + 1, stats.surfaces_in_use);
    EXPECT_GE(stats.max_surfaces_in_use, stats.surfaces_in_use);
    EXPECT_GE(stats.memory_in_use, videosurface_block_size(s->fmt, 640, 480, 0));
    EXPECT_EQ(0u, stats.gpu_surfaces_in_use);
    videosurface_periodic_stuff();
    // The pools are listed with the media environment; the kernels follow the processor.
    std::vector<char> text(16384);
    media_environment_get_stats(nullptr, text.data(), static_cast<unsigned>(text.size()));
    EXPECT_NE(nullptr, std::strstr(text.data(), "videosurface block allocator"));
    EXPECT_NE(nullptr, std::strstr(text.data(), "videosurface structure allocator"));
    EXPECT_EQ(videosurface_extend_routines_for_caps(zv_cpu_get_caps()),
              videosurface_get_extend_routines());
    EXPECT_NE(0u, zv_cpu_get_caps());
    videosurface_destroy(s);
    // A second init changes nothing.
    videosurface_init(nullptr, nullptr);
    EXPECT_EQ(before, inUse());
}

// ---------------------------------------------------------------------------------------------
// References and release

std::vector<std::string>* g_released;

void noteRelease(void* context)
{
    g_released->push_back(static_cast<const char*>(context));
}

class VideosurfaceRelease : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_released = &m_released;
        m_before = inUse();
    }
    void TearDown() override
    {
        EXPECT_EQ(m_before, inUse());
        g_released = nullptr;
    }

    videosurface* make(const char* name, int w = 64, int h = 32)
    {
        videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, w, h, 0);
        videosurface_set_release_callback(s, const_cast<char*>(name), noteRelease);
        return s;
    }
    bool released(const char* name) const
    {
        for (const std::string& n : m_released) {
            if (n == name) {
                return true;
            }
        }
        return false;
    }

    std::vector<std::string> m_released;
    uint32_t m_before = 0;
};

TEST_F(VideosurfaceRelease, DerivedCopyOutlivesItsOwnersHolder)
{
    videosurface* s = make("owner");
    videosurface* d = videosurface_derived_copy(s);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(s, d->shared_derived_from);
    EXPECT_EQ(s->y, d->y);
    EXPECT_EQ(nullptr, d->mem);
    EXPECT_EQ(0, d->border);
    EXPECT_EQ(2, s->strong_reference_count);
    videosurface_destroy(s);
    EXPECT_FALSE(released("owner"));
    std::memset(d->y, 7, 64); // the owner's memory is still there
    // A copy of a copy points at the owner.
    videosurface* dd = videosurface_derived_copy(d);
    EXPECT_EQ(s, dd->shared_derived_from);
    videosurface_destroy(d);
    EXPECT_FALSE(released("owner"));
    videosurface_destroy(dd);
    EXPECT_TRUE(released("owner"));
}

TEST_F(VideosurfaceRelease, CropOfACropPointsAtTheFirstSurfacesMemory)
{
    videosurface* s = make("owner", 640, 480);
    videosurface* c1 = videosurface_crop(s, 16, 16, 320, 240);
    videosurface_set_release_callback(c1, const_cast<char*>("crop"), noteRelease);
    videosurface* c2 = videosurface_crop(c1, 2, 4, 64, 32);
    EXPECT_EQ(s, c1->shared_derived_from);
    EXPECT_EQ(s, c2->shared_derived_from);
    EXPECT_EQ(s->y + 18 + 20 * s->stride_y, c2->y);
    EXPECT_EQ(s->u + 9 + 10 * s->stride_uv, c2->u);
    EXPECT_EQ(64, c2->width);
    EXPECT_EQ(32, c2->height);
    videosurface_destroy(s);
    videosurface_destroy(c1);
    EXPECT_FALSE(released("owner"));
    EXPECT_TRUE(released("crop"));
    videosurface_destroy(c2);
    EXPECT_TRUE(released("owner"));
}

TEST_F(VideosurfaceRelease, ReleaseCallbackRunsLastAndOwnersGoFirst)
{
    struct Seen
    {
        videosurface* s;
        uint32_t sflags;
        videosurface_pixel_format_t fmt;
        void* mem;
    };
    static std::vector<Seen> seen;
    seen.clear();
    auto note = [](void* context) {
        videosurface* s = static_cast<videosurface*>(context);
        seen.push_back({s, s->sflags, s->fmt, s->mem});
    };
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 64, 32, 0);
    videosurface* d = videosurface_derived_copy(s);
    videosurface_set_release_callback(s, s, note);
    videosurface_set_release_callback(d, d, note);
    videosurface_destroy(s);
    EXPECT_TRUE(seen.empty());
    videosurface_destroy(d);
    // The copy's memory release drops the owner, whose structure goes first.
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(s, seen[0].s);
    EXPECT_EQ(d, seen[1].s);
    for (const Seen& x : seen) {
        const uint32_t all = SFLAG_MEMORY_RELEASE_SCHEDULED | SFLAG_MEMORY_RELEASE_STARTED |
                             SFLAG_MEMORY_RELEASE_FINISHED | SFLAG_INVALID_FOR_USE |
                             SFLAG_DESTROY_SCHEDULED;
        EXPECT_EQ(all | SFLAG_OK, x.sflags);
        EXPECT_EQ(VIDEOSURFACE_PIXEL_FORMAT_NONE, x.fmt);
        EXPECT_EQ(nullptr, x.mem);
    }
}

TEST_F(VideosurfaceRelease, VersionsHeldElsewhere)
{
    struct Case
    {
        const char* title;
        int held;       // versions the test keeps besides the root's hold
        bool root_kept; // structure kept after the root's holder lets go
    } cases[] = {
        {"no version held", 0, false},
        {"one version held", 1, false},
        {"two versions held", 2, true},
        {"three versions held", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        m_released.clear();
        videosurface* root = make("root", 640, 360);
        std::vector<videosurface*> versions;
        const int sizes[][2] = {{320, 180}, {160, 90}, {128, 72}, {64, 36}};
        for (int i = 0; i < 4; ++i) {
            videosurface* v = make("version", sizes[i][0], sizes[i][1]);
            videosurface_set_as_derivation(v, root);
            EXPECT_EQ(root, v->derived_from);
            EXPECT_TRUE(videosurface_has_only_one_reference(v));
            if (i < c.held) {
                versions.push_back(v);
            } else {
                videosurface_destroy(v); // only the root holds it now
            }
        }
        EXPECT_EQ(4, root->weak_reference_count);
        // A version asked of a version finds the root and its siblings.
        if (c.held >= 1) {
            videosurface* r =
                videosurface_find_version(versions[0], 640, 360, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
            EXPECT_EQ(root, r);
            videosurface_destroy(r);
            videosurface* sib =
                videosurface_find_version(versions[0], 64, 36, VIDEOSURFACE_PIXEL_FORMAT_YUV420);
            EXPECT_NE(nullptr, sib);
            videosurface_destroy(sib);
        }
        videosurface_destroy(root);
        EXPECT_EQ(c.root_kept, !released("root"));
        if (c.root_kept) {
            // The root's pixels are gone, and a surface whose release began is never found.
            EXPECT_EQ(nullptr, root->mem);
            EXPECT_EQ(nullptr, videosurface_find_version(versions[0], 640, 360,
                                                         VIDEOSURFACE_PIXEL_FORMAT_YUV420));
            EXPECT_EQ(nullptr, videosurface_find_version(versions[0], 640, 360,
                                                         VIDEOSURFACE_PIXEL_FORMAT_NONE));
            // Siblings are still found through the root.
            videosurface* sib =
                videosurface_find_version(versions[0], versions[1]->width, versions[1]->height,
                                          VIDEOSURFACE_PIXEL_FORMAT_YUV420);
            EXPECT_EQ(versions[1], sib);
            videosurface_destroy(sib);
        }
        // Letting go of the versions one by one frees the root once one alone is held.
        while (!versions.empty()) {
            bool last_two = versions.size() == 2;
            videosurface_destroy(versions.back());
            versions.pop_back();
            if (last_two) {
                EXPECT_TRUE(released("root"));
                EXPECT_EQ(nullptr, versions[0]->derived_from);
            }
        }
        EXPECT_TRUE(released("root"));
        EXPECT_EQ(5u, m_released.size());
    }
}

TEST_F(VideosurfaceRelease, DerivationLimits)
{
    videosurface* root = make("root");
    videosurface* versions[VIDEOSURFACE_MAX_DERIVEES + 1];
    for (int i = 0; i <= VIDEOSURFACE_MAX_DERIVEES; ++i) {
        versions[i] = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, i + 1, 1, 0);
        videosurface_set_as_derivation(versions[i], root);
    }
    // The 17th finds no slot and stays the caller's alone.
    EXPECT_EQ(nullptr, versions[VIDEOSURFACE_MAX_DERIVEES]->derived_from);
    EXPECT_EQ(1, versions[VIDEOSURFACE_MAX_DERIVEES]->strong_reference_count);
    // Registering with a version registers with its root; self and repeats do nothing.
    videosurface* late = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, 99, 1, 0);
    videosurface_set_as_derivation(late, late);
    EXPECT_EQ(nullptr, late->derived_from);
    for (int i = 0; i <= VIDEOSURFACE_MAX_DERIVEES; ++i) {
        videosurface_destroy(versions[i]);
    }
    // The root held the 16 alone: they stay registered as its cache.
    EXPECT_EQ(16, root->weak_reference_count);
    videosurface* again = videosurface_find_version(root, 5, 1, VIDEOSURFACE_PIXEL_FORMAT_RGB32);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(2, again->strong_reference_count);
    videosurface_destroy(again);

    videosurface* other = make("other");
    videosurface_disallow_derived_surfaces(other);
    videosurface_set_as_derivation(late, other);
    EXPECT_EQ(nullptr, late->derived_from);
    videosurface_destroy(other);
    videosurface_destroy(late);
    videosurface_destroy(root);
    EXPECT_TRUE(released("root"));
}

TEST_F(VideosurfaceRelease, AttachmentsAreDroppedWithTheMemory)
{
    int layouts = fakevideo::liveLayouts();
    int containers = fakevideo::liveContainers();
    videosurface* s = make("owner");
    s->mh = mhint_create(64, 32, true);
    s->layout = fakevideo::makeLayout({}, 64, 32);
    s->pane_data = fakevideo::makeContainer({1, 2});
    videosurface* d = videosurface_derived_copy(s);
    EXPECT_EQ(2, s->mh->reference_count);
    EXPECT_EQ(2, s->layout->reference_count);
    EXPECT_EQ(2, fakevideo::containerReferences(s->pane_data));
    videosurface* other = make("other");
    videosurface_propagate_pane_data(s, other);
    EXPECT_EQ(3, fakevideo::containerReferences(s->pane_data));
    videosurface_destroy(other);
    videosurface_destroy(s);
    videosurface_destroy(d);
    EXPECT_EQ(layouts, fakevideo::liveLayouts());
    EXPECT_EQ(containers, fakevideo::liveContainers());
}

TEST_F(VideosurfaceRelease, SafeDestroyAcceptsNull)
{
    videosurface_safe_destroy(nullptr, true);
    videosurface* none = nullptr;
    videosurface_safe_destroy(&none, true);
    videosurface* s = make("s");
    videosurface_safe_destroy(&s, true);
    EXPECT_EQ(nullptr, s);
    EXPECT_TRUE(released("s"));
}

// ---------------------------------------------------------------------------------------------
// Views

class VideosurfaceViews : public ::testing::Test
{
protected:
    void SetUp() override { m_before = inUse(); }
    void TearDown() override { EXPECT_EQ(m_before, inUse()); }
    uint32_t m_before = 0;
};

TEST_F(VideosurfaceViews, CropWindows)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 640, 480, 0);
    struct Case
    {
        int x, y, w, h;
        int cx, cy, cw, ch; // the safe crop's window; cw 0: null
    } cases[] = {
        {1, 0, 320, 240, 2, 0, 318, 240},
        {-10, -10, 100, 100, 0, 0, 90, 90},
        {600, 400, 100, 100, 600, 400, 40, 80},
        {639, 0, 1, 480, 0, 0, 0, 0},
        {700, 0, 10, 10, 0, 0, 0, 0},
        {0, 0, 640, 480, 0, 0, 640, 480},
        {0x7ffffffe, 0, 0x7fffffff, 10, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        videosurface* crop = videosurface_safe_crop(s, c.x, c.y, c.w, c.h);
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        if (c.cw == 0) {
            EXPECT_EQ(nullptr, crop);
            continue;
        }
        ASSERT_NE(nullptr, crop);
        EXPECT_EQ(c.cw, crop->width);
        EXPECT_EQ(c.ch, crop->height);
        EXPECT_EQ(s->y + c.cx + c.cy * s->stride_y, crop->y);
        EXPECT_EQ(s->v + c.cx / 2 + c.cy / 2 * s->stride_uv, crop->v);
        videosurface_destroy(crop);
    }
    EXPECT_EQ(nullptr, videosurface_safe_crop(nullptr, 0, 0, 2, 2));
    std::string out;
    EXPECT_TRUE(diesWith([&] { videosurface_crop(s, 1, 0, 320, 240); },
                         "videosurface_crop: bad window 320x240 at 1,0 for YUV420 640x480", &out))
        << out;
    EXPECT_TRUE(diesWith([&] { videosurface_crop(s, 400, 0, 320, 240); }, "bad window", &out))
        << out;
    videosurface_destroy(s);
}

TEST_F(VideosurfaceViews, CropMovesEveryPlaneOfItsFormat)
{
    videosurface* nv = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21, 64, 64, 0);
    videosurface* c = videosurface_crop(nv, 6, 4, 32, 32);
    EXPECT_EQ(nv->uv + 6 + 2 * nv->stride_uv, c->uv);
    videosurface_destroy(c);
    videosurface* packed = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV422, 64, 64, 0);
    c = videosurface_crop(packed, 6, 4, 32, 32);
    EXPECT_EQ(packed->yuv422 + 12 + 4 * packed->stride_yuv422, c->yuv422);
    videosurface_destroy(c);
    // A cropped picture keeps its own alpha.
    videosurface* a =
        videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 64, 32, VIDEOSURFACE_FLAG_ALPHA);
    c = videosurface_crop(a, 4, 2, 32, 16);
    EXPECT_EQ(a->alpha + 4 + 2 * a->stride_alpha, c->alpha);
    EXPECT_TRUE(c->has_alpha);
    videosurface_destroy(c);

    // The whole window is the surface itself, whatever its format.
    nv->fmt = VIDEOSURFACE_PIXEL_FORMAT_YUV_NV12_GPU;
    c = videosurface_crop(nv, 0, 0, 64, 64);
    EXPECT_EQ(nv, c);
    EXPECT_EQ(2, nv->strong_reference_count);
    videosurface_destroy(c);
    EXPECT_EQ(nullptr, videosurface_safe_crop(nv, 0, 0, 32, 32));
    std::string out;
    EXPECT_TRUE(diesWith([&] { videosurface_crop(nv, 0, 0, 32, 32); }, "for NV12_GPU 64x64", &out))
        << out;
    nv->fmt = VIDEOSURFACE_PIXEL_FORMAT_YUV_NV21;
    EXPECT_TRUE(diesWith([&] { videosurface_crop(a, 0, 0, 3, 3); }, "bad window 3x3", &out)) << out;
    EXPECT_TRUE(diesWith(
        [&] {
            videosurface* g = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_GREYSCALE, 8, 8, 0);
            videosurface_crop(g, 0, 0, 4, 4);
        },
        "zv_media_assert", &out))
        << out;
    videosurface_destroy(nv);
    videosurface_destroy(packed);
    videosurface_destroy(a);
}

TEST_F(VideosurfaceViews, CropRecomputesAGuessedAspectRatio)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 720, 576, 0);
    EXPECT_EQ(16u, s->metadata.par.num);
    EXPECT_EQ(15u, s->metadata.par.den);
    videosurface* c = videosurface_crop(s, 8, 0, 704, 576);
    EXPECT_EQ(12u, c->metadata.par.num);
    EXPECT_EQ(11u, c->metadata.par.den);
    videosurface_destroy(c);
    s->metadata.flags &= ~VIDEOSURFACE_PAR_MADE_UP;
    c = videosurface_crop(s, 8, 0, 704, 576);
    EXPECT_EQ(16u, c->metadata.par.num);
    videosurface_destroy(c);
    videosurface_destroy(s);
}

TEST_F(VideosurfaceViews, ExtractPane)
{
    int containers = fakevideo::liveContainers();
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 640, 360, 0);
    unsigned flags = 0;
    EXPECT_EQ(nullptr, videosurface_extract_pane(s, 7, &flags));
    layout_pane whole = {};
    whole.uid = 7;
    whole.width = 640;
    whole.height = 360;
    whole.flags = 0x3;
    layout_pane part = {};
    part.uid = 9;
    part.x = 33;
    part.y = 16;
    part.width = 100;
    part.height = 64;
    part.flags = 0x82;
    part.orig_w = 1280;
    part.orig_h = 720;
    layout_pane outside = {};
    outside.uid = 11;
    outside.x = 700;
    outside.width = 10;
    outside.height = 10;
    s->layout = fakevideo::makeLayout({whole, part, outside}, 640, 360);
    s->pane_data = fakevideo::makeContainer({7, 9, 3, 9});

    videosurface* p = videosurface_extract_pane(s, 7, &flags);
    EXPECT_EQ(s, p);
    EXPECT_EQ(0x3u, flags);
    videosurface_destroy(p);

    p = videosurface_extract_pane(s, 9, &flags);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0x82u, flags);
    EXPECT_EQ(s->y + 34 + 16 * s->stride_y, p->y);
    EXPECT_EQ(98, p->width);
    EXPECT_EQ(64, p->height);
    EXPECT_EQ(1280, p->metadata.source_width);
    EXPECT_EQ(720, p->metadata.source_height);
    EXPECT_EQ((std::vector<uint32_t>{9, 9}), fakevideo::containerUids(p->pane_data));
    EXPECT_EQ(1, fakevideo::containerReferences(s->pane_data));
    videosurface_destroy(p);

    EXPECT_EQ(nullptr, videosurface_extract_pane(s, 11, nullptr));
    EXPECT_EQ(nullptr, videosurface_extract_pane(s, 12, nullptr));
    videosurface_destroy(s);
    EXPECT_EQ(containers, fakevideo::liveContainers());
}

TEST_F(VideosurfaceViews, PassthroughIdLandsOnTheOwnerAndIsFoundFromEveryView)
{
    videosurface* s = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 64, 64, 0);
    videosurface* copy = videosurface_derived_copy(s);
    videosurface* version = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 32, 32, 0);
    videosurface_set_as_derivation(version, s);
    videosurface* vcopy = videosurface_derived_copy(version);

    uint32_t reasons = 0;
    EXPECT_EQ(0u, videosurface_get_passthrough_id(vcopy, nullptr, nullptr, &reasons));
    EXPECT_EQ(0x40u, reasons);
    s->passthrough_reasons = 0x3;
    reasons = 0;
    EXPECT_EQ(0u, videosurface_get_passthrough_id(vcopy, nullptr, nullptr, &reasons));
    EXPECT_EQ(0x3u, reasons);

    videosurface_set_passthrough_id(copy, 0x1234, 77, true, 0x100);
    EXPECT_EQ(0x1234u, s->passthrough);
    EXPECT_EQ(0u, copy->passthrough);
    // A different handle leaves the owner's; the same one adds reasons only.
    videosurface_set_passthrough_id(vcopy, 0x9999, 1, false, 0x200);
    videosurface_set_passthrough_id(s, 0x1234, 1, false, 0x400);
    EXPECT_EQ(0x1234u, s->passthrough);
    EXPECT_EQ(77u, s->passthrough_frame);
    EXPECT_EQ(0x503u, s->passthrough_reasons);
    for (videosurface* from : {s, copy, version, vcopy}) {
        uint64_t frame = 0;
        uint8_t flag = 0;
        reasons = 0;
        EXPECT_EQ(0x1234u, videosurface_get_passthrough_id(from, &frame, &flag, &reasons));
        EXPECT_EQ(77u, frame);
        EXPECT_EQ(1, flag);
        EXPECT_EQ(0u, reasons);
    }
    version->metadata.flags |= VIDEOSURFACE_NO_PASSTHROUGH;
    EXPECT_EQ(0u, videosurface_get_passthrough_id(version, nullptr, nullptr, nullptr));

    // Propagation carries the id, with the flag only when allowed.
    videosurface* out = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, 8, 8, 0);
    videosurface_propagate_passthrough_id(copy, out, false);
    uint8_t flag = 1;
    EXPECT_EQ(0x1234u, videosurface_get_passthrough_id(out, nullptr, &flag, nullptr));
    EXPECT_EQ(0, flag);
    for (videosurface* v : {out, vcopy, version, copy, s}) {
        videosurface_destroy(v);
    }
}

TEST_F(VideosurfaceViews, MetadataPropagation)
{
    videosurface* from = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 64, 64, 0);
    videosurface* to = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_RGB32, 32, 32, 0);
    videosurface_metadata& f = from->metadata;
    f.sample_time = 1;
    f.ntp_time = 2;
    f.source_creation_time = 3;
    f.par = aspect_ratio_make(4, 3);
    f.ssrc = 5;
    f.flags = 0x80;
    f.choice_values[3] = 6;
    f.choice_value_extra = 7;
    f.history = 8;
    f.source_width = 9;
    f.source_height = 10;
    f.source_par = aspect_ratio_make(16, 11);
    f.usage_info = 11;
    f.source_format_info = 12;
    f.lipsync_ntp = 13;
    f.lipsync_uncompensated = 14;
    f.lipsync_rtp = 15;
    f.compose_hint_value = 16;
    f.compose_hint = 1;
    f.roi.valid = 1;
    f.roi.right = 17;
    f.compose_extra[1] = 18;
    f.coded_bits = 100;
    f.usage_info_extra = 101;
    f.rpb_count = 102;
    f.compose_offsets[0] = 103;
    f.compose_main_pane[0] = 104;
    f.frame_number = 105;
    to->metadata.coded_bits = 200;
    to->metadata.frame_number = 205;
    videosurface_propagate_metadata(from, to);
    const videosurface_metadata& t = to->metadata;
    EXPECT_EQ(1u, t.sample_time);
    EXPECT_EQ(2u, t.ntp_time);
    EXPECT_EQ(3u, t.source_creation_time);
    EXPECT_EQ(4u, t.par.num);
    EXPECT_EQ(5u, t.ssrc);
    EXPECT_EQ(0x80u, t.flags);
    EXPECT_EQ(6u, t.choice_values[3]);
    EXPECT_EQ(7, t.choice_value_extra);
    EXPECT_EQ(8u, t.history);
    EXPECT_EQ(9, t.source_width);
    EXPECT_EQ(10, t.source_height);
    EXPECT_EQ(16u, t.source_par.num);
    EXPECT_EQ(11u, t.usage_info);
    EXPECT_EQ(12u, t.source_format_info);
    EXPECT_EQ(13u, t.lipsync_ntp);
    EXPECT_EQ(14u, t.lipsync_uncompensated);
    EXPECT_EQ(15u, t.lipsync_rtp);
    EXPECT_EQ(16u, t.compose_hint_value);
    EXPECT_EQ(1, t.compose_hint);
    EXPECT_EQ(17, t.roi.right);
    EXPECT_EQ(18, t.compose_extra[1]);
    // Left as they were.
    EXPECT_EQ(200u, t.coded_bits);
    EXPECT_EQ(0u, t.usage_info_extra);
    EXPECT_EQ(0, t.rpb_count);
    EXPECT_EQ(0, t.compose_offsets[0]);
    EXPECT_EQ(0, t.compose_main_pane[0]);
    EXPECT_EQ(205, t.frame_number);
    videosurface_propagate_metadata(nullptr, to);
    videosurface_propagate_metadata(from, nullptr);

    videosurface_set_source_creation_time(to, uint64_t(12345));
    EXPECT_EQ(12345u, to->metadata.source_creation_time);
    EXPECT_TRUE(to->metadata.flags & VIDEOSURFACE_SOURCE_CREATION_TIME_SET);
    videosurface_set_source_creation_time(nullptr, uint64_t(1));

    videosurface* orig = videosurface_create(VIDEOSURFACE_PIXEL_FORMAT_YUV420, 1280, 720, 0);
    videosurface_set_as_original(orig);
    EXPECT_EQ(1280, orig->metadata.source_width);
    EXPECT_EQ(720, orig->metadata.source_height);
    EXPECT_EQ(1u, orig->metadata.source_par.num);
    videosurface_set_as_original(nullptr);
    for (videosurface* v : {from, to, orig}) {
        videosurface_destroy(v);
    }
}

} // namespace
