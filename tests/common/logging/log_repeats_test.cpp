#include "common/logging/log_repeats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Logged
{
    uint64_t ms;
    const char* line;
};

// What a log shows for the lines, in order.
std::string shown(const std::vector<Logged>& lines)
{
    ZvLogRepeats repeats = {};
    std::string text;
    for (const Logged& logged : lines) {
        ZvLogRepeatsOutput out;
        zv_log_repeats_take(&repeats, logged.line, logged.ms, &out);
        for (unsigned i = 0; i < out.countLines; i++)
            text += out.counts[i];
        if (out.printLine)
            text += logged.line;
    }
    return text;
}

TEST(LogRepeats, RepeatsAreCountedAndReportedEveryTenSeconds)
{
    struct Case
    {
        const char* what;
        std::vector<Logged> lines;
        const char* expected;
    } cases[] = {
        {"repeats within 10 s go out as one count, closed by the first after them",
         {{0, "try 1 TO 5000\n"},
          {50, "try 2 TO 5000\n"},
          {9999, "try 3 TO 5000\n"},
          {10000, "try 4 TO 5000\n"},
          {10050, "try 5 TO 5000\n"}},
         "try 1 TO 5000\n"
         "message repeated 3 times in 10 s, the last: [try 4 TO 5000]\n"},
        {"interleaved kinds are counted apart; a kind's count waiting out its time goes out "
         "with another kind's line",
         {{0, "try 1\n"}, {10, "err -1\n"}, {50, "try 2\n"}, {60, "err -1\n"}, {10050, "try 3\n"}},
         "try 1\n"
         "err -1\n"
         "message repeated 1 times in 10 s, the last: [err -1]\n"
         "message repeated 2 times in 10 s, the last: [try 3]\n"},
        {"lines that differ in words are kinds of their own; addresses are numbers",
         {{0, "device lost\n"},
          {1, "device found\n"},
          {2, "device=0x55d0c8a3 ok\n"},
          {3, "device=0x7f00 ok\n"}},
         "device lost\ndevice found\ndevice=0x55d0c8a3 ok\n"},
        {"a kind quiet for 10 s prints its next line again",
         {{0, "ping\n"}, {20000, "ping\n"}},
         "ping\nping\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, shown(c.lines)) << c.what;
}

TEST(LogRepeats, ANewKindTakesThePlaceOfTheKindSeenLeastRecently)
{
    std::vector<std::string> names;
    for (unsigned i = 0; i <= ZV_LOG_REPEATS_KINDS; i++)
        names.push_back(std::string("kind ") + char('a' + i) + "\n");
    // The first kind repeats once, then every other kind comes once: the last one pushes the
    // first out, and its count goes out with it.
    std::vector<Logged> lines = {{0, names[0].c_str()}, {1, names[0].c_str()}};
    for (unsigned i = 1; i <= ZV_LOG_REPEATS_KINDS; i++)
        lines.push_back({1 + i, names[i].c_str()});
    std::string expected = names[0];
    for (unsigned i = 1; i < ZV_LOG_REPEATS_KINDS; i++)
        expected += names[i];
    expected += "message repeated 1 times in 0 s, the last: [kind a]\n" + names.back();
    EXPECT_EQ(expected, shown(lines));
    // A long line's count keeps the start of its text.
    std::string longLine(2 * ZV_LOG_REPEATS_TEXT, 'x');
    std::string counted = shown(
        {{0, longLine.c_str()}, {1, longLine.c_str()}, {10001, "x\n"}, {10002, longLine.c_str()}});
    EXPECT_EQ(longLine + "message repeated 1 times in 10 s, the last: [" +
                  std::string(ZV_LOG_REPEATS_TEXT - 1, 'x') + "]\n" + "x\n",
              counted);
}

} // namespace
