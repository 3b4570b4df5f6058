#include "clients/pc/ui/widgets/widgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

struct LabelCase
{
    const char* title;
    std::string buffer; // the core's bytes (a NUL is added when it fits)
    size_t capacity;
    const char* plain; // UTF-8
    const char* label; // UTF-8
};

// Core buffers: markup escaped whole, a character cut at the end loses its leftover bytes, text
// stops at the first NUL or at the buffer's end.
TEST(LabelText, CoreBuffersBecomeLabelText)
{
    const std::string full255(255, 'a');
    const LabelCase cases[] = {
        {"plain name", "Ann Smith", 256, "Ann Smith", "Ann Smith"},
        {"markup escaped", "<b>x</b> & \"y\" 'z'", 256, "<b>x</b> & \"y\" 'z'",
         "&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot; &#39;z&#39;"},
        {"two-byte character kept", "caf\xc3\xa9", 256, "caf\xc3\xa9", "caf\xc3\xa9"},
        {"two-byte character cut", "caf\xc3", 256, "caf", "caf"},
        {"three-byte character cut after one", "a\xe2\x82", 256, "a", "a"},
        {"three-byte character complete", "a\xe2\x82\xac", 256, "a\xe2\x82\xac", "a\xe2\x82\xac"},
        {"four-byte character cut after three", "a\xf0\x9f\x98", 256, "a", "a"},
        {"four-byte character complete", "\xf0\x9f\x98\x80", 256, "\xf0\x9f\x98\x80",
         "\xf0\x9f\x98\x80"},
        {"no NUL within capacity", "abcdef", 4, "abcd", "abcd"},
        {"cut at capacity inside a character", "ab\xc3\xa9", 3, "ab", "ab"},
        {"empty", "", 256, "", ""},
    };
    for (const LabelCase& c : cases) {
        std::string storage = c.buffer;
        storage.resize(std::max(storage.size() + 1, c.capacity), '\0');
        EXPECT_EQ(QString::fromUtf8(c.plain),
                  PcClient::Ui::textFromCore(storage.data(), c.capacity))
            << c.title;
        EXPECT_EQ(QString::fromUtf8(c.label),
                  PcClient::Ui::labelTextFromCore(storage.data(), c.capacity))
            << c.title;
    }
    EXPECT_EQ(QString(), PcClient::Ui::textFromCore(nullptr));
    char full[256];
    memcpy(full, full255.data(), 255);
    full[255] = '\0';
    EXPECT_EQ(255, PcClient::Ui::labelTextFromCore(full).size());
}

} // namespace
