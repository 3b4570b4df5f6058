#include "common/zv_debugout/zv_debugout.h"

#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/text_utils/zv_printf.h"
#include "tests/common/zv_debugout/capture_printer.h"
#include "tests/support/test_support.h"

#include <cstdarg>
#include <cstdio>
#include <gtest/gtest.h>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using zvtest::capture_printer;
using zvtest::g_capture;

namespace {

std::string dumpInChild(const std::function<void()>& body)
{
    zvtest::TempDir dir;
    std::string path = dir.file("dump.txt");
    int status = zvtest::runInChild([&] {
        g_capture = fopen(path.c_str(), "w");
        body();
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return zvtest::readFile(path);
}

MemoryAllocator* allocator()
{
    static MemoryAllocator* root = MemoryAllocatorProviderBasic::Create(16);
    return root;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

} // namespace

TEST(ZvDebugout, RingKeepsTheLastEntriesOldestFirstWithAges)
{
    std::string dump = dumpInChild([] {
        zv_debugout_thread_init("ring4", allocator(), 4);
        static const char* const names[] = {"s0", "s1", "s2", "s3", "s4", "s5"};
        for (uint32_t i = 0; i < 6; ++i) {
            dbgout(names[i], i, 0x100 + i, 0xFFFFFFFF, 0);
        }
        zv_debugout_dump("exit reason", capture_printer, nullptr);
        zv_debugout_dump("second", capture_printer, nullptr);
    });
    EXPECT_NE(std::string::npos, dump.find("1|dbgout 'ring4' : printing entries 2->6\n"));
    EXPECT_NE(std::string::npos, dump.find("1| num   us ago |                     string       v0 "
                                           "      v1       v2       v3 \n"));
    std::regex entry(
        "1\\|   ([0-3]) ([0-9a-f]{8}) \\|                         (s[0-9]) ([0-9a-f]{8}) "
        "([0-9a-f]{8}) ffffffff 00000000 \n");
    std::vector<std::string> seen;
    for (std::sregex_iterator it(dump.begin(), dump.end(), entry), end; it != end; ++it) {
        const std::smatch& m = *it;
        int age = std::stoi(m[1]);
        int n = m[3].str()[1] - '0';
        EXPECT_EQ(5 - n, age);
        EXPECT_EQ(unsigned(n), std::stoul(m[4], nullptr, 16));
        EXPECT_EQ(0x100u + n, std::stoul(m[5], nullptr, 16));
        EXPECT_LT(std::stoul(m[2], nullptr, 16), 10000000u); // microseconds, not ticks
        seen.push_back(m[3]);
    }
    EXPECT_EQ((std::vector<std::string>{"s2", "s3", "s4", "s5"}), seen);
    EXPECT_NE(std::string::npos,
              dump.find("1|zv_debugout_dump: exit message is:\n>>>exit reason<<<\n"));
    EXPECT_NE(std::string::npos, dump.find("1|Backtrace : obtained "));
    EXPECT_EQ(std::string::npos, dump.find("second"));
    EXPECT_EQ(1u, count(dump, "zv_debugout_dump: done"));
}

TEST(ZvDebugout, OtherThreadsFirstThenTheExitingThreadAndItsNote)
{
    struct Case
    {
        const char* title;
        const char* ownRing; // null: the dumping thread has none
        bool otherRing;
        const char* note;
    };
    const Case cases[] = {
        {"a media thread", "media app thread", true,
         "NOTE looks like the exiting thread WAS a media thread\n"},
        {"the thread that started the media engine", "mf_init thing", false,
         "NOTE looks was WAS NOT a media thread but WAS the thread that called mf_init\n"},
        {"a thread without a ring", nullptr, true,
         "NOTE looks like the exiting thread WAS NOT a media thread\n"},
        {"no ring anywhere", nullptr, false,
         "NOTE looks like the exiting thread WAS NOT a media thread\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string dump = dumpInChild([&] {
            if (c.otherRing) {
                std::thread worker([] {
                    zv_debugout_thread_init("worker", allocator(), 64);
                    dbgout("worker entry", 7);
                });
                worker.join();
            }
            if (c.ownRing != nullptr) {
                zv_debugout_thread_init(c.ownRing, allocator(), 128);
                dbgout("own entry");
            }
            zv_debugout_dump("x", capture_printer, nullptr);
        });
        EXPECT_NE(std::string::npos, dump.find(std::string("1|zv_debugout_dump: ") + c.note));
        bool anyRing = c.otherRing || c.ownRing != nullptr;
        EXPECT_EQ(!anyRing,
                  dump.find("0|zv_debugout_dump: nothing to dump\n") != std::string::npos);
        // Other threads' rings go only to the crash file, the exiting thread's also to the console.
        size_t worker = dump.find("0|dbgout 'worker' : printing entries -63->1\n");
        EXPECT_EQ(c.otherRing, worker != std::string::npos);
        size_t exiting = dump.find("1|========== This is the exiting thread====");
        EXPECT_EQ(c.ownRing != nullptr, exiting != std::string::npos);
        if (c.otherRing && c.ownRing != nullptr) {
            EXPECT_LT(worker, exiting);
        }
    }
}

TEST(ZvDebugout, RingSizeMustBeAPowerOfTwoAndIsSetOnce)
{
    for (unsigned entries : {48u, 0u}) {
        zvtest::TempDir dir;
        std::string err = dir.file("stderr");
        int status = zvtest::runInChild([&] {
            freopen(err.c_str(), "w", stderr);
            zv_debugout_thread_init("bad", allocator(), entries);
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << entries;
        EXPECT_NE(std::string::npos, zvtest::readFile(err).find("is_power_of_two")) << entries;
    }

    std::string dump = dumpInChild([] {
        zv_debugout_thread_init("first", allocator(), 64);
        ZvDebugoutState* state = zv_debugout_get_state();
        zv_debugout_thread_init("second", allocator(), 128);
        if (zv_debugout_get_state() != state || state->entries != 64) {
            _exit(1);
        }
        zv_debugout_dump("x", capture_printer, nullptr);
    });
    EXPECT_EQ(1u, count(dump, "dbgout '"));
    EXPECT_NE(std::string::npos, dump.find("dbgout 'first'"));
}
