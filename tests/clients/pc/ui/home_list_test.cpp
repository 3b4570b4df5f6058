// The home lists' rows and frame, drawn offscreen over the desktop's real models (made locally,
// not signed in): the sub-title of each kind of row (ringing call, running call under and at an
// hour, board text, every contact message kind), the badge and participant bubble texts and
// widths, the fade of a text block too wide for its room, literal "<" and "&", search strings,
// repeated rebinds that leave one connection per signal, the add button following the
// connection and the order rows are inserted in.
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/home/home_list.h"
#include "clients/pc/ui/home/home_list_text.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "common/text_utils/zv_string.h"
#include "tests/client_core/models/support/server_object_support.h"
#include "ui_test_support.h"

#include "client_core/models/activity_list_item.h"
#include "client_core/models/contact_conversation.h"

#include <QCoreApplication>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTranslator>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace PcClient::Ui;
namespace Pc = PcClient::Models;
namespace Core = ClientCore::Models;

// A list that shows every row matching the search text.
class PlainList : public HomeScreenList
{
public:
    PlainList(const QString& addText) : HomeScreenList("Search", addText, nullptr) {}
    void searchStringEntered(QString searchString) override { filterButtons(searchString); }
};

class HomeListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        uitest::initDesktop();
        ASSERT_TRUE(m_translator.load(QString::fromStdString(
            uitest::binaryDir() + "/clients/pc/pc_client_language_en_US.qm")));
        QCoreApplication::installTranslator(&m_translator);
    }
    void TearDown() override
    {
        QCoreApplication::removeTranslator(&m_translator);
        m_rows.clear();
        for (Pc::ModelBase* model : m_kept)
            model->release(this, __FILE__, __LINE__);
        for (Core::Model* model : m_coreKept) {
            modeltest::HubLock lock(hub());
            model->signalRelease(this, __FILE__, __LINE__);
        }
        deliver();
    }
    static Core::UserModels* hub() { return Pc::getUserModels(); }
    static void deliver()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::sendPostedEvents();
    }
    template <typename Row> Row* keepRow(Row* row)
    {
        m_rows.emplace_back(row);
        return row;
    }
    Pc::Contact* person(const char* jid, const char* name)
    {
        Pc::Contact* contact = uitest::makeContact(this, jid, name);
        m_kept.push_back(contact);
        return contact;
    }
    Pc::Call* newCall(const char* name)
    {
        Core::CallCreateParameters parameters = {};
        zv_string_copy(parameters.name, sizeof(parameters.name), name);
        Pc::Call* call = Pc::createCall({this, __FILE__, __LINE__}, &parameters);
        m_kept.push_back(call);
        return call;
    }
    // An activity item showing the call (not on the activity list).
    Pc::ActivityListItem* itemFor(Core::Call* call)
    {
        modeltest::HubLock lock(hub());
        Core::ActivityListItem* item =
            Core::createActivityListItem(hub(), {this, __FILE__, __LINE__}, nullptr);
        item->setCall(call, true);
        m_coreKept.push_back(item);
        return static_cast<Pc::ActivityListItem*>(item);
    }
    HomeScreenListButton* rowFor(Core::Call* call)
    {
        return keepRow(new HomeScreenListButton(itemFor(call), nullptr));
    }

    QTranslator m_translator;
    std::vector<Pc::ModelBase*> m_kept;
    std::vector<Core::Model*> m_coreKept;
    std::vector<std::unique_ptr<QWidget>> m_rows;
};

QString plain(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

QImage grabOf(QWidget* widget, const QRect& rect)
{
    return widget->grab(rect).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(HomeListTest, SubTitlesOfCallsBoardsAndContactMessages)
{
    // A call ringing for the user.
    modeltest::FakeDeviceEntry device;
    device.m_active = modeltest::guidOf(0xA1);
    device.m_instance = modeltest::guidOf(0xA2);
    device.m_name = "Ringing";
    device.m_parameters.m_ringing = true;
    Core::Call* ringing;
    {
        modeltest::HubLock lock(hub());
        Core::Call::CreateAttributes attributes = {nullptr, &device, nullptr};
        ringing = Core::createCall(hub(), {this, __FILE__, __LINE__}, &attributes);
        m_coreKept.push_back(ringing);
    }
    deliver();
    ASSERT_TRUE(ringing->shouldAlertUser());
    EXPECT_EQ(HomeScreenListButton::tr("lan_calls_list_incoming_call"), rowFor(ringing)->subText());

    // A running call: minutes and seconds under an hour, hours and minutes from an hour on.
    struct Case
    {
        int64_t back;
        QString expected;
    };
    const Case cases[] = {{3599, "59:59"}, {3600, "1 h 0 min"}, {7325, "2 h 2 min"}, {65, "1:05"}};
    for (const Case& c : cases) {
        Pc::Call* call = newCall("Running");
        for (int attempt = 0; attempt < 5; ++attempt) {
            ZvManagementClientMessages::ConferenceInfo info = {};
            info.m_messageBoardEnabled = true;
            info.m_startTimePresent = true;
            const time_t before = time(nullptr);
            info.m_startTime.m_time = before - c.back;
            call->infoReceived(&info);
            deliver();
            HomeScreenListButton* row = rowFor(call);
            // Only a row made within the same second shows the exact figure.
            if (time(nullptr) != before)
                continue;
            EXPECT_EQ(c.expected, row->subText()) << c.back;
            EXPECT_NE(0, row->timerId()) << "the elapsed time counts while a call is bound";
            break;
        }
    }

    // A call with a board: its newest message; no message, nothing.
    Pc::Call* quiet = newCall("Quiet");
    EXPECT_EQ(QString(), rowFor(quiet)->subText());
    Pc::Call* chatty = newCall("Chatty");
    auto* board = static_cast<Pc::MessageBoard*>(chatty->getMessageBoard());
    ASSERT_NE(nullptr, board);
    const ZvGuid sender = modeltest::guidOf(0x33);
    board->messageReceived(&sender, "m1", long(time(nullptr)), "older");
    board->messageReceived(&sender, "m2", long(time(nullptr)) + 1, "fish & <chips>");
    deliver();
    HomeScreenListButton* boardRow = rowFor(chatty);
    EXPECT_EQ(QString("fish &amp; &lt;chips>"), boardRow->subText());
    EXPECT_EQ(QString("fish & <chips>"), plain(boardRow->subText())) << "shown literally";

    // A contact: each kind of its newest message.
    struct ContactCase
    {
        std::function<Core::ContactMessage*()> make;
        QString expected;
    };
    const auto tr = [](const char* key) { return HomeScreenListButton::tr(key); };
    const ContactCase contactCases[] = {
        {[] { return new Core::ContactMessage(100, std::string("see you & bye"), true); },
         "see you &amp; bye"},
        {[] { return new Core::ContactMessage(100, true, false); },
         tr("lan_calls_list_started_call")},
        {[] { return new Core::ContactMessage(100, true, int64_t(0)); },
         tr("lan_calls_list_call_no_time")},
        {[] { return new Core::ContactMessage(100, false, int64_t(61)); }, "1:01"},
        {[] { return new Core::ContactMessage(100, false, int64_t(3700)); }, "1 h 1 min"},
        {[] { return new Core::ContactMessage(100, true, true); },
         tr("lan_calls_list_missed_call")},
        {[] { return new Core::ContactMessage(100, false, true); },
         tr("lan_calls_list_unanswered_call")},
    };
    int n = 0;
    for (const ContactCase& c : contactCases) {
        const std::string jid = "kind" + std::to_string(n++) + "@localhost";
        Pc::Contact* contact = person(jid.c_str(), "Kind");
        contact->addMessage(c.make());
        deliver();
        HomeScreenListButton* row = keepRow(new HomeScreenListButton(contact, nullptr));
        EXPECT_EQ(c.expected, row->subText()) << jid;
    }
    Pc::Contact* silent = person("silent@localhost", "Silent");
    EXPECT_EQ(QString(), keepRow(new HomeScreenListButton(silent, nullptr))->subText());
}

TEST_F(HomeListTest, TitleEscapedBadgeCountsAndSearch)
{
    Pc::Contact* odd = person("odd@localhost", "Ann <b>Lee</b> & co");
    odd->addMessage(new Core::ContactMessage(100, std::string("one"), true));
    odd->addMessage(new Core::ContactMessage(101, std::string("two"), true));
    odd->addMessage(new Core::ContactMessage(102, std::string("mine"), false));
    deliver();
    HomeScreenListButton* row = keepRow(new HomeScreenListButton(odd, nullptr));
    EXPECT_EQ(QString("Ann <b>Lee</b> & co"), plain(row->text())) << "the title is shown literally";
    EXPECT_EQ(QString("Ann <b>Lee</b> & co"), row->accessibleName());
    EXPECT_TRUE(row->shortcut().isEmpty()) << "the escapes' & marks no shortcut";
    EXPECT_EQ(2, row->getBadgeValue()) << "the unseen messages are counted";

    // A message for a row that is not on view raises the badge; the checked visible row's not.
    QSignalSpy badge(row, &HomeScreenListButton::badgeChanged);
    Q_EMIT odd->signalMessageReceived(0, ::Xmpp::CHAT_TYPE(0), "x", "", nullptr);
    EXPECT_EQ(3, row->getBadgeValue());
    row->show();
    row->setChecked(true);
    Q_EMIT odd->signalMessageReceived(0, ::Xmpp::CHAT_TYPE(0), "x", "", nullptr);
    EXPECT_EQ(3, row->getBadgeValue());
    EXPECT_EQ(1, badge.count());
    row->zeroBadge();
    EXPECT_EQ(0, row->getBadgeValue());
    EXPECT_FALSE(row->badgeShown());

    // Search strings: empty matches every row, a non-empty one only rows whose model matches.
    HomeScreenListButton* bare = keepRow(new HomeScreenListButton(nullptr));
    EXPECT_TRUE(bare->matchesSearchString(QString()));
    EXPECT_FALSE(bare->matchesSearchString("a"));
    EXPECT_TRUE(row->matchesSearchString("ann"));
    EXPECT_FALSE(row->matchesSearchString("zed"));

    // Presence: the contact's, and its tooltip.
    row->showPresence(Core::PRESENCE_STATUS_BUSY, ::Xmpp::CLIENT_TYPE_PC);
    EXPECT_TRUE(row->presenceShown());
    const QString busy = HomeScreenListButton::tr("lan_contacts_presence_busy_tooltip");
    EXPECT_EQ(richToolTip(busy.arg(row->text())), row->toolTip());
    EXPECT_EQ(busy.arg("Ann <b>Lee</b> & co"), plain(row->toolTip()));
    EXPECT_TRUE(row->accessibleDescription().endsWith(busy.arg("Ann <b>Lee</b> & co")))
        << row->accessibleDescription().toStdString();
    row->showPresence(Core::PRESENCE_STATUS_UNKNOWN, ::Xmpp::CLIENT_TYPE_PC);
    EXPECT_FALSE(row->presenceShown());
}

// The columns of the bubble's green at its middle line.
std::pair<int, int> greenSpan(const QImage& image)
{
    int first = -1, last = -1;
    const int y = 12;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.green() > 140 && c.red() < 150 && c.blue() < 150) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return {first, last};
}

TEST_F(HomeListTest, BadgeAndBubbleTexts)
{
    HomeScreenListButton* row = keepRow(new HomeScreenListButton(nullptr));
    row->setText("Row");
    const QRect badgeRect(QPoint(235, 28 - 10), QPoint(252, 28 + 7));
    std::vector<QImage> badges;
    for (int value : {9, 10, 12}) {
        row->showBadge(value);
        badges.push_back(grabOf(row, badgeRect));
    }
    EXPECT_NE(badges[0], badges[1]) << "9 is shown as it is";
    EXPECT_EQ(badges[1], badges[2]) << "from 10 on the badge reads 9+";

    const QRect bubbleRect(0, 0, 80, 24);
    std::vector<QImage> bubbles;
    for (int count : {99, 100, 250}) {
        row->showPresence(count);
        bubbles.push_back(grabOf(row, bubbleRect));
    }
    EXPECT_EQ(bubbles[1], bubbles[2]) << "from 100 on the bubble reads 99+";
    const auto width = [row](const QString& text) {
        return std::max(12,
                        row->fontMetrics()
                            .boundingRect(QRect(0, 0, 100, 100), Qt::AlignLeft | Qt::AlignTop, text)
                            .width());
    };
    const auto span99 = greenSpan(bubbles[0]);
    const auto span100 = greenSpan(bubbles[1]);
    EXPECT_EQ(32 + 8 - width("99") / 2, span99.first);
    EXPECT_NEAR(width("99") + 4, span99.second - span99.first + 1, 1) << "4 pixels wider";
    EXPECT_NEAR(width("99+"), span100.second - span100.first + 1, 1);
    row->showPresence(0);
    EXPECT_FALSE(row->presenceShown());
}

TEST_F(HomeListTest, TextBlockFadesOnlyWhenTooWide)
{
    const QPalette palette;
    const QString html = "<span style=\"font-size: 16px;\">" + QString(60, QChar('W')) + "</span>";
    const HomeListTextBlock full = renderHomeListText(html, -1, palette);
    const HomeListTextBlock faded = renderHomeListText(html, 205, palette);
    ASSERT_GT(full.width, 205);
    EXPECT_TRUE(faded.faded);
    EXPECT_EQ(205, faded.width);
    EXPECT_EQ(175, renderHomeListText(html, 175, palette).width) << "the room with a badge";
    const QImage a = full.pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage b = faded.pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal ratio = faded.pixmap.devicePixelRatio();
    const int right = b.width() - 1;
    int comparedInk = 0;
    for (int k = 0; k < int(10 * ratio) + 3; ++k) {
        for (int y = 0; y < b.height(); ++y) {
            const int original = qAlpha(a.pixel(right - k, y));
            const int now = qAlpha(b.pixel(right - k, y));
            if (k < 10 * ratio) {
                EXPECT_NEAR(int(original * (k / (10 * ratio))), now, 1) << k << "," << y;
                comparedInk += original > 0;
            } else {
                EXPECT_EQ(original, now) << "left of the fade nothing changes";
            }
        }
    }
    EXPECT_GT(comparedInk, 0) << "the fade ran over text";

    const QString shortHtml = "<span style=\"font-size: 16px;\">Wim</span>";
    const HomeListTextBlock narrow = renderHomeListText(shortHtml, 205, palette);
    EXPECT_FALSE(narrow.faded);
    const QImage c = narrow.pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const HomeListTextBlock unlimited = renderHomeListText(shortHtml, -1, palette);
    const QImage d = unlimited.pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(d, c.copy(0, 0, d.width(), d.height())) << "a text that fits is drawn unchanged";
}

TEST_F(HomeListTest, RebindsKeepOneConnectionPerSignal)
{
    Pc::Call* call = newCall("Rebound");
    Pc::ActivityListItem* item = itemFor(call);
    const uint32_t callRefs = call->getReferenceCount();
    HomeScreenListButton* row = keepRow(new HomeScreenListButton(item, nullptr));
    EXPECT_EQ(callRefs + 1, call->getReferenceCount());
    EXPECT_EQ(static_cast<Pc::Call*>(call), row->getCall());
    ASSERT_NE(nullptr, row->getParticipantList());
    for (int i = 0; i < 50; ++i)
        Q_EMIT item->signalInfoChanged();
    EXPECT_EQ(callRefs + 1, call->getReferenceCount()) << "the same call keeps its reference";
    QSignalSpy titles(row, &HomeScreenListButton::textChanged);
    Q_EMIT row->getParticipantList()->signalParticipantAdded(nullptr);
    EXPECT_EQ(1, titles.count()) << "one participant change refreshes the row once";

    // The call goes: the row lets it go with its timer.
    {
        modeltest::HubLock lock(hub());
        item->setCall(nullptr, false);
    }
    deliver();
    EXPECT_EQ(nullptr, row->getCall());
    EXPECT_EQ(nullptr, row->getParticipantList());
    EXPECT_EQ(0, row->timerId());
}

TEST_F(HomeListTest, ListFrameAddButtonAndOrder)
{
    PlainList list("Add");
    ASSERT_NE(nullptr, list.addButton());
    EXPECT_EQ(270, list.width());
    EXPECT_TRUE(list.addButton()->isEnabled());
    QSignalSpy pressed(&list, &HomeScreenList::newPressed);
    list.addButton()->click();
    EXPECT_EQ(1, pressed.count());
    Q_EMIT eventCannon->xmppDisconnected(::Xmpp::DISCONNECT_REASON_NO_NETWORK);
    EXPECT_FALSE(list.addButton()->isEnabled());
    Q_EMIT eventCannon->xmppConnected();
    EXPECT_TRUE(list.addButton()->isEnabled());

    PlainList bare{QString()};
    EXPECT_EQ(nullptr, bare.addButton());
    for (QFrame* frame : bare.findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_NE(QFrame::HLine, frame->frameShape()) << "no separator without an add button";
    EXPECT_EQ(2, bare.layout()->count()) << "search box and scroll area only";
    bare.setAddButtonVisible(true);
    Q_EMIT eventCannon->xmppDisconnected(::Xmpp::DISCONNECT_REASON_NO_NETWORK);

    // Alphabetical, case ignored; equal titles go after those already there.
    std::vector<HomeScreenListButton*> rows;
    for (const char* title : {"delta", "Alpha", "charlie", "alpha", "Bravo"}) {
        auto* row = new HomeScreenListButton(&list);
        row->setText(title);
        row->setObjectName(title);
        list.insertButton(row, HOME_SCREEN_LIST_ORDER_ALPHABETICAL);
        rows.push_back(row);
    }
    QStringList order;
    for (HomeScreenListButton* row : list.buttons())
        order << row->objectName();
    EXPECT_EQ((QStringList{"Alpha", "alpha", "Bravo", "charlie", "delta"}), order);
    // Taken out and put back after a title change.
    rows[0]->setText("aardvark");
    list.removeButton(rows[0]);
    list.insertButton(rows[0], HOME_SCREEN_LIST_ORDER_ALPHABETICAL);
    EXPECT_EQ(rows[0], list.buttons().front());
    EXPECT_EQ(list.scrollLayout()->count() - 1,
              list.scrollLayout()->indexOf(list.buttons().back()) + 1)
        << "the stretch stays last";

    // The search box filters: rows bound to nothing match only the empty text.
    list.searchBox()->findChild<QLineEdit*>()->setText("x");
    for (HomeScreenListButton* row : list.buttons())
        EXPECT_TRUE(row->isHidden());
    list.searchBox()->clear();
    for (HomeScreenListButton* row : list.buttons())
        EXPECT_FALSE(row->isHidden());
}

} // namespace
