// The call's display windows offscreen over the desktop's models: the self view's area from the
// media configuration, quality by CPU usage, broken-display feedback, the self view's texts by
// the local video state, the lobby of a call, the tiny video
// window taking and giving back the display, the presentation window's closing signal, and the
// minibar's caption, placing, collapsing and diagnostics key.
#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/endpoint_bridges.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/call/video_display.h"
#include "clients/pc/ui/shell/menu_bar.h"
#include "clients/pc/ui/shell/minibar.h"
#include "clients/pc/ui/shell/ui_startup.h"
#include "media/media_common/zv_media_util/zv_configfile.h"
#include "tests/support/test_support.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

namespace Pc = PcClient::Models;
using PcClient::Ui::VideoDisplayWindow;

zvtest::TempDir* g_dir = nullptr;
zvtest::TempDir* g_settingsDir = nullptr;

void writeConfig(const std::string& text)
{
    g_dir->write("Vioconfig.new", text);
    std::rename(g_dir->file("Vioconfig.new").c_str(), g_dir->file("Vioconfig.txt").c_str());
}

class VideoDisplayTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        uitest::initDesktop();
        // A settings store of this program's own: test programs run side by side.
        g_settingsDir = new zvtest::TempDir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(g_settingsDir->path()));
        g_dir = new zvtest::TempDir;
        media_set_debug_file_path((g_dir->path() + "/").c_str());
        media_set_company_name("Vio");
        writeConfig("");
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_translator.load(QString::fromStdString(
            uitest::binaryDir() + "/clients/pc/pc_client_language_en_US.qm")));
        QCoreApplication::installTranslator(&m_translator);
    }
    void TearDown() override
    {
        QCoreApplication::removeTranslator(&m_translator);
        Pc::muteVideo(false);
    }
    static std::string text(const char* key) { return VideoDisplayWindow::tr(key).toStdString(); }

    QTranslator m_translator;
};

} // namespace

TEST_F(VideoDisplayTest, SelfViewAreaComesFromTheConfigurationWithinBounds)
{
    const struct
    {
        const char* line;
        int area;
    } rows[] = {{"self_view_area = 5000\n", 10000},
                {"self_view_area = 400000\n", 320000},
                {"self_view_area = 0\n", 20000},
                {"self_view_area = -1\n", 10000},
                {"", 20000},
                {"self_view_area = 50000\n", 50000}};
    for (const auto& row : rows) {
        writeConfig(row.line);
        VideoDisplayWindow display(false, nullptr);
        EXPECT_EQ(row.area, display.selfViewArea()) << row.line;
    }
    writeConfig("");
}

TEST_F(VideoDisplayTest, QualityFeedbackAndRegistration)
{
    std::unique_ptr<VideoDisplayWindow> display(new VideoDisplayWindow(false, nullptr));
    std::unique_ptr<VideoDisplayWindow> self(new VideoDisplayWindow(true, nullptr));
    EXPECT_TRUE(PcClient::Ui::videoDisplays.contains(display.get()));
    VideoDisplayWindow::setCpuUsage(ClientCore::Media::CPU_USAGE_HIGH);
    EXPECT_EQ(2, display->videoQuality());
    EXPECT_EQ(2, self->videoQuality());
    VideoDisplayWindow::setCpuUsage(ClientCore::Media::CPU_USAGE(3));
    EXPECT_EQ(2, display->videoQuality());
    VideoDisplayWindow::setCpuUsage(ClientCore::Media::CPU_USAGE_LOW);
    EXPECT_EQ(0, self->videoQuality());

    std::vector<bool> broken;
    QObject::connect(display.get(), &VideoDisplayWindow::displayBroken,
                     [&](bool b) { broken.push_back(b); });
    display->processFeedback(false, 5, QByteArray());
    display->processFeedback(false, 6, QByteArray());
    EXPECT_EQ((std::vector<bool>{true, false}), broken);

    VideoDisplayWindow* gone = self.get();
    self.reset();
    EXPECT_FALSE(PcClient::Ui::videoDisplays.contains(gone));
}

TEST_F(VideoDisplayTest, SelfViewFollowsTheLocalVideoState)
{
    VideoDisplayWindow display(false, nullptr);
    EXPECT_TRUE(display.transmitButtonEnabled());
    EXPECT_TRUE(display.overlayText(0).isEmpty());
    EXPECT_FALSE(display.selfViewDimmed());

    // Muted out of a call: the camera-off text.
    Pc::muteVideo(true);
    ASSERT_TRUE(
        uitest::runUntil([] { return Pc::videoMuted() == ClientCore::Models::MUTE_STATE_MUTED; }));
    display.refreshSelfView();
    EXPECT_EQ(text("lan_self_view_camera_off"), display.overlayText(0).toStdString());
    EXPECT_TRUE(display.selfViewDimmed());
    EXPECT_TRUE(display.transmitButtonEnabled());

    // The transmit button asks the models to unmute, and says so.
    std::vector<bool> status;
    QObject::connect(&display, &VideoDisplayWindow::cameraStatusChanged,
                     [&](bool on) { status.push_back(on); });
    display.processFeedback(false, 1, QByteArray());
    EXPECT_EQ((std::vector<bool>{false}), status);
    ASSERT_TRUE(uitest::runUntil(
        [] { return Pc::videoMuted() == ClientCore::Models::MUTE_STATE_UNMUTED; }));
    ASSERT_TRUE(uitest::runUntil([&] { return display.overlayText(0).isEmpty(); }));
    EXPECT_FALSE(display.selfViewDimmed());

    // A shown self view that never gets a picture (no camera here) says the camera is off, to
    // the eye and to a screen reader, rather than staying an empty dark corner: without a
    // change of pictures or of state to refresh on, and dimmed, as the note is painted only
    // over a dimmed self view.
    display.feedbackSelfVideoIsActive(true);
    ASSERT_TRUE(uitest::runUntil([&] { return !display.overlayText(0).isEmpty(); }));
    EXPECT_EQ(text("lan_self_view_camera_off"), display.overlayText(0).toStdString());
    EXPECT_EQ(text("lan_self_view_camera_off"), display.accessibleDescription().toStdString());
    EXPECT_TRUE(display.selfViewDimmed());
    // Hidden, it says nothing and is not dimmed when shown again.
    display.feedbackSelfVideoIsActive(false);
    ASSERT_TRUE(uitest::runUntil([&] { return display.overlayText(0).isEmpty(); }));
    EXPECT_TRUE(display.accessibleDescription().isEmpty());
    EXPECT_FALSE(display.selfViewDimmed());
}

TEST_F(VideoDisplayTest, LobbyOfACallAlone)
{
    ClientCore::Models::CallCreateParameters parameters;
    std::memset(&parameters, 0, sizeof(parameters));
    std::snprintf(parameters.name, sizeof(parameters.name), "%s", "Lobby <&>");
    Pc::Call* call =
        Pc::createCall(ClientCore::Models::ReferenceDetails{this, __FILE__, __LINE__}, &parameters);
    ASSERT_NE(nullptr, call);
    PcClient::Ui::CallView view(call, nullptr);
    VideoDisplayWindow display(false, nullptr);
    display.showLobby(&view);
    EXPECT_EQ(&view, display.callView());
    EXPECT_FALSE(display.hasVideo());
    EXPECT_TRUE(display.overlayText(1).isEmpty());
    EXPECT_EQ(text("lan_starting_call_no_other_participants_call"),
              display.overlayText(2).toStdString());
    EXPECT_TRUE(display.overlayText(3).isEmpty());

    // Without a stream, showStream with the same view still clears and reconnects once; nothing
    // then changes.
    display.showNothing();
    EXPECT_EQ(nullptr, display.callView());
    EXPECT_TRUE(display.overlayText(2).isEmpty());
    display.showStream(nullptr, &view);
    display.showStream(nullptr, &view);
    EXPECT_EQ(&view, display.callView());
    // A stream that gives no pictures (nobody sends video) shows who is in the call, as the
    // lobby does, until pictures come.
    EXPECT_EQ(text("lan_starting_call_no_other_participants_call"),
              display.overlayText(2).toStdString());
    EXPECT_EQ(text("lan_starting_call_no_other_participants_call"),
              display.accessibleDescription().toStdString());
    display.clear();
    EXPECT_TRUE(display.accessibleDescription().isEmpty());
    call->release(this, __FILE__, __LINE__);
}

TEST_F(VideoDisplayTest, TinyWindowTakesTheDisplayAndGivesItBack)
{
    QWidget home;
    VideoDisplayWindow* display = new VideoDisplayWindow(false, &home);
    {
        PcClient::Ui::TinyVideoWindow tiny(display);
        EXPECT_EQ(&tiny, display->parentWidget());
        EXPECT_EQ(QSize(416, 234), tiny.size());
        EXPECT_EQ(QPoint(100, 100), tiny.pos());
        EXPECT_TRUE(tiny.windowFlags() & Qt::WindowStaysOnTopHint);
        display->setParent(&home);
    }
    EXPECT_EQ(&home, display->parentWidget());

    PcClient::Ui::SeparatePresentationWindow presentation(nullptr, nullptr);
    int closing = 0;
    QObject::connect(&presentation,
                     &PcClient::Ui::SeparatePresentationWindow::presentationWindowClosing,
                     [&] { ++closing; });
    presentation.show();
    EXPECT_TRUE(presentation.close());
    EXPECT_EQ(1, closing);
}

TEST_F(VideoDisplayTest, MiniBarCaptionPlaceAndCollapse)
{
    PcClient::Ui::MiniBar* bar = new PcClient::Ui::MiniBar(0, nullptr);
    EXPECT_EQ("SHARING", bar->caption()->text().toStdString());
    EXPECT_TRUE(bar->testAttribute(Qt::WA_DeleteOnClose));
    bar->show();
    const QRect area = QGuiApplication::screens().at(0)->availableGeometry();
    ASSERT_TRUE(uitest::runUntil([&] {
        return bar->pos() == QPoint(area.left() + (area.width() - bar->width()) / 2,
                                    area.top() + PcClient::Ui::MiniBar::TOP_GAP);
    }));
    EXPECT_GE(bar->width(), 236);
    EXPECT_TRUE(bar->collapseTimer()->isActive());
    EXPECT_EQ(1800, bar->collapseTimer()->interval());

    // The timer collapses it to the caption; the pointer coming in expands it again.
    bar->updateCaption();
    EXPECT_EQ(30, bar->height());
    EXPECT_FALSE(bar->collapseTimer()->isActive());
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(bar, &enter);
    EXPECT_EQ(79, bar->height());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(bar, &leave);
    EXPECT_TRUE(bar->collapseTimer()->isActive());

    // Not presenting: the share button changes nothing.
    bar->sharePressed();
    EXPECT_EQ(nullptr, Pc::currentPresentingStream());

    // A press on the bar gives it the keyboard (no window manager does: the bar passes them by),
    // and Alt+D there opens the diagnostics window.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(uitest::runUntil([&] { return QApplication::activeWindow() == &elsewhere; }));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &press);
    EXPECT_TRUE(uitest::runUntil([&] { return QApplication::activeWindow() == bar; }));
    uitest::DialogAnswerer answerer("PcClient::Ui::DiagnosticsWindow", 0);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier);
    QApplication::sendEvent(bar, &other);
    EXPECT_EQ(0, answerer.answered());
    QKeyEvent altD(QEvent::KeyPress, Qt::Key_D, Qt::AltModifier);
    QApplication::sendEvent(bar, &altD);
    EXPECT_EQ(1, answerer.answered());
    bar->close();
}
