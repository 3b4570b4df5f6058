// test-labels: network
// The contacts page against prosody and the test conferencing server (its contact store and
// scripted directory pages) with the desktop's real models: the list shows the server's
// contacts in case-insensitive order and moves a renamed one; typing merges directory pages by
// key without the user's own record or listed contacts, drops the pages of a superseded text and
// never flashes the no-results label; a directory result pressed twice reuses one contact and
// "add" puts it on the server's list; the pane shows methods and chooses one; the editor saves a
// phone-only contact, refuses duplicates, keeps methods it does not show, and deletes only after
// the confirmation; the profile's permissions decide the chat and the call button; a dropped
// connection clears the search, discards a new contact and disables edit and call.
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/control_centre.h"
#include "clients/pc/ui/home/home_contact_editor.h"
#include "clients/pc/ui/home/home_contact_info.h"
#include "clients/pc/ui/home/home_contacts.h"
#include "clients/pc/ui/home/home_internal.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "common/text_utils/zv_string.h"
#include "protocols/zv_namespace.h"
#include "sign_in_support.h"
#include "tests/support/test_support.h"
#include "tools/test_server/contact_meetroom_handlers.h"
#include "tools/test_server/test_conferencing_server.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ZvTestServer;
using namespace PcClient::Ui;
namespace Pc = PcClient::Models;
using ZvManagementClientMessages::DirectoryServiceRecord;

const char* const MANAGEMENT = "mgmt.localhost";

DirectoryServiceRecord record(const char* key, const char* jid, const char* first, const char* last)
{
    DirectoryServiceRecord r = {};
    zv_string_copy(r.m_key, sizeof(r.m_key), key);
    zv_string_copy(r.m_jid, sizeof(r.m_jid), jid);
    zv_string_copy(r.m_firstName, sizeof(r.m_firstName), first);
    zv_string_copy(r.m_lastName, sizeof(r.m_lastName), last);
    const std::string display = std::string(first) + " " + last;
    zv_string_copy(r.m_displayName, sizeof(r.m_displayName), display.c_str());
    return r;
}

std::vector<DirectoryPage> directoryPages()
{
    DirectoryPage first;
    // Dee twice (one key), the user and a listed contact (bob) left out.
    first.m_records = {record("k1", "dee@localhost", "Dee", "Dean"),
                       record("k2", "dan@localhost", "Dan", "Dunn"),
                       record("k1", "dee@localhost", "Dee", "Dean"),
                       record("k5", "user@localhost", "Me", "Myself"),
                       record("kb", "bob@localhost", "Bob", "Brown")};
    DirectoryPage last;
    last.m_records = {record("k4", "don@localhost", "Don", "Doe"),
                      record("k3", "adams@localhost", "Dee", "Adams")};
    last.m_sessionComplete = true;
    return {first, last};
}

ZvManagementClientMessages::Contact entry(const char* display, const char* jid)
{
    ZvManagementClientMessages::Contact c = {};
    zv_string_copy(c.m_display, sizeof(c.m_display), display);
    zv_string_copy(c.m_first, sizeof(c.m_first), display);
    if (jid) {
        c.m_methods[0].m_type = ZvManagementClientMessages::INVITATION_TYPE_XMPP;
        zv_string_copy(c.m_methods[0].m_value, sizeof(c.m_methods[0].m_value), jid);
        c.m_methodCount = 1;
    }
    return c;
}

void addMethod(ZvManagementClientMessages::Contact* c,
               ZvManagementClientMessages::INVITATION_TYPE type, const char* label,
               const char* value)
{
    auto& m = c->m_methods[c->m_methodCount++];
    m.m_type = type;
    zv_string_copy(m.m_label, sizeof(m.m_label), label);
    zv_string_copy(m.m_value, sizeof(m.m_value), value);
}

class ContactsPageTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_caches = new zvtest::TempDir();
        setenv("XDG_CACHE_HOME", s_caches->path().c_str(), 1);
        s_server = new TestConferencingServer();
        s_store = new ContactMeetroomStore(s_server);
        ServerBehaviour b = ServerBehaviour::management();
        b.m_preHello = Reply::answer();
        b.m_directoryPages = directoryPages();
        b.m_holdDirectoryPages = true;
        s_store->install(&b);
        s_server->addServer(MANAGEMENT, b);
        s_server->setTls(true);
        if (!s_server->start({"user"}))
            s_error = s_server->error();
    }
    static void TearDownTestSuite()
    {
        delete s_store;
        s_store = nullptr;
        delete s_server;
        s_server = nullptr;
        unsetenv("XDG_CACHE_HOME");
        delete s_caches;
    }
    void SetUp() override
    {
        if (!s_error.empty())
            GTEST_SKIP() << s_error;
        uitest::initDesktop();
        LookupResponseHandler::init();
        if (!s_signedIn) {
            ASSERT_TRUE(uitest::signIn(s_server->port()));
            s_signedIn = true;
        }
        m_searches = s_server->requests("directorySearch").size();
        m_screen = new ContactsScreen(nullptr);
        m_screen->resize(900, 600);
        m_screen->show();
    }
    void TearDown() override
    {
        delete m_screen;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ContactsList* list() const { return m_screen->list(); }
    void type(const char* text) { list()->searchBox()->findChild<QLineEdit*>()->setText(text); }
    std::vector<std::string> localNames() const
    {
        std::vector<std::string> names;
        for (HomeScreenListButton* b : list()->localButtons())
            names.push_back(b->text().toStdString());
        return names;
    }
    std::vector<std::string> directoryKeys() const
    {
        std::vector<std::string> keys;
        for (DirectoryResultButton* b : list()->directoryButtons())
            keys.push_back(b->record().m_key);
        return keys;
    }
    HomeScreenListButton* localRow(const char* name) const
    {
        // Row titles are escaped rich text.
        for (HomeScreenListButton* b : list()->localButtons())
            if (b->text() == labelText(QString::fromUtf8(name)))
                return b;
        return nullptr;
    }
    size_t searches() const { return s_server->requests("directorySearch").size() - m_searches; }
    static bool release()
    {
        return uitest::runUntil([] { return s_server->releaseDirectoryPage(); });
    }
    static void settle()
    {
        uitest::runUntil([] { return false; }, std::chrono::milliseconds(300));
    }
    ContactInfo* pane() const { return dynamic_cast<ContactInfo*>(m_screen->currentPane()); }
    // Seeds a contact and waits for its row.
    Pc::Contact* seed(const ZvManagementClientMessages::Contact& c)
    {
        const auto before = list()->localButtons().size();
        EXPECT_TRUE(s_store->seedContact("user", c));
        EXPECT_TRUE(uitest::runUntil([&] { return list()->localButtons().size() > before; }));
        HomeScreenListButton* row = localRow(c.m_display);
        return row ? row->getContact() : nullptr;
    }
    // Takes every contact off the list (the server's store included).
    void removeAll()
    {
        for (HomeScreenListButton* b : list()->localButtons())
            b->getContact()->setInContactList(false);
        EXPECT_TRUE(uitest::runUntil(
            [&] { return list()->localButtons().isEmpty() && s_store->contacts("user").empty(); }));
    }

    static zvtest::TempDir* s_caches;
    static TestConferencingServer* s_server;
    static ContactMeetroomStore* s_store;
    static std::string s_error;
    static bool s_signedIn;
    ContactsScreen* m_screen = nullptr;
    size_t m_searches = 0;
};

zvtest::TempDir* ContactsPageTest::s_caches = nullptr;
TestConferencingServer* ContactsPageTest::s_server = nullptr;
ContactMeetroomStore* ContactsPageTest::s_store = nullptr;
std::string ContactsPageTest::s_error;
bool ContactsPageTest::s_signedIn = false;

TEST_F(ContactsPageTest, ListShowsServerContactsInOrderAndMovesARenamedOne)
{
    // No contacts: only the no-contacts label, and the blank pane.
    EXPECT_TRUE(list()->noContactsLabel()->isVisible());
    EXPECT_FALSE(list()->localTitle()->isVisible());
    EXPECT_FALSE(list()->directoryTitle()->isVisible());
    EXPECT_FALSE(list()->noResultsLabel()->isVisible());
    EXPECT_FALSE(list()->spinner()->isVisible());
    EXPECT_EQ(nullptr, m_screen->currentPane()->getContact());

    seed(entry("bob", "bob@localhost"));
    Pc::Contact* alice = seed(entry("alice", "alice@localhost"));
    seed(entry("Carol", "carol@localhost"));
    EXPECT_EQ((std::vector<std::string>{"alice", "bob", "Carol"}), localNames());
    EXPECT_FALSE(list()->noContactsLabel()->isVisible());
    EXPECT_TRUE(list()->localTitle()->isVisible());

    // A chosen row shows its pane; a renamed contact moves, the server sees the change.
    ASSERT_NE(nullptr, alice);
    localRow("bob")->click();
    ASSERT_NE(nullptr, pane());
    EXPECT_EQ("bob", pane()->header()->titleLabel()->text().toStdString());
    EXPECT_TRUE(localRow("bob")->isChecked());
    const size_t modifies = s_server->requests("modifyContact").size();
    alice->setName("Zoe", "", "zoe");
    ASSERT_TRUE(uitest::runUntil([&] {
        return localNames() == std::vector<std::string>{"bob", "Carol", "zoe"};
    }));
    ASSERT_TRUE(s_server->waitForRequests("modifyContact", modifies + 1, 10000));

    // The chosen contact goes: the first visible row's contact is shown.
    Pc::Contact* carol = localRow("Carol")->getContact();
    localRow("bob")->getContact()->setInContactList(false);
    ASSERT_TRUE(uitest::runUntil([&] { return localRow("bob") == nullptr; }));
    ASSERT_NE(nullptr, pane());
    EXPECT_EQ(carol, pane()->getContact());
    EXPECT_TRUE(localRow("Carol")->isChecked());

    // The last contact gone: the title hides, the no-contacts label comes back only with the
    // next change of the search text.
    removeAll();
    EXPECT_FALSE(list()->localTitle()->isVisible());
    EXPECT_FALSE(list()->noContactsLabel()->isVisible());
    type("x");
    type("");
    EXPECT_TRUE(list()->noContactsLabel()->isVisible());
    // The lookup "x" started ends before the next test.
    ASSERT_TRUE(release());
    ASSERT_TRUE(release());
    ASSERT_TRUE(uitest::runUntil([&] { return !list()->searchRunning(); }));
    EXPECT_TRUE(list()->directoryButtons().isEmpty());
}

TEST_F(ContactsPageTest, DirectoryPagesMergeAndSupersededTextIsDropped)
{
    seed(entry("bob", "bob@localhost"));
    type("d");
    ASSERT_TRUE(uitest::runUntil([&] { return searches() == 1; }));
    EXPECT_TRUE(list()->spinner()->isVisible());
    // "bob" does not match: the local title and the no-contacts label stay hidden.
    EXPECT_FALSE(list()->localTitle()->isVisible());
    EXPECT_FALSE(list()->noContactsLabel()->isVisible());

    // Typed during the lookup: the old pages are dropped, no no-results label shows in between,
    // and one new search follows.
    type("de");
    ASSERT_TRUE(release());
    settle();
    EXPECT_TRUE(list()->directoryButtons().isEmpty());
    EXPECT_FALSE(list()->noResultsLabel()->isVisible());
    ASSERT_TRUE(release());
    ASSERT_TRUE(uitest::runUntil([&] { return searches() == 2; }));
    EXPECT_FALSE(list()->noResultsLabel()->isVisible());
    EXPECT_TRUE(list()->spinner()->isVisible());

    ASSERT_TRUE(release());
    ASSERT_TRUE(uitest::runUntil([&] { return list()->directoryButtons().size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"k1", "k2"}), directoryKeys());
    EXPECT_TRUE(list()->directoryTitle()->isVisible());
    ASSERT_TRUE(release());
    // Sorted by last name: Adams, Dean, Doe, Dunn.
    ASSERT_TRUE(uitest::runUntil([&] { return list()->directoryButtons().size() == 4; }));
    EXPECT_EQ((std::vector<std::string>{"k3", "k1", "k4", "k2"}), directoryKeys());
    ASSERT_TRUE(uitest::runUntil([&] { return !list()->spinner()->isVisible(); }));
    settle();
    EXPECT_EQ(2u, searches());
    EXPECT_EQ("de", s_server->requests("directorySearch").back().m_payload.m_text);

    // Pressed twice: one contact model; its pane offers "add", which lists it on the server.
    DirectoryResultButton* dee = list()->directoryButtons()[1];
    dee->click();
    Pc::Contact* contact = dee->getContact();
    ASSERT_NE(nullptr, contact);
    dee->click();
    EXPECT_EQ(contact, dee->getContact());
    ASSERT_NE(nullptr, pane());
    EXPECT_EQ(contact, pane()->getContact());
    EXPECT_TRUE(dee->isChecked());
    QPushButton* edit = pane()->header()->editButton();
    EXPECT_EQ("lan_contacts_button_add_contact", edit->text());
    const size_t adds = s_server->requests("addContact").size();
    edit->click();
    ASSERT_TRUE(s_server->waitForRequests("addContact", adds + 1, 10000));
    ASSERT_TRUE(uitest::runUntil([&] { return localRow("Dee Dean") != nullptr; }));
    ASSERT_TRUE(uitest::runUntil([&] {
        return pane() &&
               pane()->header()->editButton()->text() == "lan_management_view_button_edit";
    }));
    EXPECT_EQ(contact, pane()->getContact());
    // The added contact cleared the search.
    EXPECT_TRUE(list()->directoryButtons().isEmpty());

    // A session without results shows the no-results label.
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) {
        DirectoryPage none;
        none.m_sessionComplete = true;
        b.m_directoryPages = {none};
    });
    type("zz");
    ASSERT_TRUE(release());
    ASSERT_TRUE(uitest::runUntil([&] { return list()->noResultsLabel()->isVisible(); }));
    EXPECT_FALSE(list()->spinner()->isVisible());
    EXPECT_FALSE(list()->directoryTitle()->isVisible());

    // Emptying the search while a directory contact's pane shows gives the blank pane.
    s_server->update(MANAGEMENT, [](ServerBehaviour& b) { b.m_directoryPages = directoryPages(); });
    type("do");
    ASSERT_TRUE(release());
    ASSERT_TRUE(release());
    ASSERT_TRUE(uitest::runUntil([&] { return list()->directoryButtons().size() == 3; }));
    list()->directoryButtons()[0]->click();
    ASSERT_NE(nullptr, pane());
    type("");
    EXPECT_EQ(nullptr, m_screen->currentPane()->getContact());
    EXPECT_TRUE(list()->directoryButtons().isEmpty());
    removeAll();
}

TEST_F(ContactsPageTest, PaneShowsMethodsAndChoosesOne)
{
    ZvManagementClientMessages::Contact c = entry("A <b> Person", "pane@localhost");
    addMethod(&c, ZvManagementClientMessages::INVITATION_TYPE_PHONE, "Home", "111");
    addMethod(&c, ZvManagementClientMessages::INVITATION_TYPE_PHONE, "Work", "222");
    addMethod(&c, ZvManagementClientMessages::INVITATION_TYPE_PHONE, "Mobile", "333");
    addMethod(&c, ZvManagementClientMessages::INVITATION_TYPE_EMAIL, "Home", "a@example.com");
    Pc::Contact* contact = seed(c);
    ASSERT_NE(nullptr, contact);
    ASSERT_TRUE(uitest::runUntil([&] {
        return m_screen->list()->localButtons().size() == 1 &&
               contact->getContactMethod(ClientCore::Models::CONTACT_METHOD_TYPE_EMAIL);
    }));
    m_screen->contactChosen(contact);
    ASSERT_NE(nullptr, pane());
    ContactHeader* header = pane()->header();
    // The name is shown as it is, "<" included.
    EXPECT_EQ("A &lt;b&gt; Person", header->titleLabel()->text());
    EXPECT_EQ("pane@localhost", header->subLabel()->text());
    EXPECT_FALSE(header->arrowButton()->isHidden());
    EXPECT_EQ(4, header->menuEntries().size());

    // The details: XMPP, then the phones first, third, second, then the e-mail.
    std::vector<std::string> shown;
    for (ContactMethodButton* b : header->details()->methodButtons())
        shown.push_back(b->text().toStdString());
    EXPECT_EQ((std::vector<std::string>{"pane@localhost", "111", "333", "222", "a@example.com"}),
              shown);
    EXPECT_TRUE(header->details()->isHidden());
    header->infoButton()->click();
    EXPECT_FALSE(header->details()->isHidden());

    // Choosing the second phone in the menu: sub-title, check marks and menu follow.
    ContactMethodAction* work = header->menuEntries()[2];
    ASSERT_EQ("222", work->getMethod()->getAddress());
    work->click();
    EXPECT_EQ("222", header->subLabel()->text());
    for (ContactMethodAction* e : header->menuEntries())
        EXPECT_EQ(e == work, e->isChecked()) << e->getMethod()->getAddress();
    for (ContactMethodButton* b : header->details()->methodButtons())
        EXPECT_EQ(b->text() == "222", b->isChecked()) << b->text().toStdString();

    // An info change rebuilds the details: still shown, the chosen method still checked.
    contact->setOrganisation("Chief", "Org");
    ASSERT_TRUE(
        uitest::runUntil([&] { return header->details()->valueLabel(3)->text() == "Org"; }));
    EXPECT_FALSE(header->details()->isHidden());
    EXPECT_EQ("222", header->subLabel()->text());
    for (ContactMethodButton* b : header->details()->methodButtons())
        EXPECT_EQ(b->text() == "222", b->isChecked()) << b->text().toStdString();
    // An e-mail cannot be chosen for calling.
    ContactMethodButton* email = header->details()->methodButtons().last();
    QTest::mouseClick(email, Qt::LeftButton);
    EXPECT_EQ("222", header->subLabel()->text());

    // A picture of the page with the pane, in the build folder: it is not blank.
    settle();
    const QImage picture = m_screen->grab().toImage();
    ASSERT_TRUE(picture.save(QString::fromStdString(uitest::binaryDir() + "/contacts_page.png")));
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 8);

    // One callable method: no arrow.
    Pc::Contact* single = seed(entry("Single", "single@localhost"));
    m_screen->contactChosen(single);
    ASSERT_NE(nullptr, pane());
    EXPECT_TRUE(pane()->header()->arrowButton()->isHidden());
    EXPECT_EQ(nullptr, pane()->header()->arrowButton()->menu());
    removeAll();
}

TEST_F(ContactsPageTest, EditorSavesRefusesDuplicatesKeepsUnshownMethodsAndDeletes)
{
    Pc::Contact* bob = seed(entry("bob", "bob@localhost"));
    ASSERT_NE(nullptr, bob);

    // A new contact: the draft entry shows, and its editor survives another pane.
    list()->addButton()->click();
    ContactEditor* editor = m_screen->newContactEditor();
    ASSERT_NE(nullptr, editor);
    EXPECT_EQ(static_cast<QWidget*>(editor), m_screen->currentPaneWidget());
    EXPECT_TRUE(list()->newContactEntry()->isVisible());
    EXPECT_TRUE(list()->draftTitle()->isVisible());
    editor->nameField(2)->setText("Phone Only");
    localRow("bob")->click();
    EXPECT_EQ(bob, m_screen->currentPane()->getContact());
    list()->newContactEntry()->click();
    EXPECT_EQ(static_cast<QWidget*>(editor), m_screen->currentPaneWidget());
    EXPECT_EQ("Phone Only", editor->nameField(2)->text());

    // Discarded: the first visible contact's pane; the draft entry goes.
    editor->cancelButton()->click();
    EXPECT_EQ(nullptr, m_screen->newContactEditor());
    EXPECT_EQ(bob, m_screen->currentPane()->getContact());
    EXPECT_FALSE(list()->newContactEntry()->isVisible());
    list()->addButton()->click();
    editor = m_screen->newContactEditor();
    ASSERT_NE(nullptr, editor);
    EXPECT_EQ("", editor->nameField(2)->text());
    editor->nameField(2)->setText("Phone Only");

    // Duplicates: a listed contact and the user.
    const char* duplicates[] = {"bob@localhost", "user@localhost"};
    for (const char* address : duplicates) {
        editor->xmppField()->setText(address);
        editor->savePressed();
        EXPECT_EQ("lan_contacts_method_xmpp_error_duplicate", editor->errorLabel()->text());
        EXPECT_FALSE(editor->errorLabel()->isHidden()) << address;
    }
    editor->xmppField()->clear();
    editor->orvikEdited();

    // Saved with a phone number only: created without an XMPP method, its pane shown.
    // The first character makes the line; typing goes on in it.
    QTest::keyClicks(editor->blankLine(ContactEditor::SECTION_PHONE)->field(), "+");
    ASSERT_EQ(1, editor->lines(ContactEditor::SECTION_PHONE).size());
    QTest::keyClicks(editor->lines(ContactEditor::SECTION_PHONE)[0]->field(), "1 555");
    const size_t adds = s_server->requests("addContact").size();
    editor->saveButton()->click();
    ASSERT_TRUE(s_server->waitForRequests("addContact", adds + 1, 10000));
    EXPECT_EQ(nullptr, m_screen->newContactEditor());
    ASSERT_NE(nullptr, pane());
    Pc::Contact* saved = pane()->getContact();
    EXPECT_EQ(nullptr, saved->getContactMethod(ClientCore::Models::CONTACT_METHOD_TYPE_XMPP));
    ASSERT_NE(nullptr, saved->getContactMethod(ClientCore::Models::CONTACT_METHOD_TYPE_PHONE));
    EXPECT_EQ("+1 555",
              saved->getContactMethod(ClientCore::Models::CONTACT_METHOD_TYPE_PHONE)->getAddress());
    ASSERT_TRUE(uitest::runUntil([&] { return localRow("Phone Only") != nullptr; }));
    EXPECT_FALSE(list()->newContactEntry()->isVisible());

    // A contact whose server entry holds a method of a type the editor does not show: saved
    // through the editor, the server still has it.
    ZvManagementClientMessages::Contact odd = entry("Odd", "odd@localhost");
    addMethod(&odd, ZvManagementClientMessages::INVITATION_TYPE_UNKNOWN, "Fax", "999");
    addMethod(&odd, ZvManagementClientMessages::INVITATION_TYPE_EMAIL, "Work", "odd@example.com");
    Pc::Contact* oddContact = seed(odd);
    ASSERT_NE(nullptr, oddContact);
    ASSERT_TRUE(uitest::runUntil([&] {
        return oddContact->getContactMethod(ClientCore::Models::CONTACT_METHOD_TYPE_EMAIL) &&
               oddContact->getContactMethod(ClientCore::Models::CONTACT_METHOD_TYPE_UNKNOWN);
    }));
    m_screen->contactChosen(oddContact);
    pane()->header()->editButton()->click();
    ContactEditor* existing = dynamic_cast<ContactEditor*>(m_screen->currentPane());
    ASSERT_NE(nullptr, existing);
    EXPECT_FALSE(existing->xmppField()->isEnabled());
    EXPECT_EQ("odd@localhost", existing->xmppField()->text());
    ASSERT_EQ(1, existing->lines(ContactEditor::SECTION_EMAIL).size());
    // Choosing the contact again keeps its editor.
    localRow("Odd")->click();
    EXPECT_EQ(static_cast<HomeScreenInfoPane*>(existing), m_screen->currentPane());
    existing->nameField(3)->setText("Boss");
    const size_t modifies = s_server->requests("modifyContact").size();
    existing->saveButton()->click();
    ASSERT_TRUE(s_server->waitForRequests("modifyContact", modifies + 1, 10000));
    ASSERT_TRUE(uitest::runUntil([&] {
        for (const auto& e : s_store->contacts("user"))
            if (std::string(e.second.m_display) == "Odd" &&
                std::string(e.second.m_jobTitle) == "Boss")
                return true;
        return false;
    }));
    bool keptFax = false;
    for (const auto& e : s_store->contacts("user"))
        if (std::string(e.second.m_display) == "Odd")
            for (uint32_t i = 0; i < e.second.m_methodCount; ++i)
                keptFax = keptFax || std::string(e.second.m_methods[i].m_value) == "999";
    EXPECT_TRUE(keptFax);
    ASSERT_NE(nullptr, pane());

    // Delete: rejecting the confirmation changes nothing; accepting takes the contact off.
    pane()->header()->editButton()->click();
    existing = dynamic_cast<ContactEditor*>(m_screen->currentPane());
    ASSERT_NE(nullptr, existing);
    {
        uitest::DialogAnswerer answerer("PcClient::Ui::OrvikDialogBox", QDialog::Rejected);
        existing->deletePressed();
        EXPECT_EQ(1, answerer.answered());
    }
    EXPECT_EQ(static_cast<HomeScreenInfoPane*>(existing), m_screen->currentPane());
    EXPECT_TRUE(oddContact->shouldBeOnContactList());
    const size_t removes = s_server->requests("removeContact").size();
    {
        uitest::DialogAnswerer answerer("PcClient::Ui::OrvikDialogBox", QDialog::Accepted);
        existing->deletePressed();
        EXPECT_EQ(1, answerer.answered());
    }
    EXPECT_EQ(nullptr, m_screen->currentPane()->getContact());
    ASSERT_TRUE(s_server->waitForRequests("removeContact", removes + 1, 10000));
    ASSERT_TRUE(uitest::runUntil([&] { return localRow("Odd") == nullptr; }));
    removeAll();
}

TEST_F(ContactsPageTest, PermissionsDecideChatAndCallButton)
{
    Pc::Contact* contact = seed(entry("Perm", "perm@localhost"));
    ASSERT_NE(nullptr, contact);
    const std::string node = ZV_SERVER_NAMESPACE_BASE "/management/user_profile";
    auto publish = [&](bool allowed) {
        const std::string value = allowed ? "true" : "false";
        const std::string item = "<userProfile xmlns='" ZV_NAMESPACE_MANAGEMENT_CLIENT
                                 "'><permissions><canCreateCall enabled='" +
                                 value + "'/><canChat enabled='" + value +
                                 "'/></permissions></userProfile>";
        EXPECT_TRUE(s_server->publishToUser("user", node, "current", item));
        return uitest::runUntil([&] {
            ZvManagementClientMessages::UserProfile profile = {};
            Pc::getUserProfile(&profile);
            return profile.m_canChat == allowed && profile.m_canCreateCall == allowed;
        });
    };
    ASSERT_TRUE(publish(true));
    m_screen->contactChosen(contact);
    ASSERT_NE(nullptr, pane());
    EXPECT_NE(nullptr, pane()->chatWindow());
    EXPECT_FALSE(pane()->header()->callButton()->isHidden());

    ASSERT_TRUE(publish(false));
    m_screen->contactChosen(nullptr);
    m_screen->contactChosen(contact);
    ASSERT_NE(nullptr, pane());
    EXPECT_EQ(nullptr, pane()->chatWindow());
    EXPECT_TRUE(pane()->header()->callButton()->isHidden());
    EXPECT_FALSE(pane()->header()->infoButton()->isHidden());
    ASSERT_TRUE(publish(true));
    removeAll();
}

// Last: the connection goes.
TEST_F(ContactsPageTest, ADroppedConnectionClearsTheSearch)
{
    // A new contact in progress out of view, and a contact's pane.
    Pc::Contact* contact = seed(entry("Last", "last@localhost"));
    ASSERT_NE(nullptr, contact);
    list()->addButton()->click();
    ASSERT_NE(nullptr, m_screen->newContactEditor());
    m_screen->contactChosen(contact);
    ASSERT_NE(nullptr, pane());
    EXPECT_TRUE(pane()->header()->editButton()->isEnabled());

    type("q");
    ASSERT_TRUE(uitest::runUntil([&] { return searches() == 1; }));
    PcClient::Xmpp::dropNetwork();
    ASSERT_TRUE(uitest::runUntil([&] { return list()->searchBox()->text().isEmpty(); }));
    EXPECT_TRUE(list()->directoryButtons().isEmpty());
    // The new contact is discarded; the pane stays, without edit and call.
    EXPECT_EQ(nullptr, m_screen->newContactEditor());
    EXPECT_FALSE(list()->newContactEntry()->isVisible());
    ASSERT_NE(nullptr, pane());
    EXPECT_EQ(contact, pane()->getContact());
    EXPECT_FALSE(pane()->header()->editButton()->isEnabled());
    EXPECT_FALSE(pane()->header()->callButton()->isEnabled());
    EXPECT_TRUE(pane()->header()->infoButton()->isEnabled());
}

} // namespace
