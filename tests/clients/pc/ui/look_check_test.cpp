// The look check itself: it sees the texts a widget paints on its own (a list row's second
// line, a delegate's), not only the texts its properties name, and measures each in its own
// colour against what is behind it.
#include "look_check.h"
#include "painted_text.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace {

// A row that paints a dark title and a second line in the colour it is given, on #DBDBDB.
class TwoLineRow : public QWidget
{
public:
    explicit TwoLineRow(QColor second, QWidget* parent) : QWidget(parent), m_second(second)
    {
        setFixedSize(260, 48);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor("#DBDBDB"));
        painter.setPen(QColor("#222222"));
        painter.drawText(QPoint(8, 18), "Other User");
        painter.setPen(m_second);
        painter.drawText(QPoint(8, 38), "Missed call");
    }

private:
    QColor m_second;
};

std::string faultsOf(QColor second, const char* screen)
{
    uitest::LookCheck check(uitest::binaryDir() + "/ui_look/check");
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new TwoLineRow(second, &window));
    window.show();
    uitest::runUntil([] { return false; }, std::chrono::milliseconds(30));
    check.screen(screen, &window);
    std::string all;
    for (const std::string& fault : check.faults())
        all += fault + "\n";
    return all;
}

TEST(LookCheck, MeasuresEveryTextAWidgetPaintsInItsOwnColour)
{
    uitest::initDesktop();
    const struct
    {
        const char* title;
        QColor second;
        bool fault;
    } cases[] = {
        {"faint preview", QColor("#A4A6A9"), true},
        {"see-through preview", QColor(0, 0, 0, 60), true},
        {"readable preview", QColor("#4A4C4F"), false},
    };
    for (const auto& c : cases) {
        const std::string faults = faultsOf(c.second, c.title);
        EXPECT_EQ(c.fault, faults.find("painted text 'Missed call'") != std::string::npos)
            << c.title << ":\n"
            << faults;
        EXPECT_EQ(std::string::npos, faults.find("'Other User'")) << c.title << ":\n" << faults;
    }
}

TEST(LookCheck, PaintedTextsHaveTheirWordsColourAndPlace)
{
    uitest::initDesktop();
    QWidget window;
    window.resize(300, 60);
    TwoLineRow row(QColor("#A4A6A9"), &window);
    const std::vector<uitest::PaintedText> texts = uitest::paintedTexts(&row);
    ASSERT_EQ(2u, texts.size());
    EXPECT_EQ("Other User", texts[0].text);
    EXPECT_EQ(QColor("#222222"), texts[0].colour);
    EXPECT_EQ("Missed call", texts[1].text);
    EXPECT_EQ(QColor("#A4A6A9"), texts[1].colour);
    EXPECT_LT(texts[0].box.bottom(), texts[1].box.bottom());
    EXPECT_NEAR(8, texts[1].box.left(), 1);
    EXPECT_GT(texts[1].box.width(), 20);
}

} // namespace
