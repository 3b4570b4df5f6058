// Member lists offscreen over the desktop's models without a connection: the flow layout
// (rows, overflow and the expand button, the entry field's place, row caps and heights), the
// signals of adding and removing members and conferences, the conference confirmation, and the
// entry field's placeholder.
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/home/home_member_list.h"
#include "common/text_utils/zv_string.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace PcClient::Ui;
namespace Pc = PcClient::Models;
using ZvManagementClientMessages::ConferenceUriLookupResultRequest;

// An entry of the user's own that the list must keep.
class KeptEntry : public MemberListEntry
{
public:
    using MemberListEntry::MemberListEntry;
    bool shouldRemoveContact() const override { return false; }
};

class KeepingList : public HomeScreenMemberListWidget
{
public:
    using HomeScreenMemberListWidget::HomeScreenMemberListWidget;
    Pc::Contact* kept = nullptr;
    MemberListEntry* createEntry(Pc::Contact* c, ClientCore::Models::ContactMethod* m) override
    {
        if (c == kept)
            return new KeptEntry(c, m, scrollingWidget());
        return HomeScreenMemberListWidget::createEntry(c, m);
    }
};

class MemberListTest : public ::testing::Test
{
protected:
    void SetUp() override { uitest::initDesktop(); }
    void TearDown() override
    {
        for (QWidget* w : m_widgets)
            delete w;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (Pc::Contact* c : m_contacts)
            c->release(this, __FILE__, __LINE__);
    }
    Pc::Contact* person(const char* jid, const char* name)
    {
        Pc::Contact* contact = uitest::makeContact(this, jid, name);
        m_contacts.push_back(contact);
        return contact;
    }
    template <typename List = HomeScreenMemberListWidget> List* list(bool usersOnly, bool editable)
    {
        List* l = new List(usersOnly, editable, nullptr, nullptr);
        m_widgets.push_back(l);
        return l;
    }
    // Shown offscreen at the width, so resizes reach the list as they would on screen.
    static void place(HomeScreenMemberListWidget* l, int width)
    {
        l->show();
        l->resize(width, 200);
        QCoreApplication::processEvents();
        l->layoutEntries();
    }
    static int need(MemberListEntry* e) { return e->sizeHint().width() + 15; }
    static std::vector<int> rows(HomeScreenMemberListWidget* l)
    {
        std::vector<int> r;
        for (MemberListEntry* e : l->entries())
            r.push_back(e->getRow());
        return r;
    }

    std::vector<QWidget*> m_widgets;
    std::vector<Pc::Contact*> m_contacts;
};

// Records the list's signals as text, in order.
struct Heard
{
    explicit Heard(HomeScreenMemberListWidget* l)
    {
        using L = HomeScreenMemberListWidget;
        auto add = [this](std::string s) { lines.push_back(std::move(s)); };
        QObject::connect(l, &L::somethingEntered,
                         [add](bool b) { add(std::string("entered ") + (b ? "1" : "0")); });
        QObject::connect(l, &L::conferenceStateChanged,
                         [add](bool b) { add(std::string("conference ") + (b ? "1" : "0")); });
        QObject::connect(l, &L::showNoPlaceholderText, [add](bool b, int n) {
            add(std::string("noPlaceholder ") + (b ? "1 " : "0 ") + std::to_string(n));
        });
        QObject::connect(l, &L::membersChanged,
                         [add](unsigned n) { add("members " + std::to_string(n)); });
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    std::vector<std::string> lines;
};

ConferenceUriLookupResultRequest conference(const char* name)
{
    ConferenceUriLookupResultRequest r = {};
    zv_string_copy(r.m_name, sizeof(r.m_name), name);
    r.m_configuredGuid.bytes[0] = 1;
    return r;
}

// Answers the next modal dialog: accept or reject.
void answerDialog(bool accept)
{
    QTimer::singleShot(0, [accept] {
        QDialog* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(nullptr, d);
        accept ? d->accept() : d->reject();
    });
}

TEST_F(MemberListTest, ReadOnlyListShowsOneRowUntilExpanded)
{
    auto* l = list(false, false);
    l->setLayoutEnabled(false);
    // Added out of order: a read-only list sorts by name, ignoring case.
    for (const char* n : {"dora", "Bea", "Cid", "al"})
        l->addContact(person((std::string(n) + "@localhost").c_str(), n));
    l->setLayoutEnabled(true);
    std::vector<std::string> order;
    for (MemberListEntry* e : l->entries())
        order.push_back(e->nameText().toStdString());
    EXPECT_EQ((std::vector<std::string>{"al", "Bea", "Cid", "dora"}), order);

    const auto& e = l->entries();
    // Room for the first two and part of the third.
    place(l, 60 + need(e[0]) + need(e[1]) + need(e[2]) - 1);
    EXPECT_EQ((std::vector<int>{0, 0, -1, -1}), rows(l));
    EXPECT_TRUE(e[2]->isHidden());
    EXPECT_FALSE(l->expandButton()->isHidden());
    EXPECT_EQ(1, l->rowCount());

    l->expandButton()->click();
    EXPECT_TRUE(l->expandButton()->isChecked());
    EXPECT_EQ((std::vector<int>{0, 0, 1, 1}), rows(l));
    EXPECT_FALSE(e[3]->isHidden());
    EXPECT_EQ(2, l->rowCount());

    l->expandButton()->click();
    EXPECT_FALSE(l->expandButton()->isChecked());
    EXPECT_EQ((std::vector<int>{0, 0, -1, -1}), rows(l));
    EXPECT_EQ(1, l->rowCount());
}

TEST_F(MemberListTest, OverWideEntryStartsANewRowAndTheFieldNeeds120Pixels)
{
    // The first entry is wider than the list: row 0 stays empty.
    auto* wide = list(false, true);
    wide->addContact(person("long@localhost", "A rather long name for one entry"));
    place(wide, 60 + need(wide->entries()[0]) - 20);
    EXPECT_EQ(std::vector<int>{1}, rows(wide));
    EXPECT_FALSE(wide->entries()[0]->isHidden());
    EXPECT_TRUE(wide->expandButton()->isHidden());

    // The entry field shares the last row with 120 pixels left, not with 119.
    struct Case
    {
        int left;
        int fieldRow;
    };
    for (const Case& c : {Case{120, 0}, Case{119, 1}, Case{300, 0}}) {
        auto* l = list(false, true);
        l->addContact(person("eve@localhost", "Eve"));
        place(l, 60 + need(l->entries()[0]) + c.left);
        EXPECT_EQ(std::vector<int>{0}, rows(l)) << c.left;
        EXPECT_EQ(c.fieldRow, l->entryFieldRow()) << c.left;
    }
}

TEST_F(MemberListTest, RowsAreCappedAtFourAndUsersOnlyListsAt300)
{
    struct Case
    {
        bool usersOnly;
        bool editable;
        int members;
        int maxHeight;
        int lastRowSignalled; // -2: none
    };
    // One entry per row: read-only 4 rows -> 132; editable 4 rows and the field -> 137;
    // users-only rows of natural height 269 and 302 -> 269 and 300 without the signal.
    for (const Case& c : {Case{false, false, 4, 132, 3}, Case{false, true, 4, 137, 3},
                          Case{false, false, 2, 33 * 2 + 24, 1}, Case{true, true, 7, 269, -2},
                          Case{true, true, 8, 300, -2}}) {
        auto* l = list(c.usersOnly, c.editable);
        int last = -2;
        QObject::connect(l, &HomeScreenMemberListWidget::numberRowsChanged,
                         [&last](int r) { last = r; });
        l->setLayoutEnabled(false);
        for (int i = 0; i < c.members; ++i) {
            const std::string n = "Member number " + std::to_string(i);
            l->addContact(person((std::to_string(i) + "m@localhost").c_str(), n.c_str()));
        }
        l->setLayoutEnabled(true);
        if (!c.editable)
            l->expandButton()->click();
        int widest = 0;
        for (MemberListEntry* e : l->entries())
            widest = std::max(widest, need(e));
        place(l, 60 + widest);
        EXPECT_EQ(c.maxHeight, l->maximumHeight()) << c.members;
        EXPECT_EQ(c.lastRowSignalled, last) << c.members;
    }
}

TEST_F(MemberListTest, OnlyAWidthChangeLaysOut)
{
    auto* l = list(false, false);
    l->addContact(person("fay@localhost", "Fay"));
    place(l, 400);
    int layouts = 0;
    QObject::connect(l, &HomeScreenMemberListWidget::numberRowsChanged, [&layouts] { ++layouts; });
    l->resize(400, 150);
    QCoreApplication::processEvents();
    EXPECT_EQ(0, layouts);
    l->resize(380, 150);
    QCoreApplication::processEvents();
    EXPECT_EQ(1, layouts);
}

TEST_F(MemberListTest, AddingAndRemovingSignalsTheOwner)
{
    auto* l = list(false, true);
    Heard heard(l);
    MemberListEdit* edit = l->entryField();
    Pc::Contact* gus = person("gus@localhost", "Gus");
    Pc::Contact* hal = person("hal@localhost", "Hal");

    Q_EMIT edit->contactChosen(gus, nullptr);
    EXPECT_EQ((std::vector<std::string>{"members 1", "noPlaceholder 0 1", "entered 1"}),
              heard.take());
    Q_EMIT edit->contactChosen(gus, nullptr); // already a member
    EXPECT_TRUE(heard.take().empty());
    Q_EMIT edit->contactChosen(hal, nullptr);
    heard.take();

    // Backspace in the empty field removes the last member; the list is not empty yet.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ((std::vector<std::string>{"noPlaceholder 0 1", "members 1"}), heard.take());
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ((std::vector<std::string>{"noPlaceholder 0 0", "entered 0", "members 0"}),
              heard.take());
    EXPECT_TRUE(l->entries().isEmpty());

    // A conference entry: added alone, and Backspace takes it away again.
    const ConferenceUriLookupResultRequest room = conference("Room <b>");
    Q_EMIT edit->conferenceChosen("room@meet", &room);
    EXPECT_EQ(
        (std::vector<std::string>{"members 1", "conference 1", "entered 1", "noPlaceholder 1 1"}),
        heard.take());
    ConferenceUriLookupResultRequest out = {};
    QString uri;
    ASSERT_TRUE(l->getConference(&out, &uri));
    EXPECT_EQ("room@meet", uri.toStdString());
    EXPECT_EQ("Room &lt;b&gt;", l->entries()[0]->nameText().toStdString());
    EXPECT_EQ(" ", edit->placeholderText().toStdString());

    // A contact replaces the conference.
    Q_EMIT edit->contactChosen(gus, nullptr);
    EXPECT_EQ(
        (std::vector<std::string>{"conference 0", "members 1", "noPlaceholder 0 1", "entered 1"}),
        heard.take());
    EXPECT_FALSE(l->getConference(&out, &uri));

    l->removeEntry(l->entries()[0]);
    heard.take();
    Q_EMIT edit->conferenceChosen("room@meet", &room);
    heard.take();
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(
        (std::vector<std::string>{"conference 0", "noPlaceholder 0 0", "entered 0", "members 0"}),
        heard.take());
}

TEST_F(MemberListTest, AConferenceReplacesMembersOnlyWhenTheUserContinues)
{
    auto* l = list(false, true);
    MemberListEdit* edit = l->entryField();
    Q_EMIT edit->contactChosen(person("ivy@localhost", "Ivy"), nullptr);
    Q_EMIT edit->contactChosen(person("jon@localhost", "Jon"), nullptr);
    const ConferenceUriLookupResultRequest room = conference("Room");

    answerDialog(false);
    Q_EMIT edit->conferenceChosen("room@meet", &room);
    EXPECT_EQ(2, l->entries().size());

    answerDialog(true);
    Q_EMIT edit->conferenceChosen("room@meet", &room);
    ASSERT_EQ(1, l->entries().size());
    EXPECT_EQ(nullptr, l->entries()[0]->getContact());
}

TEST_F(MemberListTest, AnOwnEntryThatMayNotBeRemovedSurvivesBackspace)
{
    auto* l = list<KeepingList>(false, true);
    l->kept = person("me@localhost", "Me");
    Heard heard(l);
    Q_EMIT l->entryField()->contactChosen(l->kept, nullptr);
    heard.take();
    QTest::keyClick(l->entryField(), Qt::Key_Backspace);
    EXPECT_EQ(1, l->entries().size());
    EXPECT_EQ((std::vector<std::string>{"noPlaceholder 0 1", "members 1"}), heard.take());
}

// Signed out, no look-up can be sent: Return is answered at once as a failed look-up, so the
// field is enabled again and the text is taken as an address.
TEST_F(MemberListTest, ALookupThatCannotBeSentLeavesTheFieldUsable)
{
    auto* l = list(false, true);
    MemberListEdit* edit = l->entryField();
    int finished = 0;
    QObject::connect(l, &HomeScreenMemberListWidget::lookupFinished, [&finished] { ++finished; });
    int calls = 0;
    QObject::connect(l, &HomeScreenMemberListWidget::makeCall, [&calls] { ++calls; });
    edit->setText("sip:carl@example.com");
    EXPECT_TRUE(l->pressReturn());
    ASSERT_TRUE(uitest::runUntil([&] { return finished == 1; }));
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_FALSE(edit->doingLookup());
    ASSERT_EQ(1, l->entries().size());
    ASSERT_NE(nullptr, l->entries()[0]->getMethod());
    EXPECT_EQ(ClientCore::Models::CONTACT_METHOD_TYPE_SIP, l->entries()[0]->getMethod()->getType());
    // Return in the empty field asks for the call; spaces only add nothing.
    EXPECT_TRUE(edit->text().isEmpty());
    edit->pressedReturn();
    EXPECT_EQ(1, calls);
    edit->setText("   ");
    edit->pressedReturn();
    QCoreApplication::processEvents();
    EXPECT_EQ(1, finished);
    EXPECT_EQ(1, l->entries().size());
}

TEST_F(MemberListTest, PlaceholderFollowsTheMembers)
{
    // The models' default profile lets the user create calls.
    struct Case
    {
        bool usersOnly;
        int members;
        const char* placeholder;
    };
    for (const Case& c : {Case{false, 0, "lan_new_call_entry_placeholder"},
                          Case{false, 1, "lan_new_call_entry_placeholder_non_empty"},
                          Case{true, 0, "lan_meetrooms_member_entry_placeholder"},
                          Case{true, 1, "lan_meetrooms_member_entry_placeholder"}}) {
        auto* l = list(c.usersOnly, true);
        for (int i = 0; i < c.members; ++i)
            Q_EMIT l->entryField()->contactChosen(person("kim@localhost", "Kim"), nullptr);
        EXPECT_EQ(QCoreApplication::translate("PcClient::Ui::MemberListEdit", c.placeholder),
                  l->entryField()->placeholderText())
            << c.usersOnly << c.members;
    }
}

} // namespace
