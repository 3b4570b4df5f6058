#include "common/crash_report/crash_report_master_sender.h"

#include "tests/common/crash_report/crash_file_names.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace crashtest;

namespace {

} // namespace

TEST(CollectCrashGroups, GroupsEachDumpWithTheTextFilesJustBeforeIt)
{
    struct Case
    {
        const char* title;
        std::vector<std::string> files;
        std::vector<std::vector<std::string>> groups;
    };
    const Case cases[] = {
        {"empty folder", {}, {}},
        {"runs without a crash leave only logs", {kLogX, kLogY}, {}},
        {"the log of the crashing run, not of an earlier run, goes with the crash",
         {kLogX, kLogY, kXmlZ, kXmppZ, kXmpp2Z, kDumpZ},
         {{kLogY, kXmppZ, kXmpp2Z, kXmlZ, kDumpZ}}},
        {"two crashes, each with what it has",
         {kLogY, kXmlZ, kDumpZ, kLogW, kXmlW, kDumpW},
         {{kLogY, kXmlZ, kDumpZ}, {kLogW, kXmlW, kDumpW}}},
        // Dump ids sort before our named files, so such a dump has nothing before it.
        {"a crash in the same second as the start still takes the run's log",
         {"orvik_20260102_090000_log.txt", kXmlZ, kXmppZ, kDumpZ},
         {{"orvik_20260102_090000_log.txt", kXmppZ, kXmlZ, kDumpZ}}},
        {"a dump that kept its writer's name goes alone",
         {kRawDump, kLogY, kXmlZ, kDumpZ},
         {{kRawDump}, {kLogY, kXmlZ, kDumpZ}}},
        {"a foreign file between the text files and the dump breaks the group",
         {kLogY, kXmlZ, "orvik_20260102_090000_b.txt", kDumpZ},
         {{kDumpZ}}},
        {"files of other programs are neither grouped nor sent",
         {"core.dmp", "xmppLog.txt", "other_log.txt"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        zvtest::TempDir dir;
        for (const std::string& name : c.files) {
            dir.write(name, name);
        }
        std::vector<std::vector<std::string>> expected;
        for (const auto& group : c.groups) {
            expected.emplace_back();
            for (const std::string& name : group) {
                expected.back().push_back(dir.file(name));
            }
        }
        EXPECT_EQ(expected, CrashReport::collectCrashGroups(dir.path()));
    }
}

TEST(CollectCrashGroups, TakesOnlyRegularFilesNotLinksOrFolders)
{
    zvtest::TempDir dir;
    zvtest::TempDir elsewhere;
    elsewhere.write("secret", "not for upload");
    dir.write(kLogY, "log");
    // A link with a crash file's name, pointing at some other file, must not be uploaded.
    ASSERT_EQ(0, symlink(elsewhere.file("secret").c_str(), dir.file(kDumpZ).c_str()));
    ASSERT_EQ(0, mkdir(dir.file(kDumpW).c_str(), 0700));
    if (geteuid() == 0) {
        // A file of another user, where one could be placed.
        dir.write(kRawDump, "theirs");
        ASSERT_EQ(0, chown(dir.file(kRawDump).c_str(), 65534, 65534));
    }
    EXPECT_TRUE(CrashReport::collectCrashGroups(dir.path()).empty());
    EXPECT_TRUE(CrashReport::collectCrashGroups(dir.file("missing")).empty());
}
