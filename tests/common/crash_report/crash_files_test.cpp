#include "common/crash_report/crash_files.h"

#include "tests/support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

TEST(CrashFiles, KindOfNames)
{
    struct Case
    {
        const char* name;
        CrashFileKind kind;
    };
    const Case cases[] = {
        {"orvik_20261213_183318_log.txt", CRASH_FILE_KIND_LOG},
        {"orvik_20261213_183318_a_xmpp.txt", CRASH_FILE_KIND_XMPP},
        {"orvik_20261213_183318_a_xmpp2.txt", CRASH_FILE_KIND_XMPP2},
        {"orvik_20261213_183318_a_xml.txt", CRASH_FILE_KIND_XML},
        {"orvik_20261213_183318_coredump.dmp", CRASH_FILE_KIND_DUMP},
        {"C7D52023-2ED0-BC21-C1C7-C5EF21D7B5A3.dmp", CRASH_FILE_KIND_DUMP},
        {"c7d52023-2ed0-bc21-c1c7-c5ef21d7b5a3.dmp", CRASH_FILE_KIND_DUMP},
        // Near misses: other programs' files, other suffixes, broken time stamps.
        {"C7D52023-2ED0-BC21-C1C7-C5EF21D7B5A.dmp", CRASH_FILE_KIND_OTHER},
        {"C7D52023X2ED0-BC21-C1C7-C5EF21D7B5A3.dmp", CRASH_FILE_KIND_OTHER},
        {"G7D52023-2ED0-BC21-C1C7-C5EF21D7B5A3.dmp", CRASH_FILE_KIND_OTHER},
        {"core.dmp", CRASH_FILE_KIND_OTHER},
        {"xmppLog.txt", CRASH_FILE_KIND_OTHER},
        {"other_20261213_183318_log.txt", CRASH_FILE_KIND_OTHER},
        {"orvik_2026121_183318_log.txt", CRASH_FILE_KIND_OTHER},
        {"orvik_20261213-183318_log.txt", CRASH_FILE_KIND_OTHER},
        {"orvik_2026121a_183318_log.txt", CRASH_FILE_KIND_OTHER},
        {"orvik_20261213_183318_log.txt.bak", CRASH_FILE_KIND_OTHER},
        {"orvik_20261213_183318_xlog.txt", CRASH_FILE_KIND_OTHER},
        {"orvik_20261213_183318", CRASH_FILE_KIND_OTHER},
        {"", CRASH_FILE_KIND_OTHER},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.kind, crash_file_kind(c.name)) << c.name;
    }
}

class CrashFolder : public ::testing::Test
{
protected:
    void SetUp() override { setenv("XDG_CACHE_HOME", m_cache.path().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CACHE_HOME"); }

    zvtest::TempDir m_cache;
};

TEST_F(CrashFolder, IsPrivateFolderOfTheCachesFolder)
{
    // Made group- and world-readable by someone else first: tightened.
    std::string folder = m_cache.file("orvik-crash");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, chmod(folder.c_str(), 0755));
    char path[1024];
    ASSERT_TRUE(get_dump_path(path, sizeof(path)));
    EXPECT_EQ(folder + "/", path);
    struct stat st;
    ASSERT_EQ(0, lstat(folder.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);

    char name[1024];
    ASSERT_TRUE(get_file_name(name, sizeof(name), "_log.txt"));
    EXPECT_TRUE(std::regex_match(name, std::regex(folder + "/orvik_20[0-9]{6}_[0-9]{6}_log\\.txt")))
        << name;

    // Too small a buffer: refused, left empty.
    char small[16] = "x";
    EXPECT_FALSE(get_dump_path(small, sizeof(small)));
    EXPECT_STREQ("", small);
    EXPECT_FALSE(get_file_name(small, sizeof(small), "_log.txt"));
    EXPECT_STREQ("", small);
}

TEST_F(CrashFolder, RefusesWhatIsNotAFolderOfOurOwn)
{
    struct Case
    {
        const char* title;
        void (*prepare)(const std::string& folder, const std::string& elsewhere);
    };
    const Case cases[] = {
        {"a link to another folder",
         [](const std::string& folder, const std::string& elsewhere) {
             ASSERT_EQ(0, symlink(elsewhere.c_str(), folder.c_str()));
         }},
        {"a file",
         [](const std::string& folder, const std::string&) { std::ofstream(folder) << "x"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        zvtest::TempDir cache;
        zvtest::TempDir elsewhere;
        setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
        c.prepare(cache.file("orvik-crash"), elsewhere.path());
        char path[1024] = "x";
        EXPECT_FALSE(get_dump_path(path, sizeof(path)));
        EXPECT_STREQ("", path);
    }
}

TEST_F(CrashFolder, NewFilesAreCreatedAnewWithOwnerOnlyAccess)
{
    std::string path = m_cache.file("a_log.txt");
    FILE* file = crash_file_open_new(path.c_str());
    ASSERT_NE(nullptr, file);
    fputs("first", file);
    fclose(file);
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // Neither an existing file nor a link is opened; the existing content stays.
    EXPECT_EQ(nullptr, crash_file_open_new(path.c_str()));
    std::string link = m_cache.file("b_log.txt");
    ASSERT_EQ(0, symlink(m_cache.file("target").c_str(), link.c_str()));
    EXPECT_EQ(nullptr, crash_file_open_new(link.c_str()));
    EXPECT_EQ("first", zvtest::readFile(path));
    EXPECT_NE(0, access(m_cache.file("target").c_str(), F_OK));
}
