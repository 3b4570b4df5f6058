// The icon of a shared window: the choice among a _NET_WM_ICON property's pictures (nearest
// size, ties to the larger, sizes checked against the property's length and capped at 512), and
// iconFromWindow for windows this test makes on a private X server (Xvfb) with a real property,
// a truncated one and none; without an X server the icon is empty.
#include "clients/pc/window_icon/icon_from_window.h"
#include "platform/x11/zv_x11_window_icon.h"
#include "ui_test_support.h"
#include "x11_icon_window.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One picture of the property: its size and then its pixels, all of one colour.
void addPicture(std::vector<uint32_t>* values, uint32_t width, uint32_t height, uint32_t argb)
{
    values->push_back(width);
    values->push_back(height);
    values->insert(values->end(), size_t(width) * height, argb);
}

TEST(WindowIconChoice, NearestSizeWithinThePropertyOnly)
{
    struct Case
    {
        const char* title;
        std::vector<uint32_t> values;
        uint32_t wanted;
        bool found;
        uint32_t side;
    };
    std::vector<uint32_t> three;
    addPicture(&three, 16, 16, 0xFFFF0000);
    addPicture(&three, 48, 48, 0xFF00FF00);
    addPicture(&three, 32, 32, 0xFF0000FF);
    std::vector<uint32_t> truncated = three;
    truncated.resize(2 + 256 + 2 + 100); // the 48 picture is cut: only the 16 one counts
    std::vector<uint32_t> huge;
    addPicture(&huge, 16, 16, 0xFFFF0000);
    huge.push_back(0xFFFFFFFF); // sides whose product overflows 32 bits
    huge.push_back(0xFFFFFFFF);
    std::vector<uint32_t> tooLarge;
    addPicture(&tooLarge, 513, 1, 0xFF000000);
    addPicture(&tooLarge, 8, 8, 0xFFFFFFFF);
    const Case cases[] = {
        {"tie between 16 and 32: the larger", three, 24, true, 32},
        {"exact", three, 48, true, 48},
        {"small", three, 1, true, 16},
        {"cut picture and what follows are ignored", truncated, 48, true, 16},
        {"overflowing sizes end the list", huge, 24, true, 16},
        {"wider than 512 is passed over", tooLarge, 512, true, 8},
        {"empty", {}, 24, false, 0},
        {"only a size", {4, 4}, 24, false, 0},
        {"zero-sized", {0, 0}, 24, false, 0},
        {"one value", {16}, 24, false, 0},
    };
    for (const Case& c : cases) {
        ZvX11Icon icon = {0, 0, nullptr};
        ASSERT_EQ(c.found, zv_x11_icon_choose(c.values.data(), c.values.size(), c.wanted, &icon))
            << c.title;
        if (c.found) {
            EXPECT_EQ(c.side, std::max(icon.width, icon.height)) << c.title;
            // The pixels lie inside the input.
            EXPECT_LE(icon.pixels + size_t(icon.width) * icon.height,
                      c.values.data() + c.values.size())
                << c.title;
        }
    }
}

class WindowIcon : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::initApplication();
        std::string why;
        if (!icontest::startServer(&why))
            GTEST_SKIP() << why;
    }
    void TearDown() override { icontest::stopServer(); }
    unsigned long window(const std::vector<uint32_t>& values)
    {
        const unsigned long w = icontest::makeIconWindow(values);
        EXPECT_NE(0u, w);
        return w;
    }
};

TEST_F(WindowIcon, ReadsTheWindowsPicture)
{
    std::vector<uint32_t> values;
    addPicture(&values, 16, 16, 0xFFFF0000);
    addPicture(&values, 32, 32, 0xFF0000FF);
    const unsigned long w = window(values);
    const QIcon icon = PcClient::Ui::iconFromWindow(w);
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(24, 24).toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(24, image.width());
    EXPECT_EQ(QColor(Qt::blue), QColor(image.pixel(12, 12)));
}

TEST_F(WindowIcon, EmptyForATruncatedPropertyNoneOrNoServer)
{
    std::vector<uint32_t> truncated = {32, 32};
    truncated.insert(truncated.end(), 100, 0xFF0000FF);
    EXPECT_TRUE(PcClient::Ui::iconFromWindow(window(truncated)).isNull());
    EXPECT_TRUE(PcClient::Ui::iconFromWindow(window({})).isNull());
    EXPECT_TRUE(PcClient::Ui::iconFromWindow(0x7fffff0).isNull()); // no such window
    const std::string display = getenv("DISPLAY");
    const unsigned long w = window({1, 1, 0xFF0000FF});
    EXPECT_FALSE(PcClient::Ui::iconFromWindow(w).isNull());
    unsetenv("DISPLAY");
    EXPECT_TRUE(PcClient::Ui::iconFromWindow(w).isNull());
    setenv("DISPLAY", display.c_str(), 1);
}

} // namespace
