// The debug windows offscreen over the desktop's models without a connection: dump text carried
// into a text view in 8 KiB pieces, the scroll position kept over a refresh, search wrapping both
// ways, and the media framework's command line.
#include "clients/pc/ui/settings/media_sessions_window.h"
#include "tests/fakes/fake_media_services.h"
#include "ui_test_support.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace PcClient::Ui;

class DebugWindows : public ::testing::Test
{
protected:
    void SetUp() override { uitest::initDesktop(); }
};

// A numbered line each, so that order and completeness show.
std::string numberedLines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "line " + std::to_string(i) + " of the dump\n";
    return text;
}

TEST_F(DebugWindows, TextArrivesCompleteAndInOrderWhateverThePieceSizes)
{
    const std::string lines = numberedLines(2000); // about 40 KB
    const std::string big(9000, 'x');              // one piece larger than the buffer
    struct Case
    {
        const char* name;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"many small pieces", {}},
        {"one piece larger than the buffer between small ones", {"head\n", big, "\ntail\n"}},
        {"pieces that exactly fill the buffer", {std::string(8192, 'a'), std::string(8192, 'b')}},
        {"multi-byte characters across a flush",
         {std::string(8190, 'c'), "\xC3\xA9\xC3\xA9", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> pieces = c.pieces;
        if (pieces.empty())
            for (size_t at = 0; at < lines.size(); at += 37)
                pieces.push_back(lines.substr(at, 37));
        std::string expected;
        for (const std::string& piece : pieces)
            expected += piece;
        QTextEdit view;
        TextBufferToTextEdit writer(&view);
        for (const std::string& piece : pieces)
            writer.newText(piece.data(), unsigned(piece.size()));
        writer.flush();
        EXPECT_EQ(QString::fromUtf8(expected.data(), int(expected.size())).toStdString(),
                  view.toPlainText().toStdString());
    }
}

// A debug window over a dump the test controls.
class ScriptedWindow : public DebugWindow
{
public:
    ScriptedWindow() : DebugWindow(nullptr) {}
    void refreshPressed() override { refreshWith(&ScriptedWindow::dump); }
    static std::string s_text;

private:
    static void dump(TextWriter* writer) { writer->stringCopy(s_text.data(), s_text.size()); }
};
std::string ScriptedWindow::s_text;

TEST_F(DebugWindows, RefreshKeepsTheScrollPosition)
{
    ScriptedWindow::s_text = numberedLines(3000);
    ScriptedWindow window;
    window.resize(400, 300);
    window.show();
    QScrollBar* bar = window.textView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 1000);
    bar->setValue(bar->maximum() / 2);
    const int position = bar->value();
    ScriptedWindow::s_text += "one more line\n";
    window.refreshPressed();
    EXPECT_EQ(position, bar->value());
    EXPECT_TRUE(window.textView()->toPlainText().endsWith("one more line\n"));
}

TEST_F(DebugWindows, SearchWrapsForwardAndBackward)
{
    ScriptedWindow::s_text = "alpha\nbeta\ngamma\ndelta\nalpha again\n";
    ScriptedWindow window;
    window.show();
    QTextEdit* view = window.textView();
    auto cursorAt = [view] { return view->textCursor().selectionStart(); };
    const std::string text = ScriptedWindow::s_text;

    // Typing searches forward from the cursor; from the end it wraps to the start.
    view->moveCursor(QTextCursor::End);
    QTest::keyClicks(window.searchBox(), "beta");
    EXPECT_EQ(int(text.find("beta")), cursorAt());

    // F3 from below the last "alpha" wraps to the first.
    window.searchBox()->setText("alpha");
    view->moveCursor(QTextCursor::End);
    QTest::keyClick(&window, Qt::Key_F3);
    EXPECT_EQ(0, cursorAt());
    QTest::keyClick(&window, Qt::Key_F3);
    EXPECT_EQ(int(text.find("alpha again")), cursorAt());

    // Shift+F3 from the start wraps to the end and finds the last one.
    window.searchBox()->setText("delta");
    view->moveCursor(QTextCursor::Start);
    QTest::keyClick(&window, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(int(text.find("delta")), cursorAt());

    // Ctrl+F puts the focus into the search box.
    window.activateWindow();
    view->setFocus();
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(window.searchBox()->hasFocus() || QApplication::focusWidget() == nullptr);
}

TEST_F(DebugWindows, TheFourDumpWindowsHaveTheirTitlesAndText)
{
    NetworkDebugWindow network(nullptr);
    EXPECT_EQ("Network debug", network.windowTitle().toStdString());
    EXPECT_TRUE(network.textView()->toPlainText().contains("XMPP state:"));
    MediaSessionsWindow sessions(nullptr);
    EXPECT_EQ("Client <-> server media sessions", sessions.windowTitle().toStdString());
    EXPECT_TRUE(sessions.textView()->toPlainText().startsWith("Num media sessions 0;"))
        << sessions.textView()->toPlainText().toStdString();
    ModelsWindow models(nullptr);
    EXPECT_EQ("Models", models.windowTitle().toStdString());
    EXPECT_FALSE(models.textView()->toPlainText().isEmpty());
    XmppDebugWindow xmpp(nullptr);
    EXPECT_EQ("XMPP", xmpp.windowTitle().toStdString());
    EXPECT_FALSE(network.testAttribute(Qt::WA_QuitOnClose));
}

TEST_F(DebugWindows, CommandLinesReachTheMediaSideAndTheLog)
{
    MediaDebugWindow window(nullptr);
    EXPECT_EQ("MF Debug", window.windowTitle().toStdString());
    fakemedia::state().m_mfDebug.clear();
    QTest::keyClicks(window.commandLine(), "stats all");
    QTest::keyClick(window.commandLine(), Qt::Key_Return);
    QTest::keyClick(window.commandLine(), Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{"stats all", ""}), fakemedia::state().m_mfDebug);
    EXPECT_EQ("stats all\n", window.logView()->toPlainText().toStdString());
    EXPECT_TRUE(window.commandLine()->text().isEmpty());
}

} // namespace
