#include "client_core/os/os.h"

#include <string>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "tests/support/test_support.h"

namespace {

using namespace ClientCore::Os;

class OsPaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("XDG_CACHE_HOME", m_cache.path().c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (m_docs.path() + "/Docs").c_str(), 1);
        setAppIdentifier("C", "A");
    }
    zvtest::TempDir m_cache, m_docs;
};

TEST_F(OsPaths, FilesGoIntoTheApplicationsCachesFolderWhichIsCreatedPrivate)
{
    struct Case
    {
        const char* name;
        FILESYSTEM_PATH_TYPE type;
        std::string expected;
    } cases[] = {
        {"xmppLog.txt", FILESYSTEM_PATH_TYPE_CACHE, m_cache.path() + "/com.C.A/xmppLog.txt"},
        {"xmppLog.txt", FILESYSTEM_PATH_TYPE_APPLICATION, m_cache.path() + "/com.C.A/xmppLog.txt"},
        {"", FILESYSTEM_PATH_TYPE_CACHE, m_cache.path() + "/com.C.A"},
        {"diag.log", FILESYSTEM_PATH_TYPE_DOCUMENTS, m_docs.path() + "/Docs/diag.log"},
        {"a b.pem", FILESYSTEM_PATH_TYPE_CACHE, m_cache.path() + "/com.C.A/a b.pem"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[1024];
        EXPECT_TRUE(writePath(out, sizeof out, c.name, c.type));
        EXPECT_EQ(c.expected, out);
    }
    struct stat st;
    ASSERT_EQ(0, stat((m_cache.path() + "/com.C.A").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    ASSERT_EQ(0, stat((m_docs.path() + "/Docs").c_str(), &st));
}

TEST_F(OsPaths, NamesThatLeaveTheFolderAreRefused)
{
    for (const char* name : {"../x", "a/b", "..", ".", "/etc/passwd", "x..y"}) {
        SCOPED_TRACE(name);
        char out[64] = "unchanged";
        EXPECT_FALSE(writePath(out, sizeof out, name, FILESYSTEM_PATH_TYPE_CACHE));
        EXPECT_STREQ("", out);
    }
}

TEST_F(OsPaths, LengthFormTruncationAndIdentifierLimits)
{
    char out[1024];
    // Only the given bytes of the name count.
    EXPECT_TRUE(writePath(out, sizeof out, "cert.pem-and-more", 8, FILESYSTEM_PATH_TYPE_CACHE));
    EXPECT_EQ(m_cache.path() + "/com.C.A/cert.pem", out);

    // A short buffer gets as much as fits, terminated.
    char small[8];
    EXPECT_TRUE(writePath(small, sizeof small, "x", FILESYSTEM_PATH_TYPE_CACHE));
    EXPECT_EQ(m_cache.path().substr(0, 7), small);

    std::string longName(300, 'c');
    setAppIdentifier(longName.c_str(), "app");
    EXPECT_EQ(255u, std::string(companyName).size());
    EXPECT_STREQ("app", appName);
    // A slash in the identifier cannot make the folder escape the caches folder.
    setAppIdentifier("../evil", "x/y");
    EXPECT_TRUE(writePath(out, sizeof out, "", FILESYSTEM_PATH_TYPE_CACHE));
    EXPECT_EQ(m_cache.path() + "/com..._evil.x_y", out);
}

} // namespace
