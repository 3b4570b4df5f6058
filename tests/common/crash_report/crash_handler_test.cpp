// test-labels: network
#include "common/crash_report/crash_handler.h"

#include "common/crash_report/crash_report_boost_https_slave_sender.h"
#include "common/crash_report/crash_report_master_sender.h"
#include "common/crash_report/crash_text_writer.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/zv_debugout/zv_debugout.h"
#include "common/zv_media_log/zv_media_log.h"
#include "tests/common/crash_report/crash_server.h"

#include <atomic>
#include <cassert>
#include <dirent.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace crashtest;

namespace {

// What the desktop core's debug callback writes at crash time.
void write_extra_files(void*)
{
    struct
    {
        const char* suffix;
        const char* text;
    } files[] = {
        {CRASH_FILE_SUFFIX_XML, "<root>\n<user>alice@example.org</user>\n<version>1.0</version>\n"
                                "<OS>Linux</OS>\n</root>\n"},
        {CRASH_FILE_SUFFIX_XMPP, "<iq type='get' id='1'/>\n"},
        {CRASH_FILE_SUFFIX_XMPP2, "connected\n"},
    };
    for (const auto& f : files) {
        char name[1024];
        if (get_file_name(name, sizeof(name), f.suffix)) {
            CrashReport::CrashTextWriter writer(name, "w");
            writer.stringCopyTerminated(f.text);
        }
    }
}

void segmentation_fault()
{
    volatile int* p = reinterpret_cast<volatile int*>(16);
    *p = 1;
}

void failed_assertion()
{
    volatile int media = 0;
    // A failed assertion of our own runtime: active in every build.
    if (media != 1) {
        __assert_fail("media == 1", __FILE__, __LINE__, __func__);
    }
}

void call_abort()
{
    abort();
}

// The crashing run: rings on a media thread and on the crashing thread, a media log line, the
// extra files, then the crash.
void crashing_run(void (*crash)())
{
    enable_crash_handler(true);
    crash_handler_set_debug_callback(write_extra_files, nullptr);
    zv_media_log_set_printf(false, nullptr);
    MemoryAllocator* allocator = MemoryAllocatorProviderBasic::Create(16);
    std::atomic<bool> ready{false};
    std::thread worker([&] {
        zv_debugout_thread_init("media app thread", allocator, 128);
        dbgout("worker waiting", 1, 2, 3, 4);
        ready = true;
        for (;;) {
            pause();
        }
    });
    worker.detach();
    while (!ready) {
        std::this_thread::yield();
    }
    zv_debugout_thread_init("main thread", allocator, 64);
    dbgout("about to crash", 0xC0FFEE);
    zv_media_logf(ZV_MEDIA_LOG_RTP, ZV_MEDIA_LOG_LEVEL_ERROR, "rtp lost %d packets", 5);
    crash();
}

std::map<CrashFileKind, std::string> crashFiles(const std::string& folder)
{
    std::map<CrashFileKind, std::string> files;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = dir ? readdir(dir) : nullptr) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            CrashFileKind kind = crash_file_kind(name.c_str());
            EXPECT_NE(CRASH_FILE_KIND_OTHER, kind) << name;
            EXPECT_EQ(0u, files.count(kind)) << name;
            files[kind] = folder + "/" + name;
        }
    }
    if (dir) {
        closedir(dir);
    }
    return files;
}

unsigned mode(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class CrashHandler : public CrashServerTest
{
};

} // namespace

TEST_F(CrashHandler, CrashingChildLeavesFilesThatTheNextRunUploads)
{
    struct Case
    {
        const char* title;
        void (*crash)();
        const char* reason;
    };
    const Case cases[] = {
        {"segmentation fault", segmentation_fault, "Reason: signal 11 SIGSEGV"},
        {"abort", call_abort, "Reason: signal 6 SIGABRT"},
        {"failed assertion", failed_assertion, "Reason: signal 6 SIGABRT"},
    };
    unsigned short port = startServer(zvtest::TestCertificates::GOOD, 200, "OK");
    ASSERT_NE(0, port);
    int uploads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        zvtest::TempDir cache;
        int status = zvtest::runInChild([&] {
            setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
            crashing_run(c.crash);
        });
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        const std::string folder = cache.file("orvik-crash");
        EXPECT_EQ(0700u, mode(folder));
        std::map<CrashFileKind, std::string> files = crashFiles(folder);
        ASSERT_EQ(5u, files.size());
        for (const auto& file : files) {
            EXPECT_EQ(0600u, mode(file.second)) << file.second;
        }
        const std::string log = zvtest::readFile(files[CRASH_FILE_KIND_LOG]);
        for (const char* expected :
             {"dbgout 'media app thread' : printing entries -127->1\n", "worker waiting",
              "========== This is the exiting thread", "dbgout 'main thread'", "about to crash",
              "00c0ffee", "zv_debugout_dump: exit message is:\n>>>BREAKPAD<<<\n",
              "NOTE looks like the exiting thread WAS a media thread", "Backtrace : obtained",
              "zv_media_log 'RTP':\n", " E rtp lost 5 packets\n"}) {
            EXPECT_NE(std::string::npos, log.find(expected)) << expected;
        }
        // The other thread's ring comes before the crashing thread's.
        EXPECT_LT(log.find("media app thread"), log.find("This is the exiting thread"));
        EXPECT_NE(std::string::npos, zvtest::readFile(files[CRASH_FILE_KIND_DUMP]).find(c.reason));
        EXPECT_NE(std::string::npos,
                  zvtest::readFile(files[CRASH_FILE_KIND_XML]).find("<user>alice@example.org"));

        // The next run sends them as one crash and removes them once the server took them.
        new CrashReport::MasterSender(CrashReport::createBoostHttpsSlaveSender(), folder + "/",
                                      "https://localhost:" + std::to_string(port) + "/crash",
                                      onResult);
        bool success = false;
        ASSERT_TRUE(waitForResult(&success)) << m_server.log();
        EXPECT_TRUE(success);
        std::vector<std::pair<std::string, std::string>> requests = received();
        ASSERT_EQ(size_t(++uploads), requests.size());
        std::vector<Part> parts = parseMultipart(requests.back().second);
        std::vector<std::string> fields;
        for (const Part& part : parts) {
            fields.push_back(part.field);
        }
        EXPECT_EQ((std::vector<std::string>{"log", "xmppLog", "xmppLog2", "xml", "uploaded"}),
                  fields);
        ASSERT_EQ(5u, parts.size());
        EXPECT_EQ(log, parts[0].data);
        EXPECT_TRUE(crashFiles(folder).empty());
    }
}

TEST(CrashHandlerOnDemand, DumpsWithoutACrashAndKeepsRunning)
{
    // A run that never dumps leaves no crash log.
    zvtest::TempDir quiet;
    int quietStatus = zvtest::runInChild([&] {
        setenv("XDG_CACHE_HOME", quiet.path().c_str(), 1);
        enable_crash_handler(true);
        enable_crash_handler(true);
    });
    ASSERT_TRUE(WIFEXITED(quietStatus));
    EXPECT_EQ(0, WEXITSTATUS(quietStatus));
    EXPECT_TRUE(crashFiles(quiet.file("orvik-crash")).empty());

    zvtest::TempDir cache;
    int status = zvtest::runInChild([&] {
        setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
        zv_media_log_set_printf(false, nullptr);
        enable_crash_handler(true);
        enable_crash_handler(true); // the media engine arms it again: one log, one handler
        zv_media_logf(ZV_MEDIA_LOG_VIDEO, ZV_MEDIA_LOG_LEVEL_INFO, "frame %d", 9);
        if (!crash_handler_create_dump()) {
            _exit(2);
        }
        crash_handler_dump("ON REQUEST");
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    std::map<CrashFileKind, std::string> files = crashFiles(cache.file("orvik-crash"));
    ASSERT_EQ(2u, files.size());
    EXPECT_NE(std::string::npos,
              zvtest::readFile(files[CRASH_FILE_KIND_DUMP]).find("Reason: written on request"));
    const std::string log = zvtest::readFile(files[CRASH_FILE_KIND_LOG]);
    EXPECT_NE(std::string::npos, log.find(">>>ON REQUEST<<<"));
    EXPECT_NE(std::string::npos, log.find(" i frame 9\n"));
}
