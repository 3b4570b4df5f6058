#include "common/zv_media_log/zv_media_log.h"

#include "tests/common/zv_debugout/capture_printer.h"
#include "tests/support/test_support.h"

#include <cstdarg>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/wait.h>

using zvtest::capture_printer;
using zvtest::g_capture;

namespace {

// The media log is process-wide and its dump runs once, so each case runs in a child of its
// own. The dump's lines and the printed lines go to files the parent reads; every dump line is
// a console line, and its "1|" mark is taken off.
struct Output
{
    std::string dump;
    std::string printed;
};

Output logInChild(const std::function<void()>& body)
{
    zvtest::TempDir dir;
    std::string dumpPath = dir.file("dump.txt");
    std::string printedPath = dir.file("printed.txt");
    int status = zvtest::runInChild([&] {
        g_capture = fopen(dumpPath.c_str(), "w");
        zv_media_log_set_printf(true, fopen(printedPath.c_str(), "w"));
        body();
        zv_media_log_dump(capture_printer, nullptr);
        fflush(nullptr);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string dump = zvtest::readFile(dumpPath);
    EXPECT_EQ(std::string::npos, dump.find("0|"));
    size_t lines = 0;
    for (size_t pos = 0; (pos = dump.find("1|", pos)) != std::string::npos; ++lines) {
        dump.erase(pos, 2);
    }
    EXPECT_GT(lines, 0u);
    return Output{dump, zvtest::readFile(printedPath)};
}

// The lines kept for one channel, without their ages.
std::vector<std::string> keptLines(const std::string& dump, const std::string& channel)
{
    std::vector<std::string> lines;
    size_t start = dump.find("zv_media_log '" + channel + "':\n");
    if (start == std::string::npos) {
        ADD_FAILURE() << "no channel " << channel;
        return lines;
    }
    size_t pos = dump.find('\n', start) + 1;
    while (dump.compare(pos, 4, "====") != 0) {
        size_t end = dump.find('\n', pos);
        EXPECT_EQ(' ', dump[pos + 8]) << "8 hexadecimal digits of age";
        lines.push_back(dump.substr(pos + 9, end - pos - 9));
        pos = end + 1;
    }
    return lines;
}

} // namespace

TEST(ZvMediaLog, LevelsChannelsAndWhatIsKept)
{
    Output out = logInChild([] {
        zv_media_logf(ZV_MEDIA_LOG_MF, ZV_MEDIA_LOG_LEVEL_DEBUG, "debug before enable");
        zv_media_logf(ZV_MEDIA_LOG_MF, ZV_MEDIA_LOG_LEVEL_ERROR, "error %d\n\n", 3);
        zv_media_log_enable(ZV_MEDIA_LOG_MF, ZV_MEDIA_LOG_LEVEL_DEBUG);
        zv_media_logf(ZV_MEDIA_LOG_MF, ZV_MEDIA_LOG_LEVEL_DEBUG, "debug after enable");
        zv_media_logf(ZV_MEDIA_LOG_RTP, ZV_MEDIA_LOG_LEVEL_DEBUG, "debug on another channel");
        zv_media_logf(ZV_MEDIA_LOG_RTP, 9, "level above ERROR is ERROR");
        zv_media_logf(ZV_MEDIA_LOG_RTP, -4, "level below DEBUG is DEBUG, still off");
        zv_media_log_enable(-1, ZV_MEDIA_LOG_LEVEL_INFO);
        zv_media_logf(ZV_MEDIA_LOG_GPU, ZV_MEDIA_LOG_LEVEL_DEBUG, "every channel on");
        zv_media_log_set_printf(false, nullptr);
        zv_media_logf(ZV_MEDIA_LOG_GPU, ZV_MEDIA_LOG_LEVEL_WARNING, "kept, not printed");
    });
    EXPECT_EQ((std::vector<std::string>{"E error 3", "d debug after enable"}),
              keptLines(out.dump, "MF"));
    EXPECT_EQ((std::vector<std::string>{"E level above ERROR is ERROR"}),
              keptLines(out.dump, "RTP"));
    EXPECT_EQ((std::vector<std::string>{"d every channel on", "w kept, not printed"}),
              keptLines(out.dump, "GPU"));
    EXPECT_TRUE(keptLines(out.dump, "GENERAL").empty());
    EXPECT_EQ("zv_media_logF [MF ERROR]: error 3\n"
              "zv_media_logF [MF DEBUG]: debug after enable\n"
              "zv_media_logF [RTP ERROR]: level above ERROR is ERROR\n"
              "zv_media_logF [GPU DEBUG]: every channel on\n",
              out.printed);
    EXPECT_EQ(0u, out.dump.find("zv_media_log_dump: start\n====="));
}

TEST(ZvMediaLog, RingOf32ShortLinesAndNothingAfterTheDump)
{
    Output out = logInChild([] {
        zv_media_log_set_printf(false, nullptr);
        zv_media_logf(ZV_MEDIA_LOG_H264, ZV_MEDIA_LOG_LEVEL_INFO, "%s",
                      std::string(300, 'x').c_str());
        for (int i = 0; i < 40; ++i) {
            zv_media_logf(ZV_MEDIA_LOG_AUDIO, ZV_MEDIA_LOG_LEVEL_WARNING, "line %d", i);
        }
    });
    EXPECT_EQ((std::vector<std::string>{"i " + std::string(127, 'x')}),
              keptLines(out.dump, "H264"));
    std::vector<std::string> expected;
    for (int i = 8; i < 40; ++i) {
        expected.push_back("w line " + std::to_string(i));
    }
    EXPECT_EQ(expected, keptLines(out.dump, "AUDIO"));

    // After the dump nothing more is kept or printed.
    zvtest::TempDir dir;
    std::string printed = dir.file("printed.txt");
    int status = zvtest::runInChild([&] {
        zv_media_log_set_printf(true, fopen(printed.c_str(), "w"));
        g_capture = fopen("/dev/null", "w");
        zv_media_log_dump(capture_printer, nullptr);
        zv_media_logf(ZV_MEDIA_LOG_GENERAL, ZV_MEDIA_LOG_LEVEL_ERROR, "too late");
        fflush(nullptr);
    });
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ("", zvtest::readFile(printed));
}

TEST(ZvMediaLog, NamesAndAChannelOutOfRange)
{
    const char* const channels[] = {"GENERAL", "PIPE",  "H264", "MF",     "VIDEO",
                                    "GPU",     "AUDIO", "RTP",  "CAMERA", "RDP"};
    for (int i = 0; i < ZV_MEDIA_NUM_LOGS; ++i) {
        EXPECT_STREQ(channels[i], zv_media_log_log_to_string(i));
    }
    EXPECT_STREQ("UNKNOWN", zv_media_log_log_to_string(-1));
    EXPECT_STREQ("UNKNOWN", zv_media_log_log_to_string(10));
    struct Case
    {
        int level;
        const char* name;
        const char* shortName;
    };
    const Case levels[] = {{0, "DEBUG", "d"}, {1, "INFO", "i"},    {2, "WARNING", "w"},
                           {3, "ERROR", "E"}, {4, "UNKNOWN", "?"}, {-1, "UNKNOWN", "?"}};
    for (const Case& c : levels) {
        EXPECT_STREQ(c.name, zv_media_log_level_to_string(c.level, false));
        EXPECT_STREQ(c.shortName, zv_media_log_level_to_string(c.level, true));
    }

    for (int channel : {-1, ZV_MEDIA_NUM_LOGS}) {
        zvtest::TempDir dir;
        std::string err = dir.file("stderr");
        int status = zvtest::runInChild([&] {
            freopen(err.c_str(), "w", stderr);
            zv_media_logf(channel, ZV_MEDIA_LOG_LEVEL_ERROR, "x");
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << channel;
        EXPECT_NE(std::string::npos, zvtest::readFile(err).find("log>=0 && log<ZV_MEDIA_NUM_LOGS"));
    }
}
