#include "platform/crash_dump/exception_handler.h"

#include "tests/support/test_support.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// What the callback was told, written to "callback.txt" beside the dumps: "<id> <0|1>".
bool g_callbackAnswer = false;

bool record_callback(const char* folder, const char* id, void*, bool succeeded)
{
    std::string path = std::string(folder) + "/callback.txt";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string line = std::string(id) + (succeeded ? " 1" : " 0");
    if (write(fd, line.data(), line.size()) < 0) {
        _exit(3);
    }
    close(fd);
    return g_callbackAnswer;
}

bool refuse_dump(void*)
{
    return false;
}

void previous_segv_handler(int)
{
    _exit(42);
}

// Not a null pointer, so that the undefined-behaviour checker lets the fault happen.
void write_near_null()
{
    volatile int* p = reinterpret_cast<volatile int*>(16);
    *p = 1;
}

// Each level keeps a page of stack alive so the recursion runs out of stack quickly, long before
// its bound (a thousand gigabytes of stack).
int recurse(int depth)
{
    volatile char page[4096];
    page[depth % sizeof(page)] = static_cast<char>(depth);
    if (depth < (1 << 28)) {
        return recurse(depth + 1) + page[0];
    }
    return page[0];
}

void overflow_stack()
{
    recurse(0);
}
void call_abort()
{
    abort();
}
void fault_on_other_thread()
{
    std::thread worker(write_near_null);
    worker.join();
}

void trap()
{
    __builtin_trap();
}

std::vector<std::string> dumpFiles(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0) {
            names.push_back(name);
        }
    }
    if (dir) {
        closedir(dir);
    }
    return names;
}

} // namespace

TEST(ExceptionHandler, CrashingChildLeavesDumpWithSignalRegistersBacktraceAndMap)
{
    struct Case
    {
        const char* title;
        void (*crash)();
        const char* reason;
        bool mainThread = true;
    };
    const Case cases[] = {
        {"write near address 0", write_near_null,
         "Reason: signal 11 SIGSEGV code 1 address 0x0000000000000010"},
        {"abort", call_abort, "Reason: signal 6 SIGABRT"},
        {"trap instruction", trap, "Reason: signal 4 SIGILL"},
        {"fault on another thread", fault_on_other_thread, "Reason: signal 11 SIGSEGV", false},
        {"stack overflow", overflow_stack, "Reason: signal 11 SIGSEGV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        zvtest::TempDir dir;
        int status = zvtest::runInChild([&] {
            Platform::ExceptionHandler handler(dir.path().c_str(), nullptr, record_callback,
                                               nullptr, true);
            c.crash();
        });
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));

        std::vector<std::string> dumps = dumpFiles(dir.path());
        ASSERT_EQ(1u, dumps.size());
        std::string id = dumps[0].substr(0, dumps[0].size() - 4);
        EXPECT_EQ(36u, id.size());
        EXPECT_EQ(id + " 1", zvtest::readFile(dir.file("callback.txt")));

        struct stat st;
        ASSERT_EQ(0, stat(dir.file(dumps[0]).c_str(), &st));
        EXPECT_EQ(0600u, st.st_mode & 0777);

        std::string dump = zvtest::readFile(dir.file(dumps[0]));
        EXPECT_NE(std::string::npos, dump.find(c.reason)) << dump.substr(0, 200);
        std::smatch ids;
        ASSERT_TRUE(
            std::regex_search(dump, ids, std::regex("\nProcess: ([0-9]+)\nThread: ([0-9]+)\n")));
        EXPECT_EQ(c.mainThread, ids[1] == ids[2]);
        for (const char* section :
             {"Registers:\n", "  rip 0x", "Backtrace:\n", "Memory map:\n", "[stack]"}) {
            EXPECT_NE(std::string::npos, dump.find(section)) << section;
        }
        // At least the handler, the crashing function and its callers.
        size_t backtrace = dump.find("Backtrace:\n");
        size_t map = dump.find("Memory map:\n");
        ASSERT_LT(backtrace, map);
        std::string frames = dump.substr(backtrace, map - backtrace);
        EXPECT_GE(std::count(frames.begin(), frames.end(), '\n'), 4);
    }
}

TEST(ExceptionHandler, CallbackAnswerChoosesBetweenPreviousHandlerAndDefaultAction)
{
    struct Case
    {
        const char* title;
        bool filterRefuses;
        bool callbackAnswer;
        bool chained; // the handler installed before ours ran (it exits with 42)
        bool dumped;
    };
    const Case cases[] = {
        {"not handled: previous handler runs", false, false, true, true},
        {"handled: default action ends the process", false, true, false, true},
        {"filter refuses: no dump, previous handler runs", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        zvtest::TempDir dir;
        int status = zvtest::runInChild([&] {
            signal(SIGSEGV, previous_segv_handler);
            g_callbackAnswer = c.callbackAnswer;
            Platform::ExceptionHandler handler(dir.path().c_str(),
                                               c.filterRefuses ? refuse_dump : nullptr,
                                               record_callback, nullptr, true);
            write_near_null();
        });
        if (c.chained) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(42, WEXITSTATUS(status));
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(SIGSEGV, WTERMSIG(status));
        }
        EXPECT_EQ(c.dumped ? 1u : 0u, dumpFiles(dir.path()).size());
    }
}

TEST(ExceptionHandler, WriteMinidumpOnDemandKeepsRunning)
{
    zvtest::TempDir dir;
    Platform::ExceptionHandler handler(dir.path().c_str(), nullptr, record_callback, nullptr,
                                       false);
    ASSERT_TRUE(handler.WriteMinidump(true));
    ASSERT_TRUE(handler.WriteMinidump(false));
    std::vector<std::string> dumps = dumpFiles(dir.path());
    ASSERT_EQ(2u, dumps.size());
    int withThread = 0;
    for (const std::string& name : dumps) {
        std::string dump = zvtest::readFile(dir.file(name));
        EXPECT_NE(std::string::npos, dump.find("Reason: written on request\n"));
        EXPECT_NE(std::string::npos, dump.find("Memory map:\n"));
        withThread += dump.find("Backtrace:\n") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(1, withThread);

    // A folder that is not there: nothing written, and the callback hears so.
    Platform::ExceptionHandler missing(dir.file("gone").c_str(), nullptr, nullptr, nullptr, false);
    EXPECT_FALSE(missing.WriteMinidump(true));
}

TEST(ExceptionHandler, HangingCallbackDoesNotKeepACrashedProcessAlive)
{
    zvtest::TempDir dir;
    int status = zvtest::runInChild([&] {
        Platform::ExceptionHandler::setTimeLimit(1);
        // As a filter that waits for a lock the crashing code held would.
        Platform::ExceptionHandler handler(
            dir.path().c_str(),
            [](void*) {
                for (;;) {
                    pause();
                }
                return true;
            },
            nullptr, nullptr, true);
        write_near_null();
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(SIGALRM, WTERMSIG(status));
}
