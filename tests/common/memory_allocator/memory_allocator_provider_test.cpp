#include "common/memory_allocator/memory_allocator_provider_advanced.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"

#include "tests/common/zv_environment/runtime_fixture.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

MemoryAllocatorProviderStats statsOf(MemoryAllocator* allocator)
{
    MemoryAllocatorProviderStats stats;
    memset(&stats, 0xEE, sizeof(stats));
    EXPECT_TRUE(allocator->getStats(&stats, nullptr));
    return stats;
}

uint32_t wordAt(const void* p)
{
    uint32_t word;
    memcpy(&word, p, sizeof(word));
    return word;
}

TEST(BasicAllocator, CountsDynamicAndStaticUse)
{
    MemoryAllocatorProviderBasic* basic = MemoryAllocatorProviderBasic::Create(16);
    ASSERT_NE(basic, nullptr);
    EXPECT_EQ(basic->getAlignment(), 16u);
    EXPECT_STREQ(basic->getName(), "basic");

    void* a = basic->allocateDynamic(100, "a");
    void* b = basic->allocateDynamic(28, "b");
    void* s = basic->allocateStatic(64, "s");
    ASSERT_TRUE(a && b && s);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    basic->releaseDynamic(a);

    MemoryAllocatorProviderStats stats = statsOf(basic);
    EXPECT_EQ(stats.dynamicAllocations.count, 2u);
    EXPECT_EQ(stats.dynamicAllocations.bytes, 128u);
    EXPECT_EQ(stats.dynamicReleases.count, 1u);
    EXPECT_EQ(stats.dynamicReleases.bytes, 0u) << "the basic allocator does not keep sizes";
    EXPECT_EQ(stats.staticAllocations.count, 1u);
    EXPECT_EQ(stats.staticAllocations.bytes, 64u);

    auto output = zvtest::capture([&] { basic->writeDebug(); });
    EXPECT_EQ(output.out, "Basic memory allocator:  num allocations / releases = 2 / 1\n");
    basic->releaseDynamic(b);
    free(s);
}

TEST(BasicAllocator, AlignmentAbove16EndsTheProcess)
{
    EXPECT_DEATH(MemoryAllocatorProviderBasic::Create(32), "alignment <= 16");
}

TEST(AdvancedAllocator, GuardsEachBlockWithSignaturesAroundTheCallersData)
{
    MemoryAllocatorProviderBasic* basic = MemoryAllocatorProviderBasic::Create(16);
    MemoryAllocatorProviderAdvanced* advanced =
        MemoryAllocatorProviderAdvanced::Create(basic, "guarded");
    ASSERT_NE(advanced, nullptr);
    EXPECT_EQ(advanced->getAlignment(), 16u);

    for (unsigned size : {0u, 1u, 13u, 64u}) {
        unsigned char* p = static_cast<unsigned char*>(advanced->allocateDynamic(size, "x"));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
        EXPECT_EQ(wordAt(p - 16), 0x12436578u) << size;
        EXPECT_EQ(wordAt(p - 12), size) << size;
        EXPECT_EQ(wordAt(p + size), 0x1A2B3C4Du) << "trailer right after the data, size " << size;
        memset(p, 0x5A, size); // the whole data is the caller's
        advanced->releaseDynamic(p);
    }
    // A size whose guard would wrap around is refused, not truncated.
    EXPECT_EQ(advanced->allocateDynamic(UINT_MAX - 5, "huge"), nullptr);
}

TEST(AdvancedAllocator, ChainedAllocatorsEachCountTheirOwnCallersSizes)
{
    MemoryAllocatorProviderBasic* basic = MemoryAllocatorProviderBasic::Create(16);
    MemoryAllocatorProviderAdvanced* outer =
        MemoryAllocatorProviderAdvanced::Create(basic, "outer");
    MemoryAllocatorProviderAdvanced* inner =
        MemoryAllocatorProviderAdvanced::Create(outer, "inner");
    ASSERT_TRUE(outer && inner);
    MemoryAllocatorProviderStats innerStart = statsOf(inner);
    MemoryAllocatorProviderStats outerStart = statsOf(outer);
    MemoryAllocatorProviderStats basicStart = statsOf(basic);

    void* p = inner->allocateDynamic(100, "payload");
    void* q = inner->allocateStatic(40, "forever");
    ASSERT_TRUE(p && q);
    inner->releaseDynamic(p);

    // Each level sees its caller's size: 100, then 100 + 20, then 120 + 20. Static blocks
    // carry no guard.
    struct Level
    {
        const char* name;
        MemoryAllocator* allocator;
        MemoryAllocatorProviderStats start;
        uint64_t dynamicBytes;
    } levels[] = {
        {"inner", inner, innerStart, 100},
        {"outer", outer, outerStart, 120},
        {"basic", basic, basicStart, 140},
    };
    for (const Level& level : levels) {
        MemoryAllocatorProviderStats now = statsOf(level.allocator);
        EXPECT_EQ(now.dynamicAllocations.bytes - level.start.dynamicAllocations.bytes,
                  level.dynamicBytes)
            << level.name;
        EXPECT_EQ(now.staticAllocations.bytes - level.start.staticAllocations.bytes, 40u)
            << level.name;
        EXPECT_EQ(now.dynamicReleases.count - level.start.dynamicReleases.count, 1u) << level.name;
    }
    EXPECT_EQ(statsOf(outer).dynamicReleases.bytes - outerStart.dynamicReleases.bytes, 120u);

    auto output = zvtest::capture([&] { inner->writeDebug(); });
    EXPECT_EQ(output.out, "\"inner\" memory allocator:\n"
                          "  num allocations / releases = 1 / 1\n"
                          "  num bytes allocated / released = 100 / 100\n"
                          "  num static allocations / static bytes allocated = 1 / 40\n");
    free(q);
}

TEST(AdvancedAllocator, DamagedGuardsEndTheProcessAtRelease)
{
    MemoryAllocatorProviderBasic* basic = MemoryAllocatorProviderBasic::Create(16);
    MemoryAllocatorProviderAdvanced* advanced =
        MemoryAllocatorProviderAdvanced::Create(basic, "victim");
    struct Case
    {
        const char* title;
        void (*damage)(MemoryAllocator*, unsigned char*);
        const char* assertion;
    } cases[] = {
        {"one byte past the end", [](MemoryAllocator*, unsigned char* p) { p[24] = 0; },
         "memory_allocator_provider_advanced.*trailer->signature == TRAILER_SIGNATURE"},
        {"write before the start", [](MemoryAllocator*, unsigned char* p) { p[-16] ^= 1; },
         "memory_allocator_provider_advanced.*header->signature == HEADER_SIGNATURE"},
        {"a pointer that is not from allocateDynamic",
         [](MemoryAllocator*, unsigned char* p) { memset(p - 16, 0, 16); },
         "header->signature == HEADER_SIGNATURE"},
    };
    for (const Case& c : cases) {
        unsigned char* p = static_cast<unsigned char*>(advanced->allocateDynamic(24, "x"));
        EXPECT_DEATH(
            {
                c.damage(advanced, p);
                advanced->releaseDynamic(p);
            },
            c.assertion)
            << c.title;
        advanced->releaseDynamic(p);
    }
}

TEST(AdvancedAllocator, ReleasingTwiceEndsTheProcess)
{
    MemoryAllocatorProviderBasic* basic = MemoryAllocatorProviderBasic::Create(16);
    MemoryAllocatorProviderAdvanced* advanced =
        MemoryAllocatorProviderAdvanced::Create(basic, "twice");
    // Over a parent that never frees, the second release reads the first one's marks.
    struct KeepingParent : MemoryAllocator
    {
        void* allocateDynamic(unsigned size, const char*) override { return malloc(size); }
        void releaseDynamic(void*) override {}
        void* allocateStatic(unsigned size, const char*) override { return malloc(size); }
        unsigned getAlignment() override { return 16; }
    } parent;
    MemoryAllocatorProviderAdvanced* guarded =
        MemoryAllocatorProviderAdvanced::Create(&parent, "kept");
    unsigned char* p = static_cast<unsigned char*>(guarded->allocateDynamic(8, "x"));
    guarded->releaseDynamic(p);
    EXPECT_EQ(wordAt(p - 16), 0x77779999u);
    EXPECT_EQ(wordAt(p + 8), 0x3333BBBBu);
    EXPECT_DEATH(guarded->releaseDynamic(p), "header->signature == HEADER_SIGNATURE");
    free(p - 16);
    (void)advanced;
}

struct Listed
{
    std::string name;
    uint64_t dynamicNow;
    uint64_t dynamicTare;
};

void list(void* user, const char* name, const MemoryAllocatorProviderStats* current,
          const MemoryAllocatorProviderStats* tare)
{
    static_cast<std::vector<Listed>*>(user)->push_back(
        {name, current->dynamicAllocations.count, tare->dynamicAllocations.count});
}

TEST(Providers, EnumerationListsEveryProviderWithItsTare)
{
    MemoryAllocatorProvider::initialise();
    MemoryAllocatorProviderBasic* basic = MemoryAllocatorProviderBasic::Create(8);
    MemoryAllocatorProviderAdvanced* named =
        MemoryAllocatorProviderAdvanced::Create(basic, "listed");
    void* p = named->allocateDynamic(1, "x");
    MemoryAllocatorProvider::setTare();
    void* q = named->allocateDynamic(1, "x");

    std::vector<Listed> seen;
    MemoryAllocatorProvider::enumerateAll(list, &seen);
    ASSERT_GE(seen.size(), 2u);
    const Listed& last = seen.back();
    EXPECT_EQ(last.name, "listed");
    EXPECT_EQ(last.dynamicNow, 2u);
    EXPECT_EQ(last.dynamicTare, 1u);
    EXPECT_EQ(seen[seen.size() - 2].name, "basic");

    auto output = zvtest::capture([] { MemoryAllocatorProvider::writeDebugAll(); });
    EXPECT_NE(
        output.out.find("\"listed\" memory allocator:\n  num allocations / releases = 2 / 0\n"),
        std::string::npos);

    // An ended provider leaves the list.
    named->releaseDynamic(p);
    named->releaseDynamic(q);
    named->~MemoryAllocatorProviderAdvanced();
    basic->releaseDynamic(named);
    seen.clear();
    MemoryAllocatorProvider::enumerateAll(list, &seen);
    EXPECT_EQ(seen.back().name, "basic");
}

} // namespace
