#include "common/crash_report/crash_text_writer.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

TEST(CrashTextWriter, WritesEveryPieceAtOnceIntoANewFileOnly)
{
    zvtest::TempDir dir;
    std::string path = dir.file("orvik_20260102_090000_a_xmpp2.txt");
    {
        CrashReport::CrashTextWriter writer(path.c_str(), "a");
        ASSERT_TRUE(writer.isOpen());
        writer.printf("state %d of %s\n", 3, "client");
        // Already on disk before the writer is closed: a second crash loses nothing.
        EXPECT_EQ("state 3 of client\n", zvtest::readFile(path));
        writer.stringCopy("end", 3);
    }
    EXPECT_EQ("state 3 of client\nend", zvtest::readFile(path));

    // An existing file is left as it is; the writer drops its output.
    CrashReport::CrashTextWriter again(path.c_str(), "w");
    EXPECT_FALSE(again.isOpen());
    again.printf("lost");
    EXPECT_EQ("state 3 of client\nend", zvtest::readFile(path));
}
