// The side bars and the control centre offscreen, over the desktop's models without a
// connection: the toggles choose pages only when checked, the message board counts as shown only
// while the side bar is open on it, a call's side bar has its call pages and its control centre
// one checked tab per page; the tab badge and the drop-down button's icons as painted; the call
// information's durations, times and rows.
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/call/control_centre.h"
#include "clients/pc/ui/chat/call_message_board.h"
#include "clients/pc/ui/shell/main_window.h"
#include "clients/pc/ui/shell/sidebar.h"
#include "common/text_utils/zv_string.h"
#include "tests/support/test_support.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace PcClient::Ui;
namespace Pc = PcClient::Models;

int countPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(image.pixelColor(x, y)))
                ++count;
    return count;
}

bool reddish(QColor c)
{
    return c.red() > 150 && c.green() < 80 && c.blue() < 60;
}

bool whitish(QColor c)
{
    return c.red() > 200 && c.green() > 200 && c.blue() > 200;
}

class ControlCentreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::initDesktop();
        QSettings().clear();
    }
    void TearDown() override
    {
        Q_EMIT Pc::getEventHandler()->signalActiveCallChanged(nullptr, true);
        delete m_window;
        m_window = nullptr;
        if (m_call)
            m_call->release(this, __FILE__, 1);
        m_call = nullptr;
        uitest::runUntil([] { return false; }, std::chrono::milliseconds(1));
    }
    // A main window showing a call of the desktop's models.
    void showCall()
    {
        m_window = uitest::newMainWindow();
        ClientCore::Models::CallCreateParameters parameters;
        std::memset(&parameters, 0, sizeof(parameters));
        std::snprintf(parameters.name, sizeof(parameters.name), "%s", "Sidebar");
        m_call =
            Pc::createCall(ClientCore::Models::ReferenceDetails{this, __FILE__, 1}, &parameters);
        Q_EMIT Pc::getEventHandler()->signalActiveCallChanged(m_call, true);
    }

    MainWindow* m_window = nullptr;
    Pc::Call* m_call = nullptr;
};

TEST_F(ControlCentreTest, HomeSidebarTogglesPagesOnlyWhenChecked)
{
    SidebarWidget sidebar(false, nullptr);
    EXPECT_EQ(2, sidebar.pageCount());
    sidebar.userMenuButtonPressed(true);
    EXPECT_EQ(SIDEBAR_PAGE_USER_MENU, sidebar.currentPage());
    sidebar.connectDeviceButtonPressed(false);
    EXPECT_EQ(SIDEBAR_PAGE_USER_MENU, sidebar.currentPage());
    // The call pages do not exist here: their toggles change nothing.
    sidebar.controlCentreButtonPressed(true);
    EXPECT_EQ(SIDEBAR_PAGE_USER_MENU, sidebar.currentPage());
    sidebar.connectDeviceButtonPressed(true);
    EXPECT_EQ(SIDEBAR_PAGE_CONNECT_DEVICE, sidebar.currentPage());
    EXPECT_EQ(0, sidebar.getNumParticipants());
    EXPECT_FALSE(sidebar.showingMessageBoard());
}

TEST_F(ControlCentreTest, CallSidebarHasCallPagesAndTheControlCentreOneTabPerPage)
{
    showCall();
    SidebarWidget* sidebar = m_window->callSidebar();
    ASSERT_NE(nullptr, sidebar);
    EXPECT_EQ(5, sidebar->pageCount());
    sidebar->messageBoardButtonPressed(true);
    EXPECT_EQ(SIDEBAR_PAGE_MESSAGE_BOARD, sidebar->currentPage());
    // Closed, the board is not on screen even as the current page.
    sidebar->setIsOpened(false);
    EXPECT_FALSE(sidebar->showingMessageBoard());
    sidebar->setIsOpened(true);
    EXPECT_EQ(sidebar->messageBoard() != nullptr, sidebar->showingMessageBoard());
    if (sidebar->messageBoard()) {
        EXPECT_TRUE(sidebar->messageBoard()->isSidebar());
    }

    sidebar->controlCentreButtonPressed(true);
    ControlCentre* centre = sidebar->findChild<ControlCentre*>();
    ASSERT_NE(nullptr, centre);
    EXPECT_EQ(270, centre->width());
    EXPECT_EQ(0, centre->currentPage());
    for (int page : {2, 1, 1, 0}) {
        centre->tab(page)->click();
        EXPECT_EQ(page, centre->currentPage());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(i == page, centre->tab(i)->isChecked()) << page << " tab " << i;
    }
    EXPECT_NE(nullptr, centre->findChild<CallInfo*>());
}

TEST_F(ControlCentreTest, BadgeIsPaintedCentredAndGoesAgain)
{
    uitest::initApplication();
    TabButton tab("Tab", "tip", nullptr);
    // A dark tab whose own text does not show: the only white is the badge's count.
    tab.setStyleSheet("background: #424C56; color: #424C56; border: none;");
    const QRect badge(50, 10, 16, 16);
    EXPECT_EQ(0, countPixels(tab.grab().toImage(), badge, reddish));
    tab.showBadge(123);
    const QImage image = tab.grab().toImage();
    EXPECT_GT(countPixels(image, badge, reddish), 40);
    // The three digits are white, centred on the badge and spill over both sides of it.
    int left = 1000, right = -1;
    for (int y = 10; y < 26; ++y)
        for (int x = 40; x < 80; ++x)
            if (whitish(image.pixelColor(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, 0);
    EXPECT_NEAR(58, (left + right) / 2.0, 2.0);
    tab.hideBadge();
    EXPECT_EQ(0, countPixels(tab.grab().toImage(), badge, reddish));
}

TEST_F(ControlCentreTest, DisabledDropDownButtonPaintsItsDisabledIconWhileChecked)
{
    uitest::initApplication();
    zvtest::TempDir folder;
    const struct
    {
        const char* suffix;
        QColor colour;
    } icons[] = {{"_off.png", Qt::red}, {"_on.png", Qt::green}, {"_disabled.png", Qt::blue}};
    for (const auto& icon : icons) {
        QImage image(24, 24, QImage::Format_ARGB32);
        image.fill(icon.colour);
        ASSERT_TRUE(
            image.save(QString::fromStdString(folder.file(std::string("b") + icon.suffix))));
    }
    DropDownButton button(QString::fromStdString(folder.file("b")), "tip", nullptr);
    button.setCheckable(true);
    auto centre = [&button] {
        const QImage image = button.grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    EXPECT_EQ(QColor(Qt::red), centre());
    button.setChecked(true);
    EXPECT_EQ(QColor(Qt::green), centre());
    button.setEnabled(false);
    EXPECT_EQ(QColor(Qt::blue), centre());
    EXPECT_EQ("ControlCentreButton", button.objectName().toStdString());
}

TEST_F(ControlCentreTest, CallInformationDurationsTimesAndRows)
{
    struct Duration
    {
        int32_t elapsed;
        const char* text;
    } durations[] = {{5, "0:05"},    {3600, "60:00"}, {3601, "1:00"},
                     {7325, "2:02"}, {0, ""},         {-30, ""}};
    for (const Duration& d : durations)
        EXPECT_EQ(d.text, CallInfo::durationText(d.elapsed).toStdString()) << d.elapsed;

    ZvManagementClientMessages::ConferenceInfo info;
    info.clear();
    EXPECT_EQ("", CallInfo::timeText(info).toStdString());
    const QDateTime start(QDate(2026, 5, 4), QTime(10, 0));
    info.m_startTimePresent = true;
    info.m_startTime.m_time = start.toSecsSinceEpoch();
    info.m_endTimePresent = true;
    info.m_endTime.m_time = start.addSecs(90 * 60).toSecsSinceEpoch();
    const QString sameDay = CallInfo::timeText(info);
    info.m_endTime.m_time = start.addDays(1).toSecsSinceEpoch();
    const QString nextDay = CallInfo::timeText(info);
    const QStringList sameParts = sameDay.split(" - ");
    const QStringList nextParts = nextDay.split(" - ");
    ASSERT_EQ(2, sameParts.size());
    ASSERT_EQ(2, nextParts.size());
    EXPECT_EQ(sameParts[0], nextParts[0]);
    // The end shows its date only when it falls on another day.
    EXPECT_LT(sameParts[1].size(), nextParts[1].size()) << sameDay.toStdString();

    struct Row
    {
        bool link;
        const char* value;
        const char* text;
        bool visible;
    } rows[] = {
        {true, "https://meet.example/r?a=1&b=2",
         "<a href=\"https://meet.example/r?a=1&amp;b=2\" style=\"color: #34D6FF;\">"
         "https://meet.example/r?a=1&amp;b=2</a>",
         true},
        {true, "javascript:alert(1)", "javascript:alert(1)", true},
        {true, "https://x/\"><b>", "https://x/\"><b>", true},
        {false, "<b>9</b>", "<b>9</b>", true},
        {true, "", "", false},
    };
    for (const Row& r : rows) {
        CallInfoTitleValue row("TITLE", r.link, nullptr);
        row.setValue(QString::fromUtf8(r.value));
        EXPECT_EQ(r.text, row.valueLabel()->text().toStdString()) << r.value;
        EXPECT_EQ(r.visible, !row.isHidden()) << r.value;
        if (row.valueLabel()->textFormat() == Qt::RichText)
            EXPECT_NE(std::string(r.value), r.text);
        else
            EXPECT_EQ(Qt::PlainText, row.valueLabel()->textFormat()) << r.value;
    }
}

} // namespace
