#include "media/media_common/zv_media_util/media_debug_file_name.h"
#include "media/media_common/zv_media_util/zv_configfile.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace {

// The configuration file's path is fixed by the first query of the process: every test here
// shares the folder and company name set before it.
class ConfigFile : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new zvtest::TempDir();
        char text[64];
        media_get_company_name(text, sizeof text);
        EXPECT_STREQ("Orvik", text);
        media_get_debug_file_path(text, sizeof text, "x.txt");
        EXPECT_STREQ("x.txt", text) << "the debug folder starts empty";
        media_set_debug_file_path((s_dir->path() + "/").c_str());
        media_set_company_name("Acme");
        bool unused;
        zv_configfile_get_bool_parameter("anything", &unused);
        media_set_company_name("Other");
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static void writeConfig(const std::string& content) { s_dir->write("Acmeconfig.txt", content); }
    static void removeConfig() { std::remove(s_dir->file("Acmeconfig.txt").c_str()); }

    static zvtest::TempDir* s_dir;
};

zvtest::TempDir* ConfigFile::s_dir = nullptr;

TEST_F(ConfigFile, ReadsParametersLineByLine)
{
    enum Kind { KIND_BOOL, KIND_INT, KIND_STRING };
    struct Case
    {
        const char* title;
        const char* file; // null: no file
        Kind kind;
        const char* name;
        bool found;
        const char* value; // bool: "1"/"0"; unchanged variables keep "untouched"
    } cases[] = {
        {"comment line", "#recording=yes\n", KIND_BOOL, "recording", false, "untouched"},
        {"substring match", "rtp_recording = yes\n", KIND_BOOL, "recording", true, "1"},
        {"trailing space is no boolean", "recording=yes \n", KIND_BOOL, "recording", false,
         "untouched"},
        {"false word", "recording=off\r\n", KIND_BOOL, "recording", true, "0"},
        {"no = after the name", "recording yes\nrecording=no\n", KIND_BOOL, "recording", true, "0"},
        {"= only before the name", "x=recording\n", KIND_BOOL, "recording", false, "untouched"},
        {"missing file", nullptr, KIND_BOOL, "recording", false, "untouched"},
        {"missing parameter", "pan=3\n", KIND_INT, "aec_delay", false, "untouched"},
        {"integer", "aec_delay =   120\n", KIND_INT, "aec_delay", true, "120"},
        {"first line wins", "pan=1\npan=2\n", KIND_INT, "pan", true, "1"},
        {"integer from 15 characters", "pan=0000000000000012345\n", KIND_INT, "pan", true, "1"},
        {"string keeps trailing spaces", "graph=  cpu net \r\n", KIND_STRING, "graph", true,
         "cpu net "},
        {"string at end of file", "csc=yuv", KIND_STRING, "csc", true, "yuv"},
        {"string not found is emptied", "csc=yuv\n", KIND_STRING, "graph", false, ""},
    };
    for (const Case& c : cases) {
        if (c.file) {
            writeConfig(c.file);
        } else {
            removeConfig();
        }
        std::string got = "untouched";
        bool found = false;
        if (c.kind == KIND_BOOL) {
            bool value = true;
            found = zv_configfile_get_bool_parameter(c.name, &value);
            if (found) {
                got = value ? "1" : "0";
            }
        } else if (c.kind == KIND_INT) {
            int value = -7;
            found = zv_configfile_get_int_parameter(c.name, &value);
            if (found) {
                got = std::to_string(value);
            } else {
                EXPECT_EQ(-7, value) << c.title;
            }
        } else {
            char value[64] = "untouched";
            found = zv_configfile_get_string_parameter(c.name, value, sizeof value);
            got = value;
        }
        EXPECT_EQ(c.found, found) << c.title;
        EXPECT_EQ(c.value, got) << c.title;
    }
}

TEST_F(ConfigFile, BooleanWordsAndShortBuffers)
{
    struct Case
    {
        const char* word;
        bool found;
        bool value;
    } cases[] = {{"true", true, true}, {"on", true, true},     {"1", true, true},
                 {"yes", true, true},  {"false", true, false}, {"off", true, false},
                 {"0", true, false},   {"no", true, false},    {"Yes", false, false},
                 {"2", false, false},  {"", false, false}};
    for (const Case& c : cases) {
        writeConfig(std::string("lipsync_disable=") + c.word + "\n");
        bool value = !c.value;
        EXPECT_EQ(c.found, zv_configfile_get_bool_parameter("lipsync_disable", &value)) << c.word;
        if (c.found) {
            EXPECT_EQ(c.value, value) << c.word;
        }
    }
    writeConfig("grab_cursor=abcdef\n");
    char small[4];
    EXPECT_TRUE(zv_configfile_get_string_parameter("grab_cursor", small, sizeof small));
    EXPECT_STREQ("abc", small);
    EXPECT_FALSE(zv_configfile_get_string_parameter("grab_cursor", nullptr, 4));
}

TEST_F(ConfigFile, PathIsFixedAtTheFirstQuery)
{
    char company[64];
    media_get_company_name(company, sizeof company);
    EXPECT_STREQ("Other", company);
    s_dir->write("Otherconfig.txt", "camera_width=640\n");
    removeConfig();
    int width = 0;
    EXPECT_FALSE(zv_configfile_get_int_parameter("camera_width", &width));
    writeConfig("camera_width=1280\n");
    EXPECT_TRUE(zv_configfile_get_int_parameter("camera_width", &width));
    EXPECT_EQ(1280, width);
}

TEST_F(ConfigFile, TraceFilesUseOneSafePrefix)
{
    writeConfig("audiodec=no\ndumpit=on\n");
    char path[256] = "untouched";
    EXPECT_EQ(0u, zv_configfile_get_file_prefix("audiodec", path, sizeof path));
    EXPECT_STREQ("untouched", path);
    EXPECT_EQ(0u, zv_configfile_get_file_prefix("missing", path, sizeof path));
    EXPECT_EQ(nullptr, zv_configfile_debug_open("audiodec"));

    writeConfig("audiodec=yes\ndumpit=on\n");
    unsigned length = zv_configfile_get_file_prefix("audiodec", path, sizeof path);
    std::string prefix(path);
    EXPECT_EQ(prefix.size(), length);
    std::string start = s_dir->path() + "/zv_trace_";
    ASSERT_EQ(0u, prefix.compare(0, start.size(), start)) << prefix;
    ASSERT_GT(prefix.size(), start.size() + std::string("_audiodec").size());
    std::string time = prefix.substr(start.size(), prefix.size() - start.size() - 8);
    EXPECT_EQ('_', time.back()) << prefix;
    EXPECT_GE(time.size(), 20u) << "date, time and zone";
    for (char c : time) {
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << prefix;
    }
    EXPECT_EQ("audiodec", prefix.substr(prefix.size() - 8));

    testing::internal::CaptureStdout();
    FILE* file = zv_configfile_debug_open("dumpit");
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(nullptr, file);
    std::fclose(file);
    std::string dumpPath = prefix.substr(0, prefix.size() - 8) + "dumpit";
    EXPECT_EQ("configfile debug: name is " + dumpPath + "\n", printed);
    FILE* reopened = std::fopen(dumpPath.c_str(), "rb");
    EXPECT_NE(nullptr, reopened) << dumpPath;
    if (reopened) {
        std::fclose(reopened);
    }
}

TEST(MediaDebugPath, JoinsFolderAndFileName)
{
    char path[16];
    media_get_debug_file_path(path, sizeof path, "a_very_long_file_name.txt");
    EXPECT_EQ(15u, std::string(path).size()) << "cut at the buffer";
}

TEST(MediaDebugPath, FileNamesFromMessagesStayInTheFolder)
{
    char folder[512];
    media_get_debug_file_path(folder, sizeof folder, "");
    const std::string longest(255, 'n');
    const struct
    {
        std::string name;
        bool accepted;
    } cases[] = {
        {"capture.wav", true},  {longest, true},    {longest + "n", false}, {"", false},
        {".", false},           {"..", false},      {"../x.wav", false},    {"a/b", false},
        {"/etc/passwd", false}, {"..hidden", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char path[1024] = "unchanged";
        EXPECT_EQ(c.accepted, media_debug_file_name(c.name.c_str(), path, sizeof path));
        EXPECT_EQ(c.accepted ? std::string(folder) + c.name : std::string(), std::string(path));
    }
    char small[8];
    EXPECT_FALSE(media_debug_file_name("a_long_name.wav", small, sizeof small)) << "a cut path";
    EXPECT_EQ(0, small[0]);
}

} // namespace
