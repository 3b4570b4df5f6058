// The chat view without a server: the message text's markup (escaped, links only to web and mail
// addresses), the time and name headers as entries arrive in and out of order, sending with
// Return, call lines, older messages asked for at the top, range deletions with the deleted
// notice, and the bubble's widths in both looks.
#include "clients/pc/ui/chat/call_message_board.h"
#include "clients/pc/ui/chat/chat_window.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace PcClient::Ui;

// A chat that records what it is asked to send and how often older messages were asked for.
class RecordingChat : public ChatWindow
{
public:
    RecordingChat(bool sidebar, bool requestAnswer = true)
        : ChatWindow(true, sidebar, false, nullptr), m_requestAnswer(requestAnswer)
    {
    }
    using ChatWindow::messageRequestCompleted;
    bool sendMessage(const QString& text) override
    {
        m_sent.push_back(text.toStdString());
        return m_sendAnswer;
    }
    bool requestOlderMessage(unsigned count) const override
    {
        m_requests.push_back(count);
        m_requestedWhileInserting |= inserting();
        return m_requestAnswer;
    }
    // A named sender's message at a time, with a board index.
    DisplayedMessage* add(const QString& sender, long time, unsigned long long index = 0,
                          const QString& text = "hello")
    {
        DisplayedMessage* entry =
            new DisplayedMessage(sender, time, writeMessage(text, sender), nullptr, index);
        recalculateHeaders(insertMessage(entry, nullptr));
        return entry;
    }
    std::vector<std::string> m_sent;
    mutable std::vector<unsigned> m_requests;
    mutable bool m_requestedWhileInserting = false;
    bool m_requestAnswer;
    bool m_sendAnswer = true;
};

// Noon local time on a fixed date, plus seconds.
long noonPlus(long seconds, int dayOffset = 0)
{
    return long(QDateTime(QDate(2026, 3, 10).addDays(dayOffset), QTime(12, 0)).toSecsSinceEpoch()) +
           seconds;
}

QString labelTextOf(QWidget* header)
{
    if (!header)
        return QString();
    QLabel* label = header->findChild<QLabel*>();
    return label ? label->text() : QString();
}

class ChatWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        uitest::initDesktop();
        s_english = new uitest::EnglishTexts();
    }
    static void TearDownTestSuite()
    {
        delete s_english;
        s_english = nullptr;
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static uitest::EnglishTexts* s_english;
};

uitest::EnglishTexts* ChatWindowTest::s_english = nullptr;

TEST(MessageMarkup, EscapesEverythingAndLinksOnlyWebAndMailAddresses)
{
    struct Case
    {
        const char* text;
        const char* markup;
    } cases[] = {
        {"see http://example.com/a, then",
         "see <a href=\"http://example.com/a\">http://example.com/a</a>, then"},
        {"www.example.com now", "<a href=\"http://www.example.com\">www.example.com</a> now"},
        {"go to www.example.com", "go to <a href=\"http://www.example.com\">www.example.com</a>"},
        {"glued:www.example.com", "glued:www.example.com"},
        {"mail ann@example.com.", "mail <a href=\"mailto:ann@example.com\">ann@example.com</a>."},
        {"a<b & \"c\" 'd' >", "a&lt;b &amp; &quot;c&quot; &#39;d&#39; &gt;"},
        // The "www." rule takes everything up to white space: the quote is percent-encoded in
        // the target and escaped in the text.
        {"www.x.com\"onclick=\"y",
         "<a href=\"http://www.x.com%22onclick=%22y\">www.x.com&quot;onclick=&quot;y</a>"},
        {"javascript:alert(1)", "javascript:alert(1)"},
        {"javascript://example.com", "javascript://example.com"},
        {"https://a.org/?x=1&y=2",
         "<a href=\"https://a.org/?x=1&amp;y=2\">https://a.org/?x=1&amp;y=2</a>"},
        {"ftp://files.org/f.txt<b>",
         "<a href=\"ftp://files.org/f.txt\">ftp://files.org/f.txt</a>&lt;b&gt;"},
        {"two\nlines", "two<br>lines"},
        // An address inside a link is not linked again.
        {"http://ann@example.com/x",
         "<a href=\"http://ann@example.com/x\">http://ann@example.com/x</a>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.markup, messageLabelMarkup(QString::fromUtf8(c.text)).toStdString()) << c.text;

    EXPECT_EQ("https://pics.org/cat.png",
              messageLabelPictureAddress("look https://pics.org/cat.png now").toStdString());
    EXPECT_EQ("", messageLabelPictureAddress("https://pics.org/cat.bmp").toStdString());
}

TEST_F(ChatWindowTest, HeadersFollowTimesAndSenders)
{
    struct Case
    {
        long gap;
        int dayOffset;
        bool timeHeader;
        bool nameHeader;
    } cases[] = {
        {600, 0, false, false}, // ten minutes on one date: one header for both
        {601, 0, true, true},   // a second more: a time header and the name again
        {60, 1, true, true},    // another date: date and time
    };
    for (const Case& c : cases) {
        RecordingChat chat(false);
        DisplayedMessage* first = chat.add("Ann", noonPlus(0));
        DisplayedMessage* second = chat.add("Ann", noonPlus(c.gap, c.dayOffset));
        EXPECT_NE(nullptr, first->timestampHeader());
        EXPECT_NE(nullptr, first->nameHeader());
        EXPECT_EQ(c.timeHeader, second->timestampHeader() != nullptr) << c.gap;
        EXPECT_EQ(c.nameHeader, second->nameHeader() != nullptr) << c.gap;
        if (c.timeHeader) {
            const QString text = labelTextOf(second->timestampHeader());
            // Time only on the same date; with the date otherwise.
            EXPECT_EQ(c.dayOffset != 0, text.contains("2026")) << text.toStdString();
        }
    }
}

TEST_F(ChatWindowTest, AnOlderMessageIsPlacedByTimeAndTheNextHeadersRecomputed)
{
    RecordingChat chat(false);
    chat.add("Ann", noonPlus(0));
    DisplayedMessage* late = chat.add("Ann", noonPlus(1200));
    EXPECT_NE(nullptr, late->timestampHeader());
    // Arrives late, five minutes after the first: now the last one is only ten minutes later.
    DisplayedMessage* middle = chat.add("Bob", noonPlus(600));
    ASSERT_EQ(3, chat.messages().size());
    EXPECT_EQ(middle, chat.messages().at(1));
    EXPECT_EQ(nullptr, middle->timestampHeader());
    EXPECT_NE(nullptr, middle->nameHeader());
    EXPECT_EQ(nullptr, late->timestampHeader());
    EXPECT_NE(nullptr, late->nameHeader()); // Ann after Bob

    // In the column the headers stand before their entry's widget.
    QLayout* column = late->content()->parentWidget()->layout();
    EXPECT_EQ(column->indexOf(middle->nameHeader()) + 1, column->indexOf(middle->content()));
    EXPECT_EQ(column->indexOf(late->nameHeader()) + 1, column->indexOf(late->content()));
    EXPECT_LT(column->indexOf(middle->content()), column->indexOf(late->nameHeader()));
}

TEST_F(ChatWindowTest, ReturnSendsShiftReturnBreaksTheLineAndBlankTextIsNotSent)
{
    RecordingChat chat(false);
    chat.messageEdit()->setEnabled(true);
    QTest::keyClicks(chat.messageEdit(), "one");
    QTest::keyClick(chat.messageEdit(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(chat.messageEdit(), "two");
    EXPECT_EQ("one\ntwo", chat.messageEdit()->toPlainText().toStdString());
    QTest::keyClick(chat.messageEdit(), Qt::Key_Return);
    EXPECT_EQ((std::vector<std::string>{"one\ntwo"}), chat.m_sent);
    EXPECT_TRUE(chat.messageEdit()->toPlainText().isEmpty());

    chat.messageEdit()->setPlainText("  \n \t ");
    QTest::keyClick(chat.messageEdit(), Qt::Key_Return);
    EXPECT_EQ(1u, chat.m_sent.size());
    EXPECT_TRUE(chat.messageEdit()->toPlainText().isEmpty());

    // A message that cannot leave stays in the box and the chat says so, until a post leaves.
    chat.m_sendAnswer = false;
    chat.messageEdit()->setPlainText("three");
    QTest::keyClick(chat.messageEdit(), Qt::Key_Return);
    EXPECT_EQ("three", chat.messageEdit()->toPlainText().toStdString());
    QLabel* notSent = chat.findChild<QLabel*>("messageNotSent");
    ASSERT_NE(nullptr, notSent);
    EXPECT_FALSE(notSent->isHidden());
    EXPECT_EQ(ChatWindow::tr("lan_chat_message_not_sent"), notSent->text());
    chat.m_sendAnswer = true;
    QTest::keyClick(chat.messageEdit(), Qt::Key_Return);
    EXPECT_TRUE(chat.messageEdit()->toPlainText().isEmpty());
    EXPECT_TRUE(notSent->isHidden());

    // The edit follows the right to post.
    chat.setCanSend(false);
    EXPECT_TRUE(chat.messageEdit()->isHidden());
    EXPECT_FALSE(chat.cannotSendLabel()->isHidden());
}

// Offline (no connection here, and one that goes down) the box still takes what is typed; the
// send fails, the text stays with the reason above it and the log says so.
TEST_F(ChatWindowTest, AMessageTypedWhileOfflineIsKeptWithItsError)
{
    RecordingChat chat(false);
    chat.m_sendAnswer = false;
    Q_EMIT eventCannon->xmppDisconnected(::Xmpp::DISCONNECT_REASON(1));
    QTest::keyClicks(chat.messageEdit(), "while down");
    testing::internal::CaptureStdout();
    QTest::keyClick(chat.messageEdit(), Qt::Key_Return);
    fflush(stdout);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ((std::vector<std::string>{"while down"}), chat.m_sent);
    EXPECT_EQ("while down", chat.messageEdit()->toPlainText().toStdString());
    EXPECT_FALSE(chat.findChild<QLabel*>("messageNotSent")->isHidden());
    EXPECT_NE(std::string::npos, log.find("Chat: a message could not be sent")) << log;
}

TEST_F(ChatWindowTest, CallLinesShowDurationsAndNamedSendersWithoutNameHaveNoHeader)
{
    if (!QCoreApplication::translate("PcClient::Ui::ChatWindow", "lan_chat_mins_secs")
             .contains("%1"))
        GTEST_SKIP() << "translations not built";
    RecordingChat chat(false);
    struct Case
    {
        long long seconds;
        const char* duration;
    } cases[] = {{3599, "59 min 59 s"}, {3600, "1 h 0 min"}, {7325, "2 h 2 min"}, {0, ""}};
    for (const Case& c : cases) {
        QWidget* line = chat.writeCallEnd(c.seconds);
        EXPECT_EQ("CALL ENDED" + std::string(*c.duration ? " " : "") + c.duration,
                  line->findChild<QLabel*>()->text().toStdString());
        delete line;
    }
    QWidget* missed = chat.writeCallFailed(true);
    EXPECT_EQ("failedHeader", missed->findChild<QLabel*>()->objectName().toStdString());
    delete missed;

    DisplayedMessage* anonymous = chat.add("", noonPlus(0));
    EXPECT_EQ(nullptr, anonymous->nameHeader());
    // Names from the server are shown as text.
    DisplayedMessage* named = chat.add("<b>Eve</b>", noonPlus(10));
    EXPECT_EQ("&lt;b&gt;Eve&lt;/b&gt;", labelTextOf(named->nameHeader()).toStdString());
}

TEST_F(ChatWindowTest, ScrollingToTheTopAsksForOlderMessagesOnce)
{
    RecordingChat chat(true);
    chat.resize(270, 300);
    chat.show();
    for (int i = 0; i < 30; ++i)
        chat.add("Ann", noonPlus(i * 1000), 0, "message " + QString::number(i));
    QScrollBar* bar = chat.scrollArea()->verticalScrollBar();
    ASSERT_TRUE(uitest::runUntil([&] { return bar->maximum() > 0; }));
    chat.goToBottom();
    chat.m_requests.clear();
    bar->setValue(0);
    EXPECT_EQ((std::vector<unsigned>{10}), chat.m_requests);
    EXPECT_FALSE(chat.spinnerLabel()->isHidden());
    // An older page arrives at the front while at the top: nothing more is asked meanwhile.
    for (int i = 1; i <= 5; ++i)
        chat.add("Bob", noonPlus(-i * 1000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(chat.m_requestedWhileInserting);
    chat.messageRequestCompleted();
    EXPECT_TRUE(chat.spinnerLabel()->isHidden());
    EXPECT_EQ(35, chat.messages().size());
}

TEST_F(ChatWindowTest, RangeDeletionsRemoveTheirEntriesAndNameTheDeleterAtTheTop)
{
    struct Case
    {
        uint64_t start, end;
        const char* left;
        bool notice;
    } cases[] = {
        {5, 8, "3 4 8 9", false},
        {5, 0, "3 4", false},
        {3, 5, "N 5 6 7 8 9", true},
        {10, 12, "3 4 5 6 7 8 9", false},
    };
    for (const Case& c : cases) {
        RecordingChat chat(false);
        for (unsigned i = 3; i <= 9; ++i)
            chat.add("Ann", noonPlus(i), i);
        const MessageRangeMatch match(c.start, c.end, noonPlus(100), "Mo<b>");
        chat.deleteMessages(&match);
        std::string left;
        for (const DisplayedMessage* entry : chat.messages())
            left += (left.empty() ? "" : " ") + (entry->content()->objectName() == "deletedLabel"
                                                     ? std::string("N")
                                                     : std::to_string(entry->index()));
        EXPECT_EQ(c.left, left) << c.start << "-" << c.end;
        if (c.notice) {
            const DisplayedMessage* notice = chat.messages().first();
            EXPECT_EQ(nullptr, notice->timestampHeader());
            const QString text = static_cast<QLabel*>(notice->content())->text();
            EXPECT_TRUE(text.contains("Mo&lt;b&gt;")) << text.toStdString();
            // The first message left gets its headers again.
            EXPECT_NE(nullptr, chat.messages().at(1)->timestampHeader());
        }
    }
    // Deleting everything leaves the notice alone, without headers.
    RecordingChat chat(false);
    chat.add("Ann", noonPlus(0), 1);
    const MessageRangeMatch all(0, 0, noonPlus(100), nullptr);
    chat.deleteMessages(&all);
    ASSERT_EQ(1, chat.messages().size());
    EXPECT_EQ(nullptr, chat.messages().first()->timestampHeader());
    EXPECT_EQ(nullptr, chat.messages().first()->nameHeader());
}

TEST_F(ChatWindowTest, BubblesKeepToTheirLooksWidths)
{
    const QString longText(300, QChar('x'));
    struct Case
    {
        bool sidebar;
        QString text;
        int maximum;
        const char* name;
    } cases[] = {
        {true, "hi", -1, "sidebar"},
        {true, longText, 185, "sidebar"},
        {false, longText, 800, "others"},
    };
    for (const Case& c : cases) {
        RecordingChat chat(c.sidebar);
        MessageLabel label(c.text, false, &chat, nullptr);
        EXPECT_EQ(c.name, label.objectName().toStdString());
        if (c.maximum > 0)
            EXPECT_EQ(c.maximum, label.maximumWidth());
        else
            EXPECT_LT(label.maximumWidth(), 185);
        EXPECT_TRUE(label.textLabel()->text().startsWith("<style type=text/css>"));
    }
    // Only https picture addresses are fetched.
    RecordingChat chat(true);
    MessageLabel plain("http://pics.example/cat.png", false, &chat, nullptr);
    EXPECT_FALSE(plain.downloadPending());
    EXPECT_FALSE(plain.pictureUrl().isValid());
}

} // namespace
